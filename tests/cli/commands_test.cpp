// nandalg's subcommands beyond run: the fault campaign through the command line, and progress
// that follows the job runner's steps rather than waiting for the first operation.
#include <gtest/gtest.h>

#include "cli_test_util.h"

#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/job_exec.h"
#include "cli/rig.h"
#include "sim/job.h"
#include "sim/nand_geometry.h"

namespace {

using clitest::Nandalg;
using clitest::Outcome;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// The figure a line "  <label><spaces><number>" gives, or -1 when no line has the label.
long Figure(const std::string& text, const std::string& label) {
    for (const std::string& l : Lines(text)) {
        if (l.rfind("  " + label, 0) != 0) continue;
        const size_t digits = l.find_first_of("0123456789", 2 + label.size());
        return digits == std::string::npos ? -1 : std::stol(l.substr(digits));
    }
    return -1;
}

TEST(CliCampaign, TinyCampaignPrintsItsFigures) {
    const Outcome r = Nandalg({"campaign", "--jobs", "2", "--seed", "5", "--no-sweeps"});
    EXPECT_EQ(r.code, cli::kExitPassed) << r.out << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;   // not a terminal: findings only in the report
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "campaign seed 5");
    EXPECT_EQ(Figure(r.out, "jobs "), 2);
    // Each of a job's four sockets either passed or failed, with or without a fault.
    const long passed = Figure(r.out, "sockets passed"), asTheyShould = Figure(r.out, "sockets failed as they should"),
               withoutFault = Figure(r.out, "sockets failed without fault");
    ASSERT_GE(passed, 0);
    ASSERT_GE(asTheyShould, 0);
    ASSERT_GE(withoutFault, 0);
    EXPECT_EQ(passed + asTheyShould + withoutFault, 2 * 4);
    EXPECT_GE(Figure(r.out, "faults injected"), Figure(r.out, "of them empty sockets"));
    for (const char* mustBeZero : {"silent corruptions", "faults not reported", "leaks after destroy",
                                   "overlong event-log lines"})
        EXPECT_EQ(Figure(r.out, mustBeZero), 0) << mustBeZero << "\n" << r.out;
    EXPECT_EQ(r.out.find("FINDING"), std::string::npos) << r.out;
}

TEST(CliCampaign, DefaultSeedIsOneAndReplays) {
    const Outcome a = Nandalg({"campaign", "--jobs", "2", "--no-sweeps"});
    const Outcome b = Nandalg({"campaign", "--jobs", "2", "--seed", "1", "--no-sweeps"});
    EXPECT_EQ(a.code, 0);
    EXPECT_EQ(a.out, b.out);   // the default seed is 1
    EXPECT_EQ(Lines(a.out).at(0), "campaign seed 1");
}

TEST(CliCampaign, BadCommandLines) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"campaign", "--jobs", "many"}, "--jobs"},
        {{"campaign", "--seed"}, "--seed"},
        {{"campaign", "--fast"}, "--fast"},
    };
    for (const Case& c : cases) {
        const Outcome r = Nandalg(c.args);
        EXPECT_EQ(r.code, cli::kExitBadInput) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.message << ": " << r.err;
        EXPECT_EQ(r.out.find("campaign seed"), std::string::npos) << c.message;
    }
}

// Progress names every step as it begins, before the module asks for its first stop request:
// the power-up used to show as "start" throughout.
TEST(CliProgress, FollowsTheRunnersSteps) {
    cli::Rig rig(sim::NandGeometryCompiled(), sim::kFpgaStandard);
    cli::ProgressHost& host = rig.host();
    host.ParamSet("Bad block handling type", 1);
    std::ostringstream shown;
    host.ProgressTo(&shown);
    sim::JobPlan plan;
    plan.ops = {sim::JobOp::kIdCheck};
    std::vector<std::string> told;
    plan.on_step = [&](const std::string& name, const sim::JobStep* ended) {
        told.push_back(name + (ended != nullptr ? " ended" : " begins"));
    };
    const sim::JobResult r = sim::JobRunOnModule(host, host.Followed(plan));
    host.ProgressEnd();
    // The job's own callback is kept, called as each step begins and ends.
    const std::vector<std::string> want = {"Initialize begins", "Initialize ended", "PowerUp begins",
                                           "PowerUp ended",     "IDCheck begins",   "IDCheck ended",
                                           "PowerDown begins",  "PowerDown ended",  "Destroy begins",
                                           "Destroy ended"};
    EXPECT_EQ(told, want);
    EXPECT_TRUE(r.completed);
    // One line per step, each rewritten in place, in the runner's order.
    std::vector<std::string> steps;
    for (const std::string& line : Lines(shown.str())) {
        std::istringstream words(line.substr(line.rfind('\r') + 1));
        std::string name;
        words >> name;
        steps.push_back(name);
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"Initialize", "PowerUp", "IDCheck", "PowerDown", "Destroy"}))
        << shown.str();
    EXPECT_EQ(shown.str().find("start"), std::string::npos) << shown.str();
    EXPECT_EQ(shown.str().back(), '\n');
}

} // namespace
