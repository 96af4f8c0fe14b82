// The mixed-style multiple-partition scheme (0x9C) on the scheme bench: the parameters of each
// partition (Style, maxBB, Attribute and the style defaults), the refusals, the four placements
// with reverse skip, the null buffers at bad fixed positions, the exchange of logical block 0 with
// the map block under Program only, the per-partition bad-block allowance, and the table page
// (two-bit stream, signature, RS parity) with its read-back. The table model and the placement
// model are the simulator's (sim/scheme_model_mixed.cpp), written from the rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "ecc/rs520.h"
#include "schemes_fixture.h"
#include "sim/scheme_models.h"

namespace {

using bbm_bench::Geometry;
using bbm_bench::SchemeBench;
using bbm_bench::SocketBlocks;

constexpr uint32_t kId = 0x9C;

// Both start and end belong to the partition; length counts the blocks with data, and the rest is
// spare. {100, 199, 90, 2} has 100 blocks and 10 spare ones. Style 0 keeps fixed positions, 1
// skips bad blocks, 2 skips downward from end and 3 carries the table with its map block at end.
struct MPart {
    uint32_t start, end, length, style;
};

// Parameter names count partitions from 1 while the log messages count from 0, so parts[0] is "QMP
// Partition 1" here and "partition#0" in a log line. maxBB and Attribute stay unset, so the
// style's default allowance applies.
void PartsSet(sim::Host& h, const std::vector<MPart>& parts) {
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string n = "QMP Partition " + std::to_string(i + 1) + " ";
        h.ParamSet(n + "Start", parts[i].start);
        h.ParamSet(n + "End", parts[i].end);
        h.ParamSet(n + "Length", parts[i].length);
        h.ParamSet(n + "Style", parts[i].style);
    }
}

// Merges the reports of all failures into one mask with bit s for socket s, so a socket reported
// twice counts once. 0x6 means sockets 1 and 2.
uint8_t FailedMask(const sim::Host& h) {
    uint8_t m = 0;
    for (const auto& f : h.Failures()) m |= f.mask;
    return m;
}

// Compares whole entries, so trailing spaces and line ends in the expected text count.
bool Logged(const std::vector<std::string>& log, const std::string& line) {
    return std::find(log.begin(), log.end(), line) != log.end();
}

// ---- parameters ----

struct AttrCase {
    const char* name;
    std::vector<std::pair<std::string, uint32_t>> given;   // names after "QMP Partition 1 "
    uint32_t style;
    uint32_t maxbb;
    bool noPadding;
};
void PrintTo(const AttrCase& c, std::ostream* os) { *os << c.name; }


class MixedAttribute : public ::testing::TestWithParam<AttrCase> {};

// The style comes from Style, else from the low byte of Attribute, else it is 1. The allowance
// comes from maxBB, else from the upper half of Attribute, else from the style. 0xFFFFFFFF in
// Style or maxBB counts as not given.
TEST_P(MixedAttribute, StyleAndAllowanceFollowTheirOrderOfPrecedence) {
    const AttrCase& c = GetParam();
    SchemeBench b;
    b.host.ParamSet("QMP Partition 1 Start", 100);
    b.host.ParamSet("QMP Partition 1 End", 199);
    b.host.ParamSet("QMP Partition 1 Length", 90);
    for (const auto& [name, v] : c.given) b.host.ParamSet("QMP Partition 1 " + name, v);
    // The style and allowance lines are logged during creation, so the mark has to come before
    // Create.
    b.LogMark();
    ASSERT_FALSE(b.Create(kId));
    const auto log = b.LogSince();
    char want[96];
    std::snprintf(want, sizeof want, "style = 0x%X, maxBB = #%d [IN BLOCK]\n", c.style, int(c.maxbb));
    EXPECT_TRUE(Logged(log, want)) << want;
    EXPECT_EQ(Logged(log, "NO PADDING "), c.noPadding);
    // The same three numbers in hex: 100, 199 and 90. The data file start stays 100 in every case,
    // with or without padding.
    EXPECT_TRUE(Logged(log, "start = 0x64, end = 0xC7, length = 0x5A, (datafile start = #100) "));
}

// Attribute 0x00050082 splits into allowance 5, the no-padding bit 0x80 and style 2. A low byte of
// 0xFF gives neither style nor no-padding, and an upper half of 0xFFFF gives no allowance. Without
// either, the 100-block partition allows 99 bad blocks in style 0, 98 in style 3 and its 10 spare
// blocks in styles 1 and 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, MixedAttribute,
    ::testing::Values(AttrCase{"nothing_skip_spare", {}, 1, 10, false},
                      AttrCase{"attribute_style2_nopad_max5", {{"Attribute", 0x00050082}}, 2, 5, true},
                      AttrCase{"attribute_low_ff_ignored_for_style", {{"Attribute", 0x0007FFFF}}, 1, 7, false},
                      AttrCase{"attribute_high_ffff_style_default", {{"Attribute", 0xFFFF0003}}, 3, 98, false},
                      AttrCase{"style0_default_max", {{"Style", 0}}, 0, 99, false},
                      AttrCase{"style2_default_spare", {{"Style", 2}}, 2, 10, false},
                      AttrCase{"style_param_over_attribute", {{"Style", 0}, {"Attribute", 0x00020083}}, 0, 2, false},
                      AttrCase{"style_ffffffff_falls_to_attribute", {{"Style", 0xFFFFFFFF}, {"Attribute", 0x00010002}}, 2, 1, false},
                      AttrCase{"maxbb_param_wins", {{"maxBB", 3}, {"Attribute", 0x00050082}}, 2, 3, true},
                      AttrCase{"maxbb_ffffffff_falls_to_attribute", {{"maxBB", 0xFFFFFFFF}, {"Attribute", 0x00040001}}, 1, 4, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The style 3 default is two below the partition's size, as in 98 of 100. For a single block that
// would fall below zero, and 0 is expected instead.
TEST(MixedStyle, Style3OfOneBlockAllowsNoBadBlock) {
    SchemeBench b;
    PartsSet(b.host, {{300, 300, 1, 3}});
    b.LogMark();
    ASSERT_FALSE(b.Create(kId));
    EXPECT_TRUE(Logged(b.LogSince(), "style = 0x3, maxBB = #0 [IN BLOCK]\n"));
}

struct RefusalCase {
    const char* name;
    std::vector<std::pair<std::string, uint32_t>> given;   // full names
    std::string text;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }


class MixedRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(MixedRefusal, RefusedAtInitializeWithItsText) {
    SchemeBench b;
    for (const auto& [name, v] : GetParam().given) b.host.ParamSet(name, v);
    const auto e = b.Create(kId);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 0x229u);
    EXPECT_EQ(e->file, "BBMgr_MixedStyleMPF");
    EXPECT_EQ(e->text, GetParam().text);
}

// Most cases sit one step past a limit: End 1024 where the last block is 1023, Length 11 in the
// ten blocks 20 to 29, Style 4 after 3, and block 9 shared by two partitions. A partition without
// Length is not in use, so "none_in_use" fails for the whole set, while Start and Length without
// End are refused by name.
INSTANTIATE_TEST_SUITE_P(
    Cases, MixedRefusal,
    ::testing::Values(
        RefusalCase{"end_past_device",
                    {{"QMP Partition 1 Start", 0}, {"QMP Partition 1 End", 1024}, {"QMP Partition 1 Length", 4}},
                    "Partition End Address exceeds device size."},
        RefusalCase{"used_without_end",
                    {{"QMP Partition 2 Start", 10}, {"QMP Partition 2 Length", 4}},
                    "QMP Partition 2 End is missing."},
        RefusalCase{"start_above_end",
                    {{"QMP Partition 1 Start", 20}, {"QMP Partition 1 End", 10}, {"QMP Partition 1 Length", 1}},
                    "QMP Partition 1 Start lies above its End."},
        RefusalCase{"length_past_end",
                    {{"QMP Partition 3 Start", 20}, {"QMP Partition 3 End", 29}, {"QMP Partition 3 Length", 11}},
                    "QMP Partition 3 Length exceeds the partition."},
        RefusalCase{"style_outside",
                    {{"QMP Partition 1 Start", 0}, {"QMP Partition 1 End", 9}, {"QMP Partition 1 Length", 5},
                     {"QMP Partition 1 Style", 4}},
                    "QMP Partition 1 Style 0x4 is not supported."},
        RefusalCase{"attribute_style_outside",
                    {{"QMP Partition 1 Start", 0}, {"QMP Partition 1 End", 9}, {"QMP Partition 1 Length", 5},
                     {"QMP Partition 1 Attribute", 0x0000007F}},
                    "QMP Partition 1 Style 0x7F is not supported."},
        RefusalCase{"none_in_use", {{"QMP Partition 1 Start", 0}, {"QMP Partition 1 End", 9}},
                    "No partition in use: nothing of the image would be programmed."},
        RefusalCase{"skip_overlapping_fixed",
                    {{"QMP Partition 1 Start", 0}, {"QMP Partition 1 End", 9}, {"QMP Partition 1 Length", 5},
                     {"QMP Partition 2 Start", 9}, {"QMP Partition 2 End", 19}, {"QMP Partition 2 Length", 5},
                     {"QMP Partition 2 Style", 0}},
                    "QMP Partition 1 overlaps QMP Partition 2, and bad blocks are skipped there."},
        RefusalCase{"no_padding_below_another",
                    {{"QMP Partition 1 Start", 0}, {"QMP Partition 1 End", 9}, {"QMP Partition 1 Length", 5},
                     {"QMP Partition 1 Attribute", 0x00000081}, {"QMP Partition 2 Start", 10},
                     {"QMP Partition 2 End", 19}, {"QMP Partition 2 Length", 5}},
                    "Partition#0 is NO PADDING with partition#1 above it: their image data would lie below "
                    "their Start."}),
    [](const auto& info) { return std::string(info.param.name); });

// No padding matters only where spare blocks would shift the data of a partition above. Partition
// 1 fills its ten blocks and has no spare; partition 2 has five spare blocks but nothing above it.
TEST(MixedStyle, NoPaddingOnTheTopPartitionOrOneWithoutSpareIsAccepted) {
    SchemeBench b;
    b.host.ParamSet("QMP Partition 1 Start", 0);
    b.host.ParamSet("QMP Partition 1 End", 9);
    b.host.ParamSet("QMP Partition 1 Length", 10);
    b.host.ParamSet("QMP Partition 1 Attribute", 0x00000081);
    b.host.ParamSet("QMP Partition 2 Start", 10);
    b.host.ParamSet("QMP Partition 2 End", 19);
    b.host.ParamSet("QMP Partition 2 Length", 5);
    b.host.ParamSet("QMP Partition 2 Attribute", 0x00000081);
    EXPECT_FALSE(b.Create(kId));
}

// ---- placement ----

// Every logical block of every partition, on every socket, against the simulator's model.
void PlacementAgainstModel(SchemeBench& b, const std::vector<MPart>& parts, const SocketBlocks& bad) {
    // The model gets its parameters from the host itself, so it works from the same values as the
    // scheme, including those a test set outside PartsSet.
    std::map<std::string, uint32_t> params;
    for (const std::string& n : b.host.ParamNames()) {
        uint32_t v = 0;
        if (b.host.SFValueGet(n.c_str(), &v)) params[n] = v;
    }
    for (unsigned s = 0; s < 4; ++s)
        for (const MPart& p : parts)
            for (uint32_t l = p.start; l <= p.end; ++l) {
                // The device size is fixed at 1024 here, so a bench of another size cannot use
                // this helper.
                const auto want = sim::MixedPhys(params, 1024, bad[s], l);
                // The model has no position for this logical block on this socket, so the scheme
                // is not asked either.
                if (!want) continue;
                bbm_bench::Phys got{};
                // An ASSERT in a helper leaves just the helper; the calling test goes on with its
                // next statement.
                ASSERT_FALSE(b.TranslateRun(l, got)) << l;
                EXPECT_EQ(got[s], *want) << "socket " << s << " logical " << l;
            }
}

TEST(MixedStyle, ReverseSkipPacksDataDownFromEnd) {
    SchemeBench b;
    PartsSet(b.host, {{100, 199, 90, 2}});
    ASSERT_FALSE(b.Create(kId));
    const SocketBlocks bad = {{{150, 195}, {}, {110}, {199}}};
    ASSERT_FALSE(b.PowerUp(bad).error);
    // Socket 0 has 150 and 195 bad: 199 to 196 stay, 195 moves down to 194 and 194 to 193. Logical
    // 110, the lowest block with data, lies below both and moves down by two to 108. On socket 3
    // block 199 itself is bad, so the data starts at 198.
    const std::pair<uint32_t, uint32_t> vec[] = {{199, 199}, {196, 196}, {195, 194}, {194, 193}};
    for (auto [l, p] : vec) EXPECT_EQ(b.Translate(l)[0], p) << l;
    EXPECT_EQ(b.Translate(199)[1], 199u);
    EXPECT_EQ(b.Translate(199)[3], 198u);
    EXPECT_EQ(b.Translate(110)[0], 108u);
    PlacementAgainstModel(b, {{100, 199, 90, 2}}, bad);
}

TEST(MixedStyle, FourStylesSideBySideFollowTheModel) {
    SchemeBench b;
    const std::vector<MPart> parts = {{1, 20, 16, 0}, {21, 40, 16, 1}, {41, 60, 16, 2}, {61, 80, 16, 3}};
    PartsSet(b.host, parts);
    ASSERT_FALSE(b.Create(kId));
    // Socket 0 has one bad block in each of styles 0, 1 and 2; socket 1 has three in a row in
    // style 1 and the End block of style 2; socket 2 has two in the spare blocks at the bottom of
    // style 2 and one in style 3; socket 3 has none.
    const SocketBlocks bad = {{{5, 22, 59}, {23, 24, 25, 60}, {41, 42, 79}, {}}};
    const auto r = b.PowerUp(bad);
    ASSERT_FALSE(r.error);
    EXPECT_EQ(r.readNotify, 0);
    PlacementAgainstModel(b, parts, bad);
}

TEST(MixedStyle, BadFixedPositionGivesThatSocketNullBuffersOnEveryPage) {
    SchemeBench b({.devBlocks = 1024, .imgBlocks = 1024, .pagesPerBlk = 4});
    PartsSet(b.host, {{0, 9, 8, 0}});
    ASSERT_FALSE(b.Create(kId));
    ASSERT_FALSE(b.PowerUp({{{}, {}, {3}, {}}}).error);
    b.ImageMake();
    auto w = b.Window(0, 10);
    for (uint32_t pg = 0; pg < 4; ++pg) {
        bbm_bench::PageData d;
        ASSERT_FALSE(b.PageGet(3, pg, w, d));
        // One socket differs from the others, so each gets its own pointer, and the null one
        // leaves socket 2 out. The others must point into the image itself, not at a copy.
        EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SET);
        EXPECT_EQ(d.ptrs[2], nullptr) << pg;
        for (unsigned s : {0u, 1u, 3u}) EXPECT_EQ(d.ptrs[s], b.ImagePage(3, pg)) << s;
        ASSERT_FALSE(b.PageGet(4, pg, w, d));
        // Block 4 is good on every socket, so one shared buffer in entry 0 serves them all.
        EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_GANG);
        EXPECT_EQ(d.ptrs[0], b.ImagePage(4, pg));
    }
    // Read gives no page of a block an active socket has bad at its fixed position.
    theLM_Phapi.SetGangSktMode(0xF);
    uint8_t* dst = nullptr;
    ASSERT_FALSE(b.PageGetRead(3, 0, w, dst));
    EXPECT_EQ(dst, nullptr);
    ASSERT_FALSE(b.PageGetRead(4, 0, w, dst));
    EXPECT_EQ(dst, b.ImagePage(4, 0));
}

// A style-3 partition [480, 500]: the map block is 500.
class MixedExchange : public ::testing::TestWithParam<uint32_t> {};

TEST_P(MixedExchange, LogicalZeroAndTheMapBlockChangePlacesOnlyWhileProgramming) {
    const uint32_t op = GetParam();
    // These two operation codes are the ones that exchange; the other four in the list must leave
    // both blocks in place.
    const bool swapped = op == 3 || op == 10;
    SchemeBench b({.devBlocks = 1024, .imgBlocks = 1024, .pagesPerBlk = 4});
    PartsSet(b.host, {{0, 9, 8, 1}, {480, 500, 21, 3}});
    ASSERT_FALSE(b.Create(kId));
    ASSERT_FALSE(b.PowerUp({{{}, {3}, {}, {}}}).error);
    b.ImageMake();
    // The host must know the image before the translation is asked: the exchange depends on the
    // image reaching the map block, as the next test shows.
    b.host.ImageSet(b.image);
    b.host.CurOpSet(op);
    EXPECT_EQ(b.Translate(0)[0], swapped ? 500u : 0u);
    EXPECT_EQ(b.Translate(500)[1], swapped ? 0u : 500u);
    auto w = b.Window(0, 1024);
    bbm_bench::PageData d;
    ASSERT_FALSE(b.PageGet(0, 2, w, d));
    // Address and data change places together: logical 0 goes to device block 500 and carries
    // image block 500, so the content still lands where it belongs and just its turn changes. Page
    // 2 is used because the table takes page 0 alone, so the data there equals the image.
    const uint8_t* want = b.ImagePage(swapped ? 500 : 0, 2);
    ASSERT_NE(d.ptrs[0], nullptr);
    EXPECT_TRUE(std::equal(want, want + b.PageBytes(), d.ptrs[0]));
}

INSTANTIATE_TEST_SUITE_P(OpCodes, MixedExchange, ::testing::Values(3u, 10u, 5u, 13u, 6u, 0u));

TEST(MixedStyle, NoExchangeWhenTheImageEndsBeforeTheMapBlock) {
    SchemeBench b({.devBlocks = 1024, .imgBlocks = 1024, .pagesPerBlk = 4});
    PartsSet(b.host, {{0, 9, 8, 1}, {480, 500, 21, 3}});
    ASSERT_FALSE(b.Create(kId));
    ASSERT_FALSE(b.PowerUp({}).error);
    // Gives the host an image size of ten blocks of four pages in bytes. It ends far below block
    // 500, so there is no map block data to bring forward and logical 0 stays at 0 even under
    // operation 3.
    b.host.InfoStringSet(18, std::to_string(10 * 4 * b.PageBytes()));
    b.host.CurOpSet(3);
    EXPECT_EQ(b.Translate(0)[0], 0u);
}

TEST(MixedStyle, BlockZeroOutsideEveryPartitionLeavesTheMapBlockInItsPlace) {
    SchemeBench b({.devBlocks = 1024, .imgBlocks = 1024, .pagesPerBlk = 4});
    // The map block is 29, but block 0 belongs to no partition and so cannot be its partner. The
    // block flags show the same: clear for 0, set for 29.
    PartsSet(b.host, {{10, 29, 20, 3}});
    ASSERT_FALSE(b.Create(kId));
    EXPECT_EQ(b.host.BlockFlagGet(1, 0), 0);
    EXPECT_EQ(b.host.BlockFlagGet(1, 29), 1);
    ASSERT_FALSE(b.PowerUp({}).error);
    b.ImageMake();
    b.host.ImageSet(b.image);
    b.host.CurOpSet(3);
    bbm_bench::Phys p{};
    ASSERT_FALSE(b.TranslateRun(29, p));
    EXPECT_EQ(p[0], 29u);
    auto w = b.Window(0, 1024);
    bbm_bench::PageData d;
    ASSERT_FALSE(b.PageGet(29, 1, w, d));
    // Page 1 lies behind the single table page, so it must be the plain image content of block 29.
    EXPECT_TRUE(std::equal(b.ImagePage(29, 1), b.ImagePage(29, 1) + b.PageBytes(), d.ptrs[0]));
    // Block 0 itself has no partition: asked anyway (a Read of the whole image asks), it stays
    // where it is rather than reading a partition array's 17th entry, and gives no page to read.
    ASSERT_FALSE(b.TranslateRun(0, p));
    for (unsigned s = 0; s < 4; ++s) EXPECT_EQ(p[s], 0u);
    // Starts at a valid address, so the null found below must have been written by the call. Block
    // 10 then shows that a block inside the partition still gives its page.
    uint8_t* dst = b.image.data();
    ASSERT_FALSE(b.PageGetRead(0, 1, w, dst));
    EXPECT_EQ(dst, nullptr);
    ASSERT_FALSE(b.PageGetRead(10, 1, w, dst));
    EXPECT_EQ(dst, b.ImagePage(10, 1));
}

// ---- bad blocks per partition ----

TEST(MixedStyle, TooManyBadBlocksFailOnlyThatSocketCountedInTheLowerPartition) {
    SchemeBench b;
    // Partitions 1 and 2 overlap on [20, 29]; a bad block there counts in partition 1 only.
    b.host.ParamSet("QMP Partition 1 Start", 0);
    b.host.ParamSet("QMP Partition 1 End", 29);
    b.host.ParamSet("QMP Partition 1 Length", 20);
    // Both overlapping partitions need style 0: an overlap with a partition that skips bad blocks
    // is refused at creation.
    b.host.ParamSet("QMP Partition 1 Style", 0);
    b.host.ParamSet("QMP Partition 1 maxBB", 2);
    b.host.ParamSet("QMP Partition 2 Start", 20);
    b.host.ParamSet("QMP Partition 2 End", 49);
    b.host.ParamSet("QMP Partition 2 Length", 25);
    b.host.ParamSet("QMP Partition 2 Style", 0);
    b.host.ParamSet("QMP Partition 2 maxBB", 1);
    b.host.ParamSet("QMP Partition 3 Start", 100);
    b.host.ParamSet("QMP Partition 3 End", 109);
    b.host.ParamSet("QMP Partition 3 Length", 5);
    b.host.ParamSet("QMP Partition 3 Style", 0);
    // Counts as not given, so the style 0 default applies: nine of the ten blocks may be bad.
    b.host.ParamSet("QMP Partition 3 maxBB", 0xFFFFFFFF);
    ASSERT_FALSE(b.Create(kId));
    b.LogMark();
    // Socket 0 has two bad blocks in the overlap and passes, which it would not if they also
    // counted against partition 2's allowance of 1. Socket 1 has three against 2, socket 2 has two
    // against 1, and socket 3 has six against the default of 9.
    const auto r = b.PowerUp({{{21, 22}, {21, 22, 23}, {30, 31}, {100, 101, 102, 103, 104, 105}}});
    ASSERT_FALSE(r.error);
    EXPECT_EQ(r.readNotify, 0);
    EXPECT_EQ(FailedMask(b.host), 0x6u);
    const auto log = b.LogSince();
    EXPECT_TRUE(Logged(log, "There are too many bad blocks(3) in partition#0 on DUT1, only #2 BB allowed\n"));
    EXPECT_TRUE(Logged(log, "There are too many bad blocks(2) in partition#1 on DUT2, only #1 BB allowed\n"));
}

TEST(MixedStyle, SkipThatWouldLeaveItsPartitionFailsTheSocket) {
    SchemeBench b;
    PartsSet(b.host, {{10, 19, 8, 1}, {20, 29, 8, 2}});
    // The allowance is raised to 5 so that three bad blocks do not fail on the count. Ten blocks
    // less three leave seven for a Length of 8, and it is this shortage that has to fail sockets 0
    // and 2.
    b.host.ParamSet("QMP Partition 1 maxBB", 5);
    b.host.ParamSet("QMP Partition 2 maxBB", 5);
    ASSERT_FALSE(b.Create(kId));
    b.LogMark();
    const auto r = b.PowerUp({{{11, 12, 13}, {}, {20, 21, 25}, {}}});
    ASSERT_FALSE(r.error);
    EXPECT_EQ(FailedMask(b.host), 0x5u);
    const auto log = b.LogSince();
    // This message numbers the sockets downward, so index 0 is DUT4 and index 2 is DUT2; the
    // message about too many bad blocks uses the index as it is.
    EXPECT_TRUE(Logged(log, "Not enough blocks in partition 0 on DUT4 \n"));
    EXPECT_TRUE(Logged(log, "Not enough blocks in partition 1 on DUT2 \n"));
}

// ---- the table page ----

struct TableGeom {
    const char* name;
    uint32_t devBlocks;
    uint32_t mainWords;
    uint32_t spareWords;
    std::vector<uint32_t> bad;   // socket 1's bad blocks
};
void PrintTo(const TableGeom& c, std::ostream* os) { *os << c.name; }


class MixedTable : public ::testing::TestWithParam<TableGeom> {};

// The table pages of every style-3 block on socket 1 equal the model's, and read back through
// the table style they give that socket's bad blocks; a wrong signature or parity is rejected.
TEST_P(MixedTable, PagesMatchTheModelAndReadBackRoundTrip) {
    const TableGeom& g = GetParam();
    SchemeBench b({.devBlocks = g.devBlocks, .imgBlocks = g.devBlocks, .pagesPerBlk = 4,
                   .blkBadMax = 40, .pageWords = g.mainWords, .spareWords = g.spareWords});
    const uint32_t top = g.devBlocks - 1;
    // The last four blocks, all with data and no spare. The bad blocks in the geometries lie below
    // them, so every table block can be programmed.
    PartsSet(b.host, {{top - 3, top, 4, 3}});
    ASSERT_FALSE(b.Create(kId));
    EXPECT_EQ(b.mgr->BB_QueryStyle(), BBMARK_TABLE);
    // Two bits a block put four blocks in a byte, rounded up to whole pages. 8192 blocks fill
    // exactly one page of 2048 bytes, 1024 still take one, and 4096 blocks on 512-byte pages take
    // two.
    const uint32_t perBlock = (g.devBlocks + 4 * g.mainWords - 1) / (4 * g.mainWords);
    EXPECT_EQ(b.mgr->BB_TableGetNumPages(), int(4 * perBlock));
    ASSERT_FALSE(b.PowerUp({{{}, g.bad, {}, {}}}).error);
    b.ImageMake();
    auto w = b.Window(0, g.devBlocks);
    std::vector<std::vector<uint8_t>> written;
    for (uint32_t blk = top - 3; blk <= top; ++blk)
        for (uint32_t pg = 0; pg < 4; ++pg) {
            bbm_bench::PageData d;
            ASSERT_FALSE(b.PageGet(blk, pg, w, d));
            // Starts from the image page and lets the model write the table over it, so bytes
            // outside the table must still match the image. Pages from perBlock on have to be the
            // image unchanged.
            std::vector<uint8_t> want(b.ImagePage(blk, pg), b.ImagePage(blk, pg) + b.PageBytes());
            if (pg < perBlock) {
                ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_SET);
                sim::MixedTablePage(want, g.bad, g.devBlocks, blk, pg, g.mainWords);
            }
            ASSERT_NE(d.ptrs[1], nullptr);
            ASSERT_TRUE(std::equal(want.begin(), want.end(), d.ptrs[1])) << "block " << blk << " page " << pg;
            // Keeps just the pages of the device's last block, in page order, so the index into
            // written is the page number that readBack looks up.
            if (pg < perBlock && blk == top) written.push_back(want);
        }
    // The copy at the device's last block is signed "Bbt0", the others "1tbB".
    EXPECT_EQ(std::string(written[0].begin() + 514, written[0].begin() + 518), "Bbt0");

    // One full read pass in the order the manager needs: sockets active, state reset by
    // BB_InitialHandleBBMark, each page queried and analyzed, then the result fetched. The reset
    // lets the same manager be used for three passes.
    auto readBack = [&](const std::vector<std::vector<uint8_t>>& pages) {
        theLM_Phapi.SetGangSktMode(0xF);   // every socket active
        b.mgr->BB_InitialHandleBBMark();
        for (int q = 0; q < b.mgr->BB_TableGetNumPages(); ++q) {
            int blk = 0, pg = 0;
            EXPECT_EQ(b.mgr->BB_TableQueryPage(q, blk, pg), 1);
            std::vector<uint16_t> words[4];
            uint16_t* ptrs[4];
            for (unsigned s = 0; s < 4; ++s) {
                words[s].assign(b.PageBytes(), 0xFF);
                // Every table block and every socket is answered with the same copy, so damage to
                // that copy leaves no good one to fall back on. Each byte of the page goes into a
                // 16-bit word of its own.
                const auto& src = pages[size_t(pg)];
                for (size_t k = 0; k < src.size(); ++k) words[s][k] = src[k];
                ptrs[s] = words[s].data();
            }
            // Returns 1 for damaged pages too; the rejection shows up later, when
            // BB_GetBadBlockInfo gives nothing.
            EXPECT_EQ(b.mgr->BB_TableAnalyzeResult(q, ptrs), 1);
        }
        std::vector<uint8_t> info(g.devBlocks, 0);
        // An empty vector means that no table was accepted, which stays distinct from a full-size
        // one of zeros, a table without bad blocks.
        return b.mgr->BB_GetBadBlockInfo(info.data()) ? info : std::vector<uint8_t>{};
    };
    const auto info = readBack(written);
    ASSERT_EQ(info.size(), g.devBlocks);
    for (uint32_t blk = 0; blk < g.devBlocks; ++blk) {
        const bool isBad = std::count(g.bad.begin(), g.bad.end(), blk) != 0;
        // The info byte has one bit per socket. All four were fed socket 1's table, so a bad block
        // shows 0xF.
        ASSERT_EQ(info[blk], isBad ? 0xF : 0) << blk;
    }
    auto wrongSig = written;
    wrongSig[0][515] ^= 0x01;
    EXPECT_TRUE(readBack(wrongSig).empty());
    // The parity of the last sector that holds blocks of the device (the reader stops there).
    const uint32_t lastPage = uint32_t(written.size() - 1);
    // A sector is 512 data and 16 spare bytes and covers 2048 blocks. With 1024 blocks that gives
    // sector 0; 8192 blocks give min(3, 4) = 3; 4096 blocks on small pages give min(0, 1) = 0 on
    // the second page.
    const uint32_t lastSector = std::min(b.PageBytes() / 528 - 1, (g.devBlocks - lastPage * 4 * g.mainWords) / 2048);
    auto wrongParity = written;
    // Changes a spare byte behind the sector's data, so the bad-block bits and the signature stay
    // right and the parity alone can cause the rejection.
    wrongParity.back()[528 * lastSector + 520] ^= 0x10;
    EXPECT_TRUE(readBack(wrongParity).empty());
}

// The bad blocks sit around the borders of the stream: 2048 is the first block of the second
// sector, and on the small page 2047 is the last block of page 0 and 2048 the first of page 1. The
// 8192-block case has one in each of its four sectors.
INSTANTIATE_TEST_SUITE_P(
    Geometries, MixedTable,
    ::testing::Values(TableGeom{"dev1024_page2k", 1024, 2048, 64, {5, 9, 1019}},
                      TableGeom{"dev8192_page2k_four_sectors", 8192, 2048, 64, {7, 2048, 4100, 8187}},
                      TableGeom{"dev4096_page512_two_pages", 4096, 512, 16, {1, 2047, 2048, 4000}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MixedStyle, AFreshDeviceGivesNoTableAndTheMarksDecide) {
    SchemeBench b;
    theLM_Phapi.SetGangSktMode(0xF);
    PartsSet(b.host, {{900, 999, 90, 2}});
    ASSERT_FALSE(b.Create(kId));
    b.mgr->BB_InitialHandleBBMark();
    std::vector<uint16_t> words(b.PageBytes(), 0xFF);
    // All sockets may share one buffer, since each would read the same erased page.
    uint16_t* ptrs[4] = {words.data(), words.data(), words.data(), words.data()};
    int blk = 0, pg = 0;
    ASSERT_EQ(b.mgr->BB_TableQueryPage(0, blk, pg), 1);
    // Style 2 keeps its ten spare blocks at the bottom, so the first block with data, and the
    // first one asked for a table, is 900 + 10.
    EXPECT_EQ(blk, 910);
    EXPECT_EQ(pg, 0);
    for (int q = 0; q < b.mgr->BB_TableGetNumPages(); ++q) b.mgr->BB_TableAnalyzeResult(q, ptrs);
    std::vector<uint8_t> info(1024);
    EXPECT_EQ(b.mgr->BB_GetBadBlockInfo(info.data()), 0);
    EXPECT_EQ(b.mgr->BB_GetBadBlockInfo(nullptr), 0);
}

// Styles 0 and 1 carry no table, so there are no table pages to read and the manager falls back to
// the default mark style.
TEST(MixedStyle, WithoutTablePartitionsMarksAreRead) {
    SchemeBench b;
    PartsSet(b.host, {{0, 99, 90, 1}, {100, 199, 100, 0}});
    ASSERT_FALSE(b.Create(kId));
    EXPECT_EQ(b.mgr->BB_QueryStyle(), BBMARK_DEFAULT);
    EXPECT_EQ(b.mgr->BBMDisturbBlankCheck(), 1);
    EXPECT_EQ(b.mgr->BB_TableGetNumPages(), 0);
}

} // namespace
