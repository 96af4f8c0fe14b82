// What the fault campaign found, each shown on its own.
#include <gtest/gtest.h>

#include "FlashAlg64.h"
#include "sim/campaign.h"
#include "sim/job.h"

namespace {

// An algorithm whose Program reports a failing socket and, told to stop, returns its failure
// code 6 (as the program path does when the host answers a failure report with stop).
class StopAsFailureAlg : public FlashAlg64 {
public:
    StopAsFailureAlg() : FlashAlg64(&m_parms, nullptr, nullptr) {
        m_parms.ucDataWidth = 8;
        m_parms.ulNumSectors = 4;
        m_parms.ulDevSize = 4 * 256;
    }
    void Initialize() override {}
    void PowerUp() override {}
    void PowerDown() override {}
    int Program(ImagePageInfo&) override { return m_flashapi_p->MisCompare(PROGRAM, 0x8, 0x603C, 0) == 0 ? 6 : 0; }
    int Verify(ImagePageInfo&) override {
        ++verifies;
        return 0;
    }
    int verifies = 0;

private:
    DEVPARMS m_parms{};
};

// The host's stop answer to a failure report ends the job: the operation's failure code alone
// used to let the job go on to Verify and complete, with the sockets the stopped Program never
// finished counted as passed.
TEST(CampaignRegression, StopAnswerToAFailureReportEndsTheJob) {
    sim::Host host;
    host.ImageSet(std::vector<uint8_t>(4 * 256, 0x5A));
    host.StopAtFailure(1);
    StopAsFailureAlg alg;
    alg.ProgApiPtrSet(&host);
    sim::JobRunner runner(host, &alg);
    sim::JobSpec spec;
    spec.ops = {sim::JobOp::kProgram, sim::JobOp::kVerify};
    const sim::JobResult r = runner.Run(spec);
    ASSERT_NE(r.Step("Program"), nullptr);
    EXPECT_EQ(r.Step("Program")->result, 6);
    EXPECT_EQ(r.Step("Program")->failure_stops, 1u);
    EXPECT_EQ(r.Step("Program")->failed_mask, 0x8);
    EXPECT_EQ(r.Step("Verify"), nullptr);
    EXPECT_EQ(alg.verifies, 0);
    EXPECT_FALSE(r.completed);
    EXPECT_FALSE(r.socket_passed[3]);
    EXPECT_NE(r.Step("PowerDown"), nullptr);
}

// A stop request seen at SysEvtChk ends the job after the step whatever the step returned.
class IgnoresStopAlg : public StopAsFailureAlg {
public:
    int Program(ImagePageInfo&) override {
        m_flashapi_p->SysEvtChk();
        return 0;
    }
};

TEST(CampaignRegression, StopRequestEndsTheJobAfterTheStep) {
    sim::Host host;
    host.ImageSet(std::vector<uint8_t>(4 * 256, 0x5A));
    host.StopAtCheck(1);
    IgnoresStopAlg alg;
    alg.ProgApiPtrSet(&host);
    sim::JobRunner runner(host, &alg);
    sim::JobSpec spec;
    spec.ops = {sim::JobOp::kProgram, sim::JobOp::kVerify};
    const sim::JobResult r = runner.Run(spec);
    EXPECT_EQ(r.Step("Program")->check_stops, 1u);
    EXPECT_EQ(r.Step("Verify"), nullptr);
    EXPECT_FALSE(r.completed);
}

// The job seed replays: the same seed gives the same figures.
TEST(CampaignRegression, SeedReplaysTheSameJob) {
    const uint64_t seed = sim::CampaignJobSeed(7, 3);
    EXPECT_NE(seed, sim::CampaignJobSeed(7, 4));
    const sim::CampaignReport a = sim::CampaignJobReplay(seed), b = sim::CampaignJobReplay(seed);
    EXPECT_EQ(a.figures.faults_injected, b.figures.faults_injected);
    EXPECT_EQ(a.figures.sockets_passed, b.figures.sockets_passed);
    EXPECT_EQ(a.figures.sockets_failed_as_they_should, b.figures.sockets_failed_as_they_should);
    EXPECT_EQ(a.findings.size(), b.findings.size());
}

} // namespace

// An empty socket used to pass the ID check, Program and Verify: the simulated engine left an
// absent device out of every compare. Now it reads as floating data lines (all ones), and a job
// with empty sockets among its faults fails each of them. (The CI campaign's slices draw empty
// sockets too; this seed is not theirs.)
TEST(CampaignRegression, EmptySocketNeverPasses) {
    sim::CampaignOptions o;
    o.seed = 3;
    o.jobs = 8;
    o.empty_sockets = true;
    o.alloc_sweep = false;
    o.stop_sweep = false;
    const sim::CampaignReport r = sim::CampaignRun(o);
    EXPECT_GT(r.figures.empty_sockets, 0u);
    EXPECT_GE(r.figures.sockets_failed_as_they_should, r.figures.empty_sockets);
    EXPECT_EQ(r.figures.faults_not_reported, 0u);
    EXPECT_EQ(r.figures.silent_corruptions, 0u);
    EXPECT_TRUE(r.Clean());
}

// Without empty sockets none is drawn, and a replay draws as the campaign it came from.
TEST(CampaignRegression, EmptySocketsOnlyWhenAsked) {
    sim::CampaignOptions o;
    o.jobs = 4;
    o.empty_sockets = false;
    o.alloc_sweep = false;
    o.stop_sweep = false;
    EXPECT_EQ(sim::CampaignRun(o).figures.empty_sockets, 0u);
    EXPECT_TRUE(sim::CampaignOptions{}.empty_sockets);
}
