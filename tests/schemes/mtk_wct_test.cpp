// MTK WCT (0xB2): every page of every socket against a model written here from the layout's
// rules (FMD4 plain format with FS regions, FMD5 ex-header format with block list, grouped
// candidates, replacement chains, remap blocks, mapping tables split over pages, an ex-header
// straddling two pages), block selection, parameters counted from 0, and malformed images
// refused with 0x228 naming the structure. Spare codes come from the codecs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ecc/hamming_vec.h"
#include "schemes_fixture.h"

namespace {

using bbm_bench::Geometry;
using bbm_bench::PageData;
using bbm_bench::SchemeBench;
using bbm_bench::SocketBlocks;
using schemes_test::NthGood;

constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kPages = 4, kMain = 2048, kSpare = 64, kPage = kMain + kSpare, kBlock = kPages * kPage;

void Le16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); }
void Le32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t Le32Of(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
bool Bad(const std::vector<uint32_t>& bad, uint32_t b) { return std::count(bad.begin(), bad.end(), b) != 0; }

struct WPart {
    uint32_t start, size, attr, max;
};

// Spare layout version 1, large pages: code pages 4 sector codes at 44 and the word sum at the
// end; pattern pages 4 sector codes at 8 + 16i and, with FMD4, the value at 4.
void SpareCode(uint8_t* page) {
    uint8_t* sp = page + kMain;
    for (int i = 0; i < 4; ++i) ecc::GetECCVal(page + 512 * i, sp + 44 + 4 * i);
    uint32_t sum = 0;
    for (uint32_t i = 0; i + 2 < kSpare; i += 2) sum += sp[i] | sp[i + 1] << 8;
    Le16(sp + kSpare - 2, sum & 0xFFFF);
}
void SparePattern(uint8_t* page, bool value, uint32_t v) {
    uint8_t* sp = page + kMain;
    for (int i = 0; i < 4; ++i) ecc::GetECCVal(page + 512 * i, sp + 8 + 16 * i);
    if (value) Le32(sp + 4, v);
}

struct Rig {
    SchemeBench b;
    std::vector<WPart> parts;
    uint32_t imgBlocks;
    SocketBlocks bad;

    explicit Rig(uint32_t blocks) : b(Geo(blocks)), imgBlocks(blocks) { b.ImageMake(); }
    static Geometry Geo(uint32_t blocks) {
        Geometry g;
        g.imgBlocks = blocks;
        g.pagesPerBlk = kPages;
        g.blkBadMax = 300;
        return g;
    }
    void Params(uint32_t feature, uint32_t fmd) {
        b.host.ParamSet("Feature set", feature);
        b.host.ParamSet("FMD Version", fmd);
        b.host.ParamSet("Max Partitions", uint32_t(parts.size()));
        for (unsigned i = 0; i < parts.size(); ++i) {
            const std::string n = "MTK Partition " + std::to_string(i) + " ";
            b.host.ParamSet(n + "Start", parts[i].start);
            b.host.ParamSet(n + "Size", parts[i].size);
            b.host.ParamSet(n + "Attribute", parts[i].attr);
            b.host.ParamSet(n + "Max Blks", parts[i].max);
        }
    }
    uint8_t* At(uint64_t off) { return b.image.data() + off; }
    const uint8_t* Page(uint32_t blk, uint32_t pg) const { return b.image.data() + (uint64_t(blk) * kPages + pg) * kPage; }
    uint32_t Start(unsigned i) const { return i < parts.size() ? parts[i].start : kNone; }

    // Every page of every image block on every socket: null where the model has no block,
    // else the model's bytes.
    template <class Model, class Want>
    void PagesCheck(const Model& model, Want want) {
        ImagePageInfo w = b.Window(0, imgBlocks);
        for (uint32_t blk = 0; blk < imgBlocks; ++blk) {
            const auto p = b.Translate(blk);
            for (unsigned s = 0; s < 4; ++s) {
                const uint32_t m = model[s].phys.count(blk) ? model[s].phys.at(blk) : kNone;
                EXPECT_EQ(p[s], m == kNone ? 1023u : m) << "socket " << s << " block " << blk;
            }
            for (uint32_t pg = 0; pg < kPages; ++pg) {
                PageData d;
                ASSERT_FALSE(b.PageGet(blk, pg, w, d));
                for (unsigned s = 0; s < 4; ++s) {
                    SCOPED_TRACE("socket " + std::to_string(s) + " block " + std::to_string(blk) + " page " +
                                 std::to_string(pg));
                    const uint8_t* got = d.mode == BadBlockMgr::DATA_MODE_GANG ? d.ptrs[0] : d.ptrs[s];
                    if (!model[s].phys.count(blk)) {
                        EXPECT_EQ(got, nullptr);
                        continue;
                    }
                    ASSERT_NE(got, nullptr);
                    std::vector<uint8_t> exp(Page(blk, pg), Page(blk, pg) + kPage);
                    want(s, blk, pg, exp.data());
                    const std::vector<uint8_t> have(got, got + kPage);
                    if (have != exp) {
                        size_t at = 0;
                        while (have[at] == exp[at]) ++at;
                        ADD_FAILURE() << "first difference at byte " << at << ": " << int(have[at]) << " vs "
                                      << int(exp[at]);
                    }
                }
            }
        }
    }
};

struct SocketModel {
    std::map<uint32_t, uint32_t> phys;   // logical -> physical
    std::map<uint32_t, uint32_t> idx;    // logical -> block-list index (FMD5)
    uint32_t regionBad = 0;
};

// ---- FMD4, plain format ----
// Header blocks 0..1; P0 2..4, P1 5..6, P2 7..9 (block map), P3 10..11 ("RESB"); FS logical 14,
// 4 FS blocks, one region at physical 20, pattern block 18, index table at block 20.
struct Fmd4 : Rig {
    static constexpr uint32_t kFsL = 14, kL = 4, kFsP = 20, kMto = 20 * kBlock;
    std::vector<uint32_t> index{3, 0, 1, 2};
    Fmd4() : Rig(24) {
        parts = {{2, 3, 0, 0}, {5, 2, 0, 0}, {7, 3, 1, 0}, {10, 2, 2, 0}};
        Params(3, 0);
        b.host.ParamSet("Map Table Offset", kMto);
        b.host.ParamSet("FielSystem Start Block", kFsL);
        b.host.ParamSet("FielSystem Start Physical Block", kFsP);
        b.host.ParamSet("FileSystem Physical number of Blocks", 256);
        Le32(At(kMto), kL);
        for (uint32_t u = 0; u < kL; ++u) Le32(At(kMto + 4 + 4 * u), index[u]);
        b.host.ImageSet(b.image);
    }
    SocketModel Model(unsigned s) const {
        SocketModel m;
        const auto& bd = bad[s];
        for (uint32_t l = 2; l < kFsL; ++l) m.phys[l] = NthGood(0, l - 2, bd);
        for (uint32_t b = kFsP; b < kFsP + 256; ++b) m.regionBad += Bad(bd, b);
        m.phys[kFsL + kL] = NthGood(kFsP, 0, bd);
        // One region: every value below its capacity lands there, the count never restarts.
        for (uint32_t u = 0; u < kL; ++u) m.phys[kFsL + u] = NthGood(kFsP, u + 1, bd);
        return m;
    }
};

class WctFmd4 : public ::testing::Test {};

TEST_F(WctFmd4, PlainFormatPlacesAndRebuildsEveryPageOnEverySocket) {
    Fmd4 r;
    ASSERT_FALSE(r.b.Create(0xB2));
    r.bad = {{{}, {3}, {8, 21, 25}, {4, 5, 22}}};
    ASSERT_FALSE(r.b.PowerUp(r.bad).error);
    SocketModel m[4];
    for (unsigned s = 0; s < 4; ++s) m[s] = r.Model(s);
    r.PagesCheck(m, [&](unsigned s, uint32_t blk, uint32_t pg, uint8_t* e) {
        auto phys = [&](uint32_t l) { return m[s].phys.count(l) ? m[s].phys[l] : kNone; };
        if (blk == 2 && pg == 0) {   // boot header: H + k < Start(1) = 5
            for (int rec = 0; rec < 8; ++rec)
                for (uint32_t k = 1; k <= 6; ++k) Le16(e + 64 * rec + 50 + 2 * (k - 1), 2 + k < 5 ? phys(2 + k) & 0xFFFF : 0);
            SpareCode(e);
        } else if (blk == 5 && pg == kPages - 1) {   // list of indices 1..10, count K - 1
            for (uint32_t t = 0; t < 10; ++t) {
                const uint32_t i = 1 + t;
                Le32(e + 16 * t + 8, i < 4 ? phys(r.Start(i)) : 0);
                if (i == 2) std::memcpy(e + 16 * t + 12, "ENFB", 4);
                if (i == 3) std::memcpy(e + 16 * t + 12, "RESB", 4);
            }
            Le32(e + 160, 3);
            SpareCode(e);
        } else if (blk == 7 && pg == 0) {   // block map of P2: blocks 8..10
            for (uint32_t i = 0; i < 3; ++i) Le32(e + 4 * i, phys(8 + i));
            SpareCode(e);
        } else if (blk == Fmd4::kFsL + Fmd4::kL && pg == 0) {   // pattern page from the page before the table
            std::memcpy(e, r.Page(19, kPages - 1), kPage);
            Le32(e + 64, m[s].regionBad + 12);
            Le32(e + 320, m[s].regionBad + 12);
            SparePattern(e, true, m[s].regionBad + 12);
        }
    });
}

TEST_F(WctFmd4, HeaderBlocksAndTheTableAreNeverSelected) {
    Fmd4 r;
    ASSERT_FALSE(r.b.Create(0xB2));
    for (uint32_t blk : {0u, 1u, 12u, 13u, 19u, 20u, 500u}) EXPECT_EQ(r.b.host.BlockFlagGet(1, blk), 0) << blk;
    for (uint32_t blk : {2u, 5u, 7u, 10u, 18u}) EXPECT_EQ(r.b.host.BlockFlagGet(1, blk), 1) << blk;
}

TEST_F(WctFmd4, FsBudgetCountsFromThePhysicalStartAndFailsOnlyThatSocket) {
    Fmd4 r;
    ASSERT_FALSE(r.b.Create(0xB2));
    std::vector<uint32_t> many;
    for (uint32_t b = Fmd4::kFsP; many.size() < 241; ++b) many.push_back(b);   // limit 244 - 4 = 240
    r.bad = {{{19, 276}, many, {}, {}}};
    const auto res = r.b.PowerUp(r.bad);
    ASSERT_FALSE(res.error);
    const auto log = r.b.LogSince();
    EXPECT_NE(std::find(log.begin(), log.end(), "Found too many bad blocks in FS area: 241, on DUT3, max allowed is 240 \n"),
              log.end());
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.find("FS area") != std::string::npos; }), 1);
}

TEST_F(WctFmd4, CodeAreaReachingThePhysicalFsStartFailsThatSocket) {
    Fmd4 r;
    ASSERT_FALSE(r.b.Create(0xB2));
    // Nine bad blocks put logical 13 (in the gap before the FS blocks) on block 20, the first
    // block of the FS region.
    r.bad = {{{}, {3, 4, 5, 6, 7, 8, 9, 10, 11}, {}, {}}};
    ASSERT_FALSE(r.b.PowerUp(r.bad).error);
    const auto log = r.b.LogSince();
    EXPECT_NE(std::find(log.begin(), log.end(), "FS Image start after 20, on DUT3, currently 20 \n"), log.end());
    EXPECT_EQ(r.b.Translate(Fmd4::kFsL)[1], 1023u);   // no FS mapping for that socket
    EXPECT_EQ(r.b.Translate(Fmd4::kFsL)[0], 21u);
}

// ---- parameters ----

struct ParamCase {
    const char* name;
    std::function<void(Rig&)> change;
    uint32_t code;
    const char* text;
};

class WctRefused : public ::testing::TestWithParam<ParamCase> {};

TEST_P(WctRefused, BeforeAnyDataIsWritten) {
    Fmd4 r;
    GetParam().change(r);
    r.b.host.ImageSet(r.b.image);
    const auto e = r.b.Create(0xB2);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, GetParam().code);
    EXPECT_NE(std::string(e->what()).find(GetParam().text), std::string::npos) << e->what();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WctRefused,
    ::testing::Values(
        ParamCase{"NoPartitions", [](Rig& r) { r.b.host.ParamSet("Max Partitions", 0); }, 0x229,
                  "Image Error: Number of Partitions set to 0."},
        ParamCase{"TooManyPartitions", [](Rig& r) { r.b.host.ParamSet("Max Partitions", 17); }, 0x229, "Max Partitions 17"},
        ParamCase{"StartPastDevice", [](Rig& r) { r.b.host.ParamSet("MTK Partition 1 Start", 1025); }, 0x229,
                  "Partition Address exceeds device size."},
        ParamCase{"UImageNotLast",
                  [](Rig& r) {
                      r.b.host.ParamSet("Feature set", 1);
                      r.b.host.ParamSet("MTK Partition 1 Attribute", 0x10);
                  },
                  0x229, "U-Image is not the last code image"},
        ParamCase{"Fmd5WithoutExHeaderFormat", [](Rig& r) { r.b.host.ParamSet("FMD Version", 0x500); }, 0x229,
                  "needs Feature set format 1"},
        ParamCase{"FsTableTooLong", [](Rig& r) { Le32(r.At(Fmd4::kMto), 245); }, 0x228, "MTK FS index table"},
        ParamCase{"TablePastImage", [](Rig& r) { r.b.host.ParamSet("Map Table Offset", 24 * kBlock); }, 0x228,
                  "MTK FS index table size"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WctParams, PartitionNamesCountFromZero) {
    Fmd4 r;
    ASSERT_FALSE(r.b.Create(0xB2));
    // Partition 0 starts at 2: logical 2 is the first good block, 0 and 1 are header blocks.
    r.bad = {{{0}, {}, {1}, {}}};
    ASSERT_FALSE(r.b.PowerUp(r.bad).error);
    const auto p = r.b.Translate(2);
    EXPECT_EQ(p[1], 0u);
    EXPECT_EQ(p[2], 0u);
    EXPECT_EQ(r.b.Translate(0)[1], 1023u);
}

// ---- FMD5, ex-header format ----
// H = 1: P0 1..2, P1 3..4 (ex-header blocks 3 and 4, straddling pages 0 and 1), P2 5 (FOTA
// block), P3 6..7 (also in list entry 0), P4 8..9 (block map, span 4), P5 10 (U-Image), P6 the
// FS partition 11..22: region 0 (header 11, remap 12, data 13..15; 2 groups, 12 candidates from
// 300, reserve from index 3, table 32 bytes) and region 1 (header 16, remap 17, data 18..22; one
// group, 10 candidates from 400, table 2064 bytes over two pages). Block list at block 40:
// entry i = i below 8, else i + 4.
struct Fmd5 : Rig {
    static constexpr uint32_t kMto = 40 * kPages * kMain, kExAddr = kMain - 64;
    Fmd5(uint32_t exAddr = kExAddr) : Rig(44) {
        parts = {{1, 2, 0, 0}, {3, 2, 0, 0}, {5, 1, 0, 0}, {6, 2, 8, 0}, {8, 2, 1, 4}, {10, 1, 0x10, 0}, {11, 12, 4, 0}};
        Params(1, 0x500);
        b.host.ParamSet("Map Table Offset", kMto);
        b.host.ParamSet("Ex-Header Block", 3 | 4 << 16);
        b.host.ParamSet("Ex-Header Addr", exAddr);
        for (uint32_t i = 0; i < 200; ++i) Le32(At(40 * kBlock + 4 + 4 * i), List(i));
        Region(11, 1, 2, 12, 3, 3, 32, 300);
        Region(16, 1, 1, 10, 5, 5, 2064, 400);
        b.host.ImageSet(b.image);
    }
    static uint32_t List(uint32_t i) { return i < 8 ? i : i + 4; }
    void Region(uint32_t blk, uint32_t remap, uint32_t groups, uint32_t cands, uint32_t data, uint32_t rvd,
                uint32_t table, uint32_t from) {
        uint8_t* h = At(uint64_t(blk) * kBlock);
        std::memset(h, 0, 48);
        const uint32_t w[8] = {remap, groups, cands, data, 0, rvd, 0, table};
        for (int i = 0; i < 8; ++i) Le32(h + 4 * i, w[i]);
        for (uint32_t k = 0; k < cands; ++k) Le32(h + 48 + 4 * k, (from + k) << 8 | (k % groups));
    }
    struct Rec { uint32_t region, j, q, row; };
    SocketModel Model(unsigned s, std::vector<Rec>& recs) const {
        SocketModel m;
        const auto& bd = bad[s];
        for (uint32_t l = 1; l < 3; ++l) m.phys[l] = NthGood(0, l - 1, bd);
        uint32_t idx = 0;
        while (List(idx) != m.phys[2]) ++idx;
        ++idx;
        auto take = [&](uint32_t l) {
            while (Bad(bd, List(idx))) ++idx;
            m.phys[l] = List(idx), m.idx[l] = idx++;
        };
        take(3), take(4), take(5);
        idx += 5;   // P2 ends where P3 starts
        take(6), take(7), take(8), take(9);
        idx = m.idx[8] + 4;   // after P4's span
        take(10);
        struct R { uint32_t first, groups, cands, data, rvd, from; };
        const R regions[2] = {{11, 2, 12, 3, 3, 300}, {16, 1, 10, 5, 5, 400}};
        for (uint32_t n = 0; n < 2; ++n) {
            const R& g = regions[n];
            std::vector<uint32_t> o(g.groups, g.rvd);
            for (uint32_t j = 0; j < g.data; ++j) {
                uint32_t phys = g.from + j;
                const uint32_t q = j % g.groups;
                while (Bad(bd, phys)) {
                    while (o[q] % g.groups != q) ++o[q];
                    phys = g.from + o[q];
                    recs.push_back({n, j, q, o[q] / g.groups});
                    ++o[q];
                }
                m.phys[g.first + 2 + j] = phys;
            }
            for (uint32_t k = g.cands - 1; k > o[0]; --k)
                if (k % g.groups == 0 && !Bad(bd, g.from + k)) {
                    m.phys[g.first + 1] = g.from + k;
                    break;
                }
        }
        return m;
    }
};

TEST(WctFmd5, ExHeaderFormatPlacesAndRebuildsEveryPageOnEverySocket) {
    Fmd5 r;
    ASSERT_FALSE(r.b.Create(0xB2));
    r.bad = {{{}, {301, 5}, {300, 302, 304, 4}, {310, 400, 3, 9}}};
    const auto pu = r.b.PowerUp(r.bad);
    ASSERT_FALSE(pu.error);
    ASSERT_EQ(pu.readNotify, 0);
    SocketModel m[4];
    std::vector<Fmd5::Rec> recs[4];
    for (unsigned s = 0; s < 4; ++s) m[s] = r.Model(s, recs[s]);
    EXPECT_EQ(recs[2].size(), 3u);   // a chain of two for data block 0, one for data block 2
    EXPECT_EQ(m[3].phys[12], 308u);  // the last good group-0 candidate above the cursor
    std::vector<uint8_t> exs[4];
    uint32_t xs[4] = {};
    for (unsigned s = 0; s < 4; ++s) {
        // The ex-header: 128 image bytes from page 0 byte 1984 of block 3, then its fields.
        std::vector<uint8_t>& ex = exs[s];
        ex.resize(128);
        std::memcpy(ex.data(), r.Page(3, 0) + Fmd5::kExAddr, 64);
        std::memcpy(ex.data() + 64, r.Page(3, 1), 64);
        Le32(ex.data() + 32, m[s].idx[3]);
        Le32(ex.data() + 40, m[s].idx[4]);
        Le32(ex.data() + 108, m[s].idx[4]);
        for (int w = 0; w < 32; ++w) xs[s] ^= Le32Of(ex.data() + 4 * w);
    }
    auto want = [&](unsigned s, uint32_t blk, uint32_t pg, uint8_t* e) {
            auto idx = [&](uint32_t l) { return m[s].idx.count(l) ? m[s].idx[l] : kNone; };
            const std::vector<uint8_t>& ex = exs[s];
            const uint32_t x = xs[s];
            if (blk == 1 && pg == 0) {
                for (int rec = 0; rec < 8; ++rec) {
                    for (uint32_t k = 1; k <= 6; ++k) Le16(e + 64 * rec + 50 + 2 * (k - 1), 1 + k < 3 ? m[s].phys[1 + k] & 0xFFFF : 0);
                    Le32(e + 64 * rec + 24, Le32Of(e + 64 * rec + 24) ^ x);
                }
                SpareCode(e);
            } else if ((blk == 3 || blk == 4) && pg <= 1) {
                if (pg == 0) std::memcpy(e + Fmd5::kExAddr, ex.data(), 64);
                else std::memcpy(e, ex.data() + 64, 64);
                SpareCode(e);
            } else if (blk == 5 && pg == 0) {
                std::memcpy(e, "MTK_FOTA_SUPER_BLOCK_HEADER_V01", 31);
            } else if (blk == 5 && pg == 1) {   // K = 6 with a U-Image: count K - 4, entries 3 and 4
                Le32(e + 4, 2);
                std::memset(e + 8, 0, 120);
                Le32(e + 8, idx(6)), Le32(e + 12, idx(7)), Le32(e + 16, idx(7));
                Le32(e + 20, idx(8)), Le32(e + 24, idx(9)), Le32(e + 28, idx(8) + 3);
                Le32(e + 128, idx(10)), Le32(e + 132, idx(10));
                std::memset(e + 136, 0xFF, 8);
                std::memset(e + 144, 0, 124);
                uint32_t sum = 0;
                for (int w = 0; w < 67; ++w) sum += Le32Of(e + 4 * w);
                Le32(e + 268, sum);
                SpareCode(e);
            } else if (blk == 5 && pg == 2) {   // entries 2..11: 3 and 4 carried, 2 zero but for P3's bit 3
                for (uint32_t t = 0; t < 10; ++t) Le32(e + 16 * t + 8, 0);
                Le32(e + 8, idx(6));
                Le32(e + 16 + 8, idx(6));
                Le32(e + 32 + 8, idx(8));
                std::memcpy(e + 32 + 12, "ENFB", 4);
                Le32(e + 160, 3);
                SpareCode(e);
            } else if (blk == 8 && pg == 0) {
                Le32(e, idx(9)), Le32(e + 4, idx(10));
                SpareCode(e);
            } else if ((blk == 12 && pg == 0) || (blk == 17 && pg <= 1)) {
                const uint32_t n = blk == 12 ? 0 : 1, table = n == 0 ? 32 : 2064;
                for (const auto& rc : recs[s]) {
                    if (rc.region != n) continue;
                    auto put = [&](uint32_t at, uint32_t v) {
                        for (uint32_t i = 0; i < 2; ++i)
                            if (at + i >= pg * kMain && at + i < (pg + 1) * kMain) e[at + i - pg * kMain] = uint8_t(v >> (8 * i));
                    };
                    put(2 * rc.j, rc.row);
                    put(table - 16 + 2 * rc.q, rc.row + 1);
                }
                SparePattern(e, false, 0);
            }
        };
    r.PagesCheck(m, want);
}

TEST(WctFmd5, HeaderEndingAtAPageEndLeavesTheNextPageAlone) {
    Fmd5 r(kMain - 128);
    ASSERT_FALSE(r.b.Create(0xB2));
    ASSERT_FALSE(r.b.PowerUp({}).error);
    ImagePageInfo w = r.b.Window(0, r.imgBlocks);
    PageData d;
    ASSERT_FALSE(r.b.PageGet(3, 1, w, d));
    EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_GANG);
    ASSERT_FALSE(r.b.PageGet(3, 0, w, d));
    EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SET);
}

TEST(WctFmd5, RegionHeadersOffRemapBlocksOn) {
    Fmd5 r;
    ASSERT_FALSE(r.b.Create(0xB2));
    for (uint32_t blk : {0u, 11u, 16u}) EXPECT_EQ(r.b.host.BlockFlagGet(1, blk), 0) << blk;
    for (uint32_t blk : {1u, 12u, 17u}) EXPECT_EQ(r.b.host.BlockFlagGet(1, blk), 1) << blk;
}

TEST(WctFmd5, NoRemapCandidateFailsThatSocketAlone) {
    Fmd5 r;
    ASSERT_FALSE(r.b.Create(0xB2));
    r.bad = {{{}, {}, {406, 407, 408, 409}, {}}};   // every candidate of region 1 above the cursor
    ASSERT_FALSE(r.b.PowerUp(r.bad).error);
    const auto log = r.b.LogSince();
    EXPECT_NE(std::find(log.begin(), log.end(), "Found too many bad blocks on DUT2, Can not allocate FS remap block \n"),
              log.end());
}

// An empty partition may start at the device's end (a Start equal to the block count passes):
// with a span of its own it leaves the block list where its predecessor ended, and the code
// area after it is placed from there on every socket.
TEST(WctFmd5, EmptyPartitionAtTheDeviceEndWithASpanLeavesTheListWhereItWas) {
    Fmd5 r;
    r.parts[2] = {1024, 0, 0, 1};
    r.Params(1, 0x500);
    r.b.host.ImageSet(r.b.image);
    ASSERT_FALSE(r.b.Create(0xB2));
    r.bad = {{{}, {4}, {2, 9}, {6, 7, 13}}};
    const auto pu = r.b.PowerUp(r.bad);
    ASSERT_FALSE(pu.error) << pu.error->what();
    ASSERT_EQ(pu.readNotify, 0);
    for (unsigned s = 0; s < 4; ++s) {
        const auto& bd = r.bad[s];
        std::map<uint32_t, uint32_t> m;
        for (uint32_t l = 1; l < 3; ++l) m[l] = NthGood(0, l - 1, bd);
        uint32_t idx = 0;
        while (Fmd5::List(idx) != m[2]) ++idx;
        ++idx;
        std::map<uint32_t, uint32_t> at;
        auto take = [&](uint32_t l) {
            while (Bad(bd, Fmd5::List(idx))) ++idx;
            m[l] = Fmd5::List(idx), at[l] = idx++;
        };
        take(3), take(4);                       // P1; P2 ends nowhere near P3: no five-block gap
        take(6), take(7), take(8), take(9);     // P3, P4
        idx = at[8] + 4;                        // after P4's span
        take(10);
        for (uint32_t l = 1; l < 11; ++l) {
            if (l == 5) continue;   // where P2 was: a gap now
            EXPECT_EQ(r.b.Translate(l)[s], m[l]) << "socket " << s << " block " << l;
        }
    }
}

// ---- malformed images ----

struct ImageCase {
    const char* name;
    std::function<void(Fmd5&)> change;
    const char* text;
    bool atPowerUp;
};

class WctMalformed : public ::testing::TestWithParam<ImageCase> {};

TEST_P(WctMalformed, EndsInAnImageErrorNamingTheStructure) {
    Fmd5 r;
    GetParam().change(r);
    r.b.host.ImageSet(r.b.image);
    auto e = r.b.Create(0xB2);
    if (GetParam().atPowerUp) {
        ASSERT_FALSE(e) << e->what();
        r.bad = {{{}, {301}, {}, {}}};
        e = r.b.PowerUp(r.bad).error;
    }
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 0x228u);
    EXPECT_NE(std::string(e->what()).find(GetParam().text), std::string::npos) << e->what();
    if (!GetParam().atPowerUp) return;
    // The next power-up walks the image again and refuses it again, rather than passing with
    // the maps the refused one left.
    const auto again = r.b.PowerUp(r.bad);
    ASSERT_TRUE(again.error) << "readNotify " << again.readNotify;
    EXPECT_EQ(again.error->code, 0x228u);
    EXPECT_NE(std::string(again.error->what()).find(GetParam().text), std::string::npos) << again.error->what();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WctMalformed,
    ::testing::Values(
        ImageCase{"GroupNumZero", [](Fmd5& r) { Le32(r.At(11 * kBlock + 4), 0); }, "GroupNum 0", false},
        ImageCase{"GroupNumPastTable", [](Fmd5& r) { Le32(r.At(11 * kBlock + 4), 9); }, "GroupNum above 8", false},
        ImageCase{"RegionPastPartition", [](Fmd5& r) { Le32(r.At(16 * kBlock), 2); }, "runs past its partition", false},
        ImageCase{"WalkThatWouldWrap", [](Fmd5& r) { Le32(r.At(11 * kBlock), 0xFFFFFFFFu); }, "runs past its partition", false},
        ImageCase{"TablePastBlock", [](Fmd5& r) { Le32(r.At(11 * kBlock + 28), 4 * kMain + 2); }, "mapping_table_size", false},
        ImageCase{"GroupPastGroupNum", [](Fmd5& r) { Le32(r.At(11 * kBlock + 48 + 4), 301u << 8 | 7); }, "group 7", true},
        ImageCase{"CandidateBeyondDevice", [](Fmd5& r) { Le32(r.At(11 * kBlock + 48), 5000u << 8); }, "beyond the device", true},
        ImageCase{"BlockListWithoutPartition0", [](Fmd5& r) { Le32(r.At(40 * kBlock + 8), 900); }, "FMD5 block list", true},
        ImageCase{"BlockListEntryBeyondDevice", [](Fmd5& r) { Le32(r.At(40 * kBlock + 16), 70000); }, "beyond the device", true},
        ImageCase{"ExHeaderPastImage", [](Fmd5& r) { r.b.host.ParamSet("Ex-Header Block", 100 | 4 << 16); },
                  "MTK ex-header at block 100", true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the code area per feature format (FMD4, no FS area) ----
// H = 1: partitions 1..2, 3..4, 5..6, 7..8, 9..10 (span 4), 11..12.
struct FormatCase {
    const char* name;
    uint32_t feature;
};

class WctCodeArea : public ::testing::TestWithParam<FormatCase> {};

TEST_P(WctCodeArea, MapsAsTheFormatSays) {
    Rig r(16);
    r.parts = {{1, 2, 0, 0}, {3, 2, 0, 0}, {5, 2, 0, 0}, {7, 2, 0, 0}, {9, 2, 0, 4}, {11, 2, 0, 0}};
    const uint32_t f = GetParam().feature;
    r.Params(f, 0);
    r.b.host.ImageSet(r.b.image);
    ASSERT_FALSE(r.b.Create(0xB2));
    r.bad = {{{}, {2, 6}, {1, 8, 13}, {3, 4, 5, 10}}};
    ASSERT_FALSE(r.b.PowerUp(r.bad).error);
    for (unsigned s = 0; s < 4; ++s) {
        const auto& bd = r.bad[s];
        std::map<uint32_t, uint32_t> m;
        if (f == 3)
            for (uint32_t l = 1; l < 32; ++l) m[l] = NthGood(0, l - 1, bd);
        if (f == 2 || f == 1) {
            // Skip up to partition 4 (the first from index 2 or 4 with a span); format 1 leaves
            // five good blocks free before partition 3.
            for (uint32_t l = 1; l < 9; ++l) m[l] = NthGood(0, l - 1 + (f == 1 && l >= 7 ? 5 : 0), bd);
            uint32_t b = m[8] + 1;
            for (uint32_t l = 9; l < 11; ++l, ++b) {
                while (Bad(bd, b)) ++b;
                m[l] = b;
            }
            b = m[9] + 4;
            for (uint32_t l = 11; l < 13; ++l, ++b) {
                while (Bad(bd, b)) ++b;
                m[l] = b;
            }
        }
        for (uint32_t l = 0; l < 32; ++l)
            EXPECT_EQ(r.b.Translate(l)[s], m.count(l) ? m[l] : 1023u) << "socket " << s << " block " << l;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, WctCodeArea,
                         ::testing::Values(FormatCase{"Plain", 3}, FormatCase{"Fota", 2}, FormatCase{"ExHeader", 1},
                                           FormatCase{"None", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// An unused partition between used ones is passed over, never taken for the end of the list:
// partition 3's span decides where partition 4 starts whatever came before, and a span too short
// for its partition would put partition 4 on partition 3's blocks, so that socket fails.
TEST(WctCodeArea, SpansAfterAnUnusedPartitionAreHeldToTheirBlocks) {
    const struct {
        uint32_t span;
        bool fits;
    } cases[] = {{5, true}, {1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE("span " + std::to_string(c.span));
        Rig r(16);
        r.parts = {{1, 2, 0, 0}, {kNone, 0, 0, 0}, {3, 2, 0, 0}, {5, 4, 0, c.span}, {9, 2, 0, 0}};
        r.Params(2, 0);
        r.b.host.ImageSet(r.b.image);
        ASSERT_FALSE(r.b.Create(0xB2));
        r.bad = {{{}, {2}, {6}, {9, 10}}};
        r.b.LogMark();
        ASSERT_FALSE(r.b.PowerUp(r.bad).error);
        const auto log = r.b.LogSince();
        uint8_t failed = 0;
        for (const auto& f : r.b.host.Failures()) failed |= f.mask;
        for (unsigned s = 0; s < 4; ++s) {
            const auto& bd = r.bad[s];
            std::map<uint32_t, uint32_t> m;
            for (uint32_t l = 1; l < 5; ++l) m[l] = NthGood(0, l - 1, bd);   // up to partition 3
            uint32_t b = m[4] + 1;   // partition 2 has no span: partition 3 follows its last block
            for (uint32_t l = 5; l < 9; ++l, ++b) {
                while (Bad(bd, b)) ++b;
                m[l] = b;
            }
            b = m[5] + c.span;
            std::vector<uint32_t> p4;
            for (uint32_t l = 9; l < 11; ++l, ++b) {
                while (Bad(bd, b)) ++b;
                p4.push_back(b);
            }
            const bool shares = p4[0] <= m[8];
            ASSERT_EQ(shares, !c.fits) << "the case is not what it says on socket " << s;
            const std::string line = "Code partitions do not fit their blocks on DUT" + std::to_string(4 - s);
            EXPECT_EQ(std::count(log.begin(), log.end(), line), c.fits ? 0 : 1) << line;
            EXPECT_EQ((failed >> s) & 1, c.fits ? 0 : 1) << "socket " << s;
            if (!c.fits) continue;
            m[9] = p4[0], m[10] = p4[1];
            for (uint32_t l = 1; l < 11; ++l)
                EXPECT_EQ(r.b.Translate(l)[s], m[l]) << "socket " << s << " block " << l;
        }
    }
}

} // namespace
