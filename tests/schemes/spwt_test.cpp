// The pair-wise partition skip with table pages (0xB7): the pair mapping of both partitions and
// the free pairs, the counts, the map fields of every table page and the 13-byte BCH of each
// changed sector, against the rules' model and the values the rules spell out; settings the
// layout cannot hold are refused; a socket whose partition does not fit fails alone, a stop
// answer ends the power-up, and the counts start afresh at every power-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bbm/scheme_bench.h"
#include "ecc/bch.h"
#include "hiffs_rig.h"

namespace {

using bbm_bench::SchemeBench;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kDev = 4096, kImg = 72;   // the image up to the last table block (71)

struct Bench {
    SchemeBench b;
    sim::NandGeometry g;
    sim::hiffs::Input in;
    explicit Bench(uint32_t pages = 128, uint32_t img = kImg, uint32_t dev = kDev, uint32_t main = 4096,
                   uint32_t spare = 128)
        : b({.devBlocks = dev, .imgBlocks = img, .pagesPerBlk = pages, .blkBadMax = 80, .pageWords = main,
             .spareWords = spare}) {
        g.blocks = dev;
        g.pages_per_block = pages;
        g.main_words = main;
        g.spare_words = spare;
        in.g = &g;
        in.image_blocks = img;
        in.bad_max = 80;
    }
    std::optional<sim::HostError> Create() {
        b.ImageMake();
        in.image = &b.image;
        return b.Create(0xB7);
    }
    Bytes Page(uint32_t block, uint32_t page, unsigned s) {
        ImagePageInfo w = b.Window(0, in.image_blocks);
        bbm_bench::PageData d;
        EXPECT_FALSE(b.PageGet(block, page, w, d));
        const uint8_t* p = d.mode == BadBlockMgr::DATA_MODE_SET ? d.ptrs[s] : d.ptrs[0];
        return Bytes(p, p + b.PageBytes());
    }
};

uint32_t Field(const Bytes& p, uint32_t at) {
    EXPECT_EQ(p[at + 2], 0);
    EXPECT_EQ(p[at + 3], 0);
    return p[at] | p[at + 1] << 8;
}

struct EdgeCase {
    const char* name;
    std::vector<uint32_t> bad;
    uint32_t badCnt;
    std::vector<std::pair<uint32_t, uint32_t>> map;   // logical, physical
};
void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }
const EdgeCase kEdges[] = {
    {"NoBadBlocks", {}, 0, {{0, 0}, {64, 64}, {71, 71}, {3887, 3887}}},
    {"OddBlockOfAPairBad", {65}, 2, {{64, 66}, {65, 67}, {100, 102}}},
    {"BothBlocksOfAPairBadCountOnce", {66, 67}, 2, {{64, 64}, {66, 68}, {67, 69}}},
    {"BadBlockBelowTheTableStartMovesOnlyPartition0", {10}, 0, {{10, 12}, {62, 64}, {64, 64}, {65, 65}}},
    {"EvenBlockBelowTheStartAndItsPartnerAbove", {1000, 1001, 4095}, 4, {{1000, 1002}, {3887, 3889}}},
};

class SpwtEdges : public ::testing::TestWithParam<EdgeCase> {};
TEST_P(SpwtEdges, MapCountsAndTablePagesFollowTheRules) {
    const EdgeCase& c = GetParam();
    Bench t;
    ASSERT_FALSE(t.Create());
    ASSERT_FALSE(t.b.PowerUp({{c.bad, {}, {}, {}}}).error);
    for (const auto& [l, p] : c.map) EXPECT_EQ(t.b.Translate(l)[0], p) << l;
    EXPECT_EQ(t.b.Translate(64)[1], 64u);
    for (uint32_t b = 0; b < 64; ++b) EXPECT_EQ(t.b.host.BlockFlagGet(1, b), 0) << b;   // partition 0 is not programmed
    const auto model = sim::hiffs::SpwtModel(t.in, c.bad);
    ASSERT_TRUE(model.must_fail.empty());
    // Pages of every table pair, the last pair with fields, and pages past it that keep the image.
    for (uint32_t block : {64u, 65u, 67u, 68u, 70u, 71u})
        for (uint32_t pg : {0u, 1u, 2u, 86u, 87u, 88u, 127u}) EXPECT_EQ(t.Page(block, pg, 0), model.page(block, pg)) << block << "/" << pg;
    const Bytes even = t.Page(64, 0, 0);
    EXPECT_EQ(Field(even, 3288), c.badCnt);
    EXPECT_EQ(Field(even, 3284), kDev - 64 - c.badCnt);
    EXPECT_EQ(Field(even, 12), t.b.Translate(64)[0]);
    EXPECT_EQ(Field(even, 1208), t.b.Translate(112)[0]);
    EXPECT_EQ(Field(t.Page(65, 0, 0), 1804), Field(even, 1804));   // both blocks of a pair name its even block
    // Page pair 43 of blocks 70 and 71 is n = 235: the free pairs.
    const Bytes last = t.Page(71, 86, 0);
    const uint32_t free = Field(last, 2256);
    if (c.bad.empty()) {
        EXPECT_EQ(free, 104u);
        for (uint32_t j = 0; j < free; ++j) EXPECT_EQ(Field(last, 2260 + 4 * j), 3888 + 2 * j) << j;
    }
    EXPECT_EQ(t.Page(71, 88, 0), Bytes(t.b.ImagePage(71, 88), t.b.ImagePage(71, 88) + t.b.PageBytes()));
    // Sector 1 of an even page received nothing: its spare chunk is the image's.
    EXPECT_TRUE(std::equal(even.begin() + 4096 + 16, even.begin() + 4096 + 32, t.b.ImagePage(64, 0) + 4096 + 16));
    uint8_t msg[515], code[13];
    std::copy_n(even.begin(), 512, msg);
    std::copy_n(even.begin() + 4096, 3, msg + 512);
    ecc::Ecc_13B_BCH(msg, code, 515);
    EXPECT_TRUE(std::equal(code, code + 13, even.begin() + 4096 + 3));
}
INSTANTIATE_TEST_SUITE_P(Rules, SpwtEdges, ::testing::ValuesIn(kEdges),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(Spwt, SixtyFourPagesCoverHalfThePairsAndNoFreePairsPage) {
    Bench t(64);
    ASSERT_FALSE(t.Create());
    ASSERT_FALSE(t.b.PowerUp({{{65}, {}, {}, {}}}).error);
    const auto model = sim::hiffs::SpwtModel(t.in, {65});
    for (uint32_t pg : {0u, 1u, 62u, 63u}) EXPECT_EQ(t.Page(71, pg, 0), model.page(71, pg)) << pg;
    EXPECT_EQ(Field(t.Page(71, 62, 0), 1208), t.b.Translate(112 + 16 * 127)[0]);   // n = 127
}

TEST(Spwt, CountsStartAfreshAtEveryPowerUp) {
    Bench t;
    ASSERT_FALSE(t.Create());
    for (int i = 0; i < 2; ++i) ASSERT_FALSE(t.b.PowerUp({{{65}, {}, {}, {}}}).error);
    EXPECT_EQ(Field(t.Page(64, 0, 0), 3288), 2u);
}

// 16 blocks between partition 1's last block and the device's end: a socket with 9 bad pairs
// cannot hold it, one with 8 can.
std::vector<uint32_t> BadPairs(uint32_t n) {
    std::vector<uint32_t> v;
    for (uint32_t i = 0; i < n; ++i) v.push_back(100 + 2 * i);
    return v;
}
TEST(Spwt, APartitionThatDoesNotFitFailsItsSocketAloneAndAStopEndsThePowerUp) {
    for (bool stop : {false, true}) {
        Bench t;
        if (stop) t.b.host.StopAtFailure(1);
        for (const auto& [n, v] : {std::pair{"SPWT:Free Block Numer", 16u}, {"SPWT:Table Partition Block Number", 4016u}}) {
            t.b.host.ParamSet(n, v);
            t.in.params[n] = v;
        }
        ASSERT_FALSE(t.Create());
        t.b.LogMark();
        const auto up = t.b.PowerUp({{{5}, BadPairs(9), BadPairs(8), {}}});
        ASSERT_FALSE(up.error);
        EXPECT_EQ(up.readNotify, stop ? 1 : 0);
        const auto log = t.b.LogSince();
        EXPECT_EQ(std::count(log.begin(), log.end(), std::string("Not enough blocks in partition 1 on DUT3 \n")), 1);
        EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("Not enough", 0) == 0; }), 1);
        EXPECT_FALSE(sim::hiffs::SpwtModel(t.in, BadPairs(9)).must_fail.empty());
        EXPECT_TRUE(sim::hiffs::SpwtModel(t.in, BadPairs(8)).must_fail.empty());
    }
}

struct Refusal {
    const char* name;
    uint32_t dev, main, img;
    std::vector<std::pair<const char*, uint32_t>> params;
    const char* text;
};
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }
const Refusal kRefusals[] = {
    {"DefaultsOnA1024BlockDevice", 1024, 4096, kImg, {},
     "SPWT: partition 1 from block 64 with 3776 blocks and 208 free blocks does not fit a device of 1024 blocks"},
    {"FreeBlocksWrappingTheEnd", kDev, 4096, kImg, {{"SPWT:Free Block Numer", 5000}},
     "SPWT: partition 1 from block 64 with 3776 blocks and 5000 free blocks does not fit a device of 4096 blocks"},
    {"DataStartReadingPastTheDevice", kDev, 4096, kImg, {{"SPWT:Data Partition Start Block", 400}},
     "SPWT: the map fields from Data Partition Start Block 400 reach block 4174, past the device"},
    {"PagesTooSmallForTheFields", kDev, 2048, kImg, {},
     "SPWT: pages of 2048 + 128 bytes cannot hold the table fields (3292 main bytes) and a 16-byte spare chunk per sector"},
    {"ImageShortOfTheTableBlocks", kDev, 4096, 70, {},
     "SPWT: the image of 70 blocks does not reach the table blocks 64 to 71"},
};
class SpwtRefusals : public ::testing::TestWithParam<Refusal> {};
TEST_P(SpwtRefusals, AreRaisedAtInitializeBeforeAnyBlockIsDeselected) {
    const Refusal& r = GetParam();
    Bench t(128, r.img, r.dev, r.main);
    for (const auto& [n, v] : r.params) {
        t.b.host.ParamSet(n, v);
        t.in.params[n] = v;
    }
    const auto e = t.b.Create(0xB7);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 0x229u);
    EXPECT_EQ(e->file, "BBMgr_Skip_Partition_Table");
    EXPECT_EQ(e->text, r.text);
    EXPECT_EQ(t.b.host.BlockFlagGet(1, 0), 1);
    EXPECT_NE(sim::hiffs::SpwtRefusal(t.in), "");
}
INSTANTIATE_TEST_SUITE_P(Limits, SpwtRefusals, ::testing::ValuesIn(kRefusals),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(SpwtJob, EverySocketHoldsItsPairsAndTablePages) {
    // The table partition low on the device keeps the image short: blocks 8 to 15 are the tables.
    hiffs_test::Rig j("4k128", 0xB7, 20,
                      {{"SPWT:Table Partition Start Block", 8}, {"SPWT:Table Partition Block Number", 64},
                       {"SPWT:Data Partition Start Block", 16}});
    j.Bad({{{}, {9}, {4, 10, 11, 13}, {17, 1000, 1001, 3900}}});
    // Eight table blocks of 128 pages, each page per socket: the device bytes are checked here, so
    // the job leaves out the Verify that would read them all back once more.
    const auto r = j.Run(5, false);
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_TRUE(r.socket_passed[s]);
        const auto m = sim::hiffs::SpwtModel(j.in, j.bad[s]);
        ASSERT_TRUE(m.must_fail.empty()) << m.must_fail;
        EXPECT_EQ(j.Check(s, m), "");
    }
}

} // namespace
