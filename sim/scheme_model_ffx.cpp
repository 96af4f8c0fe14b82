// The FlashFX schemes as the rules place them (sim/ffx_model.h), and the rows of the table of
// scheme examples that they judge (sim/scheme_models.h).
#include "sim/ffx_model.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <set>

#include "ecc/hamming_6byte.h"
#include "ecc/hamming_c3.h"
#include "ecc/hamming_vec.h"
#include "sim/scheme_models.h"

namespace sim::ffx_model {
namespace {

constexpr uint32_t kFree = 0xFFFFFFFFu, kBad = 0x7FFFFFFEu, kMap = 0x7FFFFFFFu;

uint32_t Entries(const Shape& g) { return g.main_bytes > 32 ? (g.main_bytes - 32) / 4 : 0; }

void Le(std::vector<uint8_t>& p, size_t at, uint64_t v, unsigned n) {
    for (unsigned i = 0; i < n; ++i) p[at + i] = uint8_t(v >> (8 * i));
}
void Exchange(std::vector<uint8_t>& p, bool wide) {
    if (wide)
        for (size_t i = 0; i + 1 < p.size(); i += 2) std::swap(p[i], p[i + 1]);
}

} // namespace

uint32_t OddParity32(uint32_t v, int bit) {
    v &= ~(1u << bit);
    return std::popcount(v) % 2 == 0 ? v | 1u << bit : v;
}
uint16_t OddParity16(uint16_t v, int bit) { return uint16_t(OddParity32(v, bit) & 0xFFFF); }

std::string CountCheck(const Shape& g, uint32_t M, size_t n) {
    if (n > M || n + 2 > M) return "reserve too small";
    if (n + 2 > Entries(g)) return "map table too small";
    return "";
}

Reserve BottomUp(const Shape& g, uint32_t M, const std::vector<uint32_t>& bad) {
    const uint32_t T = g.blocks - 1, low = g.blocks - M;
    Reserve r;
    r.entries.assign(std::max(M, Entries(g)), kFree);
    for (uint32_t b : bad)
        if (b >= low) r.entries[T - b] = kBad;
    uint32_t pair = M;
    for (uint32_t i = 0; i + 1 < M; ++i)
        if (r.entries[i] == kFree && r.entries[i + 1] == kFree) {
            pair = i;
            break;
        }
    if (pair == M) {
        r.fail = "no map pair";
        return r;
    }
    r.entries[pair] = r.entries[pair + 1] = kMap;
    r.lo = T - pair - 1;
    int64_t c = T;
    for (uint32_t b : bad) {
        if (b >= low) continue;
        while (c >= low && r.entries[T - c] != kFree) --c;
        if (c < low) {
            r.fail = "reserve exhausted";
            return r;
        }
        r.entries[T - c] = 0x80000000u + b;
        r.repl[b] = uint32_t(c--);
    }
    return r;
}

Reserve TopDown(const Shape& g, uint32_t M, const std::vector<uint32_t>& bad, uint32_t fsStart, bool relative) {
    const int64_t T = g.blocks - 1, low = int64_t(g.blocks) - M;
    const std::set<uint32_t> isBad(bad.begin(), bad.end());
    Reserve r;
    r.entries.assign(std::max(M, Entries(g)), kFree);
    int64_t p = T;   // the next block the pass takes
    auto take = [&](uint32_t v) {
        if (p >= low) r.entries[size_t(T - p)] = v;
        --p;
    };
    for (;;) {
        if (p - 1 < low) {
            r.fail = "no map pair";
            return r;
        }
        if (isBad.count(uint32_t(p))) {
            take(kBad);
        } else if (isBad.count(uint32_t(p - 1))) {
            take(kBad);
            take(kBad);
        } else {
            r.lo = uint32_t(p - 1);
            take(kMap);
            take(kMap);
            break;
        }
    }
    for (uint32_t b : bad) {
        if (b < fsStart || b >= low) continue;
        while (p >= low && isBad.count(uint32_t(p))) take(kBad);
        if (p < low) {
            r.fail = "reserve exhausted";
            return r;
        }
        r.repl[b] = uint32_t(p);
        take(relative ? OddParity32(b - fsStart, 31) : 0x80000000u + b);
    }
    return r;
}

std::vector<uint8_t> MapPage(const Shape& g, uint32_t M, const Reserve& r, unsigned copy, uint32_t fsStart) {
    std::vector<uint8_t> p(g.main_bytes + g.spare_bytes, 0xFF);
    const uint8_t sig[8] = {0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C};
    std::memcpy(p.data(), sig, 8);
    uint32_t mainBlocks = g.blocks - M, field = 0, reserve = M;
    const uint32_t blockBytes = g.main_bytes * g.pages;
    if (fsStart != 0) {
        reserve = (g.blocks - fsStart) * 3 / 128;
        mainBlocks = g.blocks - fsStart - reserve;
        field = OddParity16(uint16_t(g.main_bytes / (g.wide ? 2 : 1) * g.pages), 15);
    } else if (std::has_single_bit(blockBytes) && blockBytes >= (1u << 15) && blockBytes <= (1u << 21)) {
        field = OddParity16(uint16_t(std::countr_zero(blockBytes)), 15);
    } else {
        field = OddParity32(blockBytes, 15) & 0xFFFF;
    }
    for (size_t at : {8u, 16u}) Le(p, at, OddParity32(mainBlocks, 31), 4);
    for (size_t at : {12u, 20u}) Le(p, at, field, 2);
    Le(p, 14, copy == 0 ? 0 : 0xFFFF, 2);
    Le(p, 22, g.main_bytes <= 512 ? 512 : 2048, 2);
    for (size_t at : {26u, 28u}) Le(p, at, OddParity16(uint16_t(reserve), 15), 2);
    for (uint32_t k = 0; k < Entries(g); ++k) Le(p, 32 + 4 * k, r.entries[k], 4);
    Exchange(p, g.wide);
    return p;
}

Header33 Allocate33(const Shape& s, uint32_t M, uint32_t imageBlocks, const std::vector<uint32_t>& bad) {
    const int64_t D = s.blocks, low = D - M, R = M + 2, I = imageBlocks;
    const std::set<uint32_t> isBad(bad.begin(), bad.end());
    Header33 a;
    int64_t h = D - 1;
    while (h > low && isBad.count(uint32_t(h))) --h;
    if (h <= low) {
        a.fail = "no next header block";
        return a;
    }
    int64_t g = h - 1;
    while (g >= low && isBad.count(uint32_t(g))) --g;
    if (g < low) {
        a.fail = "no header block";
        return a;
    }
    a.h = uint32_t(h);
    a.g = uint32_t(g);
    int64_t c = D;
    for (uint32_t b : bad) {
        if (b > low) {
            a.repl[b] = b;
            continue;
        }
        do --c;
        while (c >= 0 && (c == h || c == g || isBad.count(uint32_t(c))));
        // Only blocks of the reserved area that no image block is programmed into.
        const bool free = c >= D - R && (c >= low || c >= I || c == I - 2);
        if (!free) {
            a.fail = "reserved area exhausted";
            return a;
        }
        a.repl[b] = uint32_t(c);
    }
    return a;
}

uint32_t Crc32(const uint8_t* data, size_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

std::vector<uint8_t> Header33Bytes(const Shape& s, uint32_t M, uint32_t serial, const Header33& a) {
    const uint32_t R = M + 2, H = 4 * R + 48, T = s.blocks - 1;
    std::vector<uint8_t> p(H, 0xFF);
    std::memcpy(p.data(), "dBBM5.00", 8);
    Le(p, 8, serial, 4);
    Le(p, 12, 12, 4);
    Le(p, 16, s.pages, 2);
    uint32_t shift = 1;
    while ((1u << shift) < s.main_bytes) ++shift;
    p[18] = uint8_t(shift);
    p[19] = 0;
    Le(p, 20, R, 2);
    Le(p, 22, 0, 2);
    Le(p, 24, s.blocks - R, 4);
    Le(p, 28, R, 4);
    Le(p, 32, 1, 4);
    Le(p, 36, a.h & 0xFFFFFF, 4);
    Le(p, 40, 0, 4);
    Le(p, 44, 0, 4);
    for (const auto& [b, r] : a.repl) Le(p, 48 + 4 * size_t(T - r), b, 4);
    Le(p, 48 + 4 * size_t(T - a.g), a.g | 1u << 28, 4);
    Le(p, 48 + 4 * size_t(T - a.h), a.h | 1u << 28, 4);
    Le(p, 44, Crc32(p.data(), H), 4);
    Exchange(p, s.wide);
    return p;
}

// Programmer's order <-> target order on a 16-bit bus.
std::vector<uint8_t> Exchanged(std::vector<uint8_t> p, bool wide) {
    if (wide)
        for (size_t i = 0; i + 1 < p.size(); i += 2) std::swap(p[i], p[i + 1]);
    return p;
}

// A map page with the variant's spare bytes (0xD2: codes at ecc1 / ecc2, status byte; 0xD4:
// spare byte 3 cleared; 0x8E: the 6-byte codes from spare byte 40).
std::vector<uint8_t> MapSpare(uint32_t id, const Shape& g, std::vector<uint8_t> page, uint32_t ecc1, uint32_t ecc2,
                              uint32_t status) {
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
std::vector<uint8_t> BcmSpare(const Shape& g, std::vector<uint8_t> page, uint32_t pos) {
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

} // namespace sim::ffx_model

namespace sim {
namespace {

using namespace ffx_model;

constexpr uint32_t kRoom = 4;   // blocks above a data range worth making bad

Shape ShapeOf(const NandGeometry& g) {
    return {g.blocks, g.pages_per_block, g.MainBytes(), g.SpareBytes(), g.bus_bytes == 2};
}
uint32_t Param(const ModelInput& in, const char* name, uint32_t fallback) {
    const auto it = in.params.find(name);
    return it == in.params.end() ? fallback : it->second;
}
bool Has(const ModelInput& in, const char* name) { return in.params.count(name) != 0; }
uint32_t Draw(SeededRng& rng, uint32_t lo, uint32_t hi) { return lo + uint32_t(rng() % (uint64_t(hi) - lo + 1)); }

// The physical block of a block replaced or kept one to one.
uint32_t Placed(const std::map<uint32_t, uint32_t>& repl, uint32_t l) {
    const auto it = repl.find(l);
    return it == repl.end() ? l : it->second;
}

// Logical [first, first + count) skipping the listed blocks from physical first.
void AreaSkip(const std::vector<uint32_t>& bad, uint32_t first, uint32_t count, uint32_t imageBlocks,
              SocketModel& out) {
    uint64_t phys = first;
    for (uint32_t l = first; l < first + count; ++l, ++phys) {
        while (std::count(bad.begin(), bad.end(), phys) != 0) ++phys;
        if (l < imageBlocks) out.blocks.push_back({l, phys});
    }
}

// The two map blocks as image blocks P and P + 1: page 0 the copy, the other pages 0xFF.
void MapBlocksPlace(const ModelInput& in, uint32_t P, const Reserve& r, std::vector<std::vector<uint8_t>> copies,
                    SocketModel& out) {
    for (uint32_t c = 0; c < 2; ++c)
        if (P + c < in.image_blocks) out.blocks.push_back({P + c, r.lo + c});
    out.page_expect = [P, copies = std::move(copies)](uint32_t logical, uint32_t page, std::vector<uint8_t>& bytes) {
        if (logical < P) return true;
        if (page == 0) bytes = copies[logical - P];
        else std::fill(bytes.begin(), bytes.end(), 0xFF);
        return true;
    };
}

} // namespace

void FfxMapModel(const ModelInput& in, const std::vector<uint32_t>& bad, SocketModel& out) {
    const Shape g = ShapeOf(*in.geometry);
    const uint32_t id = in.row->id, M = g.blocks * 24 / 1024, P = g.blocks - M;
    if (!bad.empty() && bad.front() == 0) return void(out.must_fail = "block 0 is bad");
    if (const std::string why = CountCheck(g, M, bad.size()); !why.empty()) return void(out.must_fail = why);
    const Reserve r = id == kMv ? TopDown(g, M, bad, 0, false) : BottomUp(g, M, bad);
    if (!r.fail.empty()) return void(out.must_fail = r.fail);
    for (uint32_t l = 0; l < std::min(in.image_blocks, P); ++l) out.blocks.push_back({l, Placed(r.repl, l)});
    // 0xD2's code positions: taken where three bytes fit the spare area.
    const auto fits = [&](const char* name, uint32_t fallback) {
        const uint32_t v = Param(in, name, fallback);
        return uint64_t(v) + 3 <= g.spare_bytes ? v : fallback;
    };
    const uint32_t ecc1 = fits("ECC1 store from", 12), ecc2 = fits("ECC2 store from", 8);
    const uint32_t status = Has(in, "Block Status Position") ? Param(in, "Block Status Position", 0) & 0xFFFF : ecc2 - 1;
    std::vector<std::vector<uint8_t>> copies;
    for (unsigned c = 0; c < 2; ++c) copies.push_back(MapSpare(id, g, MapPage(g, M, r, c), ecc1, ecc2, status & 0xFFFF));
    MapBlocksPlace(in, P, r, std::move(copies), out);
}

void FfxXLoaderModel(const ModelInput& in, const std::vector<uint32_t>& bad, SocketModel& out) {
    const Shape g = ShapeOf(*in.geometry);
    const uint32_t M = in.bad_max, P = g.blocks - M;
    const uint32_t s1 = Param(in, "TI Parition: 1st Image Start Block", 0);
    const uint32_t s2 = Param(in, "TI Partition: 2nd Image Start Block", 53);
    const uint32_t F = Param(in, "TI Partition: FS Image Start Block", 165);
    const uint32_t n1 = Param(in, "TI Partition: 1st Image Code Size (blocks)", 52);
    const uint32_t n2 = Param(in, "TI Partition: 2nd Image Code Size (blocks)", 56);
    const auto count = [&](uint32_t lo, uint32_t hi) {
        return uint32_t(std::count_if(bad.begin(), bad.end(), [&](uint32_t b) { return b >= lo && b < hi; }));
    };
    if (!bad.empty() && bad.front() == 0) return void(out.must_fail = "block 0 is bad");
    if (s1 > 0 && count(0, s1) > 0) return void(out.must_fail = "a bad block before image 1");
    if (count(0, s2) > s2 - s1 - n1) return void(out.must_fail = "image 1 has too few spare blocks");
    if (count(s2, F) > F - s2 - n2) return void(out.must_fail = "image 2 has too few spare blocks");
    if (const std::string why = CountCheck(g, M, bad.size()); !why.empty()) return void(out.must_fail = why);
    const Reserve r = TopDown(g, M, bad, F, true);
    if (!r.fail.empty()) return void(out.must_fail = r.fail);
    AreaSkip(bad, 0, s1, in.image_blocks, out);
    AreaSkip(bad, s1, n1, in.image_blocks, out);
    AreaSkip(bad, s2, n2, in.image_blocks, out);
    for (uint32_t l = F; l < std::min(in.image_blocks, P); ++l) out.blocks.push_back({l, Placed(r.repl, l)});
    MapBlocksPlace(in, P, r, {MapPage(g, M, r, 0, F), MapPage(g, M, r, 1, F)}, out);
}

void Ffx33Model(const ModelInput& in, const std::vector<uint32_t>& bad, SocketModel& out) {
    const Shape g = ShapeOf(*in.geometry);
    const uint32_t D = g.blocks, I = D;
    const uint32_t M = in.bad_max != 0 && in.bad_max < D ? in.bad_max : D * 24 / 1024;
    if (!bad.empty() && bad.front() == 0) return void(out.must_fail = "block 0 is bad");
    if (bad.size() > M) return void(out.must_fail = "more bad blocks than the reserve");
    const Header33 a = Allocate33(g, M, I, bad);
    if (!a.fail.empty()) return void(out.must_fail = a.fail);
    for (uint32_t l = 0; l < in.image_blocks; ++l) {
        if (l == I - 2) out.blocks.push_back({l, a.g});
        else if (l < D - M) out.blocks.push_back({l, Placed(a.repl, l)});
    }
    const std::vector<uint8_t> header = Header33Bytes(g, M, Param(in, "Serial Number", 0), a);
    const bool bcm = in.row->id == kBcm;
    uint32_t pos = g.main_bytes == 512 ? 8 : 32;
    const int64_t last = int64_t(g.spare_bytes) - 3 * int64_t(g.main_bytes / 512) - 2;
    if (Has(in, "ECC store from") && int64_t(Param(in, "ECC store from", 0)) <= last) pos = Param(in, "ECC store from", 0);
    const uint32_t B = g.main_bytes;
    out.page_expect = [=](uint32_t logical, uint32_t page, std::vector<uint8_t>& bytes) {
        if (logical != I - 2 || uint64_t(page) * B > header.size()) return true;   // pages 0 .. H / B
        for (uint32_t k = 0; k < B; ++k) {
            const size_t at = size_t(page) * B + k;
            bytes[k] = at < header.size() ? header[at] : 0xFF;
        }
        if (bcm) bytes = BcmSpare(g, bytes, pos);
        return true;
    };
}

// ---- parameter draws ----

void FfxMapDraw(const SchemeExample& row, SeededRng& rng, const NandGeometry& geo, ParamSet& out) {
    const uint32_t M = geo.blocks * 24 / 1024, P = geo.blocks - M;
    switch (rng() % 6) {
    case 0:
    case 1: out = {ParamSetKind::kValid, "valid, below the reserve", {}, Draw(rng, 1, 24), {}}; break;
    case 2: out = {ParamSetKind::kValid, "valid, up to both map blocks", {}, P + 2, {}}; break;
    case 3: out = {ParamSetKind::kBoundary, "up to the first map block", {}, P + 1, {}}; break;
    case 4: out = {ParamSetKind::kBoundary, "up to the reserve", {}, P, {}}; break;
    default: out = {ParamSetKind::kInvalid, "image data past the map blocks", {}, Draw(rng, P + 3, geo.blocks), {}}; break;
    }
    const uint32_t spare = geo.SpareBytes();
    // Codes and the status byte stay off spare byte 0: a map page marked there would read as a
    // bad block at the next power-up (a reprogramming job's start).
    if (row.id == kV41 && rng() % 2) {
        out.params.push_back({"ECC1 store from", Draw(rng, 1, spare)});
        out.params.push_back({"ECC2 store from", Draw(rng, 2, spare)});
        out.params.push_back({"Block Status Position", Draw(rng, 1, spare + 2)});
    }
    if (row.id == kOmap && rng() % 2) {
        out.params.push_back({"OMAP ECC Block Cnt", Draw(rng, 0, 8)});
        out.params.push_back({"ECC store from", Draw(rng, 0, spare)});
    }
    out.bad_span = {{1, std::min(out.image_blocks, P) + kRoom}, {P, geo.blocks - 1}};
}

void FfxXLoaderDraw(const SchemeExample&, SeededRng& rng, const NandGeometry& geo, ParamSet& out) {
    // Campaign jobs allow 4 bad blocks: the map page's reserve (D - F) x 3 / 128 must be 4.
    const uint32_t D = geo.blocks, M = 4, P = D - M;
    uint32_t F = Draw(rng, D - 213, D - 171), s1 = rng() % 3 == 0 ? Draw(rng, 1, 2) : 0;
    uint32_t n1 = Draw(rng, 1, 16), pad1 = Draw(rng, 0, 3), pad2 = Draw(rng, 0, 3);
    const unsigned shape = rng() % 8;
    out.kind = ParamSetKind::kValid;
    out.what = "valid";
    if (shape == 2) {
        pad1 = pad2 = 0;
        out.kind = ParamSetKind::kBoundary;
        out.what = "no spare blocks";
    }
    uint32_t s2 = s1 + n1 + pad1, n2 = F - s2 - pad2;
    out.image_blocks = shape == 1 ? P + 2 : std::min(F + Draw(rng, 0, 12), P + 2);
    if (shape == 3) {
        out.kind = ParamSetKind::kBoundary;
        out.what = "up to both map blocks";
        out.image_blocks = P + 2;
    }
    if (shape >= 5) {
        out.kind = ParamSetKind::kInvalid;
        if (shape == 5) {
            out.what = "image 1 running into image 2";
            n1 = s2 - s1 + 1;
        } else if (shape == 6) {
            out.what = "a map reserve other than the budget";
            F = 165;
            n2 = F - s2 - pad2;
        } else {
            out.what = "out of order";
            s2 = s1;
        }
    }
    out.params = {{"TI Parition: 1st Image Start Block", s1},
                  {"TI Partition: 2nd Image Start Block", s2},
                  {"TI Partition: FS Image Start Block", F},
                  {"TI Partition: 1st Image Code Size (blocks)", n1},
                  {"TI Partition: 2nd Image Code Size (blocks)", n2}};
    out.bad_span = {{1, s2 + 2}, {s2, std::min(F + kRoom, D - 1)}, {P - 8, D - 1}};
}

void Ffx33Draw(const SchemeExample&, SeededRng& rng, const NandGeometry& geo, ParamSet& out) {
    const uint32_t D = geo.blocks;
    switch (rng() % 4) {
    case 0:
    case 1: out = {ParamSetKind::kValid, "valid, below the reserve", {}, Draw(rng, 1, 24), {}}; break;
    case 2: out = {ParamSetKind::kValid, "the whole device", {}, D, {}}; break;
    default: out = {ParamSetKind::kBoundary, "up to the header's image block", {}, D - 1, {}}; break;
    }
    if (rng() % 2) out.params.push_back({"Serial Number", uint32_t(rng())});
    out.bad_span = {{1, std::min(out.image_blocks, D - 8) + kRoom}, {D - 12, D - 1}};
}

SchemeExample FfxExample(uint32_t id, SchemeParams params, uint32_t imageBlocks) {
    SchemeExample r{id, SchemeFamily::kRowModel, std::move(params), imageBlocks, true, {}, 0, "QMP"};
    const bool map = id == kV3 || id == kV41 || id == kOmap || id == kMv;
    r.model = map ? FfxMapModel : id == kTi ? FfxXLoaderModel : Ffx33Model;
    r.draw = map ? FfxMapDraw : id == kTi ? FfxXLoaderDraw : Ffx33Draw;
    r.device = "ffx";
    return r;
}

} // namespace sim
