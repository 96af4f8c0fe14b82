// Whole jobs of the DPS schemes on the simulated programmer (the compiled-in device, four
// sockets with different bad blocks, budget 4): erase, program and verify an image whose DPS-area
// blocks carry a valid table, then every socket's device is read block by block and compared
// with the rules of dps_model.h: the body skip-mapped from block 0, the DPS area on the four
// highest good blocks, the rewritten table pages with that device's blocks, count and ECC.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dps_model.h"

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

} // namespace
