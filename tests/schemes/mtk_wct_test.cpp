// MTK WCT (0xB2): every page of every socket against the model of sim/mtk_wct_model.h (FMD4
// plain format with FS regions, FMD5 ex-header format with block list, grouped candidates,
// replacement chains, remap blocks, mapping tables split over pages, an ex-header straddling two
// pages), the model itself pinned by blocks and fields worked out by hand; block selection,
// parameters counted from 0, and malformed images refused with 0x228 naming the structure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "schemes_fixture.h"
#include "sim/mtk_wct_model.h"

namespace {

using bbm_bench::Geometry;
using bbm_bench::PageData;
using bbm_bench::SchemeBench;
using bbm_bench::SocketBlocks;
using wct_model::Le32;
using wct_model::Le32Of;
using schemes_test::NthGood;

bool Bad(const std::vector<uint32_t>& bad, uint32_t b) { return std::count(bad.begin(), bad.end(), b) != 0; }

constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kPages = 4, kMain = 2048, kSpare = 64, kPage = kMain + kSpare, kBlock = kPages * kPage;

struct Rig {
    SchemeBench b;
    std::vector<wct_model::Part> parts;
    std::map<std::string, uint32_t> params;   // as the host holds them, for the model
    uint32_t imgBlocks;
    SocketBlocks bad;

    explicit Rig(uint32_t blocks) : b(BenchGeo(blocks)), imgBlocks(blocks) { b.ImageMake(); }
    static Geometry BenchGeo(uint32_t blocks) {
        Geometry g;
        g.imgBlocks = blocks;
        g.pagesPerBlk = kPages;
        g.blkBadMax = 300;
        return g;
    }
    void Set(const std::string& name, uint32_t v) {
        b.host.ParamSet(name, v);
        params[name] = v;
    }
    void Params(uint32_t feature, uint32_t fmd) {
        Set("Feature set", feature);
        Set("FMD Version", fmd);
        Set("Max Partitions", uint32_t(parts.size()));
        for (unsigned i = 0; i < parts.size(); ++i) {
            const std::string n = "MTK Partition " + std::to_string(i) + " ";
            Set(n + "Start", parts[i].start);
            Set(n + "Size", parts[i].size);
            Set(n + "Attribute", parts[i].attr);
            Set(n + "Max Blks", parts[i].max);
        }
    }
    uint8_t* At(uint64_t off) { return b.image.data() + off; }
    const uint8_t* Page(uint32_t blk, uint32_t pg) const { return b.image.data() + (uint64_t(blk) * kPages + pg) * kPage; }

    static wct_model::Geo Geo() {
        wct_model::Geo g;
        g.blocks = 1024;
        g.pages = kPages;
        g.main = kMain;
        g.spare = kSpare;
        return g;
    }
    wct_model::Image Img() const { return {b.image.data(), b.image.size()}; }
    wct_model::Layout Layout() const { return wct_model::LayoutRead(params); }
    // Socket s as the model places it for its bad blocks.
    wct_model::Socket Model(unsigned s) const {
        std::vector<uint32_t> bd = bad[s];
        std::sort(bd.begin(), bd.end());
        bd.erase(std::unique(bd.begin(), bd.end()), bd.end());
        return wct_model::Place(Layout(), Geo(), Img(), bd, 300);
    }

    // Every image block's translation and every page on every socket: null where the model has
    // no block, else the model's bytes (the image page, rebuilt where the layout rebuilds it).
    void PagesCheck() {
        const wct_model::Layout l = Layout();
        wct_model::Socket m[4];
        for (unsigned s = 0; s < 4; ++s) {
            m[s] = Model(s);
            ASSERT_EQ(m[s].fail, "") << "socket " << s;
            ASSERT_EQ(m[s].image_error, "");
        }
        ImagePageInfo w = b.Window(0, imgBlocks);
        unsigned rebuilt = 0;
        for (uint32_t blk = 0; blk < imgBlocks; ++blk) {
            const auto p = b.Translate(blk);
            for (unsigned s = 0; s < 4; ++s)
                EXPECT_EQ(p[s], m[s].Phys(blk) == kNone ? 1023u : m[s].Phys(blk)) << "socket " << s << " block " << blk;
            for (uint32_t pg = 0; pg < kPages; ++pg) {
                PageData d;
                ASSERT_FALSE(b.PageGet(blk, pg, w, d));
                for (unsigned s = 0; s < 4; ++s) {
                    SCOPED_TRACE("socket " + std::to_string(s) + " block " + std::to_string(blk) + " page " +
                                 std::to_string(pg));
                    const uint8_t* got = d.mode == BadBlockMgr::DATA_MODE_GANG ? d.ptrs[0] : d.ptrs[s];
                    if (m[s].Phys(blk) == kNone) {
                        EXPECT_EQ(got, nullptr);
                        continue;
                    }
                    ASSERT_NE(got, nullptr);
                    const std::vector<uint8_t> exp = wct_model::PageWant(l, Geo(), m[s], Img(), Page(blk, pg), blk, pg);
                    rebuilt += !std::equal(exp.begin(), exp.end(), Page(blk, pg));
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
        EXPECT_GT(rebuilt, 0u);
    }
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
        Set("Map Table Offset", kMto);
        Set("FielSystem Start Block", kFsL);
        Set("FielSystem Start Physical Block", kFsP);
        Set("FileSystem Physical number of Blocks", 256);
        Le32(At(kMto), kL);
        for (uint32_t u = 0; u < kL; ++u) Le32(At(kMto + 4 + 4 * u), index[u]);
        b.host.ImageSet(b.image);
    }
};

class WctFmd4 : public ::testing::Test {};

TEST_F(WctFmd4, PlainFormatPlacesAndRebuildsEveryPageOnEverySocket) {
    Fmd4 r;
    ASSERT_FALSE(r.b.Create(0xB2));
    r.bad = {{{}, {3}, {8, 21, 25}, {4, 5, 22}}};
    ASSERT_FALSE(r.b.PowerUp(r.bad).error);
    r.PagesCheck();
}

// The model against the rules, worked out by hand for the sockets above: the code area skips
// from physical 0, the pattern block takes the region's first good block and the FS blocks the
// good blocks after it, the pattern page carries the region's bad count + 12 at bytes 64 and 320.
TEST_F(WctFmd4, TheModelPlacesAsTheRulesSay) {
    Fmd4 r;
    r.bad = {{{}, {3}, {8, 21, 25}, {4, 5, 22}}};
    const wct_model::Socket s2 = r.Model(2), s3 = r.Model(3);
    EXPECT_EQ(s3.Phys(13), 13u);   // good blocks 0..3, 6..13: logical 2..13
    EXPECT_EQ(s2.Phys(18), 20u);   // the pattern block
    const uint32_t fs2[] = {22, 23, 24, 26}, fs3[] = {21, 23, 24, 25};
    for (uint32_t u = 0; u < 4; ++u) {
        EXPECT_EQ(s2.Phys(Fmd4::kFsL + u), fs2[u]) << u;
        EXPECT_EQ(s3.Phys(Fmd4::kFsL + u), fs3[u]) << u;
    }
    ASSERT_EQ(s2.region_bad.size(), 1u);
    EXPECT_EQ(s2.region_bad[0], 2u);
    const std::vector<uint8_t> page =
        wct_model::PageWant(r.Layout(), Rig::Geo(), s2, r.Img(), r.Page(18, 0), 18, 0);
    EXPECT_EQ(Le32Of(page.data() + 64), 14u);
    EXPECT_EQ(Le32Of(page.data() + 320), 14u);
    EXPECT_TRUE(std::equal(page.begin() + 68, page.begin() + 320, r.Page(19, kPages - 1) + 68));   // the page before the table
    EXPECT_EQ(Le32Of(page.data() + kMain + 4), 14u);   // and in the spare area
}

TEST_F(WctFmd4, HeaderBlocksAndTheTableAreNeverSelected) {
    Fmd4 r;
    ASSERT_FALSE(r.b.Create(0xB2));
    for (uint32_t blk : {0u, 1u, 12u, 13u, 19u, 20u, 500u}) EXPECT_EQ(r.b.host.BlockFlagGet(1, blk), 0) << blk;
    for (uint32_t blk : {2u, 5u, 7u, 10u, 18u}) EXPECT_EQ(r.b.host.BlockFlagGet(1, blk), 1) << blk;
    const std::vector<bool> sel = wct_model::Selected(r.Layout(), Rig::Geo(), r.Img(), r.imgBlocks);
    for (uint32_t blk = 0; blk < r.imgBlocks; ++blk) EXPECT_EQ(sel[blk], r.b.host.BlockFlagGet(1, blk) == 1) << blk;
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
    EXPECT_NE(wct_model::Refusal(r.Layout(), Rig::Geo(), r.Img()), "") << "the model takes what the scheme refuses";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WctRefused,
    ::testing::Values(
        ParamCase{"NoPartitions", [](Rig& r) { r.Set("Max Partitions", 0); }, 0x229,
                  "Image Error: Number of Partitions set to 0."},
        ParamCase{"TooManyPartitions", [](Rig& r) { r.Set("Max Partitions", 17); }, 0x229, "Max Partitions 17"},
        ParamCase{"StartPastDevice", [](Rig& r) { r.Set("MTK Partition 1 Start", 1025); }, 0x229,
                  "Partition Address exceeds device size."},
        ParamCase{"UImageNotLast",
                  [](Rig& r) {
                      r.Set("Feature set", 1);
                      r.Set("MTK Partition 1 Attribute", 0x10);
                  },
                  0x229, "U-Image is not the last code image"},
        ParamCase{"Fmd5WithoutExHeaderFormat", [](Rig& r) { r.Set("FMD Version", 0x500); }, 0x229,
                  "needs Feature set format 1"},
        ParamCase{"FsTableTooLong", [](Rig& r) { Le32(r.At(Fmd4::kMto), 245); }, 0x228, "MTK FS index table"},
        ParamCase{"TablePastImage", [](Rig& r) { r.Set("Map Table Offset", 24 * kBlock); }, 0x228,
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
        Set("Map Table Offset", kMto);
        Set("Ex-Header Block", 3 | 4 << 16);
        Set("Ex-Header Addr", exAddr);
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
};

TEST(WctFmd5, ExHeaderFormatPlacesAndRebuildsEveryPageOnEverySocket) {
    Fmd5 r;
    ASSERT_FALSE(r.b.Create(0xB2));
    r.bad = {{{}, {301, 5}, {300, 302, 304, 4}, {310, 400, 3, 9}}};
    const auto pu = r.b.PowerUp(r.bad);
    ASSERT_FALSE(pu.error);
    ASSERT_EQ(pu.readNotify, 0);
    r.PagesCheck();
}

// The model against the rules, worked out by hand for the sockets above.
TEST(WctFmd5, TheModelPlacesAsTheRulesSay) {
    Fmd5 r;
    r.bad = {{{}, {301, 5}, {300, 302, 304, 4}, {310, 400, 3, 9}}};
    const wct_model::Socket s1 = r.Model(1), s2 = r.Model(2), s3 = r.Model(3);
    // Socket 1: partition 0 on 0 and 1, the list from the entry after block 1: partition 1 at
    // indices 2 and 3, partition 2 at 4, partition 3 five entries later (10, 11: blocks 14, 15),
    // partition 4 at 12 and 13, partition 5 at partition 4's first index + its 4-block span.
    const uint32_t idx[] = {2, 3, 4, 10, 11, 12, 13, 16};
    for (uint32_t l = 3; l <= 10; ++l) {
        EXPECT_EQ(s1.Map(true, l), idx[l - 3]) << l;
        EXPECT_EQ(s1.Phys(l), Fmd5::List(idx[l - 3])) << l;
    }
    // Socket 2, region 0 (groups by candidate parity, reserve from index 3): data block 0 on 300
    // (bad) takes 304 (bad, row 2) and then 306 (row 3); data block 2 on 302 takes 308 (row 4);
    // the remap block is the last good group-0 candidate above the cursor, 310.
    EXPECT_EQ(s2.Phys(13), 306u);
    EXPECT_EQ(s2.Phys(14), 301u);
    EXPECT_EQ(s2.Phys(15), 308u);
    EXPECT_EQ(s2.Phys(12), 310u);
    ASSERT_EQ(s2.records.size(), 3u);
    const uint32_t rows[] = {2, 3, 4}, blocks[] = {0, 0, 2};
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_EQ(s2.records[i].region, 0u);
        EXPECT_EQ(s2.records[i].j, blocks[i]);
        EXPECT_EQ(s2.records[i].q, 0u);
        EXPECT_EQ(s2.records[i].row, rows[i]);
    }
    // Socket 3: 310 bad, so region 0's remap block is 308; region 1 (one group, reserve from 5):
    // data block 0 on 400 (bad) takes 405, the remap block 409.
    EXPECT_EQ(s3.Phys(12), 308u);
    EXPECT_EQ(s3.Phys(18), 405u);
    EXPECT_EQ(s3.Phys(17), 409u);
    // The mapping table of region 1 on socket 3: row 5 at byte 0, row + 1 in the table's last 16
    // bytes (byte 2048, the first byte of page 1).
    const wct_model::Layout l = r.Layout();
    const std::vector<uint8_t> p0 = wct_model::PageWant(l, Rig::Geo(), s3, r.Img(), r.Page(17, 0), 17, 0);
    const std::vector<uint8_t> p1 = wct_model::PageWant(l, Rig::Geo(), s3, r.Img(), r.Page(17, 1), 17, 1);
    EXPECT_EQ(p0[0] | p0[1] << 8, 5);
    EXPECT_EQ(p1[0] | p1[1] << 8, 6);
    // The ex-header: 128 image bytes from block 3 page 0 byte 1984 on, then the block-list
    // indices of partition 1's blocks at 32 and 40 and of its last block at 108; the boot header's
    // word 24 of each record XORed with the header's words.
    std::vector<uint8_t> ex(r.Page(3, 0) + Fmd5::kExAddr, r.Page(3, 0) + kMain);
    ex.insert(ex.end(), r.Page(3, 1), r.Page(3, 1) + 64);
    Le32(ex.data() + 32, 2), Le32(ex.data() + 40, 3), Le32(ex.data() + 108, 3);
    EXPECT_EQ(s1.ex, ex);
    uint32_t x = 0;
    for (int w = 0; w < 32; ++w) x ^= Le32Of(ex.data() + 4 * w);
    const std::vector<uint8_t> boot = wct_model::PageWant(l, Rig::Geo(), s1, r.Img(), r.Page(1, 0), 1, 0);
    EXPECT_EQ(Le32Of(boot.data() + 64 + 24), Le32Of(r.Page(1, 0) + 64 + 24) ^ x);
    EXPECT_EQ(boot[50] | boot[51] << 8, 1);   // logical 2 on block 1; 3 is partition 1's: 0
    EXPECT_EQ(boot[52] | boot[53] << 8, 0);
}

// A record's region number is wider than its first byte: with 257 regions, the replacement in
// region 256 goes into region 256's mapping table alone, not into region 0's as well.
TEST(WctFmd5, RegionsPast255KeepTheirOwnRecords) {
    Rig r(260);
    // H = 1: partition 0 at 1, the FS partition from 2: regions 0..255 of one block each (the
    // remap block alone, two candidates), region 256 of two (a data block, four candidates).
    r.parts = {{1, 1, 0, 0}, {2, 258, 4, 0}};
    r.Params(1, 0x500);
    auto region = [&](uint32_t blk, uint32_t data, uint32_t cands, uint32_t from) {
        uint8_t* h = r.At(uint64_t(blk) * kBlock);
        std::memset(h, 0, 48);
        const uint32_t w[8] = {0, 1, cands, data, 0, data, 0, 16};
        for (int i = 0; i < 8; ++i) Le32(h + 4 * i, w[i]);
        for (uint32_t k = 0; k < cands; ++k) Le32(h + 48 + 4 * k, (from + k) << 8);
    };
    for (uint32_t n = 0; n < 256; ++n) region(2 + n, 0, 2, 300 + 2 * n);
    region(258, 1, 4, 812);
    r.b.host.ImageSet(r.b.image);
    ASSERT_FALSE(r.b.Create(0xB2));
    r.bad = {{{}, {812}, {}, {}}};
    const auto pu = r.b.PowerUp(r.bad);
    ASSERT_FALSE(pu.error) << pu.error->what();
    ASSERT_EQ(pu.readNotify, 0);
    const wct_model::Socket m = r.Model(1);
    ASSERT_EQ(m.records.size(), 1u);
    EXPECT_EQ(m.records[0].region, 256u);
    EXPECT_EQ(m.Phys(259), 813u);
    r.PagesCheck();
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
    const std::string refusal = wct_model::Refusal(r.Layout(), Rig::Geo(), r.Img());
    EXPECT_EQ(refusal.empty(), GetParam().atPowerUp) << refusal;
    if (!GetParam().atPowerUp) return;
    EXPECT_NE(r.Model(1).image_error, "");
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
        ImageCase{"ExHeaderPastImage", [](Fmd5& r) {
                      r.params["Ex-Header Block"] = 100 | 4 << 16;
                      r.b.host.ParamSet("Ex-Header Block", 100 | 4 << 16);
                  },
                  "MTK ex-header at block 100", true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the code area per feature format (FMD4, no FS area) ----
// H = 1: partitions 1..2, 3..4, 5..6, 7..8, 9..10 (span 4), 11..12. Socket 3 (bad 3, 4, 5, 10)
// worked out by hand: good blocks 0, 1, 2, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, ...
struct FormatCase {
    const char* name;
    uint32_t feature;
    std::vector<std::pair<uint32_t, uint32_t>> socket3;   // logical, physical
};

class WctCodeArea : public ::testing::TestWithParam<FormatCase> {};

TEST_P(WctCodeArea, MapsAsTheFormatSays) {
    Rig r(16);
    r.parts = {{1, 2, 0, 0}, {3, 2, 0, 0}, {5, 2, 0, 0}, {7, 2, 0, 0}, {9, 2, 0, 4}, {11, 2, 0, 0}};
    r.Params(GetParam().feature, 0);
    r.b.host.ImageSet(r.b.image);
    ASSERT_FALSE(r.b.Create(0xB2));
    r.bad = {{{}, {2, 6}, {1, 8, 13}, {3, 4, 5, 10}}};
    ASSERT_FALSE(r.b.PowerUp(r.bad).error);
    for (unsigned s = 0; s < 4; ++s) {
        const wct_model::Socket m = r.Model(s);
        for (uint32_t l = 0; l < 32; ++l)
            EXPECT_EQ(r.b.Translate(l)[s], m.Phys(l) == kNone ? 1023u : m.Phys(l)) << "socket " << s << " block " << l;
    }
    const wct_model::Socket m3 = r.Model(3);
    for (const auto& [l, p] : GetParam().socket3) EXPECT_EQ(m3.Phys(l), p) << "logical " << l;
}

// Plain: the skip from physical 0 throughout. FOTA: the skip up to partition 4 (the first from
// index 2 with a span), partition 4 after partition 3's last block (11), and partition 5 at
// partition 4's first block + 4. Ex-header: partition 3 five good blocks later (15, not 9),
// partition 4 after it, partition 5 again 4 on from partition 4's first block. None: no code
// area.
INSTANTIATE_TEST_SUITE_P(Formats, WctCodeArea,
                         ::testing::Values(FormatCase{"Plain", 3, {{1, 0}, {8, 11}, {12, 15}}},
                                           FormatCase{"Fota", 2, {{8, 11}, {9, 12}, {10, 13}, {11, 16}, {12, 17}}},
                                           FormatCase{"ExHeader", 1, {{6, 8}, {7, 15}, {8, 16}, {9, 17}, {11, 21}}},
                                           FormatCase{"None", 0, {{1, kNone}, {8, kNone}}}),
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
