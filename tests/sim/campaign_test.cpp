// The bounded fault campaign CI runs: random fault jobs in slices, and the allocation and stop
// sweeps per scheme, each a test of its own so that they run side by side. Longer runs:
// NANDALG_CAMPAIGN_JOBS (random jobs per slice), NANDALG_CAMPAIGN_SEED, NANDALG_CAMPAIGN_POINTS
// (stop checks tried per scheme, 0 every one), NANDALG_CAMPAIGN_SCHEMES (the random jobs on these
// schemes alone, "0x63,0x9D"); NANDALG_CAMPAIGN_REPLAY=<seed> replays one job.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "sim/campaign.h"
#include "sim/scheme_examples.h"

namespace {

uint64_t EnvNumber(const char* name, uint64_t fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::strtoull(v, nullptr, 0) : fallback;
}

void ReportCheck(const sim::CampaignReport& r) {
    std::ostringstream text;
    sim::CampaignReportPrint(r, text);
    std::cout << text.str();
    EXPECT_EQ(r.figures.silent_corruptions, 0u);
    EXPECT_EQ(r.figures.faults_not_reported, 0u);
    EXPECT_EQ(r.figures.leaks, 0u);
    EXPECT_TRUE(r.Clean()) << text.str();
}

constexpr unsigned kSlices = 8;

class CampaignSlice : public testing::TestWithParam<unsigned> {};

TEST_P(CampaignSlice, RandomFaultJobs) {
    sim::CampaignOptions o;
    o.seed = EnvNumber("NANDALG_CAMPAIGN_SEED", 1);
    o.jobs = unsigned(EnvNumber("NANDALG_CAMPAIGN_JOBS", 6));
    o.first_job = GetParam() * o.jobs;
    if (const char* list = std::getenv("NANDALG_CAMPAIGN_SCHEMES"))
        for (const char* at = list; *at != '\0';) {
            char* end = nullptr;
            o.schemes.push_back(uint32_t(std::strtoul(at, &end, 0)));
            at = *end == ',' ? end + 1 : end;
            if (end == at && *end != '\0') break;
        }
    o.alloc_sweep = false;
    o.stop_sweep = false;
    ReportCheck(sim::CampaignRun(o));
}
INSTANTIATE_TEST_SUITE_P(Campaign, CampaignSlice, testing::Range(0u, kSlices));

class CampaignSweep : public testing::TestWithParam<uint32_t> {};

TEST_P(CampaignSweep, AllocationFailures) {
    sim::CampaignOptions o;
    o.jobs = 0;
    o.schemes = {GetParam()};
    o.stop_sweep = false;
    ReportCheck(sim::CampaignRun(o));
}

TEST_P(CampaignSweep, Stops) {
    sim::CampaignOptions o;
    o.jobs = 0;
    o.schemes = {GetParam()};
    o.alloc_sweep = false;
    o.stop_check_points = unsigned(EnvNumber("NANDALG_CAMPAIGN_POINTS", 6));
    ReportCheck(sim::CampaignRun(o));
}

std::vector<uint32_t> SchemeIds() {
    std::vector<uint32_t> ids;
    for (const auto& s : sim::SchemeExamples()) ids.push_back(s.id);
    return ids;
}
INSTANTIATE_TEST_SUITE_P(Campaign, CampaignSweep, testing::ValuesIn(SchemeIds()),
                         [](const testing::TestParamInfo<uint32_t>& i) {
                             char name[16];
                             std::snprintf(name, sizeof name, "Scheme0x%02X", unsigned(i.param));
                             return std::string(name);
                         });

TEST(Campaign, ReplayOfOneJob) {
    const uint64_t seed = EnvNumber("NANDALG_CAMPAIGN_REPLAY", sim::CampaignJobSeed(1, 0));
    ReportCheck(sim::CampaignJobReplay(seed));
}

} // namespace
