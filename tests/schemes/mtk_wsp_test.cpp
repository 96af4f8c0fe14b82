// The WSP reserve (0x94): replacements from the reserve's start upward, the two table blocks, the
// cursor, bit mask and table pages with their spare code, on 8- and 16-bit buses, against the
// rules' model and the byte values the rules spell out; refusals of layouts the tables cannot
// hold; a socket whose table overflows fails alone, and a stop answer ends the power-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bbm/scheme_bench.h"
#include "hiffs_rig.h"

namespace {

using bbm_bench::SchemeBench;
using Bytes = std::vector<uint8_t>;

struct Shape {
    uint32_t pageWords, spareWords;
    uint8_t width;
};

struct Bench {
    SchemeBench b;
    sim::NandGeometry g;
    sim::hiffs::Input in;
    Bench(const Shape& sh, uint32_t bbt, uint32_t mask)
        : b({.devBlocks = 1024, .imgBlocks = 1024, .pagesPerBlk = 8, .blkBadMax = 20, .pageWords = sh.pageWords,
             .spareWords = sh.spareWords, .width = sh.width}) {
        b.host.ParamSet("Bad Block Table Size", bbt);
        b.host.ParamSet("Bit Mask Table Size", mask);
        g.blocks = 1024;
        g.pages_per_block = 8;
        g.main_words = sh.pageWords;
        g.spare_words = sh.spareWords;
        g.bus_bytes = sh.width / 8;
        in.g = &g;
        in.image_blocks = 1024;
        in.params = {{"Bad Block Table Size", bbt}, {"Bit Mask Table Size", mask}};
    }
    // Page `page` of logical block `logical` as socket s gets it.
    Bytes Page(uint32_t logical, uint32_t page, unsigned s, BadBlockMgr::DATA_MODE_E* mode = nullptr) {
        ImagePageInfo w = b.Window(logical, 1);
        bbm_bench::PageData d;
        EXPECT_FALSE(b.PageGet(logical, page, w, d));
        if (mode) *mode = d.mode;
        const uint8_t* p = d.mode == BadBlockMgr::DATA_MODE_SET ? d.ptrs[s] : d.ptrs[0];
        return p ? Bytes(p, p + b.PageBytes()) : Bytes();
    }
};

struct EdgeCase {
    const char* name;
    std::vector<uint32_t> bad;
    uint32_t table0, table1, cursor;
    std::vector<std::pair<uint32_t, uint32_t>> repl;
    Bytes maskHead, tableHead;
};
void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

const EdgeCase kEdges[] = {
    {"NoBadBlocks", {}, 1023, 1022, 1002, {{5, 5}}, {0xFF, 0xFF}, {0xFF, 0xFF}},
    {"TopBlockBad", {1023}, 1022, 1021, 1002, {}, {0xFF, 0xFF}, {0xFF, 0xFF}},
    {"UserBadAndReserveStartBad", {5, 9, 1002}, 1023, 1022, 1005, {{5, 1003}, {9, 1004}}, {0xDF, 0xFD},
     {0x05, 0x00, 0x09, 0x00, 0xFF}},
};

class WspEdges : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(WspEdges, TablesOnAnEightBitBusWithTheirSpareCode) {
    const EdgeCase& c = GetParam();
    Bench t({2048, 64, 8}, 20, 128);
    ASSERT_FALSE(t.b.Create(0x94));
    t.b.ImageMake();
    t.in.image = &t.b.image;
    ASSERT_FALSE(t.b.PowerUp({{c.bad, {}, {}, {}}}).error);
    EXPECT_EQ(t.b.Translate(1023)[0], c.table0);
    EXPECT_EQ(t.b.Translate(1022)[0], c.table1);
    EXPECT_EQ(t.b.Translate(1023)[1], 1023u);
    for (const auto& [l, p] : c.repl) EXPECT_EQ(t.b.Translate(l)[0], p) << l;
    for (uint32_t b = 1002; b < 1022; ++b) EXPECT_EQ(t.b.host.BlockFlagGet(1, b), 0) << b;
    EXPECT_EQ(t.b.host.BlockFlagGet(1, 1001), 1);
    const auto model = sim::hiffs::WspModel(t.in, c.bad);
    EXPECT_TRUE(model.must_fail.empty());
    for (uint32_t l : {1022u, 1023u})
        for (uint32_t pg = 0; pg < 8; ++pg) {
            BadBlockMgr::DATA_MODE_E mode;
            const Bytes got = t.Page(l, pg, 0, &mode);
            EXPECT_EQ(got, model.page(l, pg)) << l << " page " << pg;
            // A 20-byte table lies in page 4 alone: pages 1, 2 and 5 on are the image's.
            EXPECT_EQ(mode == BadBlockMgr::DATA_MODE_SET, pg == 0 || pg == 3 || pg == 4) << pg;
        }
    const Bytes p0 = t.Page(1023, 0, 0), p3 = t.Page(1023, 3, 0), p4 = t.Page(1023, 4, 0);
    EXPECT_EQ(p0[12], uint8_t(c.cursor));
    EXPECT_EQ(p0[13], uint8_t(c.cursor >> 8));
    EXPECT_TRUE(std::equal(c.maskHead.begin(), c.maskHead.end(), p3.begin()));
    EXPECT_TRUE(std::all_of(p3.begin() + 2, p3.begin() + 128, [](uint8_t v) { return v == 0xFF; }));
    EXPECT_TRUE(std::equal(c.tableHead.begin(), c.tableHead.end(), p4.begin()));
    EXPECT_TRUE(std::all_of(p4.begin() + long(c.tableHead.size()), p4.begin() + 20, [](uint8_t v) { return v == 0xFF; }));
    // Chunk 1's line parities sit at spare bytes 12 to 15; the image's spare bytes 0 to 7 stay.
    EXPECT_TRUE(std::equal(p4.begin() + 2048, p4.begin() + 2056, t.b.ImagePage(1023, 4) + 2048));
}
INSTANTIATE_TEST_SUITE_P(Rules, WspEdges, ::testing::ValuesIn(kEdges),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(Wsp, SixteenBitBusExchangesTheBytesOfFieldsAndCodes) {
    Bench t({1024, 32, 16}, 20, 128);
    ASSERT_FALSE(t.b.Create(0x94));
    t.b.ImageMake();
    t.in.image = &t.b.image;
    const std::vector<uint32_t> bad = {5, 9, 1002};
    ASSERT_FALSE(t.b.PowerUp({{bad, {}, {}, {}}}).error);
    const auto model = sim::hiffs::WspModel(t.in, bad);
    for (uint32_t pg : {0u, 3u, 4u}) EXPECT_EQ(t.Page(1023, pg, 0), model.page(1023, pg)) << pg;
    const Bytes p0 = t.Page(1023, 0, 0), p4 = t.Page(1023, 4, 0), p3 = t.Page(1023, 3, 0);
    EXPECT_EQ(p0[12], 0x03);   // cursor 1005 = 0x03ED, high byte first on the device
    EXPECT_EQ(p0[13], 0xED);
    EXPECT_EQ(Bytes(p4.begin(), p4.begin() + 4), (Bytes{0x00, 0x05, 0x00, 0x09}));
    EXPECT_EQ(Bytes(p3.begin(), p3.begin() + 2), (Bytes{0xFD, 0xDF}));
}

TEST(Wsp, SmallMainAreaKeepsTheImagesSpareBytes) {
    Bench t({512, 16, 8}, 20, 128);
    ASSERT_FALSE(t.b.Create(0x94));
    t.b.ImageMake();
    ASSERT_FALSE(t.b.PowerUp({{{5}, {}, {}, {}}}).error);
    const Bytes p4 = t.Page(1023, 4, 0);
    EXPECT_TRUE(std::equal(p4.begin() + 512, p4.end(), t.b.ImagePage(1023, 4) + 512));
    EXPECT_EQ(Bytes(p4.begin(), p4.begin() + 3), (Bytes{0x05, 0x00, 0xFF}));
}

struct Refusal {
    const char* name;
    uint32_t bbt, mask, pageWords;
    const char* text;
};
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }
const Refusal kRefusals[] = {
    {"ReserveAsLargeAsTheDevice", 1022, 128, 2048, "UBA start block is in RBA area."},
    {"ReserveWrappingPastBlock0", 0xFFFFFFFF, 128, 2048, "UBA start block is in RBA area."},
    {"MaskWithoutABitForEveryUserBlock", 20, 125, 2048, "Bit Mask Table Size 125 holds 1000 blocks; the user area has 1002"},
    {"MaskLargerThanThePage", 20, 600, 512, "Bit Mask Table Size 600 exceeds the page's 512 main bytes"},
    {"TablePastTheBlock", 600, 128, 256, "Bad Block Table Size 600 does not fit pages 4 to 7 of a table block"},
};
class WspRefusals : public ::testing::TestWithParam<Refusal> {};
TEST_P(WspRefusals, AreRaisedAtInitializeBeforeAnyBlockIsSelected) {
    const Refusal& r = GetParam();
    Bench t({r.pageWords, 64, 8}, r.bbt, r.mask);
    const auto e = t.b.Create(0x94);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 0x229u);
    EXPECT_EQ(e->file, "BBMgr_MTK_WSP");
    EXPECT_EQ(e->text, r.text);
    EXPECT_EQ(t.b.host.BlockFlagGet(1, 1010), 1);
}
INSTANTIATE_TEST_SUITE_P(Limits, WspRefusals, ::testing::ValuesIn(kRefusals),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(Wsp, MissingParametersAreNamed) {
    for (const char* missing : {"Bad Block Table Size", "Bit Mask Table Size"}) {
        Bench t({2048, 64, 8}, 20, 128);
        t.b.host.ParamErase(missing);
        const auto e = t.b.Create(0x94);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->text, std::string("Missing parameter: ") + missing);
    }
}

TEST(Wsp, ImageLargerThanTheDeviceIsRefused) {
    SchemeBench b({.devBlocks = 1024, .imgBlocks = 1025});
    b.host.ParamSet("Bad Block Table Size", 20);
    b.host.ParamSet("Bit Mask Table Size", 128);
    const auto e = b.Create(0x94);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->text, "Image blks exceed device blks");
}

// Four bad user blocks need eight table bytes: a table of 6 holds three.
TEST(Wsp, ASocketWhoseTableOverflowsFailsAloneAndAStopEndsThePowerUp) {
    for (bool stop : {false, true}) {
        Bench t({2048, 64, 8}, 6, 128);
        if (stop) t.b.host.StopAtFailure(1);
        ASSERT_FALSE(t.b.Create(0x94));
        t.b.LogMark();
        const auto up = t.b.PowerUp({{{3}, {2, 4, 6, 8}, {}, {}}});
        ASSERT_FALSE(up.error);
        EXPECT_EQ(up.readNotify, stop ? 1 : 0);
        const auto log = t.b.LogSince();
        EXPECT_NE(std::find(log.begin(), log.end(), "Bad block Table overflow : 4 bad blocks on DUT2 \n"), log.end());
        EXPECT_EQ(t.b.host.MisCompareStops(), stop ? 1u : 0u);
    }
}

TEST(WspJob, EightBitTablesOnEverySocket) {
    const std::map<std::string, uint32_t> params = {{"Bad Block Table Size", 10}, {"Bit Mask Table Size", 7}};
    hiffs_test::Rig j("small2k", 0x94, 64, params);
    j.Bad({{{}, {5, 9, 52}, {63, 7}, {3, 4, 58, 59, 60}}});
    const auto r = j.Run(64);
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_TRUE(r.socket_passed[s]);
        const auto m = sim::hiffs::WspModel(j.in, j.bad[s]);
        ASSERT_TRUE(m.must_fail.empty()) << m.must_fail;
        EXPECT_EQ(j.Check(s, m), "");
    }
}

TEST(WspJob, SixteenBitTablesOnEverySocket) {
    const std::map<std::string, uint32_t> params = {{"Bad Block Table Size", 10}, {"Bit Mask Table Size", 31}};
    hiffs_test::Rig j("x16_256w", 0x94, 256, params);
    j.Bad({{{}, {5, 200}, {255, 244}, {3, 4}}});
    const auto r = j.Run();
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_TRUE(r.socket_passed[s]);
        EXPECT_EQ(j.Check(s, sim::hiffs::WspModel(j.in, j.bad[s])), "");
    }
}

} // namespace
