// The spare bytes the FlashFX variants write, from the rules and the codecs, over pages in the
// programmer's byte order (16-bit words exchanged on a 16-bit bus).
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "ecc/hamming_6byte.h"
#include "ecc/hamming_c3.h"
#include "ecc/hamming_vec.h"
#include "sim/ffx_model.h"

namespace ffx_codes {

inline constexpr uint32_t kV3 = 0x4C, kV41 = 0xD2, kOmap = 0xD4, kMv = 0x8E, kTi = 0x8D, kV33 = 0xCE, kBcm = 0xD0;

// Programmer's order <-> target order on a 16-bit bus.
inline std::vector<uint8_t> Exchanged(std::vector<uint8_t> p, bool wide) {
    if (wide)
        for (size_t i = 0; i + 1 < p.size(); i += 2) std::swap(p[i], p[i + 1]);
    return p;
}

// A map page with the variant's spare bytes (0xD2: codes at ecc1 / ecc2, status byte; 0xD4:
// spare byte 3 cleared; 0x8E: the 6-byte codes from spare byte 40).
inline std::vector<uint8_t> MapSpare(uint32_t id, const sim::ffx_model::Shape& g, std::vector<uint8_t> page,
                                     uint32_t ecc1 = 12, uint32_t ecc2 = 8, uint32_t status = 7) {
    const uint32_t B = g.main_bytes;
    if (id == kV41) {
        if (status < g.spare_bytes) page[B + status] = 0x0F;
        auto t = Exchanged(page, g.wide);
        for (uint32_t k = 0; k < B / 512; ++k) {
            const uint32_t e = ecc::DclEccGenerate(t.data() + 512 * k, 512);
            for (uint32_t at : {ecc1 + 3 * k, ecc2 + 3 * k})
                if (at + 3 <= g.spare_bytes) {
                    t[B + at] = uint8_t(e >> 14);
                    t[B + at + 1] = uint8_t(e >> 6);
                    t[B + at + 2] = uint8_t(e << 2 | 3);
                }
        }
        return Exchanged(t, g.wide);
    }
    if (id == kOmap) {
        auto t = Exchanged(page, g.wide);
        t[B + 3] = 0;
        return Exchanged(t, g.wide);
    }
    if (id == kMv)
        for (uint32_t k = 0; k < B / 512; ++k) {
            uint8_t c[6];
            ecc::ECC_Monahans_6BYTE(page.data() + 512 * k, c, g.wide ? 2 : 1);
            for (unsigned i = 0; i < 6; ++i) page[B + 40 + 6 * k + i] = c[g.wide ? i ^ 1 : i];
        }
    return page;
}

// A header page of 0xD0 with its marker, status byte, sector codes from pos and the marker's code.
inline std::vector<uint8_t> BcmSpare(const sim::ffx_model::Shape& g, std::vector<uint8_t> page, uint32_t pos) {
    const uint32_t B = g.main_bytes, span = B == 512 ? 8 : 32;
    page = Exchanged(page, g.wide);
    uint8_t* sp = page.data() + B;
    const uint8_t marker[4] = {0x42, 0x64, 0xD9, 0x12};
    if (B == 512) {
        std::memcpy(sp, marker, 4);
        sp[4] = 0x0F;
    } else {
        sp[1] = 0x0F;
        std::memcpy(sp + 2, marker, 4);
    }
    for (uint32_t k = 0; k < B / 512; ++k) {
        const uint32_t e = ~ecc::NANDCalcSwEcc(page.data() + 512 * k, 512);
        for (unsigned i = 0; i < 3; ++i) sp[pos + 3 * k + i] = uint8_t(e >> (8 * i));
    }
    std::vector<uint8_t> blk(512, 0xFF);
    std::memcpy(blk.data(), sp, span);
    const uint32_t e = ~ecc::NANDCalcSwEcc(blk.data(), 512);
    sp[pos + 3 * (B / 512)] = uint8_t(e);
    sp[pos + 3 * (B / 512) + 1] = uint8_t((e >> 12 & 0x0F) | (e >> 16 & 0x0F) << 4);
    return Exchanged(page, g.wide);
}

} // namespace ffx_codes
