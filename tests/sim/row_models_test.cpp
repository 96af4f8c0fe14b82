// The row models of the table of scheme examples (relocation tables, two-bit tables, the XOR
// remapping, the SMP variants, QMP v2.1, the DPS boot tables, the MTK WCT draw) on their own:
// where they put image blocks and tables for given bad blocks, and when they say a socket cannot
// hold its data, worked out here by hand from the rules for a handful of cases. (The campaign and
// the examples test hold the schemes to the same models.)
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "nand_driver.h"
#include "sim/campaign.h"
#include "sim/nand_device.h"
#include "sim/nand_geometry.h"
#include "sim/programmer.h"
#include "sim/scheme_examples.h"
#include "sim/scheme_models.h"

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
        ModelCase{"l300_short", 0xB6, {}, 12, {9, 10, 11, 12}, "not enough good blocks", {}, {}},
        // DPS on 64-block devices, budget 4: the body skips from 0, the area the four highest good
        // blocks. 0x54: P = 60, body 0..55; 0x86: body 0..55 (R = 56 and up carry nothing);
        // 0xB1: body 0..56 (the host keeps R).
        ModelCase{"dps_body_and_area", 0x54, {}, 60, {2, 63}, "", {{0, 0}, {2, 3}, {55, 56}}, {59, 60, 61, 62}},
        // The top four bad: the area right above the body's last block.
        ModelCase{"dps_area_just_above_the_body", 0x54, {}, 60, {60, 61, 62, 63}, "", {{55, 55}}, {56, 57, 58, 59}},
        ModelCase{"mx31_body_below_the_reserve", 0x86, {}, 64, {}, "", {{0, 0}, {55, 55}}, {60, 61, 62, 63}},
        ModelCase{"mx51_body_up_to_r", 0xB1, {}, 64, {1, 60}, "", {{0, 0}, {1, 2}, {56, 57}}, {59, 61, 62, 63}}),
    [](const testing::TestParamInfo<ModelCase>& i) { return std::string(i.param.name); });

// 0xC5 programs only each partition's data blocks: image blocks 8 to 11 of the example carry none.
TEST(RowModels, Imx51BlocksOutsideThePartitionsDataGetNoData) {
    const sim::SocketModel m = ModelOf({"", 0xC5, {}, 12, {}, "", {}, {}});
    ASSERT_EQ(m.must_fail, "");
    ASSERT_EQ(m.blocks.size(), 8u);
    EXPECT_EQ(m.blocks.back().logical, 7u);
}

// ---- the SMP variants (0xD7, 0x78, 0x95), on the compiled-in device (64 pages per block) ----

// Partitions {first block, last block, data blocks}, given in pages as the operator gives them.
sim::SchemeParams Smp(std::vector<std::array<uint32_t, 3>> parts, sim::SchemeParams extra = {}) {
    sim::SchemeParams out = {{"SMP Partition Number", uint32_t(parts.size())}};
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string n = "SMP Partition " + std::to_string(i + 1);
        out.push_back({n + " Start", parts[i][0] * 64});
        out.push_back({n + " End", parts[i][1] * 64});
        out.push_back({n + " Length", parts[i][2] * 64});
    }
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}
sim::SchemeParams Range(uint32_t first, uint32_t last) {
    return {{"SWP: Special Range Start Block", first}, {"SWP: Special Range End Block", last}};
}

INSTANTIATE_TEST_SUITE_P(
    SmpVariants, RowModels,
    testing::Values(
        // Range 4..9 in partition 0..19: the pair (4, 5) holds bad 5, so 4, 5 go to 6, 7; the pair
        // (10, 11) holds bad 11, so 8, 9 go to 12, 13 and block 10 stays empty.
        ModelCase{"v21_pairs_at_the_cursor", 0xD7, Smp({{0, 19, 12}}, Range(4, 9)), 20, {5, 11}, "",
                  {{0, 0}, {3, 3}, {4, 6}, {5, 7}, {6, 8}, {7, 9}, {8, 12}, {9, 13}, {10, 14}, {11, 15}}, {}},
        // Both halves of the pair at the cursor bad: skipped once; bad 15 further up still skipped.
        ModelCase{"v21_pair_bad_in_both_halves", 0xD7, Smp({{0, 19, 12}}, Range(4, 9)), 20, {6, 7, 15}, "",
                  {{4, 4}, {5, 5}, {6, 8}, {7, 9}, {8, 10}, {9, 11}, {10, 12}, {11, 13}}, {}},
        // Partners lost to pairing leave logical 6 and 7 without a block up to End 9: reported,
        // and nothing lands on partition 2's blocks.
        ModelCase{"v21_partners_lost", 0xD7, Smp({{0, 9, 8}, {10, 19, 8}}, Range(2, 9)), 20, {3, 6},
                  "Not enough blocks in partition 0", {{2, 4}, {3, 5}, {4, 8}, {5, 9}, {10, 10}}, {}},
        ModelCase{"v21_odd_range", 0xD7, Smp({{0, 19, 12}}, Range(10, 20)), 20, {}, "The special Range must have even number of blocks!", {}, {}},
        ModelCase{"v21_29_partitions", 0xD7, {{"SMP Partition Number", 29}}, 12, {}, "SMP Partition Number 29 exceeds 28.", {}, {}},
        // Start page 127 (block 1, page 63) with 2 pages reaches block 2: two data blocks.
        ModelCase{"v21_start_inside_its_block", 0xD7,
                  {{"SMP Partition Number", 1}, {"SMP Partition 1 Start", 127}, {"SMP Partition 1 End", 640},
                   {"SMP Partition 1 Length", 2}, {"SWP: Special Range Start Block", 509}, {"SWP: Special Range End Block", 3708}},
                  12, {2}, "", {{1, 1}, {2, 3}}, {}},
        // The boot partition 0..3: image blocks 0, 1, 2 hold copies of block 0 on the good blocks.
        ModelCase{"omap_boot_copies", 0x78, {}, 12, {2}, "", {{0, 0}, {1, 1}, {2, 3}, {4, 4}, {8, 8}}, {}},
        ModelCase{"omap_two_bad_in_boot", 0x78, {}, 12, {1, 2}, "Not enough blocks in partition 0", {}, {}},
        ModelCase{"omap_17_partitions", 0x78, {{"SMP Partition Number", 17}}, 12, {}, "SMP Partition Number 17 exceeds 16.", {}, {}},
        ModelCase{"omap_no_boot_partition", 0x78, {{"SMP Partition Number", 0}}, 12, {}, "there is no boot partition", {}, {}},
        // Partition 1's tail is programmed too, never past its End: bad 1 leaves logical 3 (with
        // data, the image being unknown here) without a block.
        ModelCase{"no_omap_tail_pushed_out", 0x95, Smp({{0, 3, 2}, {4, 11, 5}}), 12, {1},
                  "Not enough blocks in partition 0 (its tail)", {{0, 0}, {1, 2}, {2, 3}, {4, 4}}, {}},
        ModelCase{"no_omap_tail_kept", 0x95, Smp({{0, 3, 2}, {4, 11, 5}}), 12, {5}, "", {{2, 2}, {3, 3}, {4, 4}, {5, 6}}, {}},
        ModelCase{"no_omap_none_in_use", 0x95, {{"SMP Partition Number", 0}}, 12, {}, "No partition in use", {}, {}},
        ModelCase{"no_omap_overlap", 0x95, Smp({{0, 7, 1}, {7, 9, 1}}), 12, {},
                  "SMP Partition 2 Start does not lie above partition 1's End.", {}, {}},
        ModelCase{"no_omap_end_past_device", 0x95, Smp({{0, 1024, 1}}), 12, {}, "Partition End Address exceeds device size.", {}, {}}),
    [](const testing::TestParamInfo<ModelCase>& i) { return std::string(i.param.name); });

// The image the boot copies and the outside check are judged by: block b's pages filled with b.
struct SmpImage {
    sim::NandGeometry g = sim::NandGeometryCompiled();
    std::vector<uint8_t> bytes;
    explicit SmpImage(uint32_t blocks) : bytes(size_t(blocks) * 64 * g.PageBytes()) {
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i / (size_t(64) * g.PageBytes()));
    }
    void Erase(uint32_t b) { std::fill_n(bytes.begin() + ptrdiff_t(size_t(b) * 64 * g.PageBytes()), 64 * g.PageBytes(), 0xFF); }
};

sim::SocketModel ModelWithImage(uint32_t id, const sim::SchemeParams& params, const SmpImage& image, std::vector<uint32_t> bad) {
    sim::ModelInput in;
    in.row = sim::SchemeExampleFind(id);
    for (const auto& [n, v] : params) in.params[n] = v;
    in.image_blocks = uint32_t(image.bytes.size() / (size_t(64) * image.g.PageBytes()));
    in.bad_max = 4;
    in.geometry = &image.g;
    in.image = &image.bytes;
    return sim::PlacementModel(in, bad);
}

TEST(SmpVariantModels, OmapBootBlocksHoldImageBlockZero) {
    SmpImage image(12);
    const sim::SocketModel m = ModelWithImage(0x78, Smp({{0, 3, 1}, {4, 11, 5}}), image, {2});
    ASSERT_EQ(m.must_fail, "");
    ASSERT_TRUE(m.page_expect);
    const size_t page = image.g.PageBytes();
    for (uint32_t l : {0u, 1u, 2u}) {
        std::vector<uint8_t> bytes(page, 0x33);
        ASSERT_TRUE(m.page_expect(l, 7, bytes));
        EXPECT_EQ(bytes, std::vector<uint8_t>(page, 0x00)) << "image block " << l;
    }
    std::vector<uint8_t> own(page, 0x33);
    ASSERT_TRUE(m.page_expect(4, 7, own));
    EXPECT_EQ(own, std::vector<uint8_t>(page, 0x33)) << "partition 2 holds its own bytes";
    EXPECT_EQ(std::count_if(m.blocks.begin(), m.blocks.end(), [](const sim::ModelBlock& b) { return b.logical == 3; }), 0)
        << "the boot partition's last block carries nothing";
}

// A tail block pushed out of partition 1 fails the socket only when the image holds data there.
TEST(SmpVariantModels, NoOmapTailPushedOutFailsOnlyWithData) {
    SmpImage image(12);
    EXPECT_EQ(ModelWithImage(0x95, Smp({{0, 3, 2}, {4, 11, 5}}), image, {1}).must_fail,
              "Not enough blocks in partition 0 (its tail)");
    image.Erase(3);
    EXPECT_EQ(ModelWithImage(0x95, Smp({{0, 3, 2}, {4, 11, 5}}), image, {1}).must_fail, "");
}

// Outside the partitions 0x78 and 0x95 keep the host's selection: data there has no block.
TEST(SmpVariantModels, DataOutsideThePartitionsCannotBeHeld) {
    for (uint32_t id : {0x78u, 0x95u}) {
        SCOPED_TRACE(id);
        SmpImage image(12);
        const sim::SchemeParams params = Smp({{0, 3, 2}, {6, 11, 5}});
        EXPECT_EQ(ModelWithImage(id, params, image, {}).must_fail, "image block 4 lies outside every partition and holds data");
        image.Erase(4);
        image.Erase(5);
        EXPECT_EQ(ModelWithImage(id, params, image, {}).must_fail, "");
    }
}

// With the default range on the 1024-block device no partition holds it: 0x42's placement.
TEST(SmpVariantModels, V21DefaultRangeIsTheSmpPlacement) {
    const sim::SchemeParams params = Smp({{0, 99, 90}, {100, 599, 400}, {600, 1023, 300}}, Range(509, 3708));
    for (const std::vector<uint32_t>& bad : {std::vector<uint32_t>{3, 4, 150}, {99, 100}, {509, 510, 700}, {}}) {
        const sim::SocketModel v21 = ModelOf({"", 0xD7, params, 1024, bad, "", {}, {}});
        const sim::SocketModel smp = ModelOf({"", 0x42, params, 1024, bad, "", {}, {}});
        EXPECT_EQ(v21.must_fail, smp.must_fail);
        ASSERT_EQ(v21.blocks.size(), smp.blocks.size());
        for (size_t i = 0; i < v21.blocks.size(); ++i) {
            EXPECT_EQ(v21.blocks[i].logical, smp.blocks[i].logical);
            EXPECT_EQ(v21.blocks[i].physical, smp.blocks[i].physical) << "image block " << v21.blocks[i].logical;
        }
    }
}

// ---- the SMP variant models on device bytes ----
//
// A device written here by hand from the rules passes; each way of writing it wrong (a block
// one place off, 0x42's single steps where V21 pairs, a missing or wrong copy of image block 0,
// a tail left out, a block programmed that carries nothing) is caught on the bytes.

struct SmpDeviceCase {
    const char* name;
    uint32_t id;
    sim::SchemeParams params;
    std::vector<uint32_t> bad;
    std::vector<std::pair<uint32_t, uint32_t>> writes;   // image block, physical block
    std::string fault;             // "": the device is right; else a part of what the check says
    bool copies_check = false;     // the boot-copy check of the structures alone sees the fault
    int spare_flip = -1;           // physical block whose page 5 gets one spare byte changed
};
void PrintTo(const SmpDeviceCase& c, std::ostream* os) { *os << c.name; }

class SmpVariantDevices : public testing::TestWithParam<SmpDeviceCase> {};

TEST_P(SmpVariantDevices, ModelJudgesTheBytes) {
    const SmpDeviceCase& c = GetParam();
    const sim::SchemeExample* row = sim::SchemeExampleFind(c.id);
    ASSERT_NE(row, nullptr);
    const sim::NandGeometry g = sim::NandGeometryCompiled();
    const size_t page = g.PageBytes(), block = size_t(g.pages_per_block) * page;
    // Every page of every block its own bytes, spare included.
    std::vector<uint8_t> image(12 * block);
    uint32_t x = 0x9E3779B9u;
    for (uint8_t& b : image) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b = uint8_t(x);
    }
    sim::NandDevice dev(g);
    simtest::Driver drv(dev);
    for (const auto& [logical, phys] : c.writes)
        for (uint32_t pg = 0; pg < g.pages_per_block; ++pg) {
            std::vector<uint8_t> bytes(image.begin() + ptrdiff_t(logical * block + pg * page),
                                       image.begin() + ptrdiff_t(logical * block + (pg + 1) * page));
            if (int(phys) == c.spare_flip && pg == 5) bytes[g.MainBytes() + 9] ^= 0x10;
            drv.ProgramBytes(dev.Row(phys, pg), bytes);
        }
    sim::ModelInput in;
    in.row = row;
    for (const auto& [n, v] : c.params) in.params[n] = v;
    in.image_blocks = 12;
    in.bad_max = 4;
    in.geometry = &g;
    in.image = &image;
    const sim::SocketModel m = sim::PlacementModel(in, c.bad);
    ASSERT_EQ(m.must_fail, "");
    const std::string why = sim::PlacementVerify(*row, m, dev, image, c.bad, true);
    if (c.fault.empty()) {
        EXPECT_EQ(why, "");
    } else {
        EXPECT_NE(why.find(c.fault), std::string::npos) << why;
    }
    if (c.id == 0x78) {
        ASSERT_TRUE(m.structures);
        const std::string copies = m.structures(dev);
        if (c.copies_check) {
            EXPECT_NE(copies.find("boot"), std::string::npos) << copies;
        } else if (c.fault.empty()) {
            EXPECT_EQ(copies, "");
        }
    }
}

// OMAP: boot partition 0..3, partition 2 = blocks 4..11 with 5 data blocks; bad block 2.
const std::vector<std::pair<uint32_t, uint32_t>> kOmapRight = {{0, 0}, {0, 1}, {0, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}};
// No_OMAP: partition 1 = 0..3 with 2 data blocks (its tail programmed too), partition 2 = 4..11
// with 5; bad block 5.
const std::vector<std::pair<uint32_t, uint32_t>> kNoOmapRight = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 6}, {6, 7}, {7, 8}, {8, 9}};
// V21: partition 0..11 with 8 data blocks, range 2..5, bad block 3: pair (2, 3) passed over, so
// logical 2, 3 on 4, 5 and 4, 5 on 6, 7; then one by one from 8.
const std::vector<std::pair<uint32_t, uint32_t>> kV21Right = {{0, 0}, {1, 1}, {2, 4}, {3, 5}, {4, 6}, {5, 7}, {6, 8}, {7, 9}};

std::vector<std::pair<uint32_t, uint32_t>> Without(std::vector<std::pair<uint32_t, uint32_t>> w, std::pair<uint32_t, uint32_t> gone) {
    w.erase(std::remove(w.begin(), w.end(), gone), w.end());
    return w;
}
std::vector<std::pair<uint32_t, uint32_t>> With(std::vector<std::pair<uint32_t, uint32_t>> w, std::pair<uint32_t, uint32_t> more) {
    w.push_back(more);
    return w;
}

const sim::SchemeParams kOmapParams = Smp({{0, 3, 1}, {4, 11, 5}});
const sim::SchemeParams kNoOmapParams = Smp({{0, 3, 2}, {4, 11, 5}});
const sim::SchemeParams kV21Params = Smp({{0, 11, 8}}, Range(2, 5));

INSTANTIATE_TEST_SUITE_P(
    SmpVariants, SmpVariantDevices,
    testing::Values(
        SmpDeviceCase{"omap_right", 0x78, kOmapParams, {2}, kOmapRight, ""},
        SmpDeviceCase{"omap_missing_copy", 0x78, kOmapParams, {2}, Without(kOmapRight, {0, 3}), "physical block 3", true},
        SmpDeviceCase{"omap_copy_spare_differs", 0x78, kOmapParams, {2}, kOmapRight, "physical block 1", true, 1},
        // Image block 1's own bytes where block 0's copy belongs (0x95's placement).
        SmpDeviceCase{"omap_own_bytes_in_boot", 0x78, kOmapParams, {2},
                      With(Without(kOmapRight, {0, 1}), {1, 1}), "physical block 1", true},
        // No bad block: the boot partition's last block carries nothing.
        SmpDeviceCase{"omap_last_boot_block_programmed", 0x78, kOmapParams, {},
                      {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}},
                      "physical block 3 page 0 was programmed"},
        SmpDeviceCase{"omap_partition_2_one_off", 0x78, kOmapParams, {2},
                      {{0, 0}, {0, 1}, {0, 3}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 9}}, "image block 4"},
        SmpDeviceCase{"no_omap_right", 0x95, kNoOmapParams, {5}, kNoOmapRight, ""},
        SmpDeviceCase{"no_omap_tail_left_out", 0x95, kNoOmapParams, {5}, Without(Without(kNoOmapRight, {2, 2}), {3, 3}),
                      "image block 2"},
        SmpDeviceCase{"no_omap_swapped", 0x95, kNoOmapParams, {5},
                      With(With(Without(Without(kNoOmapRight, {5, 6}), {6, 7}), {5, 7}), {6, 6}), "image block 5"},
        SmpDeviceCase{"v21_right", 0xD7, kV21Params, {3}, kV21Right, ""},
        SmpDeviceCase{"v21_single_steps", 0xD7, kV21Params, {3},
                      {{0, 0}, {1, 1}, {2, 2}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}}, "image block 2"},
        // The partner that pairing gave up carries nothing.
        SmpDeviceCase{"v21_lost_partner_programmed", 0xD7, kV21Params, {3}, With(kV21Right, {2, 2}),
                      "physical block 2 page 0 was programmed"}),
    [](const testing::TestParamInfo<SmpDeviceCase>& i) { return std::string(i.param.name); });

// ---- the SMP variant rows in the campaign ----

// The three rows are judged by their own model and draw their own sets.
TEST(SmpVariantRows, ModelledWithTheirOwnDraw) {
    for (uint32_t id : {0xD7u, 0x78u, 0x95u}) {
        const sim::SchemeExample* row = sim::SchemeExampleFind(id);
        ASSERT_NE(row, nullptr) << id;
        EXPECT_EQ(row->family, sim::SchemeFamily::kRowModel) << id;
        EXPECT_EQ(row->model, &sim::SmpVariantModel) << id;
        EXPECT_EQ(row->draw, &sim::SmpVariantDraw) << id;
    }
}

// A set the draw calls invalid is one the rules refuse, and the others are taken; every kind is
// drawn.
TEST(SmpVariantRows, DrawnKindsAgreeWithTheRules) {
    for (uint32_t id : {0xD7u, 0x78u, 0x95u}) {
        const sim::SchemeExample* row = sim::SchemeExampleFind(id);
        const sim::NandGeometry& g = sim::SchemeExampleGeometry(*row);
        sim::SeededRng rng(id);
        unsigned kinds[4] = {};
        for (unsigned n = 0; n < 300; ++n) {
            sim::ParamSet set;
            sim::SmpVariantDraw(*row, rng, g, set);
            ++kinds[size_t(set.kind)];
            const std::map<std::string, uint32_t> byName(set.params.begin(), set.params.end());
            const sim::SmpLayout l = sim::SmpLayoutOf(id, byName, g);
            EXPECT_EQ(set.kind == sim::ParamSetKind::kInvalid, !l.refused.empty())
                << std::hex << id << std::dec << " " << set.what << ": " << l.refused;
        }
        EXPECT_GT(kinds[size_t(sim::ParamSetKind::kValid)], 0u) << id;
        EXPECT_GT(kinds[size_t(sim::ParamSetKind::kBoundary)], 0u) << id;
        EXPECT_GT(kinds[size_t(sim::ParamSetKind::kInvalid)], 0u) << id;
    }
}

// Invalid sets, run as jobs: refused at Initialize, nothing programmed on any socket.
TEST(SmpVariantRows, InvalidSetsRefusedBeforeAnyWrite) {
    for (uint32_t id : {0xD7u, 0x78u, 0x95u}) {
        const sim::SchemeExample* row = sim::SchemeExampleFind(id);
        const sim::NandGeometry& g = sim::SchemeExampleGeometry(*row);
        sim::SeededRng rng(id + 1);
        std::set<std::string> tried;
        for (unsigned n = 0; n < 200 && tried.size() < 4; ++n) {
            sim::ParamSet set;
            sim::SmpVariantDraw(*row, rng, g, set);
            if (set.kind != sim::ParamSetKind::kInvalid || !tried.insert(set.what).second) continue;
            SCOPED_TRACE(std::to_string(id) + " " + set.what);
            sim::Programmer prog(g);
            prog.host().ParamSet("Bad block handling type", id);
            for (const auto& [name, v] : set.params) prog.host().ParamSet(name, v);
            prog.host().ImageSet(std::vector<uint8_t>(size_t(std::max(set.image_blocks, 1u)) * g.pages_per_block * g.PageBytes(), 0x5A));
            sim::JobPlan job;
            job.ops = {sim::JobOp::kErase, sim::JobOp::kProgram, sim::JobOp::kVerify};
            const sim::JobResult r = prog.JobRun(job);
            const sim::JobStep* init = r.Step("Initialize");
            ASSERT_NE(init, nullptr);
            ASSERT_TRUE(init->error.has_value());
            EXPECT_EQ(init->error->code, 0x229u);
            EXPECT_EQ(r.Step("Program"), nullptr);
            for (unsigned s = 0; s < 4; ++s) EXPECT_TRUE(prog.Device(s).ProgrammedRows().empty()) << s;
        }
        EXPECT_GE(tried.size(), 3u) << id;
    }
}

// The campaign over these rows alone: random faults and parameter sets, every passed socket
// held to the model, no finding.
TEST(SmpVariantRows, CampaignIsClean) {
    sim::CampaignOptions o;
    o.schemes = {0xD7, 0x78, 0x95};
    o.seed = 0x5A;
    o.jobs = 9;
    o.alloc_sweep = false;
    o.stop_sweep = false;
    const sim::CampaignReport r = sim::CampaignRun(o);
    for (const sim::CampaignFinding& f : r.findings) ADD_FAILURE() << f.what << "\n  " << f.job << " (seed " << f.seed << ")";
    EXPECT_EQ(r.figures.jobs, 9u);
    EXPECT_GT(r.figures.sockets_passed, 0u);
    EXPECT_EQ(r.figures.silent_corruptions, 0u);
    EXPECT_EQ(r.figures.faults_not_reported, 0u);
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

// The DPS body stops where each scheme stops programming image data: below the area (0x54),
// below the reserve (0x86), or with block R, which the host keeps selected (0xB1).
TEST(RowModels, DpsBodyEndsWhereTheSchemeStopsProgramming) {
    const std::pair<uint32_t, uint32_t> cases[] = {{0x54, 56}, {0x86, 56}, {0xB1, 57}};
    for (const auto& [id, blocks] : cases) {
        const sim::SocketModel m = ModelOf({"", id, {}, id == 0x54 ? 60u : 64u, {}, "", {}, {}});
        ASSERT_EQ(m.must_fail, "") << std::hex << id;
        ASSERT_EQ(m.blocks.size(), blocks) << std::hex << id;
        EXPECT_EQ(m.blocks.back().logical, blocks - 1) << std::hex << id;
    }
}

// The 0xB2 row's draw gives the campaign every feature format the scheme places, FMD4 and FMD5
// alike, as parameter sets whose sockets can hold their data (the image preparer writing the FS
// index table, block list and region headers they need), and sets outside the rules that the
// model refuses.
TEST(RowModels, WctDrawReachesEveryFormat) {
    const sim::SchemeExample* row = sim::SchemeExampleFind(0xB2);
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row->image, nullptr);
    const sim::NandGeometry& g = sim::SchemeExampleGeometry(*row);
    std::set<std::string> held;
    for (uint64_t seed = 0; seed < 300; ++seed) {
        sim::SeededRng rng(seed);
        const sim::ParamSet set = sim::ParamSetDraw(*row, rng, g);
        std::vector<uint8_t> image(size_t(set.image_blocks) * g.pages_per_block * g.PageBytes(), 0x5A);
        row->image(*row, set.params, g, image);
        sim::ModelInput in;
        in.row = row;
        for (const auto& [n, v] : set.params) in.params[n] = v;
        in.image_blocks = set.image_blocks;
        in.bad_max = 20;
        in.geometry = &g;
        in.image = &image;
        const sim::SocketModel m = sim::PlacementModel(in, {});
        if (set.kind == sim::ParamSetKind::kInvalid) {
            EXPECT_NE(m.must_fail, "") << set.what << " (seed " << seed << ")";
        }
        if (!m.must_fail.empty() || m.blocks.empty()) continue;
        held.insert("format " + std::to_string(in.params["Feature set"] & 3) + (in.params["FMD Version"] == 0x500 ? " FMD5" : " FMD4") +
                    (in.params.count("FielSystem Start Physical Block") ? " FS" : ""));
    }
    EXPECT_EQ(held, (std::set<std::string>{"format 0 FMD4 FS", "format 1 FMD4", "format 1 FMD5 FS", "format 2 FMD4",
                                           "format 2 FMD4 FS", "format 3 FMD4", "format 3 FMD4 FS"}));
}

} // namespace
