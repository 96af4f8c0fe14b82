// What the fault campaign found, each shown on its own.
#include <gtest/gtest.h>

#include <sstream>

#include "FlashAlg64.h"
#include "sim/campaign.h"
#include "sim/job.h"
#include "sim/scheme_examples.h"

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
    sim::JobPlan plan;
    plan.ops = {sim::JobOp::kProgram, sim::JobOp::kVerify};
    const sim::JobResult r = runner.Run(plan);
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
    sim::JobPlan plan;
    plan.ops = {sim::JobOp::kProgram, sim::JobOp::kVerify};
    const sim::JobResult r = runner.Run(plan);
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

// Parameter sets a little outside what the partition and EFS schemes expect, each run as one
// campaign job and judged by the placement rules: the set is refused at Initialize, or every
// socket that passes holds its data (Program-only jobs too, and jobs on devices that hold an
// earlier image), and bad blocks that push one socket's data past the device fail that socket
// alone. The allowed sets beside them must pass as before.
namespace {

using Parts = std::vector<std::array<uint32_t, 3>>;

struct CaseRow {
    const char* name;
    sim::CampaignCase job;
};

sim::CampaignCase Qmp(uint32_t scheme, const Parts& parts, uint32_t image, std::array<std::vector<uint32_t>, 4> bad = {},
                      bool verify = true) {
    sim::CampaignCase c;
    c.scheme = scheme;
    c.params = sim::QmpPartitionParams(parts);
    c.image_blocks = image;
    c.bad_blocks = std::move(bad);
    c.verify = verify;
    return c;
}

sim::CampaignCase Efs(uint32_t scheme, uint32_t boot, uint32_t imageFs, uint32_t deviceFs, uint32_t image,
                      std::array<std::vector<uint32_t>, 4> bad, bool reprogram = false) {
    sim::CampaignCase c;
    c.scheme = scheme;
    c.params = {{"EFS: Boot/Code Partition Size", boot}, {"EFS: Image Start block", imageFs}, {"EFS: Device Start block", deviceFs}};
    c.image_blocks = image;
    c.bad_blocks = std::move(bad);
    c.reprogram = reprogram;
    c.verify = !reprogram;
    c.allowed = true;
    return c;
}

sim::CampaignCase Mtk(std::vector<std::pair<uint32_t, uint32_t>> parts, std::array<std::vector<uint32_t>, 4> bad) {
    const uint32_t blockBytes = sim::NandGeometryCompiled().MainBytes() * sim::NandGeometryCompiled().pages_per_block;
    sim::CampaignCase c;
    c.scheme = 0xD5;
    for (size_t i = 0; i < parts.size(); ++i) {
        c.params.push_back({"Partition " + std::to_string(i) + " Physical Start", parts[i].first * blockBytes});
        c.params.push_back({"Partition " + std::to_string(i) + " Data Size", parts[i].second * blockBytes});
        c.image_blocks += parts[i].second;
    }
    c.bad_blocks = std::move(bad);
    c.verify = false;
    return c;
}

sim::CampaignCase Allowed(sim::CampaignCase c) {
    c.allowed = true;
    return c;
}

const CaseRow kCases[] = {
    {"QmpOutOfOrder", Qmp(0x1A, {{8, 15, 4}, {0, 7, 4}}, 12)},
    {"QmpLengthPastEnd", Qmp(0x1A, {{0, 9, 20}}, 20)},
    {"QmpVariantNoneInUse", Qmp(0xD9, {}, 6)},
    {"QmpOverlapProgramOnly", Qmp(0x1A, {{0, 7, 6}, {4, 11, 6}}, 10, {{{2}, {}, {5}, {}}}, false)},
    {"QmpVariantLengthPastEnd", Qmp(0xBE, {{2, 7, 9}}, 11)},
    {"GenericMpfLengthPastEnd", Qmp(0x74, {{0, 5, 9}}, 9)},
    {"XLoaderLengthPastEnd", Qmp(0x72, {{1, 4, 6}}, 7)},
    {"MtkOverlapProgramOnly", Mtk({{0, 4}, {2, 3}}, {})},
    {"EfsSkipReprogramPushedBoot", Efs(0x2B, 4, 6, 6, 10, {{{}, {1, 2}, {}, {3}}}, true)},
    {"EfsOneSocketPastDevice", Efs(0x09, 4, 6, 1020, 10, {{{}, {1021}, {}, {}}})},
    {"Efs6280OneSocketPastDevice", Efs(0x38, 4, 6, 1020, 10, {{{}, {}, {1022}, {}}})},
    {"EfsSkipOneSocketPastDevice", Efs(0x2B, 4, 6, 1020, 10, {{{1023}, {}, {}, {}}})},
    {"QmpAllowed", Allowed(Qmp(0x1A, {{0, 5, 2}, {6, 11, 3}}, 12, {{{1}, {7, 8}, {}, {3}}}))},
    {"GenericMpfAllowed", Allowed(Qmp(0x74, {{2, 9, 5}, {10, 17, 4}}, 14, {{{3}, {}, {11}, {}}}, false))},
    {"EfsAllowed", Efs(0x09, 4, 6, 10, 12, {{{13}, {5}, {1, 3}, {}}})},
};

class CampaignCases : public testing::TestWithParam<CaseRow> {};

TEST_P(CampaignCases, NoSocketPassesWithoutItsData) {
    const sim::CampaignReport r = sim::CampaignCaseRun(GetParam().job);
    std::ostringstream text;
    sim::CampaignReportPrint(r, text);
    EXPECT_EQ(r.figures.jobs, 1u);
    EXPECT_TRUE(r.Clean()) << text.str();
    if (GetParam().job.allowed) {
        EXPECT_EQ(r.figures.sockets_passed + r.figures.sockets_failed_as_they_should, 4u) << text.str();
    }
}

INSTANTIATE_TEST_SUITE_P(Campaign, CampaignCases, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<CaseRow>& i) { return std::string(i.param.name); });

} // namespace
