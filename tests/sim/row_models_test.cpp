// The relocation, two-bit table, XOR and SMP variant models of the table of scheme examples, on
// their own: where they put image blocks and tables for given bad blocks, and when they say a
// socket cannot hold its data, worked out here by hand from the rules for a handful of cases. (The campaign and the
// examples test hold the schemes to the same models.)
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "sim/nand_geometry.h"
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
        ModelCase{"moto_image_reaching_tables", 0xAE, {}, 1016, {}, "reaches the tables", {}, {}}),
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

} // namespace
