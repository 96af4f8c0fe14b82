// Models of the reserve-and-table schemes; see scheme_model_hiffs.h. Each follows the rules as
// an operator or a target system reads them (the good blocks of the reserve, the pairs of the
// partition skip, the stream of the BBFI table), not the scheme's own loops.
#include "sim/scheme_model_hiffs.h"

#include <algorithm>
#include <set>

#include "sim/scheme_models.h"

#include "ecc/bch.h"
#include "ecc/hamming_posxor.h"
#include "ecc/hamming_s3.h"

namespace sim::hiffs {
namespace {

using Bytes = std::vector<uint8_t>;

// A zero image_covered means that the whole image is covered; a larger value than the image is cut
// to it.
uint32_t Covered(const Input& in) { return in.image_covered != 0 ? std::min(in.image_covered, in.image_blocks) : in.image_blocks; }

uint32_t Param(const Input& in, const char* name, uint32_t fallback) {
    auto it = in.params.find(name);
    return it == in.params.end() ? fallback : it->second;
}

// Image page `index` (counted over the whole image); erased past the image's end.
Bytes ImagePage(const Input& in, uint64_t index) {
    const uint32_t n = in.g->PageBytes();
    Bytes out(n, 0xFF);
    const uint64_t at = index * n;
    // The erased fill stays for whatever the image lacks, so a partial last page ends in 0xFF.
    if (at < in.image->size())
        std::copy_n(in.image->begin() + long(at), std::min<uint64_t>(n, in.image->size() - at), out.begin());
    return out;
}
Bytes ImagePage(const Input& in, uint32_t block, uint32_t page) {
    return ImagePage(in, uint64_t(block) * in.g->pages_per_block + page);
}

void Le16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
// Writes a four-byte field whose upper half is zero. Block 0x1234 becomes 34 12 00 00, and the
// unmapped mark 0xFFFFFFFF becomes FF FF 00 00.
void Field(Bytes& page, uint32_t at, uint64_t v) {
    Le16(&page[at], uint32_t(v));
    page[at + 2] = page[at + 3] = 0;
}
// Applying it twice restores the page, which WspModel relies on; an odd last byte stays in place.
void Swap16(Bytes& p) {
    for (size_t i = 0; i + 1 < p.size(); i += 2) std::swap(p[i], p[i + 1]);
}

// The set drops duplicates, so size() counts distinct blocks, and it iterates in ascending order.
// The models hand out replacement blocks in that order, so another container could change the
// expected placement.
struct BadSet {
    std::set<uint64_t> s;
    explicit BadSet(const std::vector<uint32_t>& v) : s(v.begin(), v.end()) {}
    bool operator()(uint64_t b) const { return s.count(b) != 0; }
    size_t size() const { return s.size(); }
};

// The failures every scheme's base check gives.
std::string BaseFailure(const BadSet& bad, uint32_t budget) {
    // A count equal to the budget still passes. This test comes first, so its reason wins when
    // block 0 is bad as well.
    if (bad.size() > budget) return "more bad blocks than the scheme's budget";
    if (bad(0)) return "block 0 is bad";
    return "";
}

} // namespace

// ---------------------------------------------------------------------------------------------
// 0xD6: map sectors

std::vector<uint8_t> TdHiffsSector(uint32_t R, uint32_t mb, const std::map<uint32_t, uint8_t>& kind,
                                   const std::map<uint32_t, uint32_t>& replaces, int copy) {
    Bytes v(512, 0);
    const uint8_t sig[4] = {0x0E, 0xC7, 0xB3, 0x5D};
    std::copy(sig, sig + 4, v.begin());
    // The two copies differ in this byte alone before the sum, so the sum of copy 2 is one higher.
    v[4] = copy == 2 ? 1 : 0;
    for (uint32_t i = 0; i < 120; ++i) {
        uint8_t* slot = &v[12 + 4 * i];
        const uint32_t b = R + i;
        std::fill(slot, slot + 4, 0xFF);
        // The reserve has mb + 2 blocks, one slot each; later slots stay FF FF FF FF. With mb 8,
        // slots 0 to 9 are in use. A good reserve block without a role reads FF FF FF 00.
        if (i >= mb + 2) continue;
        slot[3] = 0;
        if (auto k = kind.find(b); k != kind.end()) slot[0] = k->second;
        // A replacement block's slot holds the number of the block it stands for, low byte first:
        // block 300 gives 2C 01 00 00.
        if (auto r = replaces.find(b); r != replaces.end())
            for (unsigned j = 0; j < 3; ++j) slot[j] = uint8_t(r->second >> (8 * j));
    }
    // The sum runs over the first 127 little-endian words, modulo 2^32, and goes into the last
    // word. It must come after all slots are filled.
    uint32_t sum = 0;
    for (uint32_t w = 0; w < 127; ++w)
        sum += uint32_t(v[4 * w]) | uint32_t(v[4 * w + 1]) << 8 | uint32_t(v[4 * w + 2]) << 16 |
               uint32_t(v[4 * w + 3]) << 24;
    for (unsigned j = 0; j < 4; ++j) v[508 + j] = uint8_t(sum >> (8 * j));
    return v;
}

std::string TdHiffsRefusal(const Input& in) {
    const uint32_t dev = in.g->blocks, mb = in.bad_max, p = std::min(dev, in.image_blocks);
    if (mb > 120) return "Too many bad block allowed";
    // The limit is 118 because the two map blocks also need slots: 118 + 2 = 120.
    if (mb > 118) return "Too many bad block allowed (the map sector has 120 slots)";
    if (in.g->PageBytes() < 512) return "page too small for the map sector";
    // Keeps the unsigned differences P - mb - 2 and dev - mb - 2 in TdHiffsModel from wrapping.
    if (p < mb + 2) return "image too small for the map blocks";
    if (Covered(in) < p - mb) return "image short of the map blocks";
    // With dev and image both 1024 blocks and mb 10, reserve is 1012 and programmed is 1014. The
    // check before asks for at least 1014 covered blocks, so exactly 1014 pass.
    const uint32_t reserve = dev - mb - 2, programmed = std::min(p, std::max(reserve, p - mb));
    if (Covered(in) > programmed) return "image data in the reserve above the map blocks";
    return "";
}

Socket TdHiffsModel(const Input& in, const std::vector<uint32_t>& badList) {
    const BadSet bad(badList);
    const uint32_t dev = in.g->blocks, mb = in.bad_max;
    const uint32_t R = dev - mb - 2, P = std::min(dev, in.image_blocks);
    const uint32_t log1 = P - mb - 1, log2 = P - mb - 2;
    Socket out;
    out.must_fail = BaseFailure(bad, mb);
    std::vector<uint32_t> good;
    for (uint32_t b = R; b < dev; ++b)
        if (!bad(b)) good.push_back(b);
    if (good.size() < 2) {
        out.must_fail = "no two good map blocks";
        return out;
    }
    // The lowest good reserve block takes copy 2 and the next one copy 1, so image blocks log2 and
    // log1 land in ascending order.
    const uint32_t map2 = good[0], map1 = good[1];
    std::map<uint32_t, uint32_t> repl, replaces;
    // Replacements are taken from the top of the reserve downwards, and good[0] and good[1] are
    // kept for the maps. With 1012 to 1023 all good, the first bad block goes to 1023, the second
    // to 1022, and the last possible one to 1014. Within the budget there are enough of them, as
    // each bad reserve block uses up one unit of it.
    size_t next = good.size();
    for (uint32_t b : bad.s)
        if (b < R && next > 2) {
            repl[b] = good[--next];
            replaces[good[next]] = b;
        }
    std::map<uint32_t, uint8_t> kind{{map1, 0xFC}, {map2, 0xFC}};
    for (uint32_t b : bad.s)
        if (b >= R) kind[b] = 0xF9;
    const Bytes s1 = TdHiffsSector(R, mb, kind, replaces, 1), s2 = TdHiffsSector(R, mb, kind, replaces, 2);
    const uint32_t programmed = std::min(P, std::max(R, log1 + 1));
    for (uint32_t l = 0; l < programmed; ++l) {
        uint64_t phys = repl.count(l) ? repl[l] : l;
        // The map blocks override a replacement: even if log1 or log2 is itself bad, its place is
        // the map block.
        if (l == log1) phys = map1;
        if (l == log2) phys = map2;
        out.blocks.push_back({l, phys});
    }
    out.structure_blocks = {map1, map2};
    // The function outlives this call, so it holds its own copies of the sectors. The copied Input
    // still points to the geometry and image, which must live as long.
    out.page = [in, log1, log2, s1, s2](uint32_t l, uint32_t p) {
        Bytes page = ImagePage(in, l, p);
        if (p == 0 && (l == log1 || l == log2)) {
            // The image's bytes in this page, spare included, give way to the map; only the first
            // 512 bytes are then filled.
            std::fill(page.begin(), page.end(), 0xFF);
            const Bytes& s = l == log1 ? s1 : s2;
            std::copy(s.begin(), s.end(), page.begin());
        }
        return page;
    };
    return out;
}

// ---------------------------------------------------------------------------------------------
// 0xB7: pairs and table pages

namespace {
// Partition 1 starts at T and has L blocks, the map fields of the table pages start at D, and the
// last F blocks of the device form the free area. Parameters not given take the defaults below.
struct Spwt {
    uint32_t T, L, D, F;
    explicit Spwt(const Input& in)
        : T(Param(in, "SPWT:Table Partition Start Block", 64)), L(Param(in, "SPWT:Table Partition Block Number", 3776)),
          D(Param(in, "SPWT:Data Partition Start Block", 112)), F(Param(in, "SPWT:Free Block Numer", 208)) {}
};
// Page pairs are numbered through the table, and a pair of blocks holds ppb / 2 of them. With 64
// pages per block, block pair 2 has numbers 64 to 95 and block pair 3 has 96 to 127.
uint64_t PairFirst(uint32_t q, uint32_t ppb) { return uint64_t(q) * ppb / 2; }
uint64_t PairLast(uint32_t q, uint32_t ppb) { return PairFirst(q, ppb) + (ppb - 1) / 2; }
} // namespace

std::string SpwtRefusal(const Input& in) {
    const Spwt p(in);
    const uint64_t dev = in.g->blocks, ppb = in.g->pages_per_block;
    // F is tested first so that dev - F can't wrap in the tests after it.
    if (p.F >= dev || uint64_t(p.T) + 8 > dev - p.F || uint64_t(p.T) + p.L > dev - p.F) return "partition 1 does not fit";
    // nMax is the highest page pair with map fields; in block pair 3 they end at 235. With 64
    // pages per block it is 127, with 128 it is 235, and with 256 block pair 3 starts at 384, so
    // pair 2 sets it to 383.
    uint64_t nMax = PairLast(2, uint32_t(ppb));
    if (PairFirst(3, uint32_t(ppb)) <= 235) nMax = std::min<uint64_t>(PairLast(3, uint32_t(ppb)), 235);
    // These are the highest map entries that the pages read: D + 16 n + 14 with x = 7, and 64 + 2
    // * 23 = 110 on even pages.
    if (p.D + 16 * nMax + 14 >= dev || dev <= 110) return "map fields past the device";
    const bool freePage = PairFirst(3, uint32_t(ppb)) <= 235 && 235 <= PairLast(3, uint32_t(ppb));
    // The last fixed field ends at 3288 + 4 = 3292. The free list starts at 2260 with four bytes
    // per pair, so F = 208 ends at 2676 and the fixed field still decides.
    const uint64_t need = freePage ? std::max<uint64_t>(3292, 2260 + 4 * ((uint64_t(p.F) + 1) / 2)) : 3292;
    if (in.g->MainBytes() < need || in.g->SpareBytes() < 16 * (in.g->MainBytes() / 512)) return "page too small";
    if (Covered(in) < uint64_t(p.T) + 8) return "image short of the table blocks";
    if (Covered(in) > std::min<uint64_t>(in.image_blocks, dev - p.F)) return "image data in the free area";
    return "";
}

Socket SpwtModel(const Input& in, const std::vector<uint32_t>& badList) {
    const BadSet bad(badList);
    const Spwt p(in);
    const uint32_t dev = in.g->blocks, ppb = in.g->pages_per_block, E = dev - p.F;
    Socket out;
    out.must_fail = BaseFailure(bad, in.bad_max);
    std::vector<uint64_t> map(dev, 0xFFFFFFFFu);
    // Blocks move in twos: one bad block rules out both. Past the device's end nothing is in the
    // bad set, so the skip loops stop there.
    auto pairBad = [&](uint64_t j) { return bad(j) || bad(j + 1); };
    // Maps two neighbouring logical blocks to two neighbouring physical ones; the test protects
    // the end of map when k is the last block.
    auto put = [&](uint64_t k, uint64_t j) {
        map[k] = j;
        if (k + 1 < dev) map[k + 1] = j + 1;
    };
    uint64_t k = 0, j = 0;
    for (unsigned part = 0; part < 2; ++part) {
        // Partition 1 starts afresh at T, so skips in partition 0 don't shift it. With T 64 and
        // block 70 bad, logical 70 and 71 go to 72 and 73. k and j keep their values after the
        // loop because the free area goes on from there.
        k = j = part == 0 ? 0 : p.T;
        for (const uint64_t end = part == 0 ? p.T : E; k < end; k += 2, j += 2) {
            while (pairBad(j)) j += 2;
            put(k, j);
        }
    }
    const uint32_t programmed = std::min(in.image_blocks, E);
    const uint64_t last = std::max<uint64_t>(uint64_t(p.T) + p.L, programmed) - 1;
    uint32_t freePairs = 0;
    // Skipping can push j past the device; looking at the last needed block is enough, since j
    // only grows within the partition.
    if (map[last] >= dev) {
        if (out.must_fail.empty()) out.must_fail = "Not enough blocks in partition 1";
    } else {
        for (; k < dev; k += 2, j += 2) {
            while (pairBad(j)) j += 2;
            put(k, j);
            // The entry just written lies past the device and isn't counted as a free pair.
            if (j >= dev) break;
            ++freePairs;
        }
    }
    uint32_t badCnt = 0;
    for (uint64_t q = 0; q < dev; q += 2) {
        // A pair with one or two bad blocks counts as two. With dev 4096, T 64 and blocks 70, 71
        // and 100 bad, badCnt is 4 and goodCnt is 4028.
        if (bad(q)) badCnt += q >= p.T ? 2 : 0;
        else if (bad(q + 1)) badCnt += q + 1 >= p.T ? 2 : 0;
    }
    const uint32_t goodCnt = dev - p.T - badCnt;
    // Blocks below T get no expected place, though their map entries are filled and can appear in
    // the table pages.
    for (uint32_t l = p.T; l < programmed; ++l) out.blocks.push_back({l, map[l]});
    for (uint32_t l = p.T; l < p.T + 8 && l < dev; ++l) out.structure_blocks.push_back(uint32_t(map[l]));
    out.page = [in, p, map, ppb, dev, E, freePairs, goodCnt, badCnt](uint32_t l, uint32_t pg) {
        Bytes page = ImagePage(in, l, pg);
        if (l < p.T || l >= p.T + 8) return page;
        // Both blocks of a pair give the same n, and so do both pages of a page pair; pg % 2 then
        // selects the layout. With 64 pages per block, block T + 2, page 5 gives 32 + 2 = 34.
        const uint64_t n = uint64_t((l - p.T) / 2) * ppb / 2 + pg / 2;
        if (l >= p.T + 6 && n > 235) return page;
        std::vector<uint32_t> sectors;
        const uint64_t data = p.D + 16 * n;
        if (pg % 2 == 1) {
            for (uint32_t x = 0; x < 8; ++x) Field(page, 16 + 4 * x, map[data + 2 * x]);
            sectors = {0};
        } else {
            for (uint32_t x = 0; x < 24; ++x) Field(page, 12 + 4 * x, map[64 + 2 * x]);
            for (uint32_t x = 0; x < 8; ++x) Field(page, 1208 + 4 * x, map[data + 2 * x]);
            Field(page, 1804, map[l - l % 2]);
            Field(page, 3284, goodCnt);
            Field(page, 3288, badCnt);
            // These are the sectors touched by the fields above: offset 12 is in sector 0, 1208 in
            // 2, 1804 in 3, and 3284 and 3288 in 6. A field added elsewhere needs its sector here,
            // or its code stays the image's.
            sectors = {0, 2, 3, 6};
            if (l >= p.T + 6 && n == 235) {
                Field(page, 2256, freePairs);
                for (uint32_t f = 0; f < freePairs; ++f) Field(page, 2260 + 4 * f, map[E + 2 * f]);
                // The free list can run across sectors, so every sector of this page gets a new
                // code.
                sectors.clear();
                for (uint32_t s = 0; s < in.g->MainBytes() / 512; ++s) sectors.push_back(s);
            }
        }
        (void)dev;
        for (uint32_t s : sectors) {
            if (s >= in.g->MainBytes() / 512) continue;
            // The code covers 512 main bytes and the first three spare bytes of the sector, and is
            // written right after those three. The fields must already be in the page.
            uint8_t msg[515];
            uint8_t* chunk = &page[in.g->MainBytes() + 16 * s];
            std::copy_n(&page[512 * s], 512, msg);
            std::copy_n(chunk, 3, msg + 512);
            ecc::Ecc_13B_BCH(msg, chunk + 3, 515);
        }
        return page;
    };
    return out;
}

// ---------------------------------------------------------------------------------------------
// 0x94: WSP reserve

std::string WspRefusal(const Input& in) {
    auto size = in.params.find("Bad Block Table Size");
    auto mask = in.params.find("Bit Mask Table Size");
    // WspModel reads both parameters with at(), which would throw if one were absent.
    if (size == in.params.end() || mask == in.params.end()) return "Missing parameter";
    const uint64_t dev = in.g->blocks, bbt = size->second, m = mask->second, main = in.g->MainBytes();
    // The sum is made in 64 bits, so a table size of 0xFFFFFFFF is refused here instead of
    // wrapping to a small one.
    if (bbt + 2 >= dev) return "UBA start block is in RBA area.";
    const uint64_t rba = dev - bbt - 2, half = main / 2;
    // The mask needs a bit for each block below the reserve and must fit page 3. With dev 1024 and
    // a table of 20 bytes, rba is 1002 and 126 bytes are needed.
    if (m * 8 < rba || m > main) return "bit mask does not fit";
    // The table starts at page 4 with half a page's main bytes per page. Testing half first also
    // avoids a division by zero.
    if (half < 2 || 4 + (bbt + half - 1) / half > in.g->pages_per_block) return "table does not fit";
    if (in.image_blocks > dev) return "Image blks exceed device blks";
    // The table blocks are the last two image blocks, so the image has to cover the whole device.
    if (Covered(in) < dev) return "image short of the table blocks";
    return "";
}

Socket WspModel(const Input& in, const std::vector<uint32_t>& badList) {
    const BadSet bad(badList);
    const uint32_t dev = in.g->blocks, bbt = in.params.at("Bad Block Table Size");
    const uint32_t maskBytes = in.params.at("Bit Mask Table Size");
    const uint32_t rba = dev - bbt - 2;
    Socket out;
    out.must_fail = BaseFailure(bad, bbt);
    uint32_t tables[2], c = dev;
    // Searches down from the device's end: tables[0] is the highest good block and tables[1] the
    // next good one below.
    for (uint32_t& t : tables) {
        for (--c; bad(c); --c) {}
        t = c;
    }
    std::map<uint32_t, uint32_t> repl;
    uint32_t cursor = rba;
    Bytes mask(maskBytes, 0xFF), table(bbt, 0xFF);
    uint32_t users = 0;
    for (uint32_t b : bad.s) {
        // A bad block inside the reserve needs no replacement; the cursor steps over it instead.
        if (b >= rba) continue;
        while (bad(cursor)) ++cursor;
        repl[b] = cursor++;
        // A cleared bit marks a replaced block: block 10 clears bit 2 of byte 1, giving 0xFB.
        mask[b / 8] &= uint8_t(~(1u << (b % 8)));
        // The table lists the replaced blocks in ascending order, two bytes each. Replacements
        // rise in the same order, so no replacement number is stored. The test keeps a write
        // inside the table when there are too many.
        if (2 * users + 1 < bbt) Le16(&table[2 * users], b);
        ++users;
    }
    // The last replacement must lie below the lower table block. The table size is in bytes but
    // also sets the reserve in blocks, so a size of 20 gives a reserve that large yet room for 10
    // entries.
    if (out.must_fail.empty() && (cursor - 1 >= tables[1] || 2 * users > bbt)) out.must_fail = "Bad block Table overflow";
    const uint32_t users_end = std::min(in.image_blocks, rba);
    for (uint32_t l = 0; l < users_end; ++l) out.blocks.push_back({l, repl.count(l) ? repl[l] : l});
    // The image's last two blocks go to the table blocks in the same order; its blocks from rba to
    // dev - 3 get no expected place.
    if (in.image_blocks > dev - 2) out.blocks.push_back({dev - 2, tables[1]});
    if (in.image_blocks > dev - 1) out.blocks.push_back({dev - 1, tables[0]});
    out.structure_blocks = {tables[0], tables[1]};
    const uint32_t half = in.g->MainBytes() / 2, tablePages = (bbt + half - 1) / half;
    out.page = [in, dev, cursor, mask, table, half, tablePages](uint32_t l, uint32_t p) {
        Bytes page = ImagePage(in, l, p);
        if (l + 2 < dev || (p != 0 && p != 3 && (p < 4 || p >= 4 + tablePages))) return page;
        const bool x16 = in.g->bus_bytes == 2;
        // Fields and codes are laid out in swapped byte order on a 16-bit bus; the second swap
        // below brings the page back to image order.
        if (x16) Swap16(page);
        // The cursor is the first reserve block not yet handed out, though it may itself be bad.
        if (p == 0) Le16(&page[12], cursor);
        else if (p == 3) std::copy(mask.begin(), mask.end(), page.begin());
        else {
            // The last table page may be short: a table of 1500 bytes with half = 1024 puts 476
            // bytes on page 5, and the image's bytes follow them.
            const uint32_t from = (p - 4) * half, n = std::min<uint32_t>(half, uint32_t(table.size()) - from);
            std::copy_n(table.begin() + from, n, page.begin());
        }
        if (in.g->main_words > 512)
            for (uint32_t j = 0; j < 8 && 256 * (j + 1) <= in.g->MainBytes(); ++j) {
                // Each 256 bytes get four code bytes, two groups to a 16-byte spare chunk. With
                // 2048 main bytes, groups 0, 1 and 2 write at 2056, 2060 and 2072. This runs after
                // the table data is in place, as the codes cover it.
                const uint32_t at = in.g->MainBytes() + 8 + 16 * (j / 2) + 4 * (j % 2);
                if (at + 4 > page.size()) break;
                uint32_t a = 0, b = 0;
                // Each call gives one parity bit, chosen by the mask 1 << i; the loop gathers
                // eleven of them into each of a and b.
                for (uint32_t i = 0; i < 11; ++i) {
                    a |= ecc::calculate_ecc1(&page[256 * j], 1u << i) << i;
                    b |= ecc::calculate_ecc2(&page[256 * j], 1u << i) << i;
                }
                Le16(&page[at], a);
                Le16(&page[at + 2], b);
            }
        if (x16) Swap16(page);
        return page;
    };
    return out;
}

// ---------------------------------------------------------------------------------------------
// 0x10: the BBFI table

std::string BbfiRefusal(const Input& in) {
    const uint64_t dev = in.g->blocks, mb = in.bad_max;
    if (in.g->bus_bytes != 2 || in.g->main_words != 256) return "geometry not defined";
    if (in.g->SpareBytes() < 11) return "spare too small";
    // The stream has dev + 1 words, a count and one per block, at 256 words a page, and page 0 is
    // not available to it. A device of 1024 blocks needs 5 pages.
    if (in.g->pages_per_block < 2 || (dev + 1 + 255) / 256 > in.g->pages_per_block - 1) return "table does not fit";
    if (mb + 2 > dev) return "reserve too large";
    // Together with the next check this leaves one accepted length, dev - mb blocks, which ends
    // with the BBFI block.
    if (Covered(in) <= dev - mb - 1) return "image short of the BBFI block";
    if (Covered(in) > dev - mb) return "image data past the BBFI block";   // the image's own data: refused
    return "";
}

Socket BbfiModel(const Input& in, const std::vector<uint32_t>& badList) {
    const BadSet bad(badList);
    const uint32_t dev = in.g->blocks, mb = in.bad_max, T = dev - mb - 1, W = in.g->main_words;
    const uint32_t ppb = in.g->pages_per_block, pageBytes = in.g->PageBytes();
    Socket out;
    out.must_fail = BaseFailure(bad, mb);
    // Signed, because the searches may step below T, and T can be 0.
    int64_t bbfi = dev - 1;
    while (bbfi >= T && bad(uint64_t(bbfi))) --bbfi;
    std::map<uint32_t, uint32_t> repl;
    if (bbfi < T) {
        out.must_fail = "no good block for the BBFI table";
        // The model is already marked as failing; a value is still set so that the placement below
        // can be built.
        bbfi = T;
    } else {
        int64_t cursor = bbfi - 1;
        // Bad blocks inside the reserve also take a replacement, so each costs two reserve blocks.
        // With dev 1024, mb 10 and blocks 5 and 1020 bad, the table is in 1023, 5 goes to 1022 and
        // 1020 to 1021.
        for (uint32_t b : bad.s) {
            while (cursor >= T && bad(uint64_t(cursor))) --cursor;
            if (cursor < T) {
                if (out.must_fail.empty()) out.must_fail = "Number of bad blocks exceeds maximum";
                break;
            }
            repl[b] = uint32_t(cursor--);
        }
    }
    for (uint32_t l = 0; l <= T; ++l)
        out.blocks.push_back({l, l == T ? uint64_t(bbfi) : repl.count(l) ? repl[l] : l});
    out.structure_blocks = {uint32_t(bbfi)};
    // The table stream as pages, main then spare.
    Bytes tablePages(size_t(ppb - 1) * pageBytes, 0xFF);
    const Bytes first = ImagePage(in, uint64_t(0));
    // Finds stream word w, stepping over the spare bytes between pages: with 256 words a page,
    // word 300 is at byte 88 of the second table page.
    auto pos = [&](uint32_t w) { return &tablePages[size_t(w / W) * pageBytes + 2 * (w % W)]; };
    // Word 0 is the number of bad blocks and word 1 + b the replacement of block b; blocks without
    // one keep FF FF.
    Le16(pos(0), uint32_t(bad.size()));
    for (uint32_t b = 0; b < dev; ++b)
        if (repl.count(b)) Le16(pos(1 + b), repl[b]);
    // Only full pages get spare bytes and a code. With 1024 blocks the stream has 1025 words, so
    // four pages do, and the fifth, with one word, keeps an erased spare.
    for (uint32_t q = 0; (q + 1) * W <= dev + 1; ++q) {
        uint8_t* page = &tablePages[size_t(q) * pageBytes];
        // The spare bytes are copied first, since the code then overwrites part of them at offset
        // 8.
        std::copy(first.begin() + in.g->MainBytes(), first.end(), page + in.g->MainBytes());
        ecc::make_ecc_512(page, page + in.g->MainBytes() + 8);
    }
    out.page = [in, T, ppb, pageBytes, tablePages, first](uint32_t l, uint32_t p) {
        if (l == T) {
            // The BBFI block begins with the image's first page, and the table follows from page
            // 1.
            if (p == 0) return first;
            return Bytes(tablePages.begin() + long(size_t(p - 1) * pageBytes),
                         tablePages.begin() + long(size_t(p) * pageBytes));
        }
        // As image page 0 is in the BBFI block, the rest moves up by one: block 0, page 0 holds
        // image page 1. The last page before block T holds image page T * ppb.
        return ImagePage(in, uint64_t(l) * ppb + p + 1);
    };
    return out;
}

} // namespace sim::hiffs

// ---------------------------------------------------------------------------------------------
// The rows of the table of scheme examples: a job's scheme is built for the whole device, and
// the job's image covers the row's image blocks.

namespace sim {
namespace {

using Refusal = std::string (*)(const hiffs::Input&);
using Rules = hiffs::Socket (*)(const hiffs::Input&, const std::vector<uint32_t>&);

void RowModel(const ModelInput& in, const std::vector<uint32_t>& bad, SocketModel& out, Refusal refusal, Rules rules) {
    // Static because the page function keeps a pointer to it after this call returns.
    static const std::vector<uint8_t> kNoImage;
    hiffs::Input h;
    h.g = in.geometry;
    h.image = in.image != nullptr ? in.image : &kNoImage;
    // The rules see an image as large as the device, while image_covered carries the job's real
    // length for the refusals.
    h.image_blocks = in.geometry->blocks;
    h.image_covered = in.image_blocks;
    h.params = in.params;
    auto it = in.params.find("BB: max allowed");
    h.bad_max = it != in.params.end() ? it->second : in.bad_max;
    out.budget = false;   // each scheme's own budget is in its rules
    // The refusal must come first: the rules subtract and index without checks of their own and
    // rely on the ranges it ensures.
    if (std::string why = refusal(h); !why.empty()) {
        out.must_fail = "refused: " + why;
        return;
    }
    const hiffs::Socket m = rules(h, bad);
    out.must_fail = m.must_fail;
    // The rules may place blocks past the job's image; those are not expected on the device.
    for (const auto& [l, p] : m.blocks)
        if (l < in.image_blocks) out.blocks.push_back({l, p});
    // The structures lie in image blocks; their bytes are the pages the rules give.
    const bool x16 = in.geometry->bus_bytes == 2;
    out.page_expect = [page = m.page, x16](uint32_t l, uint32_t p, std::vector<uint8_t>& bytes) {
        bytes = page(l, p);
        // Image byte 2k travels as bits 15-8 of a bus word; the device keeps words low byte first.
        if (x16)
            for (size_t k = 0; k + 1 < bytes.size(); k += 2) std::swap(bytes[k], bytes[k + 1]);
        return true;
    };
}

// Both ends are included, and lo must not exceed hi. The width is worked out in 64 bits, so the
// full range 0 to 0xFFFFFFFF doesn't wrap to a modulus of 0.
uint32_t Draw(SeededRng& rng, uint32_t lo, uint32_t hi) { return lo + uint32_t(rng() % (uint64_t(hi) - lo + 1)); }

struct Shape {
    ParamSetKind kind;
    const char* what;
};
// Each entry is equally likely, so listing "valid" twice doubles its share. The returned reference
// points into the caller's array, which is static in the callers here.
template <size_t N>
const Shape& ShapeDraw(SeededRng& rng, const Shape (&shapes)[N], ParamSet& out) {
    const Shape& s = shapes[rng() % N];
    out.kind = s.kind;
    out.what = s.what;
    return s;
}
// Cases are matched by their text, so a changed name must be changed in the table and in each
// test; a mismatch simply leaves the valid values in place.
bool Is(const Shape& s, const char* what) { return std::string(s.what) == what; }

} // namespace

void TdHiffsRowModel(const ModelInput& in, const std::vector<uint32_t>& bad, SocketModel& out) {
    RowModel(in, bad, out, hiffs::TdHiffsRefusal, hiffs::TdHiffsModel);
}
void SpwtRowModel(const ModelInput& in, const std::vector<uint32_t>& bad, SocketModel& out) {
    RowModel(in, bad, out, hiffs::SpwtRefusal, hiffs::SpwtModel);
}
void WspRowModel(const ModelInput& in, const std::vector<uint32_t>& bad, SocketModel& out) {
    RowModel(in, bad, out, hiffs::WspRefusal, hiffs::WspModel);
}
void BbfiRowModel(const ModelInput& in, const std::vector<uint32_t>& bad, SocketModel& out) {
    RowModel(in, bad, out, hiffs::BbfiRefusal, hiffs::BbfiModel);
}

// The budget and an image up to the map blocks; bad blocks anywhere, the reserve included.
void TdHiffsRowDraw(const SchemeExample&, SeededRng& rng, const NandGeometry& g, ParamSet& out) {
    static const Shape kShapes[] = {
        {ParamSetKind::kValid, "valid"},
        {ParamSetKind::kValid, "valid"},
        {ParamSetKind::kBoundary, "no reserve beyond the map blocks"},
        {ParamSetKind::kBoundary, "half the device in reserve"},
        {ParamSetKind::kInvalid, "a budget past the map sector's slots"},
        {ParamSetKind::kInvalid, "a budget above 120"},
        {ParamSetKind::kInvalid, "an image short of the map blocks"},
    };
    const Shape& s = ShapeDraw(rng, kShapes, out);
    uint32_t mb = Draw(rng, 1, 10);
    if (Is(s, "no reserve beyond the map blocks")) mb = 0;
    if (Is(s, "half the device in reserve")) mb = g.blocks / 2 - 2;
    // These two values pass the check against 120 and fail the one against 118, so they reach the
    // second refusal.
    if (Is(s, "a budget past the map sector's slots")) mb = Draw(rng, 119, 120);
    if (Is(s, "a budget above 120")) mb = 121;
    out.params = {{"BB: max allowed", mb}};
    // The image ends just after the block for map copy 1, the one length that TdHiffsRefusal
    // accepts for a full-size device. One block less leaves that copy uncovered.
    out.image_blocks = mb + 2 <= g.blocks ? g.blocks - mb : g.blocks;
    if (Is(s, "an image short of the map blocks")) out.image_blocks -= 1;
    out.bad_span = {{1, g.blocks - 1}};
}

// Table pair low on the device, so that the image stays short; the free area and the map reads
// drawn around their limits.
void SpwtRowDraw(const SchemeExample&, SeededRng& rng, const NandGeometry& g, ParamSet& out) {
    static const Shape kShapes[] = {
        {ParamSetKind::kValid, "valid"},
        {ParamSetKind::kValid, "valid"},
        {ParamSetKind::kBoundary, "partition 1 up to the free area"},
        {ParamSetKind::kBoundary, "no free area"},
        {ParamSetKind::kInvalid, "free blocks past the device"},
        {ParamSetKind::kInvalid, "map reads past the device"},
        {ParamSetKind::kInvalid, "partition 1 past the free area"},
        {ParamSetKind::kInvalid, "an image short of the table blocks"},
    };
    const Shape& s = ShapeDraw(rng, kShapes, out);
    // The highest page pair with map fields reads map[D + 16 n + 14]: D as high as the device allows.
    const uint32_t ppb = g.pages_per_block;
    const uint64_t nMax = hiffs::PairFirst(3, ppb) <= 235 ? std::min<uint64_t>(hiffs::PairLast(3, ppb), 235) : hiffs::PairLast(2, ppb);
    // With 4096 blocks and nMax 235, dMax is 321, whose highest read is 321 + 3760 + 14 = 4095,
    // the last block. One more is refused.
    const uint32_t dMax = uint32_t(g.blocks - 16 * nMax - 15);
    const uint32_t t = Draw(rng, 2, 16), d = Draw(rng, 0, std::min<uint32_t>(dMax, 64));
    uint32_t f = Draw(rng, 16, 400), len = Draw(rng, 8, 64);
    if (Is(s, "no free area")) f = 0;
    // T + L then equals dev - F, the largest sum SpwtRefusal accepts; the case below goes 1 to 8
    // blocks further.
    if (Is(s, "partition 1 up to the free area")) len = g.blocks - f - t;
    if (Is(s, "free blocks past the device")) f = g.blocks + Draw(rng, 0, 100);
    if (Is(s, "partition 1 past the free area")) len = g.blocks - f - t + Draw(rng, 1, 8);
    out.params = {{"SPWT:Table Partition Start Block", t},
                  {"SPWT:Table Partition Block Number", len},
                  {"SPWT:Data Partition Start Block", Is(s, "map reads past the device") ? dMax + 1 + Draw(rng, 0, 50) : d},
                  {"SPWT:Free Block Numer", f}};
    out.image_blocks = t + 8 + Draw(rng, 0, 4);
    if (Is(s, "an image short of the table blocks")) out.image_blocks = t + 7;
    out.bad_span = {{1, t + 24}};
    // Bad blocks in the free area change the free list and its count; the test skips the span when
    // that area is empty or larger than the device.
    if (f < g.blocks && f > 0) out.bad_span.push_back({g.blocks - f, g.blocks - 1});
}

// The table's size sets the reserve; the bit mask at, above or below the user area's need.
void WspRowDraw(const SchemeExample&, SeededRng& rng, const NandGeometry& g, ParamSet& out) {
    static const Shape kShapes[] = {
        {ParamSetKind::kValid, "valid"},
        {ParamSetKind::kValid, "valid"},
        {ParamSetKind::kBoundary, "a bit mask of just the user area"},
        {ParamSetKind::kBoundary, "a user area of one block"},
        {ParamSetKind::kInvalid, "a bit mask too small"},
        {ParamSetKind::kInvalid, "a reserve as large as the device"},
        {ParamSetKind::kInvalid, "a reserve that wraps"},
        {ParamSetKind::kInvalid, "an image short of the table blocks"},
    };
    const Shape& s = ShapeDraw(rng, kShapes, out);
    uint32_t bbt = Draw(rng, 2, 20);
    // Leaves rba = 1, as dev - (dev - 3) - 2 is 1. One more block of table size makes the
    // refusal's bbt + 2 reach dev.
    if (Is(s, "a user area of one block")) bbt = g.blocks - 3;
    if (Is(s, "a reserve as large as the device")) bbt = g.blocks - 2;
    if (Is(s, "a reserve that wraps")) bbt = 0xFFFFFFFFu;
    // For 0xFFFFFFFF the 32-bit sum wraps to 1 and users comes out as blocks - 1, a plausible mask
    // size, so the refusal comes from the table size.
    const uint32_t users = bbt + 2 < g.blocks ? g.blocks - bbt - 2 : 1;
    uint32_t mask = (users + 7) / 8 + Draw(rng, 0, 8);
    if (Is(s, "a bit mask of just the user area")) mask = (users + 7) / 8;
    // One byte below the rounded-up need: 1002 user blocks need 126 bytes, and 125 hold just 1000
    // bits.
    if (Is(s, "a bit mask too small")) mask = (users + 7) / 8 - 1;
    out.params = {{"Bad Block Table Size", bbt}, {"Bit Mask Table Size", mask}};
    out.image_blocks = Is(s, "an image short of the table blocks") ? g.blocks - 1 : g.blocks;
    out.bad_span = {{1, g.blocks - 1}};
}

// The budget sets the reserve and the BBFI block; the image reaches the BBFI block.
void BbfiRowDraw(const SchemeExample&, SeededRng& rng, const NandGeometry& g, ParamSet& out) {
    static const Shape kShapes[] = {
        {ParamSetKind::kValid, "valid"},
        {ParamSetKind::kValid, "valid"},
        {ParamSetKind::kBoundary, "a reserve of the BBFI block alone"},
        {ParamSetKind::kInvalid, "an image with data past the BBFI block"},
        {ParamSetKind::kInvalid, "an image short of the BBFI block"},
        {ParamSetKind::kInvalid, "a reserve as large as the device"},
    };
    const Shape& s = ShapeDraw(rng, kShapes, out);
    uint32_t mb = Draw(rng, 1, 12);
    if (Is(s, "a reserve of the BBFI block alone")) mb = 0;
    // T would be 0 here, with no block left for data; BbfiRefusal turns it down because mb + 2
    // exceeds dev.
    if (Is(s, "a reserve as large as the device")) mb = g.blocks - 1;
    out.params = {{"BB: max allowed", mb}};
    // The one accepted length, so the two cases below miss it on either side.
    out.image_blocks = mb < g.blocks ? g.blocks - mb : 1;
    if (Is(s, "an image short of the BBFI block")) out.image_blocks -= 1;
    if (Is(s, "an image with data past the BBFI block")) out.image_blocks = g.blocks;
    out.bad_span = {{1, g.blocks - 1}};
}

} // namespace sim
