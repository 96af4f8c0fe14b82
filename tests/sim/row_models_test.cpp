// The row models of the table of scheme examples (relocation tables, two-bit tables, the XOR
// remapping, QMP v2.1) on their own: where they put image blocks and tables for given bad blocks,
// and when they say a socket cannot hold its data, worked out here by hand from the rules for a
// handful of cases. (The campaign and the examples test hold the schemes to the same models.)
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sim/scheme_examples.h"

namespace {

struct ModelCase {
    const char* name;
    uint32_t id;
    sim::SchemeParams params;   // over the row's own
    uint32_t image_blocks;
    std::vector<uint32_t> bad;
    std::string must_fail;                                // "" or a part of the reason
    std::vector<std::pair<uint32_t, uint32_t>> placed;    // logical, physical
    std::vector<uint32_t> structures;                     // exactly these blocks
};
void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.name; }

sim::SocketModel ModelOf(const ModelCase& c) {
    const sim::SchemeExample* row = sim::SchemeExampleFind(c.id);
    EXPECT_NE(row, nullptr);
    sim::ModelInput in;
    in.row = row;
    for (const auto& [n, v] : row->params) in.params[n] = v;
    for (const auto& [n, v] : c.params) in.params[n] = v;
    in.image_blocks = c.image_blocks;
    in.bad_max = 4;
    in.geometry = &sim::SchemeExampleGeometry(*row);
    return sim::PlacementModel(in, c.bad);
}

class RowModels : public testing::TestWithParam<ModelCase> {};

TEST_P(RowModels, PlacementTablesAndFailure) {
    const ModelCase& c = GetParam();
    const sim::SocketModel m = ModelOf(c);
    if (c.must_fail.empty()) EXPECT_EQ(m.must_fail, "");
    else EXPECT_NE(m.must_fail.find(c.must_fail), std::string::npos) << m.must_fail;
    for (const auto& [l, p] : c.placed) {
        const auto at = std::find_if(m.blocks.begin(), m.blocks.end(), [&](const sim::ModelBlock& b) { return b.logical == l; });
        ASSERT_NE(at, m.blocks.end()) << "image block " << l;
        EXPECT_EQ(at->physical, p) << "image block " << l;
    }
    if (c.must_fail.empty()) {
        std::vector<uint32_t> got = m.structure_blocks;
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.structures);
    }
}

// Device of 1024 blocks, "BB: max allowed" 4: U = 1020, the 0xAE pool from 1015.
INSTANTIATE_TEST_SUITE_P(
    Cases, RowModels,
    testing::Values(
        // Lowest bad block first takes the highest good block below the reserve's end.
        ModelCase{"monahans_down", 0x6C, {}, 12, {3, 7, 1023}, "", {{3, 1022}, {7, 1021}, {4, 4}}, {}},
        ModelCase{"monahans_end_inside", 0x6C, {{"MON: Next Block of Reserved Area", 100}}, 12, {3, 99}, "",
                  {{3, 98}}, {}},
        ModelCase{"monahans_reserve_too_small", 0x6C, {{"MON: Number of Reserved blocks", 1}}, 12, {3, 7}, "more than the reserve", {}, {}},
        ModelCase{"monahans_no_room_for_the_table", 0x6C, {{"MON: Number of Reserved blocks", 511}}, 12, {}, "no room for the table", {}, {}},
        // Upward from the reserve's start, skipping bad blocks there.
        ModelCase{"bootrom_up", 0xE1, {{"RBA area: Start block", 500}}, 12, {2, 5, 500}, "", {{2, 501}, {5, 502}}, {}},
        ModelCase{"bootrom_start_past_device", 0xE1, {{"RBA area: Start block", 1024}}, 12, {}, "start past the device", {}, {}},
        ModelCase{"lexmark_down", 0xDE, {}, 12, {1, 2}, "", {{1, 1023}, {2, 1022}}, {}},
        ModelCase{"lexmark_too_many_entries", 0xDE, {{"Lex: Number of Reserved blocks", 85}}, 12, {}, "more entries", {}, {}},
        // The tables on the highest good blocks, the image skipping below them.
        ModelCase{"sg_copies", 0xE3, {}, 12, {3, 1023}, "", {{3, 4}}, {1021, 1022}},
        ModelCase{"imx51_selection", 0xC5, {}, 12, {2}, "", {{2, 3}, {7, 8}}, {1022, 1023}},
        ModelCase{"uboot_table_area_bad", 0xB8, {}, 12, {1021}, "last four", {}, {}},
        ModelCase{"uboot_partitions", 0xB8, {}, 12, {1}, "", {{0, 0}, {1, 2}, {6, 6}}, {1022, 1023}},
        // Bad 3 and 8 take pool blocks 1015 and 1016; the tables the five highest good blocks.
        ModelCase{"moto_pool", 0xAE, {}, 12, {3, 8, 1023}, "", {{3, 1015}, {8, 1016}, {4, 4}}, {1018, 1019, 1020, 1021, 1022}},
        // Tables on 1019..1023; the pool 1015..1018 has three good blocks for four bad ones.
        ModelCase{"moto_pool_into_tables", 0xAE, {}, 12, {1, 2, 3, 4, 1015}, "pool runs into the tables", {}, {}},
        // View block v at physical block v ^ 0x3E0 on this 128 MiB device: physical 992 is view 0.
        ModelCase{"xor_views", 0x56, {}, 12, {992}, "", {{0, 993}, {1, 994}, {6, 998}}, {}},
        ModelCase{"moto_image_reaching_tables", 0xAE, {}, 1016, {}, "reaches the tables", {}, {}},
        // QMP v2.1, header of one block (135168 words): image block 1 + b holds device block b.
        // Partition 0 (0..4, 2 data blocks) skips bad 1; partition 1 (5..10) starts at 5.
        ModelCase{"qmp21_header", 0x73, {}, 12, {1}, "", {{1, 0}, {2, 2}, {6, 5}, {7, 6}, {8, 7}}, {}},
        // Four bad blocks in partition 1's six: three data blocks need three good ones.
        ModelCase{"qmp21_short", 0x73, {}, 12, {6, 7, 8, 9}, "not enough good blocks", {}, {}},
        ModelCase{"qmp21_three_bad_fit", 0x73, {}, 12, {6, 7, 8}, "", {{6, 5}, {7, 9}, {8, 10}}, {}},
        ModelCase{"qmp21_header_not_blocks", 0x73, {{"QMP Data Offset", 135168 + 1000}}, 12, {}, "not whole blocks", {}, {}},
        ModelCase{"qmp21_header_over_the_device", 0x73, {{"QMP Data Offset", 1024 * 135168}}, 12, {}, "no device block", {}, {}},
        ModelCase{"qmp21_end_past_the_device", 0x73, {{"QMP Partition 1 End", 1024}}, 12, {}, "ends past the device", {}, {}},
        // A partition not in use counts with its End (checked) but never with its Length.
        ModelCase{"qmp21_unused_with_length", 0x73,
                  {{"QMP Max Partitions", 3}, {"QMP Partition 2 Start", 0xFFFFFFFF}, {"QMP Partition 2 End", 0xFFFFFFFF},
                   {"QMP Partition 2 Length", 9}},
                  12, {}, "", {{1, 0}, {2, 1}, {6, 5}}, {}},
        ModelCase{"qmp21_unused_end_past_the_device", 0x73,
                  {{"QMP Max Partitions", 3}, {"QMP Partition 2 Start", 0xFFFFFFFF}, {"QMP Partition 2 End", 2000},
                   {"QMP Partition 2 Length", 0}},
                  12, {}, "ends past the device", {}, {}},
        // Data on device blocks 1020..1023 would be image blocks 1021..1024: the last is no image block.
        ModelCase{"qmp21_data_past_after_header", 0x73,
                  {{"QMP Partition 1 Start", 1020}, {"QMP Partition 1 End", 1023}, {"QMP Partition 1 Length", 4}},
                  12, {}, "past the device's image blocks", {}, {}},
        ModelCase{"qmp21_data_up_to_the_last_image_block", 0x73,
                  {{"QMP Partition 1 Start", 1019}, {"QMP Partition 1 End", 1023}, {"QMP Partition 1 Length", 4}},
                  1024, {1020}, "", {{1020, 1019}, {1021, 1021}, {1023, 1023}}, {}},
        // Sets the placement cannot hold, whatever the socket: the partitions in use must stand in
        // index order, each above the End of the one before (its tail too), with no more data
        // than blocks, and one at least.
        ModelCase{"qmp21_out_of_order", 0x73,
                  {{"QMP Partition 0 Start", 6}, {"QMP Partition 0 End", 10}, {"QMP Partition 1 Start", 0},
                   {"QMP Partition 1 End", 4}},
                  12, {}, "does not lie above", {}, {}},
        ModelCase{"qmp21_into_the_tail_before", 0x73, {{"QMP Partition 1 Start", 4}}, 12, {}, "does not lie above", {}, {}},
        ModelCase{"qmp21_too_long", 0x73, {{"QMP Partition 1 Length", 7}}, 12, {}, "Length exceeds its blocks", {}, {}},
        ModelCase{"qmp21_none_in_use", 0x73, {{"QMP Partition 0 Start", 0xFFFFFFFF}, {"QMP Partition 1 Start", 0xFFFFFFFF}},
                  12, {}, "no partition in use", {}, {}},
        ModelCase{"l300_above_partition0", 0xB6, {{"QMP Partition 1 Start", 5}}, 12, {}, "does not lie above", {}, {}},
        ModelCase{"qmp21_no_partitions", 0x73, {{"QMP Max Partitions", 0}}, 12, {}, "no partitions", {}, {}},
        ModelCase{"qmp21_more_than_it_takes", 0xB6, {{"QMP Max Partitions", 33}}, 12, {}, "more than 32", {}, {}},
        ModelCase{"qmp21_start_after_end", 0x73, {{"QMP Partition 1 Start", 11}}, 12, {}, "starts after its end", {}, {}},
        ModelCase{"qmp21_mark_past_the_table", 0x73, {{"BB Mark position", 63}}, 12, {}, "mark table", {}, {}},
        ModelCase{"qmp21_mark_last_entry", 0x73, {{"BB Mark position", 62}}, 12, {}, "", {{1, 0}}, {}},
        // L300, no header: partition 0 (0..5, 3 data blocks) in place, bad 1 holding none of them;
        // partition 1 (8..13) skips.
        ModelCase{"l300_in_place", 0xB6, {}, 12, {1, 9}, "", {{0, 0}, {2, 2}, {8, 8}, {9, 10}, {10, 11}}, {}},
        ModelCase{"l300_block7", 0xB6, {}, 12, {7}, "block 7 is bad", {}, {}},
        ModelCase{"l300_block7_partition0_alone", 0xB6, {{"QMP Max Partitions", 1}}, 12, {7}, "", {{0, 0}, {2, 2}}, {}},
        ModelCase{"l300_data_on_end_block", 0xB6, {{"QMP Partition 0 Length", 6}}, 12, {}, "reach its End block", {}, {}},
        ModelCase{"l300_data_up_to_before_end", 0xB6, {{"QMP Partition 0 Length", 5}}, 12, {3}, "", {{4, 4}}, {}},
        ModelCase{"l300_partition0_unused", 0xB6, {{"QMP Partition 0 Start", 0xFFFFFFFF}}, 12, {9}, "", {{8, 8}, {9, 10}}, {}},
        // Two header blocks: partition 0's device blocks 0..2 are image blocks 2..4.
        ModelCase{"l300_header", 0xB6, {{"QMP Data Offset", 2 * 135168}}, 14, {2}, "", {{2, 0}, {3, 1}, {10, 8}, {11, 9}}, {}},
        ModelCase{"l300_short", 0xB6, {}, 12, {9, 10, 11, 12}, "not enough good blocks", {}, {}}),
    [](const testing::TestParamInfo<ModelCase>& i) { return std::string(i.param.name); });

// 0xC5 programs only each partition's data blocks: image blocks 8 to 11 of the example carry none.
TEST(RowModels, Imx51BlocksOutsideThePartitionsDataGetNoData) {
    const sim::SocketModel m = ModelOf({"", 0xC5, {}, 12, {}, "", {}, {}});
    ASSERT_EQ(m.must_fail, "");
    ASSERT_EQ(m.blocks.size(), 8u);
    EXPECT_EQ(m.blocks.back().logical, 7u);
}

// What carries no data under QMP v2.1: the header's image blocks, and on 0xB6 partition 0's
// bad blocks and the blocks after its data.
TEST(RowModels, Qmp21HeaderAndWithheldBlocksCarryNoData) {
    struct Case {
        const char* what;
        uint32_t id;
        sim::SchemeParams params;
        uint32_t image_blocks;
        std::vector<uint32_t> bad;
        std::vector<uint32_t> logical;   // exactly these image blocks, ascending
    };
    const Case cases[] = {
        {"0x73 one header block", 0x73, {}, 12, {3}, {1, 2, 6, 7, 8}},
        {"0x73 partition 0 not counted", 0x73, {{"QMP Max Partitions", 1}}, 12, {}, {1, 2}},
        {"0x73 image shorter than the data", 0x73, {}, 7, {}, {1, 2, 6}},
        {"0xB6 bad block in partition 0", 0xB6, {}, 12, {1}, {0, 2, 8, 9, 10}},
        {"0xB6 header of two blocks", 0xB6, {{"QMP Data Offset", 2 * 135168}}, 14, {1}, {2, 4, 10, 11, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const sim::SocketModel m = ModelOf({c.what, c.id, c.params, c.image_blocks, c.bad, "", {}, {}});
        ASSERT_EQ(m.must_fail, "");
        std::vector<uint32_t> got;
        for (const sim::ModelBlock& b : m.blocks) got.push_back(b.logical);
        EXPECT_EQ(got, c.logical);
    }
}

} // namespace
