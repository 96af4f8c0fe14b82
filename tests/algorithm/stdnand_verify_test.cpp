// Verify and read on the simulated programmer: bit-error allowance per socket and page, verify
// level in state-machine mode only, read round trip through the single-socket port.
#include "stdnand_prog_fixture.h"

namespace stdnand_test {
namespace {

struct VerifyCase {
    const char* name;
    const sim::FpgaBuild* build;
    bool x16;
    uint32_t allowed;       // "Error bits allowed in one page" (0: not set)
    unsigned flips;         // sticky flips in block 1 page 2 of socket index 1
    uint32_t level;         // "Verify Level" (0: not set)
    uint32_t flipPage;
    int result;
    size_t failures;        // VERIFY reports
};

TEST_F(ProgBench, VerifyAllowanceAndLevel) {
    const VerifyCase cases[] = {
        {"std exact", &sim::kFpgaStandard, false, 0, 0, 0, 2, 0, 0},
        {"sm exact", &sim::kFpgaAccelRev6, false, 0, 0, 0, 2, 0, 0},
        {"std one flip", &sim::kFpgaStandard, false, 0, 1, 0, 2, 0, 1},
        {"sm one flip", &sim::kFpgaAccelRev6, false, 0, 1, 0, 2, 0, 1},
        {"std 3 within 4", &sim::kFpgaStandard, false, 4, 3, 0, 2, 0, 0},
        {"sm 3 within 4", &sim::kFpgaAccelRev6, false, 4, 3, 0, 2, 0, 0},
        {"std 5 past 4", &sim::kFpgaStandard, false, 4, 5, 0, 2, 0, 1},
        {"sm 5 past 4", &sim::kFpgaAccelRev6, false, 4, 5, 0, 2, 0, 1},
        {"std x16 5 past 4", &sim::kFpgaStandard, true, 4, 5, 0, 2, 0, 1},
        {"sm x16 3 within 4", &sim::kFpgaAccelRev6, true, 4, 3, 0, 2, 0, 0},
        {"sm level 25 skips page 20", &sim::kFpgaAccelRev6, false, 0, 1, 25, 20, 0, 0},
        {"std level 25 checks page 20", &sim::kFpgaStandard, false, 0, 1, 25, 20, 0, 1},
    };
    for (const VerifyCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<sim::NandFaults> f(4);
        for (unsigned k = 0; k < c.flips; ++k) f[1].read_flips[{1, c.flipPage}].push_back({10 + 7 * k, uint8_t(k % 8), true});
        if (c.allowed) host.ParamSet("Error bits allowed in one page", c.allowed);
        if (c.level) host.ParamSet("Verify Level", c.level);
        ASSERT_EQ(ErrorText(Prepare(*c.build, 0, f, c.x16)), "none");
        const auto image = ImageMake(3, 21);
        ASSERT_EQ(ProgramRun(image, 0, 3), 0) << ErrorText(lastError);
        host.FailuresClear();
        host.CurOpSet(5);
        EXPECT_EQ(VerifyRun(image, 0, 3), c.result) << ErrorText(lastError);
        ASSERT_EQ(host.Failures().size(), c.failures) << FailuresText();
        if (c.failures) {
            EXPECT_EQ(host.Failures()[0].op, AlgorithmTypes::VERIFY);
            EXPECT_EQ(host.Failures()[0].mask, 0x2);
            EXPECT_EQ(host.Failures()[0].address, (1u << 12) | c.flipPage);
        }
        host.ParamErase("Error bits allowed in one page");
        host.ParamErase("Verify Level");
        Reset();
    }
}

// What Program wrote, Read gives back, under Skip with each socket's own bad blocks.
TEST_F(ProgBench, ReadRoundTrip) {
    for (bool x16 : {false, true}) {
        SCOPED_TRACE(x16 ? "x16" : "x8");
        std::vector<sim::NandFaults> f(4);
        f[0].bad_blocks = {1};
        ASSERT_EQ(ErrorText(Prepare(sim::kFpgaStandard, 1, f, x16)), "none");
        const auto image = ImageMake(3, 5);
        ASSERT_EQ(ProgramRun(image, 0, 3), 0) << ErrorText(lastError);
        std::vector<uint8_t> back(image.size(), 0);
        EXPECT_EQ(OpRun(Op::kRead, back, 0, 3), 0) << ErrorText(lastError);
        EXPECT_TRUE(back == image);
        Reset();
    }
}

} // namespace
} // namespace stdnand_test
