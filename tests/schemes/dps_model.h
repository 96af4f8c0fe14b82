// The DPS boot-table rules, written once more for the tests from the layout's own description
// (not from the schemes' helper): field and entry offsets, the skips counted as good blocks, and
// a bench that plays StdNand's program loop into per-socket page stores, so that a test can
// compare every page a socket received with what the rules ask for.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "bbm/scheme_bench.h"
#include "ecc/bch.h"
#include "ecc/hamming_vec.h"
#include "schemes_fixture.h"

namespace dps_model {

using Bad = std::vector<uint32_t>;

inline uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
inline void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Entry j starts 96 + 48j bytes into the table; past byte 512 the first section's S spare bytes
// lie in between.
inline uint32_t Entry(unsigned j, uint32_t S) {
    const uint32_t t = 96 + 48 * j;
    return t > 512 ? t + S : t;
}

// The v-th good block (0-based) from block 0, or ~0 when the device has none.
inline uint32_t Up(const Bad& bad, uint32_t v, uint32_t devBlocks) {
    const uint32_t b = v >= devBlocks ? devBlocks : schemes_test::NthGood(0, v, bad);
    return b < devBlocks ? b : ~0u;
}
// The k-th good block from the top of the device (k = 1: the highest).
inline uint32_t FromTop(const Bad& bad, uint32_t devBlocks, uint32_t k) {
    for (uint32_t b = devBlocks; b-- > 0;)
        if (!std::count(bad.begin(), bad.end(), b) && --k == 0) return b;
    return ~0u;
}

// What an image's DPS table says.
struct Table {
    uint32_t field52 = 0;
    std::array<uint32_t, 16> type{};
    std::array<uint32_t, 16> block{};
    bool signature = true;
};
inline void TableWrite(uint8_t* page, uint32_t S, const Table& t) {
    if (t.signature) {
        page[0] = 0xB1, page[1] = 0xB1, page[2] = 0x0D, page[3] = 0x40;
    }
    Put32(page + 52, t.field52);
    for (unsigned j = 0; j < 16; ++j) {
        Put32(page + Entry(j, S) + 4, t.type[j]);
        Put32(page + Entry(j, S) + 8, t.block[j]);
    }
}

// Pages a socket received: (physical block, page) -> bytes.
using Store = std::map<std::pair<uint32_t, uint32_t>, std::vector<uint8_t>>;

// StdNand's program loop over the bench: every block the host has selected, translated, and
// every page the scheme hands out stored on the sockets it is meant for. False (with the error
// in *error) when the scheme raised one.
inline bool Program(bbm_bench::SchemeBench& b, uint32_t pagesPerBlk, std::array<Store, 4>& out,
                    std::optional<sim::HostError>* error = nullptr) {
    const uint32_t pageBytes = b.PageBytes();
    const uint32_t imgBlocks = uint32_t(b.image.size() / (size_t(pageBytes) * pagesPerBlk));
    ImagePageInfo w = b.Window(0, imgBlocks);
    const uint32_t n = std::min(b.mgr->NumBlocksProgGet(), imgBlocks);
    for (uint32_t i = 0; i < n; ++i) {
        if (b.host.BlockFlagGet(1, i) == 0) continue;
        bbm_bench::Phys p{};
        if (auto e = b.TranslateRun(i, p)) {
            if (error) *error = e;
            return false;
        }
        for (uint32_t pg = 0; pg < pagesPerBlk; ++pg) {
            bbm_bench::PageData d;
            if (auto e = b.PageGet(i, pg, w, d)) {
                if (error) *error = e;
                return false;
            }
            for (unsigned s = 0; s < 4; ++s) {
                const uint8_t* src = d.mode == BadBlockMgr::DATA_MODE_GANG ? d.ptrs[0] : d.ptrs[s];
                if (src != nullptr) out[s][{p[s], pg}].assign(src, src + pageBytes);
            }
        }
    }
    return true;
}

// The three section codes, from the codecs, over bytes as a device holds them.
inline std::vector<uint8_t> EccWord256(const uint8_t* section) {
    const uint32_t v = ecc::make_ecc_256word(section);
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)};
}
inline std::vector<uint8_t> EccMx31(const uint8_t* section) {
    const uint32_t v = ecc::make_ecc_512byte(section), t = ecc::make_ecc_3byte(section + 512);
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(t), uint8_t(t >> 8)};
}
inline std::vector<uint8_t> EccMx51(const uint8_t* section) {
    uint8_t out[16];
    ecc::ECC_Skip_MX51_14BYTE(section, out);
    return std::vector<uint8_t>(out, out + 14);
}

// Page 0 of a DPS-area block under "Skip with DPS" (2112-byte page, S = 16), from the image's
// page, for a socket with bad blocks `bad`.
inline std::vector<uint8_t> Table54Expected(const uint8_t* image, const Bad& bad, uint32_t devBlocks) {
    constexpr uint32_t S = 16;
    std::vector<uint8_t> p(image, image + 2112);
    auto up = [&](uint32_t at) {
        const uint32_t u = Up(bad, Le32(&p[at]), devBlocks);
        if (u != ~0u) Put32(&p[at], u);
    };
    up(52);
    Put32(&p[68], uint32_t(bad.size()));
    uint32_t e[16];
    for (unsigned j = 0; j < 16; ++j) e[j] = Le32(&p[Entry(j, S) + 8]);
    unsigned m = 14;
    for (unsigned j = 1; j <= 14; ++j)
        if (e[j] <= e[j - 1]) {
            m = j;
            break;
        }
    for (unsigned j = 0; j < m; ++j) up(Entry(j, S) + 8);
    if (e[15] < devBlocks) {
        const uint32_t d = FromTop(bad, devBlocks, devBlocks - e[15]);
        if (d != ~0u) Put32(&p[Entry(15, S) + 8], d);
    }
    for (uint32_t i = 0; i < 4; ++i) {
        const auto code = EccWord256(&p[528 * i]);
        std::copy(code.begin(), code.end(), p.begin() + 528 * i + 518);
    }
    return p;
}

// The i.MX schemes' layout: the device and budget, the scheme's S, and its rewritten sections.
struct MxLayout {
    bool mx51;
    uint32_t devBlocks;
    uint32_t maxBad;
    uint32_t S;
    std::vector<uint32_t> sections;   // offsets in the copy
};
// The rules' block for logical block i of a socket; ~0 where the maps leave it out.
inline uint32_t MxMap(const MxLayout& l, const Bad& bad, uint32_t i) {
    if (i >= l.devBlocks) return ~0u;
    if (i + 4 >= l.devBlocks) return FromTop(bad, l.devBlocks, l.devBlocks - i);
    if (i < l.devBlocks - l.maxBad) return Up(bad, i, l.devBlocks);
    return ~0u;
}
// A socket's copy of the table block's first `bytes` bytes, as the rules make it.
inline std::vector<uint8_t> MxCopyExpected(const MxLayout& l, const uint8_t* image, size_t bytes, const Bad& bad) {
    std::vector<uint8_t> c(image, image + bytes);
    const uint32_t p52 = MxMap(l, bad, l.devBlocks - l.maxBad - 4);
    if (p52 != ~0u) Put32(&c[52], p52);
    Put32(&c[68], uint32_t(bad.size()));
    for (unsigned j = 0; j < 16; ++j) {
        if (Le32(&c[Entry(j, l.S) + 4]) == 0xFF) continue;
        const uint32_t m = MxMap(l, bad, Le32(&c[Entry(j, l.S) + 8]));
        if (m != ~0u) Put32(&c[Entry(j, l.S) + 8], m);
    }
    if (l.mx51) {
        c[40] = 0x02, c[41] = 0x00, c[42] = 0x00, c[43] = 0xCB;
        Put32(&c[56], 1);
        Put32(&c[60], 1);
    }
    for (uint32_t at : l.sections) {
        const auto code = l.mx51 ? EccMx51(&c[at]) : EccMx31(&c[at]);
        std::copy(code.begin(), code.end(), c.begin() + at + (l.mx51 ? 524 : 518));
    }
    return c;
}
inline std::vector<uint32_t> Mx31Sections() {
    std::vector<uint32_t> v;
    for (uint32_t i = 0; i < 12; ++i) v.push_back(528 * i);
    return v;
}

} // namespace dps_model
