// Verify and read on the simulated programmer: bit-error allowance per socket and page, verify
// level in state-machine mode only, the host's stop at a miscompare, read round trip through the
// single-socket port.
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
    unsigned stopAt = 0;    // the host stops at this failure report (0: goes on)
    bool setMode = false;   // the scheme hands out one buffer per socket
};

void PrintTo(const VerifyCase& c, std::ostream* os) { *os << c.name; }

class VerifyCases : public ProgBench, public ::testing::WithParamInterface<VerifyCase> {};

// A miscompare the host answers with "stop" ends Verify with the verify failure: going on past
// it would let the rest of the job pass a device that did not.
TEST_P(VerifyCases, AllowanceLevelAndStop) {
    const VerifyCase& c = GetParam();
    std::vector<sim::NandFaults> f(4);
    for (unsigned k = 0; k < c.flips; ++k) f[1].read_flips[{1, c.flipPage}].push_back({10 + 7 * k, uint8_t(k % 8), true});
    if (c.allowed) host.ParamSet("Error bits allowed in one page", c.allowed);
    if (c.level) host.ParamSet("Verify Level", c.level);
    ASSERT_EQ(ErrorText(Prepare(*c.build, 0, f, c.x16)), "none");
    const auto image = ImageMake(3, 21);
    ASSERT_EQ(ProgramRun(image, 0, 3), 0) << ErrorText(lastError);
    host.FailuresClear();
    host.CurOpSet(5);
    host.StopAtFailure(c.stopAt);
    SetModeScheme set(alg->BBMgrGet(), &host, 0, 0xF);
    if (c.setMode) set.Install(alg);
    EXPECT_EQ(VerifyRun(image, 0, 3), c.result) << ErrorText(lastError);
    if (c.setMode) set.Uninstall(alg);
    ASSERT_EQ(host.Failures().size(), c.failures) << FailuresText();
    if (c.failures) {
        EXPECT_EQ(host.Failures()[0].op, AlgorithmTypes::VERIFY);
        EXPECT_EQ(host.Failures()[0].mask, 0x2);
        EXPECT_EQ(host.Failures()[0].address, (1u << 12) | c.flipPage);
    }
}

const VerifyCase kVerifyCases[] = {
    {"std_exact", &sim::kFpgaStandard, false, 0, 0, 0, 2, 0, 0},
    {"sm_exact", &sim::kFpgaAccelRev6, false, 0, 0, 0, 2, 0, 0},
    {"std_one_flip", &sim::kFpgaStandard, false, 0, 1, 0, 2, 0, 1},
    {"sm_one_flip", &sim::kFpgaAccelRev6, false, 0, 1, 0, 2, 0, 1},
    {"std_3_within_4", &sim::kFpgaStandard, false, 4, 3, 0, 2, 0, 0},
    {"sm_3_within_4", &sim::kFpgaAccelRev6, false, 4, 3, 0, 2, 0, 0},
    {"std_5_past_4", &sim::kFpgaStandard, false, 4, 5, 0, 2, 0, 1},
    {"sm_5_past_4", &sim::kFpgaAccelRev6, false, 4, 5, 0, 2, 0, 1},
    {"std_x16_5_past_4", &sim::kFpgaStandard, true, 4, 5, 0, 2, 0, 1},
    {"sm_x16_3_within_4", &sim::kFpgaAccelRev6, true, 4, 3, 0, 2, 0, 0},
    {"sm_level_25_skips_page_20", &sim::kFpgaAccelRev6, false, 0, 1, 25, 20, 0, 0},
    {"std_level_25_checks_page_20", &sim::kFpgaStandard, false, 0, 1, 25, 20, 0, 1},
    {"std_one_flip_stop", &sim::kFpgaStandard, false, 0, 1, 0, 2, 11, 1, 1},
    {"std_x16_one_flip_stop", &sim::kFpgaStandard, true, 0, 1, 0, 2, 11, 1, 1},
    {"std_5_past_4_stop", &sim::kFpgaStandard, false, 4, 5, 0, 2, 11, 1, 1},
    {"std_set_one_flip", &sim::kFpgaStandard, false, 0, 1, 0, 2, 0, 1, 0, true},
    {"std_set_one_flip_stop", &sim::kFpgaStandard, false, 0, 1, 0, 2, 11, 1, 1, true},
    {"sm_one_flip_stop", &sim::kFpgaAccelRev6, false, 0, 1, 0, 2, 11, 1, 1},
};

INSTANTIATE_TEST_SUITE_P(Verify, VerifyCases, ::testing::ValuesIn(kVerifyCases),
                         [](const ::testing::TestParamInfo<VerifyCase>& i) { return std::string(i.param.name); });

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
