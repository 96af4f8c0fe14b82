// The placement model against the worked placements of the scheme families: partition fills,
// the EFS regions, the Palm reserves, the zoned skip and the packed MTD partitions, each case a
// parameter set, one socket's bad blocks and the physical block some image blocks must be in.
// Then the rules every family shares: data past the device, two image blocks on one block and a
// set that gives no data mean the socket cannot hold its data.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "sim/scheme_examples.h"

namespace {

// Checks where the placement model puts image blocks on a socket with given bad blocks, and which
// reason it gives when the data does not fit. Each table row becomes one parameterized test that
// builds a model input, runs the model and compares the failure text, the listed placements and
// the blocks without data. The plain tests then look at the page rule for block 0, the table of
// example rows and the random parameter sets. Rows and drawn sets feed the same model call, so
// both must fill the same input fields.
struct ModelCase {
    const char* name;
    uint32_t scheme;
    sim::SchemeParams params;
    uint32_t image_blocks;
    std::vector<uint32_t> bad;
    // Spot checks, not the full placement. They are compared in failing cases too, so the model
    // has to keep its placements when it reports a failure: five data blocks from 0 with 1 and 2
    // bad still put image block 4 on 6, past End 5.
    std::map<uint32_t, uint64_t> at;     // image block -> physical block
    std::vector<uint32_t> no_data;       // image blocks that must carry none
    // Compared as the whole text, so a reworded model message breaks the row.
    const char* must_fail;               // "" when the socket can hold its data
    // Valid physical blocks run from 0 to device_blocks - 1, so landing on 1024 is already past
    // the default device. The zoned rows set 2048 because their second zone starts at 1024. It
    // stays last so that the other rows can omit it.
    uint32_t device_blocks = 1024;
};

sim::SchemeParams Params(sim::SchemeParams p) { return p; }

// Partitions count from 0 in these names, while the SMP ones count from 1. The image packs the
// partitions without gaps: with {0, 8} and {32, 16}, image block 8 is the first of the second
// partition. The skip counts bad blocks from physical block 0, so bad block 3 moves it from 32 to
// 33, and image block 23 from 47 to 48.
sim::SchemeParams Mtd(std::vector<std::pair<uint32_t, uint32_t>> parts) {   // start, size (blocks)
    // Turns blocks into bytes, 131072 to a block, so start 32 becomes 4194304. The product is 32
    // bits wide and would wrap from 32768 blocks on.
    const uint32_t blockBytes = 2048 * 64;
    sim::SchemeParams p;
    for (size_t i = 0; i < parts.size(); ++i) {
        p.push_back({"Partition " + std::to_string(i) + " Physical Start", parts[i].first * blockBytes});
        p.push_back({"Partition " + std::to_string(i) + " Data Size", parts[i].second * blockBytes});
    }
    return p;
}

// All three values are in blocks. With 900, 920, 950 and no bad blocks, image blocks 0 to 899 stay
// in place, 900 to 919 carry no data, and image block 920 goes to 950. Image block 993 then lands
// on 1023, the last block of the default device, so one bad block from 950 on pushes it out.
sim::SchemeParams Efs(uint32_t boot, uint32_t imageFs, uint32_t deviceFs) {
    return {{"EFS: Boot/Code Partition Size", boot}, {"EFS: Image Start block", imageFs}, {"EFS: Device Start block", deviceFs}};
}

// Each reserve is taken from the end of its partition. With 4, 8, 20, 100 the boot data is image
// blocks 0 to 15 and the tokens data 20 to 91, leaving 16 to 19 and 92 to 99 without data. Skips
// restart per partition: bad blocks 25 and 31 move image block 30 to 32, while 100 stays at 100.
sim::SchemeParams Palm(uint32_t bootMax, uint32_t tokMax, uint32_t tok, uint32_t os) {
    return {{"PMP: BootCode Parition MaxBB", bootMax}, {"PMP: Tokens Parition MaxBB", tokMax},
            {"PMP: Tokens Parition Physical Block starts", tok}, {"PMP: OS Image Parition Physical Block starts", os}};
}

// Partition triples are start, inclusive end and data length. In the first row, bad blocks 5 and 6
// move image block 5 to 7, but 100 stays put because the second partition counts only its own bad
// blocks. The SMP row gives pages, 64 to a block: start 100 falls in block 1, and 65 pages round
// up to two blocks, 1 and 2. Some rows share a set across schemes to pin a difference, such as
// 0x09 refusing a bad device FS start that 0x2B skips.
const ModelCase kCases[] = {
    {"QmpFillSkipsWithinEachPartition", 0x1A, sim::QmpPartitionParams({{0, 99, 90}, {100, 1023, 900}}), 1000, {5, 6, 150},
     {{0, 0}, {4, 4}, {5, 7}, {89, 91}, {100, 100}, {149, 149}, {150, 151}}, {90, 99}, ""},
    {"QmpTailBlocksCarryNoData", 0x74, sim::QmpPartitionParams({{4, 99, 90}}), 100, {}, {{4, 4}, {93, 93}}, {0, 3, 94, 99}, ""},
    {"QmpTooManyBadBlocksInAPartition", 0x1A, sim::QmpPartitionParams({{0, 5, 5}}), 6, {1, 2}, {{4, 6}}, {},
     "partition 1: its data runs past its End"},
    {"QmpLengthPastEnd", 0x1A, sim::QmpPartitionParams({{0, 9, 20}}), 20, {}, {{15, 15}}, {}, "partition 1: its data runs past its End"},
    {"QmpOutOfOrderStillPlaces", 0x1A, sim::QmpPartitionParams({{8, 15, 4}, {0, 7, 4}}), 12, {9}, {{0, 0}, {8, 8}, {9, 10}}, {4, 7}, ""},
    {"QmpOverlapTwoBlocksOnOne", 0x1A, sim::QmpPartitionParams({{0, 7, 6}, {4, 11, 6}}), 10, {2}, {}, {},
     "image blocks 3 and 4 on one physical block 4"},
    {"QmpNoneInUse", 0xD9, sim::QmpPartitionParams({}), 6, {}, {}, {0, 5}, "the parameters give no image block as data"},
    {"QmpEndPastTheDevice", 0x1A, sim::QmpPartitionParams({{0, 1024, 2}}), 2, {}, {{1, 1}}, {}, "partition 1 ends past the device"},
    {"SmpPagesToBlocks", 0x42,
     Params({{"SMP Partition Number", 2}, {"SMP Partition 1 Start", 100}, {"SMP Partition 1 End", 639},
             {"SMP Partition 1 Length", 65}, {"SMP Partition 2 Start", 640}, {"SMP Partition 2 End", 703},
             {"SMP Partition 2 Length", 64}}),
     12, {2}, {{1, 1}, {2, 3}, {10, 10}}, {0, 3, 9, 11}, ""},
    {"EfsRegionsAndGap", 0x09, Efs(900, 920, 950), 994, {10, 20}, {{899, 901}, {920, 950}, {993, 1023}}, {900, 919}, ""},
    {"EfsNoBadBlocks", 0x09, Efs(900, 920, 950), 930, {}, {{899, 899}, {920, 950}}, {}, ""},
    {"EfsRegionPastTheDeviceOnThisSocket", 0x09, Efs(900, 920, 950), 994, {960}, {{993, 1024}}, {}, "image block 993 lands past the device"},
    {"EfsDeviceFsStartBad", 0x09, Efs(4, 6, 10), 12, {10}, {{6, 11}}, {}, "the device FS start block is bad"},
    {"Efs6280CountsEveryBadBlock", 0x38, Efs(4, 6, 10), 12, {1, 12, 13, 14, 15, 16, 17}, {}, {}, "more bad blocks than the padding"},
    {"EfsSkipNoStartCheck", 0x2B, Efs(4, 6, 10), 12, {10}, {{6, 11}}, {4, 5}, ""},
    {"EfsDeviceFsBelowImageFs", 0x09, Efs(4, 8, 6), 12, {}, {}, {}, "the device FS start lies below the image FS start"},
    {"PalmReservesAndPartitions", 0x5D, Palm(4, 8, 20, 100), 110, {5, 25, 31}, {{10, 11}, {30, 32}, {100, 100}},
     {16, 19, 92, 99}, ""},
    {"PalmTooManyInBoot", 0x5D, Palm(1, 8, 20, 100), 30, {3, 5}, {}, {}, "too many bad blocks in the boot-code partition"},
    {"ZonedFirstZoneHolds1001", 0x15, {}, 1100, {3}, {{1000, 1001}, {1001, 1024}}, {}, "", 2048},
    {"Zoned2ZoneStartsAt1000", 0x36, {}, 1100, {3}, {{999, 1000}, {1000, 1024}}, {}, "", 2048},
    {"MtdPackedPartitionsSkipFromBlockZero", 0xD5, Mtd({{0, 8}, {32, 16}}), 24, {3}, {{0, 0}, {3, 4}, {8, 33}, {23, 48}}, {}, ""},
    {"MtdOverlap", 0xD5, Mtd({{0, 4}, {2, 3}}), 7, {}, {}, {}, "image blocks 2 and 4 on one physical block 2"},
    {"MtdNoneInUse", 0xD5, {}, 4, {}, {}, {0}, "the parameters give no image block as data"},
    {"SkipPastTheReserve", 0x01, {}, 8, {1, 2, 3, 4, 5}, {{0, 0}, {1, 6}}, {}, "5 bad blocks, more than the 4 allowed"},
    {"RequiredGoodAreaHoldsABadBlock", 0x58, {}, 6, {9}, {{5, 5}}, {}, "a bad block inside the required-good area"},
    {"PrivateAreaLimitsTheImage", 0x6B, Params({{"Blocks of Private Area", 3}}), 6, {1}, {{2, 3}}, {3, 5}, ""},
    {"NoneIgnoresBadBlocks", 0x00, {}, 6, {1, 2, 3, 4, 5}, {{3, 3}}, {}, ""},
};

class PlacementModelCase : public testing::TestWithParam<ModelCase> {};

TEST_P(PlacementModelCase, PlacesAsTheRulesSay) {
    const ModelCase& c = GetParam();
    sim::NandGeometry g = sim::NandGeometryCompiled();
    g.blocks = c.device_blocks;
    sim::ModelInput in;
    in.row = sim::SchemeExampleFind(c.scheme);
    ASSERT_NE(in.row, nullptr);
    // A name given twice keeps its last value.
    for (const auto& [n, v] : c.params) in.params[n] = v;
    in.image_blocks = c.image_blocks;
    // The same limit for every row; the skip row with five bad blocks fails because of it.
    in.bad_max = 4;
    // The input keeps a pointer, so g must outlive the model call.
    in.geometry = &g;
    const sim::SocketModel m = sim::PlacementModel(in, c.bad);
    EXPECT_EQ(m.must_fail, c.must_fail);
    std::map<uint32_t, uint64_t> got;
    for (const sim::ModelBlock& b : m.blocks) got[b.logical] = b.physical;
    for (const auto& [logical, physical] : c.at) {
        // Has to stop the test before the lookup below: operator[] would insert a missing block as
        // 0, and an expected placement on block 0 would then pass.
        ASSERT_TRUE(got.count(logical)) << "image block " << logical << " carries no data";
        EXPECT_EQ(got[logical], physical) << "image block " << logical;
    }
    for (uint32_t logical : c.no_data) EXPECT_EQ(got.count(logical), 0u) << "image block " << logical;
}

// The row name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Model, PlacementModelCase, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ModelCase>& i) { return std::string(i.param.name); });

// The pages of image block 0 that the MLC skip schemes leave out, and every other page.
TEST(PlacementModel, PagesLeftOutOfBlockZero) {
    const sim::SchemeExample* mlc = sim::SchemeExampleFind(0x62);
    ASSERT_NE(mlc, nullptr);
    EXPECT_FALSE(sim::ModelPageCarriesData(*mlc, 0, 2));
    EXPECT_FALSE(sim::ModelPageCarriesData(*mlc, 0, 127));
    EXPECT_TRUE(sim::ModelPageCarriesData(*mlc, 0, 6));
    EXPECT_TRUE(sim::ModelPageCarriesData(*mlc, 1, 2));
    EXPECT_TRUE(sim::ModelPageCarriesData(*sim::SchemeExampleFind(0x01), 0, 2));
}

// Every row names a registered scheme, once, and draws parameter sets that its model reads.
TEST(SchemeExamples, EveryRowIsARegisteredSchemeOnce) {
    // Counts per id, so a repeated id fails at its second row, with the id in the trace.
    std::map<uint32_t, int> seen;
    for (const sim::SchemeExample& r : sim::SchemeExamples()) {
        SCOPED_TRACE(r.id);
        EXPECT_EQ(++seen[r.id], 1);
        EXPECT_NE(sim::SchemeDisplayName(r.id), "");
        EXPECT_GT(r.image_blocks, 0u);
    }
    EXPECT_EQ(sim::SchemeDisplayName(0x1A), "Qualcomm Multiple Partition style");
    EXPECT_EQ(sim::SchemeDisplayName(0xFFFF), "");
}

// Every drawn kind appears for the partition families, and a set the rules allow never says the
// socket cannot hold its data when it has no bad blocks.
TEST(SchemeExamples, DrawnSetsCoverEveryKind) {
    const sim::NandGeometry g = sim::NandGeometryCompiled();
    for (uint32_t id : {0x1Au, 0x42u, 0x09u, 0xD5u}) {
        SCOPED_TRACE(id);
        const sim::SchemeExample* row = sim::SchemeExampleFind(id);
        // Seeded with the scheme id, so a failing draw comes back on the next run.
        std::mt19937_64 rng(id);
        std::map<sim::ParamSetKind, int> kinds;
        for (int i = 0; i < 200; ++i) {
            const sim::ParamSet set = sim::ParamSetDraw(*row, rng, g);
            ++kinds[set.kind];
            EXPECT_FALSE(set.bad_span.empty());
            // Boundary and invalid sets may rightly be refused, so they are only counted and
            // checked for a bad block span.
            if (set.kind != sim::ParamSetKind::kValid) continue;
            sim::ModelInput in;
            in.row = row;
            for (const auto& [n, v] : set.params) in.params[n] = v;
            in.image_blocks = set.image_blocks;
            in.bad_max = 4;
            in.geometry = &g;
            EXPECT_EQ(sim::PlacementModel(in, {}).must_fail, "") << set.what;
        }
        // A kind that was never drawn reads as 0 here and fails.
        EXPECT_GT(kinds[sim::ParamSetKind::kValid], 0);
        EXPECT_GT(kinds[sim::ParamSetKind::kBoundary], 0);
        EXPECT_GT(kinds[sim::ParamSetKind::kInvalid], 0);
    }
}

} // namespace
