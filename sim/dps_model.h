// The DPS boot-table rules, written once more from the layout's own description (not from the
// schemes' helper): field and entry offsets, the skips counted as good blocks, the table pages
// and socket copies each device must hold, and 0xB1's bad-block table page. The scheme tests and
// the campaign's DPS model (scheme_model_dps.cpp) share them.
//
// Layout: sections of 512 data bytes, each followed by S spare bytes (16 on 2048 + 64 pages, 26
// on 4096 + 224 pages); the table in page 0 of a DPS-area block, every field 32-bit
// little-endian: signature B1 B1 0D 40 at 0, 02 00 00 CB at 40, a block at 52, 1 at 56 and 60,
// the bad-block count at 68, 16 entries from table offset 96, 48 bytes apart (type at +4, 0xFF
// empty; block at +8), an entry past table offset 512 lying S bytes further in the page.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "ecc/bch.h"
#include "ecc/hamming_vec.h"

namespace dps_model {

using Bad = std::vector<uint32_t>;

inline constexpr uint32_t kNone = ~0u;
inline constexpr uint8_t kSignature[4] = {0xB1, 0xB1, 0x0D, 0x40};
inline constexpr uint8_t kBbtSignature[4] = {'B', 'A', 'D', 'T'};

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

inline bool Listed(const Bad& bad, uint64_t b) { return std::find(bad.begin(), bad.end(), b) != bad.end(); }

// The v-th good block (0-based) from block 0, or kNone when the device has none.
inline uint32_t Up(const Bad& bad, uint32_t v, uint32_t devBlocks) {
    if (v >= devBlocks) return kNone;
    uint64_t b = 0;
    for (uint64_t t = v;; ++b) {
        if (Listed(bad, b)) continue;
        if (t == 0) break;
        --t;
    }
    return b < devBlocks ? uint32_t(b) : kNone;
}
// The k-th good block from the top of the device (k = 1: the highest), or kNone.
inline uint32_t FromTop(const Bad& bad, uint32_t devBlocks, uint32_t k) {
    for (uint32_t b = devBlocks; b-- > 0;)
        if (!Listed(bad, b) && --k == 0) return b;
    return kNone;
}

// What an image's DPS table says.
struct Table {
    uint32_t field52 = 0;
    std::array<uint32_t, 16> type{};
    std::array<uint32_t, 16> block{};
    bool signature = true;
};
inline void TableWrite(uint8_t* page, uint32_t S, const Table& t) {
    if (t.signature) std::copy(kSignature, kSignature + 4, page);
    Put32(page + 52, t.field52);
    for (unsigned j = 0; j < 16; ++j) {
        Put32(page + Entry(j, S) + 4, t.type[j]);
        Put32(page + Entry(j, S) + 8, t.block[j]);
    }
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
// page, for a socket with bad blocks `bad`. A value with no block on the device stays the image's.
inline std::vector<uint8_t> Table54Expected(const uint8_t* image, const Bad& bad, uint32_t devBlocks) {
    constexpr uint32_t S = 16;
    std::vector<uint8_t> p(image, image + 2112);
    auto up = [&](uint32_t at) {
        const uint32_t u = Up(bad, Le32(&p[at]), devBlocks);
        if (u != kNone) Put32(&p[at], u);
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
        if (d != kNone) Put32(&p[Entry(15, S) + 8], d);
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
// The rules' block for logical block i of a socket; kNone where the maps leave it out.
inline uint32_t MxMap(const MxLayout& l, const Bad& bad, uint32_t i) {
    if (i >= l.devBlocks) return kNone;
    if (i + 4 >= l.devBlocks) return FromTop(bad, l.devBlocks, l.devBlocks - i);
    if (i < l.devBlocks - l.maxBad) return Up(bad, i, l.devBlocks);
    return kNone;
}
// A socket's copy of the table block's first `bytes` bytes, as the rules make it.
inline std::vector<uint8_t> MxCopyExpected(const MxLayout& l, const uint8_t* image, size_t bytes, const Bad& bad) {
    std::vector<uint8_t> c(image, image + bytes);
    const uint32_t p52 = MxMap(l, bad, l.devBlocks - l.maxBad - 4);
    if (p52 != kNone) Put32(&c[52], p52);
    Put32(&c[68], uint32_t(bad.size()));
    for (unsigned j = 0; j < 16; ++j) {
        if (Le32(&c[Entry(j, l.S) + 4]) == 0xFF) continue;
        const uint32_t m = MxMap(l, bad, Le32(&c[Entry(j, l.S) + 8]));
        if (m != kNone) Put32(&c[Entry(j, l.S) + 8], m);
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
inline std::vector<uint32_t> Mx51Sections() { return {0, 538}; }

// 0xB1's bad-block table block: the block of the last entry with a nonzero block that an entry
// of block 0 follows; 0 when no entry does.
inline uint32_t BbtBlockOf(const uint8_t* table, uint32_t S) {
    uint32_t out = 0;
    for (unsigned j = 1; j < 16; ++j)
        if (Le32(table + Entry(j, S) + 8) == 0 && Le32(table + Entry(j - 1, S) + 8) != 0)
            out = Le32(table + Entry(j - 1, S) + 8);
    return out;
}
// Whether the image's bad-block table page starts with "BADT".
inline bool BbtSigned(const uint8_t* page) { return std::equal(kBbtSignature, kBbtSignature + 4, page); }
// 0xB1's bad-block table page for a socket, from the image page of `bytes` bytes: the image page
// as it is without bad blocks; else the count at 4, the list from 8, BCH parity of 0..523 at 524.
inline std::vector<uint8_t> BbtPageExpected(const uint8_t* image, size_t bytes, const Bad& bad) {
    std::vector<uint8_t> p(image, image + bytes);
    if (bad.empty()) return p;
    Put32(&p[4], uint32_t(bad.size()));
    for (size_t i = 0; i < bad.size(); ++i) Put32(&p[8 + 4 * i], bad[i]);
    const auto code = EccMx51(p.data());
    std::copy(code.begin(), code.end(), p.begin() + 524);
    return p;
}

} // namespace dps_model
