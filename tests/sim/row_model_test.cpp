// A row's own model (family kRowModel) as the judge applies it: the structure blocks a scheme
// writes are no image block's and are judged by the model's own check, data pages are held to
// the bytes the model expects (a spare byte the scheme computes), an image block placed on a
// structure block means the socket cannot hold its data, and the row's draw and device are the
// ones the campaign uses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nand_driver.h"
#include "sim/scheme_examples.h"

namespace {

// The toy rules: image block n in physical block n + 1, skipping bad blocks; block 0 holds a
// structure page of 0xA5 bytes; spare byte 2 of every data page carries its image block number.
// With parameter "Table on" = block t, the table is in block t instead (possibly on data).
void ToyModel(const sim::ModelInput& in, const std::vector<uint32_t>& bad, sim::SocketModel& out) {
    const uint32_t table = in.params.count("Table on") ? in.params.at("Table on") : 0;
    for (uint32_t n = 0; n < in.image_blocks; ++n) out.blocks.push_back({n, sim::ModelNthGood(1, n, bad)});
    out.structure_blocks = {table};
    const uint32_t mainBytes = in.geometry->MainBytes();
    out.page_expect = [mainBytes](uint32_t logical, uint32_t, std::vector<uint8_t>& bytes) {
        bytes[mainBytes + 2] = uint8_t(logical);
        return true;
    };
    out.structures = [table](const sim::NandDevice& dev) -> std::string {
        const std::vector<uint8_t> page = dev.PageGet(dev.Row(table, 0));
        for (uint8_t b : page)
            if (b != 0xA5) return "the table page of block " + std::to_string(table) + " is not 0xA5";
        return "";
    };
}

void ToyDraw(const sim::SchemeExample&, sim::SeededRng& rng, const sim::NandGeometry& g, sim::ParamSet& out) {
    out.kind = sim::ParamSetKind::kValid;
    out.what = "toy";
    out.image_blocks = 1 + uint32_t(rng() % (g.blocks / 2));
}

sim::SchemeExample ToyRow() {
    sim::SchemeExample row{0x1FF, sim::SchemeFamily::kRowModel, {}, 3, true, {}, 0, "QMP"};
    row.model = ToyModel;
    row.draw = ToyDraw;
    row.device = "tiny";
    return row;
}

struct Bench {
    sim::SchemeExample row = ToyRow();
    const sim::NandGeometry& g = sim::SchemeExampleGeometry(row);
    sim::NandDevice dev{g};
    simtest::Driver drv{dev};
    std::vector<uint8_t> image;
    sim::ModelInput in;

    Bench() {
        image.resize(size_t(3) * g.pages_per_block * g.PageBytes());
        for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 7 + 3);
        in.row = &row;
        in.image_blocks = 3;
        in.bad_max = 4;
        in.geometry = &g;
        in.image = &image;
    }
    // The device as the toy scheme writes it for these bad blocks; `spare` is what it puts in
    // spare byte 2 of image block `wrongBlock`.
    void Write(const std::vector<uint32_t>& bad, int wrongBlock = -1, uint8_t spare = 0) {
        const std::vector<uint8_t> table(g.PageBytes(), 0xA5);
        drv.ProgramBytes(dev.Row(0, 0), table);
        for (uint32_t n = 0; n < 3; ++n)
            for (uint32_t p = 0; p < g.pages_per_block; ++p) {
                std::vector<uint8_t> page(image.begin() + (n * g.pages_per_block + p) * g.PageBytes(),
                                          image.begin() + (n * g.pages_per_block + p + 1) * g.PageBytes());
                page[g.MainBytes() + 2] = int(n) == wrongBlock ? spare : uint8_t(n);
                drv.ProgramBytes(dev.Row(uint32_t(sim::ModelNthGood(1, n, bad)), p), page);
            }
    }
    std::string Verify(const std::vector<uint32_t>& bad) {
        const sim::SocketModel m = sim::PlacementModel(in, bad);
        EXPECT_EQ(m.must_fail, "");
        return sim::PlacementVerify(row, m, dev, image, bad, true);
    }
};

TEST(RowModel, StructureBlocksAndExpectedSpareHold) {
    Bench b;
    EXPECT_EQ(b.g.blocks, 16u);   // the row's own device, not the compiled-in one
    b.Write({2});
    EXPECT_EQ(b.Verify({2}), "");
}

TEST(RowModel, ASpareByteOtherThanTheModelsIsFound) {
    Bench b;
    b.Write({}, 1, 0x77);
    const std::string why = b.Verify({});
    EXPECT_NE(why.find("image block 1 page 0 (physical block 2) byte 66: device 0x77, image 0x01"), std::string::npos) << why;
}

TEST(RowModel, TheModelsStructureCheckJudgesTheTable) {
    Bench b;
    std::vector<uint8_t> table(b.g.PageBytes(), 0xA5);
    table[5] = 0x00;
    b.drv.ProgramBytes(b.dev.Row(0, 0), table);   // the scheme's table page, one byte off
    b.Write({});
    EXPECT_EQ(b.Verify({}), "the table page of block 0 is not 0xA5");
}

TEST(RowModel, AnImageBlockOnAStructureBlockCannotPass) {
    Bench b;
    b.in.params["Table on"] = 2;
    EXPECT_EQ(sim::PlacementModel(b.in, {}).must_fail, "image block 1 and the scheme's structures on one physical block 2");
}

TEST(RowModel, TheRowsDrawGivesItsSets) {
    const sim::SchemeExample row = ToyRow();
    sim::SeededRng rng(7);
    const sim::ParamSet set = sim::ParamSetDraw(row, rng, sim::SchemeExampleGeometry(row));
    EXPECT_EQ(set.what, "toy");
    EXPECT_GE(set.image_blocks, 1u);
    EXPECT_LE(set.image_blocks, 8u);
}

TEST(RowModel, EveryRowsDeviceIsOneTheSimulatorHas) {
    for (const sim::SchemeExample& row : sim::SchemeExamples()) {
        EXPECT_NO_THROW(sim::SchemeExampleGeometry(row)) << std::hex << row.id;
        if (row.family == sim::SchemeFamily::kRowModel) {
            EXPECT_NE(row.model, nullptr) << std::hex << row.id;
        }
    }
}

} // namespace
