// The relocation and two-bit table models of the table of scheme examples, on their own: where
// they put image blocks and tables for given bad blocks, and when they say a socket cannot hold
// its data, worked out here by hand from the rules for a handful of cases. (The campaign and the
// examples test hold the schemes to the same models.)
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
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
        ModelCase{"moto_image_reaching_tables", 0xAE, {}, 1016, {}, "reaches the tables", {}, {}}),
    [](const testing::TestParamInfo<ModelCase>& i) { return std::string(i.param.name); });

// 0xC5 programs only each partition's data blocks: image blocks 8 to 11 of the example carry none.
TEST(RowModels, Imx51BlocksOutsideThePartitionsDataGetNoData) {
    const sim::SocketModel m = ModelOf({"", 0xC5, {}, 12, {}, "", {}, {}});
    ASSERT_EQ(m.must_fail, "");
    ASSERT_EQ(m.blocks.size(), 8u);
    EXPECT_EQ(m.blocks.back().logical, 7u);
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
