// A model of the MTK placement and rebuilt pages, written from the layout's rules and sharing no
// code with the schemes: the tests and the campaign's MTK rows compare the schemes' page data and
// the devices' bytes with it.
// The spare codes come from the codecs (tested on their own against bit-by-bit references).
//
// Rules modelled: code area u < F on the (u+1)-th good block from block 0, or with FOTA spans
// (FDM 4.5, feature set bit 0 clear) from the first partition index j >= 2 with Max blocks on
// each partition after its predecessor's span or last block, the blocks between partition j - 1
// and j without a block; region k's pattern block on its first good block; FS block u in region
// n = #{k : cap[k] <= v_u}, its running count restarting when n grows, on the (count+1)-th good
// block of the region. A code-area block that lands at or above F has no block.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ecc/hamming_vec.h"
#include "sim/host.h"
#include "sim/nand_geometry.h"

namespace mtk_model {

constexpr uint32_t kNone = 0xFFFFFFFFu;

struct Part {
    uint32_t start = kNone;
    uint32_t size = 0;
    uint32_t code = 1;
    uint32_t flag = 0;   // MFlag or MRFlag
    uint32_t max = 0;    // Max blocks (FDM 4.5; the FS partition's: its FS block count)
};

struct Geo {
    uint32_t blocks = 1024;
    uint32_t pages = 4;
    uint32_t main = 2048;   // bytes
    uint32_t spare = 64;    // bytes
    uint32_t word = 1;      // bytes per bus word
    uint32_t PageBytes() const { return main + spare; }
    uint32_t BlockBytes() const { return pages * PageBytes(); }
    uint32_t MainWords() const { return main / word; }
    bool Large() const { return MainWords() == 2048; }
};

// The geometry of a simulated device as the models count it.
inline Geo GeoOf(const sim::NandGeometry& dg) {
    Geo g;
    g.blocks = dg.blocks;
    g.pages = dg.pages_per_block;
    g.main = dg.MainBytes();
    g.spare = dg.SpareBytes();
    g.word = dg.bus_bytes;
    return g;
}

struct Layout {
    bool fdm45 = false;
    uint32_t version = 1;
    uint32_t feature = 1;
    std::vector<Part> parts;

    Part At(unsigned i) const { return i < parts.size() ? parts[i] : Part{}; }
    unsigned FsIndex() const {
        unsigned n = 0;
        while (n < 16 && At(n).code != 0) ++n;
        return n;
    }
    bool Fs() const { return FsIndex() < 16 && At(FsIndex()).start != kNone; }
    uint32_t F(const Geo& g) const { return Fs() ? At(FsIndex()).start : g.blocks; }
    uint32_t R() const { return Fs() ? At(FsIndex()).size >> 8 : 0; }
    uint32_t L() const { return !Fs() ? 0 : fdm45 ? At(FsIndex()).max : At(FsIndex()).flag; }
    uint32_t CodeParts() const { return Fs() ? FsIndex() : 0; }
    bool Fota() const { return fdm45 && (feature & 1) == 0; }
    bool CodePart(unsigned p) const { return p < CodeParts() && At(p).start != kNone; }
};

inline void ParamsSet(sim::Host& h, const Layout& l) {
    for (unsigned i = 0; i < 16; ++i) {
        const std::string n = "MTK Partition " + std::to_string(i + 1) + " ";
        const Part p = l.At(i);
        h.ParamSet(n + "Start", p.start);
        h.ParamSet(n + "Size", p.size);
        h.ParamSet(n + "CodeFlag", p.code);
        if (l.fdm45) {
            h.ParamSet(n + "MRFlag", p.flag);
            h.ParamSet(n + "Max blocks", p.max);
        } else {
            h.ParamSet(n + "MFlag", p.flag);
        }
    }
    if (l.fdm45) {
        h.ParamSet("Version", l.version);
        h.ParamSet("Feature set", l.feature);
    }
}

// The (t+1)-th block at or after first not in bad; kNone past the device.
inline uint32_t Good(uint32_t first, uint32_t t, const std::vector<uint32_t>& bad, uint32_t blocks) {
    for (uint64_t b = first; b < blocks; ++b) {
        if (std::count(bad.begin(), bad.end(), uint32_t(b))) continue;
        if (t-- == 0) return uint32_t(b);
    }
    return kNone;
}

struct Socket {
    std::vector<uint32_t> map;         // physical block per logical block, kNone for none
    std::vector<uint32_t> region_bad;  // listed bad blocks per FS region
    std::vector<uint32_t> pushed;      // code-area blocks whose block fell at or above F
};

inline Socket Place(const Layout& l, const Geo& g, const std::vector<uint32_t>& bad,
                    const std::vector<uint32_t>& index) {
    Socket s;
    s.map.assign(g.blocks, kNone);
    const uint32_t F = l.F(g), R = l.R(), L = l.L();
    auto skip = [&](uint32_t below) {
        for (uint32_t u = 0; u < below && u < F; ++u) s.map[u] = Good(0, u, bad, g.blocks);
    };
    if (!l.Fota()) {
        skip(F);
    } else {
        unsigned cend = 2;
        while (cend < 16 && l.At(cend).code == 1) ++cend;
        unsigned j = 2;
        while (j < cend && l.At(j).max == 0) ++j;
        if (j == cend) {
            skip(F);
        } else {
            skip(std::min(l.At(j - 1).start + l.At(j - 1).size, std::min(l.At(j).start, F)));
            for (unsigned p = j; p < cend; ++p) {
                const Part q = l.At(p - 1), me = l.At(p);
                const uint32_t base = q.max != 0 ? s.map[q.start] + q.max : s.map[q.start + q.size - 1] + 1;
                for (uint32_t t = 0; t < me.size && me.start + t < F; ++t) s.map[me.start + t] = Good(base, t, bad, g.blocks);
            }
        }
    }
    // A code-area block pushed into the FS area has no block.
    for (uint32_t u = 0; u < F; ++u)
        if (s.map[u] != kNone && s.map[u] >= F) {
            s.map[u] = kNone;
            s.pushed.push_back(u);
        }
    std::vector<int64_t> cap(R);
    int64_t sum = 0;
    s.region_bad.assign(R, 0);
    for (uint32_t k = 0; k < R; ++k) {
        for (uint32_t b : bad) s.region_bad[k] += b >= F + 256 * k && b < F + 256 * (k + 1) ? 1 : 0;
        sum += 244 - int64_t(s.region_bad[k]);
        cap[k] = sum;
        s.map[F + L + k] = Good(F + 256 * k, 0, bad, g.blocks);
    }
    uint32_t c = 0, count = 0;
    for (uint32_t u = 0; u < L && R != 0; ++u) {
        uint32_t n = 0;
        for (uint32_t k = 0; k < R; ++k) n += cap[k] <= int64_t(index[u]) ? 1 : 0;
        if (n > c) count = 0;
        ++count;
        s.map[F + u] = Good(F + 256 * n, count, bad, g.blocks);
        c = n;
    }
    return s;
}

inline void Le16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void Le32(uint8_t* p, uint32_t v) {
    Le16(p, v);
    Le16(p + 2, v >> 16);
}
inline uint32_t Le32Of(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

enum class Kind { kImage, kBoot, kList, kMap, kPattern, kFota0, kFota1, kFota2 };

// The kind of a logical page, and for a block map its partition, for a pattern page its region.
inline Kind KindOf(const Layout& l, const Geo& g, uint32_t block, uint32_t page, unsigned* which) {
    const uint32_t F = l.F(g);
    if (block == 0 && page == 0) return Kind::kBoot;
    if (block < F) {
        if (block == l.At(1).start) {
            if (!l.Fota() && page == g.pages - 1) return Kind::kList;
            if (l.Fota() && page <= 2) return Kind(int(Kind::kFota0) + int(page));
        }
        for (unsigned n = 0; n < l.CodeParts(); ++n) {
            const Part p = l.At(n);
            if (p.start == block && p.code == 1 && p.flag == 1 && uint64_t(page) * (g.MainWords() / 4) <= p.size) {
                *which = n;
                return Kind::kMap;
            }
        }
        return Kind::kImage;
    }
    const uint32_t first = F + l.L();
    if (l.Fs() && page == 0 && block >= first && block < first + l.R()) {
        *which = block - first;
        return Kind::kPattern;
    }
    return Kind::kImage;
}

inline void SpareV1(const Geo& g, uint8_t* page, bool pattern, uint32_t value) {
    uint8_t* sp = page + g.main;
    if (pattern) {
        if (g.Large()) {
            ecc::GetECCVal(page, sp + 8);
            ecc::GetECCVal(page + 512, sp + 24);
            Le32(sp + 4, value);
        } else {
            ecc::GetECCVal(page, sp + 0);
            Le32(sp + 12, value);
        }
        return;
    }
    if (g.Large())
        for (int i = 0; i < 4; ++i) ecc::GetECCVal(page + 512 * i, sp + 44 + 4 * i);
    else
        ecc::GetECCVal(page, sp + 8);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < g.spare - 2; i += 2) sum += sp[i] | sp[i + 1] << 8;
    Le16(sp + g.spare - 2, sum);
}

inline void SpareV2(const Geo& g, uint8_t* page, bool pattern) {
    uint8_t* sp = page + g.main;
    const int sectors = g.Large() ? (pattern ? 2 : 4) : 1;
    for (int i = 0; i < sectors; ++i) {
        const uint32_t q = g.Large() ? 16 * i + 8 : 8;
        ecc::make_ecc_256_ECC2(sp + q, page + 512 * i);
        ecc::make_ecc_256_ECC2(sp + q + 3, page + 512 * i + 256);
        if (pattern) ecc::make_ecc_8_ECC2(sp + q + 6, sp + q - 8);
    }
}

inline uint32_t Phys(const Socket& s, uint64_t b) { return b < s.map.size() ? s.map[b] : kNone; }

// The page socket s must hold for logical page (block, page), from the image page.
inline std::vector<uint8_t> PageWant(const Layout& l, const Geo& g, const Socket& s, const uint8_t* image,
                                     uint32_t block, uint32_t page) {
    std::vector<uint8_t> w(image, image + g.PageBytes());
    unsigned which = 0;
    const Kind kind = KindOf(l, g, block, page, &which);
    uint8_t* m = w.data();
    const unsigned codeParts = l.CodeParts();
    auto mark = [&](uint32_t flag, uint8_t* at, bool resb) {
        if (flag == 1) std::memcpy(at, "ENFB", 4);
        if (flag == 2 && resb) std::memcpy(at, "RESB", 4);
    };
    uint32_t value = 0;
    switch (kind) {
    case Kind::kImage: return w;
    case Kind::kBoot:
        for (int r = 0; r < 8; ++r)
            for (uint32_t k = 1; k <= 6; ++k) Le16(m + 64 * r + 50 + 2 * (k - 1), k < l.At(0).size ? Phys(s, k) : 0);
        break;
    case Kind::kList:
        for (unsigned e = 0; e < 10; ++e) {
            Le32(m + 16 * e + 8, l.CodePart(e + 1) ? Phys(s, l.At(e + 1).start) : 0);
            mark(l.At(e + 1).flag, m + 16 * e + 12, l.fdm45);
        }
        if (l.fdm45) Le32(m + 160, codeParts - 1);
        else Le16(m + 160, codeParts - 1);
        break;
    case Kind::kMap: {
        const Part p = l.At(which);
        const uint32_t e = g.MainWords() / 4, lo = page * e;
        for (uint32_t i = 0; i < e && lo + i < p.size; ++i) Le32(m + 4 * i, Phys(s, uint64_t(p.start) + 1 + lo + i));
        break;
    }
    case Kind::kPattern:
        value = s.region_bad[which] + 12;
        Le32(m + 64, value);
        Le32(m + 320, value);
        break;
    case Kind::kFota0: std::memcpy(m, "MTK_FOTA_SUPER_BLOCK_HEADER_V01", 31); break;
    case Kind::kFota1: {
        Le32(m + 4, codeParts - 2);
        auto entry = [&](unsigned p, uint8_t* at) {
            std::memset(at, 0, 12);
            if (!l.CodePart(p)) return;
            const Part q = l.At(p);
            const uint32_t first = Phys(s, q.start), last = Phys(s, uint64_t(q.start) + q.size - 1);
            Le32(at, first);
            Le32(at + 4, last);
            Le32(at + 8, q.max != 0 ? first + q.max - 1 : last);
        };
        for (unsigned p = 2; p <= 11; ++p) entry(p, m + 8 + 12 * (p - 2));
        std::memset(m + 128, 0xFF, 16);
        for (unsigned p = 12; p <= 15; ++p) entry(p, m + 144 + 12 * (p - 12));
        std::memset(m + 192, 0, 76);
        uint32_t sum = 0;
        for (int i = 0; i < 67; ++i) sum += Le32Of(m + 4 * i);
        Le32(m + 268, sum);
        break;
    }
    case Kind::kFota2:
        for (unsigned e = 0; e < 10; ++e) {
            Le32(m + 16 * e + 8, l.CodePart(e + 2) ? Phys(s, l.At(e + 2).start) : 0);
            mark(l.At(e + 2).flag, m + 16 * e + 12, true);
        }
        Le32(m + 160, codeParts - 2);
        break;
    }
    if (l.fdm45 && l.version == 2) SpareV2(g, w.data(), kind == Kind::kPattern);
    else SpareV1(g, w.data(), kind == Kind::kPattern, value);
    return w;
}

// Whether the job programs logical block b: the host's default selection less the gap after
// the last used code partition and everything from the FS index table on.
inline bool Programmed(const Layout& l, const Geo& g, uint32_t b) {
    if (!l.Fs()) return true;
    const uint32_t F = l.F(g);
    if (b >= F + l.L() + l.R()) return false;
    if (b >= F) return true;
    int last = -1;
    for (unsigned n = 0; n < l.CodeParts(); ++n)
        if (l.At(n).start != kNone) last = int(n);
    return last < 0 || b < l.At(unsigned(last)).start + l.At(unsigned(last)).size;
}

} // namespace mtk_model
