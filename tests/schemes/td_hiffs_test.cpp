// The map-sector reserve (0xD6): map blocks, replacements and both sectors per socket against
// the rules' model and against the byte values the rules spell out; the limits on the budget and
// the image; whole jobs with different bad blocks per socket checked on every device.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bbm/scheme_bench.h"
#include "hiffs_rig.h"

namespace {

using bbm_bench::SchemeBench;
using Bytes = std::vector<uint8_t>;

// The event log as one text: a long line reaches the log in pieces of at most 85 characters.
std::string LogText(const sim::Host& h) {
    std::string t;
    for (const std::string& l : h.EventLog()) {
        EXPECT_LE(l.size(), 85u) << l;
        t += l;
    }
    return t;
}

constexpr uint32_t kDev = 1024, kMb = 20, kR = kDev - kMb - 2;   // reserve 1002 .. 1023

struct SlotWant {
    uint32_t block;
    Bytes bytes;
};
struct EdgeCase {
    const char* name;
    std::vector<uint32_t> bad;
    uint32_t map2, map1;
    std::vector<SlotWant> slots;
    std::vector<std::pair<uint32_t, uint32_t>> repl;   // logical, physical
};

const Bytes kMap = {0xFC, 0xFF, 0xFF, 0x00}, kBadRsv = {0xF9, 0xFF, 0xFF, 0x00}, kFree = {0xFF, 0xFF, 0xFF, 0x00},
            kPast = {0xFF, 0xFF, 0xFF, 0xFF};

const EdgeCase kEdges[] = {
    {"NoBadBlocks", {}, kR, kR + 1, {{kR, kMap}, {kR + 1, kMap}, {kR + 2, kFree}, {kR + 21, kFree}, {kR + 22, kPast}, {kR + 119, kPast}}, {{5, 5}}},
    {"ReserveStartBad", {kR}, kR + 1, kR + 2, {{kR, kBadRsv}, {kR + 1, kMap}, {kR + 2, kMap}}, {{7, 7}}},
    {"TopBadToo", {5, 9, 1023}, kR, kR + 1,
     {{1023, kBadRsv}, {1022, {0x05, 0, 0, 0}}, {1021, {0x09, 0, 0, 0}}, {1020, kFree}}, {{5, 1022}, {9, 1021}, {1023, 1023}}},
    {"RunBelowThePreviousReplacementSteppedInOnePass", {5, 9, 1020, 1021, 1022}, kR, kR + 1,
     {{1023, {0x05, 0, 0, 0}}, {1019, {0x09, 0, 0, 0}}, {1020, kBadRsv}, {1018, kFree}}, {{5, 1023}, {9, 1019}}},
    {"HighBlockNumberInThreeBytes", {700}, kR, kR + 1, {{1023, {0xBC, 0x02, 0, 0}}}, {{700, 1023}}},
};

void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

class TdHiffsEdges : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(TdHiffsEdges, MapBlocksSlotsAndReplacementsFollowTheRules) {
    const EdgeCase& c = GetParam();
    SchemeBench b({.devBlocks = kDev, .imgBlocks = kDev, .pagesPerBlk = 4, .blkBadMax = kMb});
    b.host.ParamSet("BB: max allowed", kMb);
    ASSERT_FALSE(b.Create(0xD6));
    b.ImageMake();
    const auto up = b.PowerUp({{c.bad, {}, {}, {}}});
    ASSERT_FALSE(up.error);
    EXPECT_EQ(b.mgr->NumBlocksProgGet(), kR + 2);   // the reserve above the map blocks is not programmed
    EXPECT_EQ(b.Translate(kR)[0], c.map2);          // map block 2 stands for logical block R
    EXPECT_EQ(b.Translate(kR + 1)[0], c.map1);
    for (const auto& [l, p] : c.repl) EXPECT_EQ(b.Translate(l)[0], p) << l;
    EXPECT_EQ(b.Translate(5)[1], 5u);               // another socket's blocks are its own

    sim::NandGeometry g;
    g.blocks = kDev;
    g.pages_per_block = 4;
    sim::hiffs::Input in;
    in.g = &g;
    in.image = &b.image;
    in.image_blocks = kDev;
    in.bad_max = kMb;
    const auto model = sim::hiffs::TdHiffsModel(in, c.bad);
    ImagePageInfo w = b.Window(kR, 2);
    for (uint32_t l : {kR, kR + 1}) {
        bbm_bench::PageData d;
        ASSERT_FALSE(b.PageGet(l, 0, w, d));
        ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_SET);
        const Bytes got(d.ptrs[0], d.ptrs[0] + b.PageBytes());
        EXPECT_EQ(got, model.page(l, 0)) << "logical " << l;
        EXPECT_EQ(got[4], l == kR ? 1 : 0);
        for (const SlotWant& s : c.slots) {
            const uint32_t at = 12 + 4 * (s.block - kR);
            EXPECT_EQ(Bytes(got.begin() + at, got.begin() + at + 4), s.bytes) << "slot of block " << s.block;
        }
        EXPECT_TRUE(std::all_of(got.begin() + 492, got.begin() + 508, [](uint8_t v) { return v == 0; }));
        EXPECT_TRUE(std::all_of(got.begin() + 512, got.end(), [](uint8_t v) { return v == 0xFF; }));
        bbm_bench::PageData d1;
        ASSERT_FALSE(b.PageGet(l, 1, w, d1));
        EXPECT_EQ(d1.mode, BadBlockMgr::DATA_MODE_GANG);   // pages 1 and up are the image's
    }
    // The two sectors differ in the copy flag alone, so map block 1's sum is one less.
    bbm_bench::PageData d1, d2;
    ASSERT_FALSE(b.PageGet(kR + 1, 0, w, d1));
    ASSERT_FALSE(b.PageGet(kR, 0, w, d2));
    auto sum = [](const uint8_t* p) { return uint32_t(p[508]) | p[509] << 8 | p[510] << 16 | uint32_t(p[511]) << 24; };
    const uint32_t s1 = sum(d1.ptrs[0]), s2 = sum(d2.ptrs[0]);
    EXPECT_EQ(s1 + 1, s2);
}

INSTANTIATE_TEST_SUITE_P(Rules, TdHiffsEdges, ::testing::ValuesIn(kEdges),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(TdHiffs, ShortImagePlacesTheMapBlocksByTheImageAndTheReserveByTheDevice) {
    SchemeBench b({.devBlocks = kDev, .imgBlocks = 40, .pagesPerBlk = 4, .blkBadMax = kMb});
    ASSERT_FALSE(b.Create(0xD6));
    ASSERT_FALSE(b.PowerUp({{{1002, 30}, {}, {}, {}}}).error);
    EXPECT_EQ(b.mgr->NumBlocksProgGet(), 40u);
    EXPECT_EQ(b.Translate(19)[0], 1004u);   // map block 1: the second good block from R
    EXPECT_EQ(b.Translate(18)[0], 1003u);
    EXPECT_EQ(b.Translate(30)[0], 1023u);
    EXPECT_EQ(b.Translate(18)[2], 1002u);
    EXPECT_TRUE(b.host.BlockFlagGet(1, 18) && b.host.BlockFlagGet(1, 19));
    EXPECT_NE(LogText(b.host).find("The two sectors(#19, #18) of sector table are reserved as 'BBM map blocks' and there "
                                   "should be empty in your data file\n"),
              std::string::npos);
}

struct Refusal {
    const char* name;
    uint32_t mb;
    uint32_t img;
    uint32_t pageWords, spareWords;
    const char* line;    // event-log line, or null
    const char* text;
};
const Refusal kRefusals[] = {
    {"BudgetAbove120", 121, kDev, 2048, 64,
     "ERROR: ONLY 120 bad blocks at maximum supported!, but currently m_blk_bad_max = #121\n", "Too many bad block allowed"},
    // 119 and 120 would leave reserve blocks without a slot.
    {"BudgetWithoutSlots", 119, kDev, 2048, 64,
     "ERROR: ONLY 118 bad blocks at maximum fit the map sector, but currently m_blk_bad_max = #119\n",
     "Too many bad block allowed"},
    {"ImageSmallerThanTheReserve", 20, 21, 2048, 64, nullptr,
     "21 blocks cannot hold the two map blocks below a reserve of 22 blocks"},
    {"PageSmallerThanTheSector", 20, kDev, 256, 8, nullptr, "A page of 264 bytes cannot hold the 512-byte map sector"},
};
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }
class TdHiffsRefusals : public ::testing::TestWithParam<Refusal> {};
TEST_P(TdHiffsRefusals, AreRaisedAtInitialize) {
    const Refusal& r = GetParam();
    SchemeBench b({.devBlocks = kDev, .imgBlocks = r.img, .pagesPerBlk = 4, .blkBadMax = r.mb, .pageWords = r.pageWords,
                   .spareWords = r.spareWords});
    const auto e = b.Create(0xD6);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 0x229u);
    EXPECT_EQ(e->file, "BBMgr_TD_HIFFS");
    EXPECT_EQ(e->text, r.text);
    if (r.line) {
        EXPECT_NE(LogText(b.host).find(r.line), std::string::npos);
    }
    EXPECT_EQ(b.host.BlockFlagGet(1, 0), 1);   // nothing selected or deselected
}
INSTANTIATE_TEST_SUITE_P(Limits, TdHiffsRefusals, ::testing::ValuesIn(kRefusals),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(TdHiffs, Budget118IsAccepted) {
    SchemeBench b({.devBlocks = kDev, .imgBlocks = kDev, .pagesPerBlk = 4, .blkBadMax = 118});
    EXPECT_FALSE(b.Create(0xD6));
}

TEST(TdHiffsJob, EverySocketHoldsItsMapSectorsAndReplacements) {
    // The whole device but the reserve above the map blocks: 54 of 64 blocks, reserve 52..63.
    hiffs_test::Rig j("small2k", 0xD6, 54, {{"BB: max allowed", 10}});
    j.Bad({{{}, {5, 9, 63}, {7, 52}, {3, 4, 5, 59, 60, 61}}});
    const auto r = j.Run(16);
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        ASSERT_TRUE(r.socket_passed[s]);
        const auto m = sim::hiffs::TdHiffsModel(j.in, j.bad[s]);
        ASSERT_TRUE(m.must_fail.empty());
        EXPECT_EQ(j.Check(s, m), "");
    }
}

TEST(TdHiffsJob, ASocketWithTooManyBadBlocksFailsAlone) {
    hiffs_test::Rig j("small2k", 0xD6, 60, {{"BB: max allowed", 4}});
    j.Bad({{{}, {5, 9, 11, 13, 15}, {6}, {}}});
    const auto r = j.Run();
    EXPECT_TRUE(r.socket_passed[0]);
    EXPECT_FALSE(r.socket_passed[1]);
    EXPECT_TRUE(r.socket_passed[2]);
    EXPECT_TRUE(r.socket_passed[3]);
    EXPECT_TRUE(j.HasLine("To many bad blocks on Skt3, need:6 blocks"));
    for (unsigned s : {0u, 2u, 3u}) EXPECT_EQ(j.Check(s, sim::hiffs::TdHiffsModel(j.in, j.bad[s])), "") << s;
}

} // namespace

namespace {

// A job whose image stops short of a scheme's structures is refused at Initialize: the module
// programs only the blocks the image covers, so the structures would silently be missing.
struct ShortImage {
    const char* name;
    const char* device;
    uint32_t id;
    uint32_t blocks;
    std::map<std::string, uint32_t> params;
    const char* text;
};
void PrintTo(const ShortImage& c, std::ostream* os) { *os << c.name; }
const ShortImage kShort[] = {
    {"MapSectors", "small2k", 0xD6, 53, {{"BB: max allowed", 10}},
     "The image of 53 blocks does not reach the map blocks 52 and 53"},
    {"WspTables", "small2k", 0x94, 63, {{"Bad Block Table Size", 10}, {"Bit Mask Table Size", 7}},
     "The image of 63 blocks does not reach the table blocks 62 and 63"},
    {"BbfiBlock", "x16_256w", 0x10, 245, {{"BB: max allowed", 10}},
     "The image of 245 blocks does not reach the BBFI block 245: its first page and the table would not be written"},
    {"PairTables", "4k128", 0xB7, 15, {{"SPWT:Table Partition Start Block", 8}},
     "SPWT: the image of 15 blocks does not reach the table blocks 8 to 15"},
};
class ShortImages : public ::testing::TestWithParam<ShortImage> {};
TEST_P(ShortImages, AreRefusedBeforeAnyPageIsWritten) {
    const ShortImage& c = GetParam();
    hiffs_test::Rig j(c.device, c.id, c.blocks, c.params);
    const auto r = j.Run();
    const sim::JobStep* init = r.Step("Initialize");
    ASSERT_NE(init, nullptr);
    ASSERT_TRUE(init->error);
    EXPECT_EQ(init->error->code, 0x229u);
    EXPECT_EQ(init->error->text, c.text);
    for (unsigned s = 0; s < 4; ++s) {
        EXPECT_FALSE(r.socket_passed[s]);
        EXPECT_TRUE(j.prog->Device(s).ProgrammedRows().empty());
    }
    sim::hiffs::Input in = j.in;
    in.image_covered = c.blocks;
    const auto refusal = c.id == 0xD6   ? sim::hiffs::TdHiffsRefusal(in)
                         : c.id == 0x94 ? sim::hiffs::WspRefusal(in)
                         : c.id == 0x10 ? sim::hiffs::BbfiRefusal(in)
                                        : sim::hiffs::SpwtRefusal(in);
    EXPECT_NE(refusal, "");
}
INSTANTIATE_TEST_SUITE_P(Schemes, ShortImages, ::testing::ValuesIn(kShort),
                         [](const auto& i) { return std::string(i.param.name); });

} // namespace
