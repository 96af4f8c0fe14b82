// Whole jobs of the DPS schemes on the simulated programmer (the compiled-in device, and the
// 4096 + 224-byte page device 4k_small for Skip_MX51; four
// sockets with different bad blocks, budget 4): erase, program and verify an image whose DPS-area
// blocks carry a valid table, then every socket's device is read block by block and compared
// with the rules of dps_model.h: the body skip-mapped from block 0, the DPS area on the four
// highest good blocks, the rewritten table pages with that device's blocks, count and ECC.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "dps_model.h"
#include "sim/device_defs.h"

namespace {

using dps_model::Bad;
using dps_model::Entry;
using dps_model::Le32;

constexpr uint32_t kD = 1024;
constexpr uint32_t kMax = 4;
constexpr uint32_t kBody = 8;   // image blocks with data from block 0; the rest erased

// Sockets with bad blocks in the body, in the reserve and at the top of the device.
const std::array<Bad, 4> kBad = {Bad{}, Bad{3, 1023}, Bad{2, 5, 1019, 1022}, Bad{7, 1000, 1021}};

struct DpsJob : schemes_test::JobRig {
    // marks: the spare bytes a factory bad block carries (0x54 reads bytes 0 and 53).
    DpsJob(uint32_t id, std::vector<uint32_t> marks, bool verify)
        : JobRig(id, kBody), m_verify(verify) {
        prog.host().ParamSet("BB: max allowed", kMax);
        prog.host().ParamSet("Skip Free Pages", 1);
        image.resize(size_t(kD) * BlockBytes(), 0xFF);
        for (unsigned s = 0; s < 4; ++s) Bad(s, kBad[s], marks);
    }
    bool m_verify;
    size_t BlockBytes() const { return size_t(g.pages_per_block) * g.PageBytes(); }
    uint8_t* Page(uint32_t block, uint32_t page) { return &image[block * BlockBytes() + size_t(page) * g.PageBytes()]; }
    // Some bytes in every page of a block, so that each page is seen to land where it must.
    void Fill(uint32_t block) {
        for (uint32_t pg = 0; pg < g.pages_per_block; ++pg)
            for (uint32_t k = 0; k < g.MainBytes(); ++k) Page(block, pg)[k] = uint8_t(block * 31 + pg * 7 + k);
    }
    std::vector<uint8_t> Device(unsigned s, uint32_t block, uint32_t page) {
        return prog.Device(s).PageGet(prog.Device(s).Row(block, page));
    }
    std::vector<uint8_t> Image(uint32_t block, uint32_t page) {
        return std::vector<uint8_t>(Page(block, page), Page(block, page) + g.PageBytes());
    }
    sim::JobResult Go() {
        prog.host().ImageSet(image);
        sim::JobPlan job;
        job.ops = {sim::JobOp::kErase, sim::JobOp::kProgram};
        if (m_verify) job.ops.push_back(sim::JobOp::kVerify);
        job.window_blocks = 32;
        return prog.JobRun(job);
    }
    void Passed(const sim::JobResult& r) {
        ASSERT_TRUE(r.completed);
        for (unsigned s = 0; s < 4; ++s) {
            EXPECT_TRUE(r.socket_passed[s]) << s;
            EXPECT_EQ(r.bad_blocks[s], kBad[s]) << s;
        }
    }
};

dps_model::Table Table(uint32_t k) {
    dps_model::Table t;
    t.field52 = 6;
    const uint32_t blocks[16] = {1, 3, 4, 6, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, kD - k};
    for (unsigned j = 0; j < 16; ++j) t.block[j] = blocks[j], t.type[j] = j < 5 ? 1 : 0xFF;
    return t;
}

TEST(DpsJob, SkipWithDpsOnFourSockets) {
    DpsJob rig(0x54, {0, 53}, true);
    const uint32_t P = kD - kMax;   // 1020: DPS area logical 1016..1019
    for (uint32_t k = 1; k <= 4; ++k) {
        rig.Fill(P - k);
        dps_model::TableWrite(rig.Page(P - k, 0), 16, Table(k));
    }
    // The operator programs the body and the DPS area only.
    for (uint32_t b = kBody; b < P - 4; ++b) rig.prog.host().BlockFlagSet(1, b, 0);
    const sim::JobResult r = rig.Go();
    rig.Passed(r);
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        for (uint32_t i = 0; i < kBody; ++i) EXPECT_TRUE(rig.Holds(s, dps_model::Up(kBad[s], i, kD), i)) << i;
        for (uint32_t k = 1; k <= 4; ++k) {
            const uint32_t phys = dps_model::FromTop(kBad[s], kD, k);
            const auto page0 = rig.Device(s, phys, 0);
            EXPECT_EQ(page0, dps_model::Table54Expected(rig.Page(P - k, 0), kBad[s], kD)) << k;
            EXPECT_EQ(Le32(&page0[68]), kBad[s].size());
            EXPECT_EQ(Le32(&page0[52]), dps_model::Up(kBad[s], 6, kD));
            EXPECT_EQ(Le32(&page0[Entry(15, 16) + 8]), dps_model::FromTop(kBad[s], kD, k));
            for (uint32_t i = 0; i < 4; ++i) {
                const auto code = dps_model::EccWord256(&page0[528 * i]);
                EXPECT_TRUE(std::equal(code.begin(), code.end(), page0.begin() + 528 * i + 518)) << i;
            }
            for (uint32_t pg = 1; pg < rig.g.pages_per_block; ++pg)
                ASSERT_EQ(rig.Device(s, phys, pg), rig.Image(P - k, pg)) << k << " page " << pg;
        }
    }
}

TEST(DpsJob, SkipMx31OnFourSockets) {
    // The scheme selects every body block: the devices are checked page by page instead of verified.
    DpsJob rig(0x86, {}, false);
    for (uint32_t k = 1; k <= 4; ++k) rig.Fill(kD - k);
    dps_model::TableWrite(rig.Page(kD - 4, 0), 16, Table(1));
    const sim::JobResult r = rig.Go();
    rig.Passed(r);
    const dps_model::MxLayout layout{false, kD, kMax, 16, dps_model::Mx31Sections()};
    const uint32_t pb = rig.g.PageBytes();
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const auto copy = dps_model::MxCopyExpected(layout, rig.Page(kD - 4, 0), 8 * size_t(pb), kBad[s]);
        for (uint32_t i = 0; i < kBody; ++i) EXPECT_TRUE(rig.Holds(s, dps_model::Up(kBad[s], i, kD), i)) << i;
        for (uint32_t k = 1; k <= 4; ++k) {
            const uint32_t phys = dps_model::FromTop(kBad[s], kD, k);
            for (uint32_t pg = 0; pg < rig.g.pages_per_block; ++pg) {
                const auto got = rig.Device(s, phys, pg);
                if (pg < 8)
                    ASSERT_TRUE(std::equal(got.begin(), got.end(), copy.begin() + size_t(pg) * pb)) << k << " page " << pg;
                else
                    ASSERT_EQ(got, rig.Image(kD - k, pg)) << k << " page " << pg;
            }
            const auto page0 = rig.Device(s, phys, 0);
            EXPECT_EQ(Le32(&page0[68]), kBad[s].size());
            EXPECT_EQ(Le32(&page0[52]), dps_model::Up(kBad[s], kD - kMax - 4, kD));
            for (uint32_t i = 0; i < 4; ++i) {
                const auto code = dps_model::EccMx31(&page0[528 * i]);
                EXPECT_TRUE(std::equal(code.begin(), code.end(), page0.begin() + 528 * i + 518)) << i;
            }
        }
    }
}

// Skip_MX51 over a whole image on the 4096 + 224-byte page device (64 blocks of 8 pages,
// budget 4): every socket's dump against the rules, field by field with the codec's parity, and
// against the campaign's DPS model.
TEST(DpsJob, SkipMx51WholeImageOnFourSocketsOfThe4096Device) {
    const sim::NandGeometry geo = sim::NandGeometryFrom(*sim::SimDeviceDef("4k_small"));
    const uint32_t D = geo.blocks, ppb = geo.pages_per_block, pb = geo.PageBytes(), R = D - kMax - 4;
    ASSERT_EQ(pb, 4320u);
    schemes_test::JobRig rig(0xB1, D, 0x5151u, geo);
    rig.prog.host().ParamSet("BB: max allowed", kMax);
    // Entries: 0..4 body blocks, 5 empty, 6 an area block, 7 a reserve block, 8 past the device,
    // 9 the bad-block table block 12 (block 0 follows), the rest empty. The reserve block is one
    // the maps hold, so it is mapped; the block past the device stays as the image has it.
    dps_model::Table t;
    t.field52 = 7;
    const uint32_t blocks[16] = {1, 2, 5, 9, 11, 13, D - 3, D - 6, D + 5, 12, 0, 0, 0, 0, 0, 0};
    for (unsigned j = 0; j < 16; ++j) t.block[j] = blocks[j], t.type[j] = j == 5 || j > 9 ? 0xFF : j;
    const size_t blockBytes = size_t(ppb) * pb;
    uint8_t* table = &rig.image[(D - 4) * blockBytes];
    dps_model::TableWrite(table, 26, t);
    std::memcpy(&rig.image[12 * blockBytes], "BADT", 4);
    rig.prog.host().ImageSet(rig.image);
    const std::array<Bad, 4> bad = {Bad{}, Bad{3, 63}, Bad{2, 12, 61}, Bad{1, 7, 58}};
    for (unsigned s = 0; s < 4; ++s) rig.Bad(s, bad[s]);
    const sim::JobResult r = rig.Run();
    ASSERT_TRUE(r.completed);
    for (const auto& step : r.steps) EXPECT_TRUE(step.Passed()) << step.name;

    const sim::SchemeExample* row = sim::SchemeExampleFind(0xB1);
    ASSERT_NE(row, nullptr);
    sim::ModelInput in;
    in.row = row;
    in.image_blocks = D;
    in.bad_max = kMax;
    in.geometry = &geo;
    in.image = &rig.image;
    const dps_model::MxLayout layout{true, D, kMax, 26, dps_model::Mx51Sections()};
    auto page = [&](unsigned s, uint32_t block, uint32_t pg) { return rig.prog.Device(s).PageGet(rig.prog.Device(s).Row(block, pg)); };
    auto image = [&](uint32_t block, uint32_t pg) {
        const uint8_t* at = &rig.image[block * blockBytes + size_t(pg) * pb];
        return std::vector<uint8_t>(at, at + pb);
    };
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_TRUE(r.socket_passed[s]);
        EXPECT_EQ(r.bad_blocks[s], bad[s]);
        std::set<uint32_t> used;
        // The body, logical 0 to R, skip-mapped from block 0; page 0 of block 12 the socket's table.
        for (uint32_t i = 0; i <= R; ++i) {
            const uint32_t phys = dps_model::Up(bad[s], i, D);
            used.insert(phys);
            for (uint32_t pg = 0; pg < ppb; ++pg) {
                if (i == 12 && pg == 0) continue;
                ASSERT_EQ(page(s, phys, pg), image(i, pg)) << "logical " << i << " page " << pg;
            }
        }
        const auto bbt = page(s, dps_model::Up(bad[s], 12, D), 0);
        if (bad[s].empty()) {
            EXPECT_EQ(bbt, image(12, 0));
        } else {
            EXPECT_EQ(std::string(bbt.begin(), bbt.begin() + 4), "BADT");
            EXPECT_EQ(Le32(&bbt[4]), bad[s].size());
            for (size_t k = 0; k < bad[s].size(); ++k) EXPECT_EQ(Le32(&bbt[8 + 4 * k]), bad[s][k]) << k;
            const auto parity = dps_model::EccMx51(bbt.data());
            EXPECT_TRUE(std::equal(parity.begin(), parity.end(), bbt.begin() + 524));
            const auto img = image(12, 0);
            EXPECT_TRUE(std::equal(bbt.begin() + ptrdiff_t(8 + 4 * bad[s].size()), bbt.begin() + 524,
                                   img.begin() + ptrdiff_t(8 + 4 * bad[s].size())));
            EXPECT_TRUE(std::equal(bbt.begin() + 538, bbt.end(), img.begin() + 538));
        }
        // The area: each of the four highest good blocks holds the socket's copy of the table
        // block's first 4 pages, then its own logical block's pages.
        const auto copy = dps_model::MxCopyExpected(layout, table, 4 * size_t(pb), bad[s]);
        for (uint32_t k = 1; k <= 4; ++k) {
            const uint32_t phys = dps_model::FromTop(bad[s], D, k);
            used.insert(phys);
            for (uint32_t pg = 0; pg < ppb; ++pg) {
                const auto got = page(s, phys, pg);
                if (pg < 4) {
                    ASSERT_TRUE(std::equal(got.begin(), got.end(), copy.begin() + ptrdiff_t(pg * pb))) << k << " page " << pg;
                } else {
                    ASSERT_EQ(got, image(D - k, pg)) << k << " page " << pg;
                }
            }
            const auto p0 = page(s, phys, 0);
            EXPECT_EQ(Le32(&p0[52]), dps_model::Up(bad[s], R, D));
            EXPECT_EQ(Le32(&p0[68]), bad[s].size());
            EXPECT_EQ(Le32(&p0[40]), 0xCB000002u);
            EXPECT_EQ(Le32(&p0[56]), 1u);
            EXPECT_EQ(Le32(&p0[60]), 1u);
            for (unsigned j = 0; j < 16; ++j) {
                const uint32_t want = j == 5 || j > 9 || j == 8 ? blocks[j]
                                      : j == 6 ? dps_model::FromTop(bad[s], D, 3) : dps_model::Up(bad[s], blocks[j], D);
                EXPECT_EQ(Le32(&p0[Entry(j, 26) + 8]), want) << "entry " << j;
            }
            for (uint32_t at : {0u, 538u}) {
                const auto parity = dps_model::EccMx51(&p0[at]);
                EXPECT_TRUE(std::equal(parity.begin(), parity.end(), p0.begin() + at + 524)) << at;
            }
        }
        // Nothing else: the reserve logical R+1 to D-5 is left out.
        for (uint32_t b = 0; b < D; ++b)
            if (!used.count(b) && !std::count(bad[s].begin(), bad[s].end(), b)) {
                EXPECT_TRUE(rig.Erased(s, b)) << b;
            }
        const sim::SocketModel model = sim::PlacementModel(in, bad[s]);
        EXPECT_EQ(model.must_fail, "");
        EXPECT_EQ(sim::PlacementVerify(*row, model, rig.prog.Device(s), rig.image, bad[s], true), "");
    }
}

// A stop answer to the bad-block table page's signature report ends the Program at that page:
// neither it nor anything after it is programmed on any socket, the Program fails and no Verify
// follows, so no socket is left passing without its table page.
TEST(DpsJob, SkipMx51StopAnswerAtTheTablePageEndsTheProgram) {
    const sim::NandGeometry geo = sim::NandGeometryFrom(*sim::SimDeviceDef("4k_small"));
    const uint32_t D = geo.blocks, ppb = geo.pages_per_block;
    schemes_test::JobRig rig(0xB1, D, 0x5151u, geo);
    rig.prog.host().ParamSet("BB: max allowed", kMax);
    dps_model::Table t;
    t.field52 = 7;
    // Entry 0 a body block, entry 1 the bad-block table block 12 (an empty entry follows).
    for (unsigned j = 0; j < 16; ++j) t.block[j] = 0, t.type[j] = 0xFF;
    t.block[0] = 1, t.type[0] = 0;
    t.block[1] = 12, t.type[1] = 1;
    const size_t blockBytes = size_t(ppb) * geo.PageBytes();
    dps_model::TableWrite(&rig.image[(D - 4) * blockBytes], 26, t);
    std::memcpy(&rig.image[12 * blockBytes], "XADT", 4);
    rig.prog.host().ImageSet(rig.image);
    const std::array<Bad, 4> bad = {Bad{}, Bad{3}, Bad{5}, Bad{}};
    for (unsigned s = 0; s < 4; ++s) rig.Bad(s, bad[s]);
    rig.prog.host().StopAtFailure(1);
    const sim::JobResult r = rig.Run();
    EXPECT_FALSE(r.completed);
    const sim::JobStep* program = r.Step("Program");
    ASSERT_NE(program, nullptr);
    EXPECT_NE(program->result, 0);
    EXPECT_EQ(r.Step("Verify"), nullptr);
    ASSERT_EQ(rig.prog.host().Failures().size(), 1u);
    EXPECT_EQ(rig.prog.host().Failures()[0].mask, 2u);
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const uint32_t table = dps_model::Up(bad[s], 12, D);
        for (uint32_t row : rig.prog.Device(s).ProgrammedRows()) EXPECT_LT(row, table * ppb) << "row " << row;
    }
}

// Skip with DPS over a whole image on small2k (64 blocks of 16 pages, budget 4: P = 60, the DPS
// area logical 56 to 59): three sockets hold the body and their own table pages, checked field
// by field and against the campaign's DPS model; the fourth, whose five highest blocks are bad,
// fails alone at power-up and is never written.
TEST(DpsJob, SkipWithDpsWholeImageAndASocketWithoutRoomAtTheTopFailsAlone) {
    const sim::NandGeometry geo = sim::NandGeometryFrom(*sim::SimDeviceDef("small2k"));
    const uint32_t D = geo.blocks, ppb = geo.pages_per_block, P = D - kMax;
    schemes_test::JobRig rig(0x54, P, 0x5454u, geo);
    rig.prog.host().ParamSet("BB: max allowed", kMax);
    const size_t blockBytes = size_t(ppb) * geo.PageBytes();
    for (uint32_t k = 1; k <= 4; ++k) {
        dps_model::Table t;
        t.field52 = 10 + k;
        const uint32_t blocks[16] = {2, 5, 9, 20, 33, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, D - k};
        for (unsigned j = 0; j < 16; ++j) t.block[j] = blocks[j], t.type[j] = j;
        dps_model::TableWrite(&rig.image[(P - k) * blockBytes], 16, t);
    }
    rig.prog.host().ImageSet(rig.image);
    const std::array<Bad, 4> bad = {Bad{5}, Bad{3, 63}, Bad{2, 11, 61, 62}, Bad{59, 60, 61, 62, 63}};
    for (unsigned s = 0; s < 4; ++s) rig.Bad(s, bad[s], {0, 53});
    const sim::JobResult r = rig.Run();
    ASSERT_TRUE(r.completed);
    EXPECT_EQ(r.socket_passed, (std::array<bool, 4>{true, true, true, false}));
    const sim::JobStep* up = r.Step("PowerUp");
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(up->failed_mask, 0x8u);
    EXPECT_TRUE(rig.prog.Device(3).ProgrammedRows().empty());

    const sim::SchemeExample* row = sim::SchemeExampleFind(0x54);
    ASSERT_NE(row, nullptr);
    sim::ModelInput in;
    in.row = row;
    in.image_blocks = P;
    in.bad_max = kMax;
    in.geometry = &geo;
    in.image = &rig.image;
    for (unsigned s = 0; s < 3; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_EQ(r.bad_blocks[s], bad[s]);
        for (uint32_t i = 0; i + 4 < P; ++i) EXPECT_TRUE(rig.Holds(s, dps_model::Up(bad[s], i, D), i)) << i;
        for (uint32_t k = 1; k <= 4; ++k) {
            const uint32_t phys = dps_model::FromTop(bad[s], D, k);
            const auto p0 = rig.prog.Device(s).PageGet(rig.prog.Device(s).Row(phys, 0));
            EXPECT_EQ(Le32(&p0[52]), dps_model::Up(bad[s], 10 + k, D));
            EXPECT_EQ(Le32(&p0[68]), bad[s].size());
            // The run 2, 5, 9, 20, 33 is forward-skipped; entries 5 on stay; 15 goes downward.
            const uint32_t run[5] = {2, 5, 9, 20, 33};
            for (unsigned j = 0; j < 5; ++j) EXPECT_EQ(Le32(&p0[Entry(j, 16) + 8]), dps_model::Up(bad[s], run[j], D)) << j;
            EXPECT_EQ(Le32(&p0[Entry(6, 16) + 8]), 7u);
            EXPECT_EQ(Le32(&p0[Entry(15, 16) + 8]), phys);
            for (uint32_t i = 0; i < 4; ++i) {
                const auto code = dps_model::EccWord256(&p0[528 * i]);
                EXPECT_TRUE(std::equal(code.begin(), code.end(), p0.begin() + 528 * i + 518)) << i;
            }
        }
        const sim::SocketModel model = sim::PlacementModel(in, bad[s]);
        EXPECT_EQ(model.must_fail, "");
        EXPECT_EQ(sim::PlacementVerify(*row, model, rig.prog.Device(s), rig.image, bad[s], true), "");
    }
    const sim::SocketModel over = sim::PlacementModel(in, bad[3]);
    EXPECT_NE(over.must_fail, "");
}

} // namespace
