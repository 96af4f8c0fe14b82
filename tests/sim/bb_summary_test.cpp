// The bad-block lists the host takes from the module's power-up summary as its lines are posted:
// one line per socket, a long list continued on the lines after it, a disabled socket, a list
// cut short by the scheme's capacity; and the lists of a real job, long enough to be split.
#include <gtest/gtest.h>

#include <vector>

#include "sim/host.h"
#include "sim/programmer.h"

namespace {

using Lists = std::array<std::vector<uint32_t>, 4>;

TEST(BadBlockSummary, DecodedAsTheLinesArePosted) {
    sim::Host h;
    for (const char* line : {"Bad blocking scheme = Skip Bad Blocks", "Skt4 bad blocks= < 3> 5, 17,", "900,",
                             "Skt3 bad blocks= <disabled> ", "Skt2 bad blocks= < 2> found(only  1 listed) 7,",
                             "Skt1 bad blocks= < 0>", "StdNand::IDCheckLoop: count = 256", "12,"})
        h.EvtLogPost(line);
    EXPECT_EQ(h.BadBlockLists(), (Lists{{{5, 17, 900}, {}, {7}, {}}}));
    // A later summary replaces the socket's list.
    h.EvtLogPost("Skt4 bad blocks= < 1> 44,");
    EXPECT_EQ(h.BadBlockLists(), (Lists{{{44}, {}, {7}, {}}}));
}

TEST(BadBlockSummary, AJobsListsComeThroughTheHost) {
    sim::Programmer prog;
    std::vector<uint32_t> many;
    for (uint32_t b = 100; b < 130; ++b) many.push_back(b);
    sim::NandFaults f;
    f.bad_blocks.insert(many.begin(), many.end());
    prog.FaultsSet(0, f);
    sim::NandFaults g;
    g.bad_blocks = {3, 1000};
    prog.FaultsSet(2, g);
    prog.host().ParamSet("Bad block handling type", 1);
    prog.host().ParamSet("BB: max allowed", 40);
    sim::JobPlan plan;
    plan.ops = {sim::JobOp::kIdCheck};
    const sim::JobResult r = prog.JobRun(plan);
    ASSERT_TRUE(r.completed);
    EXPECT_EQ(r.bad_blocks, (Lists{{many, {}, {3, 1000}, {}}}));
    // The list of socket 0 is longer than an event-log line.
    size_t lines = 0;
    for (const auto& line : r.event_log) lines += line.find("125,") != std::string::npos;
    ASSERT_EQ(lines, 1u);
    for (const auto& line : r.event_log)
        if (line.find("125,") != std::string::npos) {
            EXPECT_EQ(line.rfind("Skt4", 0), std::string::npos) << line;
        }
}

} // namespace
