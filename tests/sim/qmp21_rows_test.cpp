// The QMP v2.1 rows (0x73, 0xB6) as the campaign runs them: whole jobs judged by the rows' model
// (sim/scheme_model_qmp21.cpp), which must tell a misplaced block from a placed one; the rows'
// parameter draw, whose invalid sets never reach a device; and a campaign over these rows alone.
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sim/campaign.h"
#include "sim/programmer.h"
#include "sim/scheme_examples.h"

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;
using BadLists = std::array<std::vector<uint32_t>, 4>;

// One job of the row's scheme on the simulated programmer: random main bytes, erased spares.
struct Q21Job {
    const sim::SchemeExample& row;
    sim::Programmer prog;
    sim::NandGeometry g = sim::NandGeometryCompiled();
    std::vector<uint8_t> image;
    std::map<std::string, uint32_t> params;
    BadLists bad;

    Q21Job(uint32_t id, const sim::SchemeParams& set, uint32_t imageBlocks, BadLists badLists, uint32_t seed = 0x73B6)
        : row(*sim::SchemeExampleFind(id)), bad(std::move(badLists)) {
        prog.host().ParamSet("Bad block handling type", id);
        for (const auto& [n, v] : set) {
            prog.host().ParamSet(n, v);
            params[n] = v;
        }
        image.assign(size_t(imageBlocks) * g.pages_per_block * g.PageBytes(), 0xFF);
        uint32_t x = seed;
        for (size_t at = 0; at < image.size(); at += g.PageBytes())
            for (uint32_t k = 0; k < g.MainBytes(); ++k) {
                x = x * 1103515245u + 12345u;
                image[at + k] = uint8_t(x >> 23);
            }
        prog.host().ImageSet(image);
        for (unsigned s = 0; s < 4; ++s) {
            sim::NandFaults f;
            f.bad_blocks.insert(bad[s].begin(), bad[s].end());
            prog.FaultsSet(s, f);
        }
    }
    sim::JobResult Run() {
        sim::JobPlan job;
        job.ops = {sim::JobOp::kErase, sim::JobOp::kProgram, sim::JobOp::kVerify};
        return prog.JobRun(job);
    }
    // The row's model for socket s, judged as scheme `judgeId` with `over` laid on the
    // parameters and, with ignoreBad, as if the socket had no bad blocks.
    sim::SocketModel Model(unsigned s, uint32_t judgeId, const sim::SchemeParams& over = {}, bool ignoreBad = false) const {
        sim::ModelInput in;
        in.row = sim::SchemeExampleFind(judgeId);
        in.params = params;
        for (const auto& [n, v] : over) in.params[n] = v;
        in.image_blocks = uint32_t(image.size() / (size_t(g.pages_per_block) * g.PageBytes()));
        in.bad_max = 20;
        in.geometry = &g;
        in.image = &image;
        return sim::PlacementModel(in, ignoreBad ? std::vector<uint32_t>{} : bad[s]);
    }
    std::string Verify(unsigned s, const sim::SocketModel& m) {
        return sim::PlacementVerify(row, m, prog.Device(s), image, bad[s], true);
    }
};

// The row example's layout (a header of one block; partition 0 = 0..4 with 2 data blocks,
// partition 1 = 5..10 with 3) on both schemes: socket 0's bad block 1 lies in partition 0's data,
// socket 1's bad block 6 in partition 1's, socket 3's bad blocks in neither's reach.
const sim::SchemeParams kLayout = {
    {"QMP Max Partitions", 2},     {"QMP Data Offset", 135168},  {"QMP Partition 0 Start", 0},
    {"QMP Partition 0 End", 4},    {"QMP Partition 0 Length", 2}, {"QMP Partition 1 Start", 5},
    {"QMP Partition 1 End", 10},   {"QMP Partition 1 Length", 3},
};
const BadLists kBad = {{{1}, {6}, {}, {2, 8}}};

struct Misplaced {
    const char* name;
    uint32_t run;              // the scheme that writes the devices
    uint32_t judge;            // the rules they are judged by
    sim::SchemeParams over;    // laid on the judge's parameters
    bool ignore_bad;           // the judge skips no bad block
    uint8_t caught;            // sockets whose device the judge must refuse
};
void PrintTo(const Misplaced& c, std::ostream* os) { *os << c.name; }

class Qmp21Misplaced : public testing::TestWithParam<Misplaced> {};

// Each socket passes and holds what its own rules ask; rules that differ from the scheme's by one
// block of placement (the header written, bad blocks not skipped, partition 0 one to one or
// skipping) refuse exactly the sockets whose bytes show the difference.
TEST_P(Qmp21Misplaced, TheModelRefusesAMisplacedBlock) {
    const Misplaced& c = GetParam();
    Q21Job job(c.run, kLayout, 12, kBad);
    const sim::JobResult r = job.Run();
    ASSERT_TRUE(r.completed);
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        ASSERT_TRUE(r.socket_passed[s]);
        const sim::SocketModel own = job.Model(s, c.run);
        ASSERT_EQ(own.must_fail, "");
        EXPECT_EQ(job.Verify(s, own), "");
        const sim::SocketModel judged = job.Model(s, c.judge, c.over, c.ignore_bad);
        ASSERT_EQ(judged.must_fail, "");
        EXPECT_EQ(job.Verify(s, judged).empty(), !((c.caught >> s) & 1)) << job.Verify(s, judged);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Qmp21Misplaced,
    testing::Values(Misplaced{"Qmp21Itself", 0x73, 0x73, {}, false, 0x0},
                    Misplaced{"L300Itself", 0xB6, 0xB6, {}, false, 0x0},
                    // Image block b on device block b: every socket holds image block 1 on block 0.
                    Misplaced{"HeaderWritten", 0x73, 0x73, {{"QMP Data Offset", 0}}, false, 0xF},
                    Misplaced{"L300HeaderWritten", 0xB6, 0xB6, {{"QMP Data Offset", 0}}, false, 0xF},
                    Misplaced{"BadBlocksNotSkipped", 0x73, 0x73, {}, true, 0x3},
                    Misplaced{"L300BadBlocksNotSkipped", 0xB6, 0xB6, {}, true, 0x3},
                    Misplaced{"OneToOneReadAsSkipping", 0xB6, 0x73, {}, false, 0x1},
                    Misplaced{"SkippingReadAsOneToOne", 0x73, 0xB6, {}, false, 0x1}),
    [](const testing::TestParamInfo<Misplaced>& i) { return std::string(i.param.name); });

// The devices themselves: a data page copied over another data block's, or onto a bad block the
// skip passes over, is found on the socket it was copied on and nowhere else.
TEST(Qmp21Rows, MovedPagesAreFound) {
    for (uint32_t id : {0x73u, 0xB6u}) {
        SCOPED_TRACE(id);
        Q21Job job(id, kLayout, 12, kBad);
        ASSERT_TRUE(job.Run().completed);
        sim::NandDevice& dev = job.prog.Device(2);
        // Socket 2 has no bad blocks: image blocks 6 and 7 (partition 1's first two) on 5 and 6.
        std::vector<uint8_t> page = dev.PageGet(dev.Row(5, 3));
        ASSERT_TRUE(dev.PagePreload(dev.Row(6, 3), page.data()));
        for (unsigned s = 0; s < 4; ++s) {
            const std::string why = job.Verify(s, job.Model(s, id));
            if (s != 2) EXPECT_EQ(why, "") << "socket " << s;
            else EXPECT_NE(why.find("image block 7 page 3"), std::string::npos) << why;
        }
        // Image block 1's page on socket 3's bad block 2, which the skip must pass over.
        sim::NandDevice& dev3 = job.prog.Device(3);
        page = dev3.PageGet(dev3.Row(0, 5));
        ASSERT_TRUE(dev3.PagePreload(dev3.Row(2, 5), page.data()));
        EXPECT_EQ(job.Verify(3, job.Model(3, id)), "bad block 2 holds image block 1 page 5");
    }
}

// ---- the rows' draw ----

sim::SchemeParams Over(const sim::SchemeParams& base, const sim::SchemeParams& over) {
    std::map<std::string, uint32_t> m(base.begin(), base.end());
    for (const auto& [n, v] : over) m[n] = v;
    return {m.begin(), m.end()};
}

struct Refused {
    const char* name;
    uint32_t id;
    sim::SchemeParams over;   // over kLayout
};
void PrintTo(const Refused& c, std::ostream* os) { *os << c.name; }

class Qmp21Refused : public testing::TestWithParam<Refused> {};

// A set the placement cannot hold ends the job before any device is written: an error at
// Initialize (or, for an End of all ones, at power-up), no socket passed, no page programmed;
// and the model says no socket can hold it.
void RefusedCheck(uint32_t id, const sim::SchemeParams& set, uint32_t imageBlocks) {
    Q21Job job(id, set, imageBlocks, kBad);
    const sim::JobResult r = job.Run();
    EXPECT_FALSE(r.completed);
    const sim::JobStep* init = r.Step("Initialize");
    const sim::JobStep* up = r.Step("PowerUp");
    EXPECT_TRUE((init != nullptr && init->error) || (up != nullptr && up->error));
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_FALSE(r.socket_passed[s]);
        EXPECT_TRUE(job.prog.Device(s).ProgrammedRows().empty());
        EXPECT_NE(job.Model(s, id).must_fail, "");
    }
}

TEST_P(Qmp21Refused, NoDeviceIsWritten) {
    RefusedCheck(GetParam().id, Over(kLayout, GetParam().over), 12);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Qmp21Refused,
    testing::Values(
        Refused{"OutOfOrder", 0x73,
                {{"QMP Partition 0 Start", 6}, {"QMP Partition 0 End", 10}, {"QMP Partition 1 Start", 0}, {"QMP Partition 1 End", 4}}},
        Refused{"OverlappingData", 0x73, {{"QMP Partition 1 Start", 1}}},
        Refused{"IntoTheTailBefore", 0x73, {{"QMP Partition 1 Start", 4}}},
        Refused{"TooLong", 0x73, {{"QMP Partition 1 Length", 7}}},
        Refused{"NoneInUse", 0x73, {{"QMP Partition 0 Start", kNone}, {"QMP Partition 1 Start", kNone}}},
        Refused{"HeaderNotBlocks", 0x73, {{"QMP Data Offset", 135168 + 2112}}},
        Refused{"EndAllOnesInUse", 0x73, {{"QMP Partition 1 End", kNone}}},
        Refused{"L300OutOfOrder", 0xB6, {{"QMP Partition 0 Start", 6}, {"QMP Partition 0 End", 10}, {"QMP Partition 1 Start", 0},
                                         {"QMP Partition 1 End", 4}}},
        Refused{"L300Overlapping", 0xB6, {{"QMP Partition 1 Start", 4}}},
        Refused{"L300TooLong", 0xB6, {{"QMP Partition 1 Length", 7}}},
        Refused{"L300DataOnItsEnd", 0xB6, {{"QMP Partition 0 Length", 5}}},
        Refused{"L300NoneInUse", 0xB6, {{"QMP Partition 0 Start", kNone}, {"QMP Partition 1 Start", kNone}}}),
    [](const testing::TestParamInfo<Refused>& i) { return std::string(i.param.name); });

// Every kind of set comes out of the draw, the sets the rules allow are ones a socket without bad
// blocks holds, and every set they do not allow is refused before any device is written.
TEST(Qmp21Rows, DrawnSetsAreJudgedByTheirKind) {
    const sim::NandGeometry g = sim::NandGeometryCompiled();
    for (uint32_t id : {0x73u, 0xB6u}) {
        SCOPED_TRACE(id);
        const sim::SchemeExample* row = sim::SchemeExampleFind(id);
        ASSERT_NE(row, nullptr);
        ASSERT_EQ(row->family, sim::SchemeFamily::kRowModel);
        sim::SeededRng rng(id);
        std::map<sim::ParamSetKind, int> kinds;
        std::map<std::string, int> refusedRun;
        for (int i = 0; i < 300; ++i) {
            const sim::ParamSet set = sim::ParamSetDraw(*row, rng, g);
            SCOPED_TRACE(set.what);
            ++kinds[set.kind];
            EXPECT_FALSE(set.bad_span.empty());
            sim::ModelInput in;
            in.row = row;
            for (const auto& [n, v] : set.params) in.params[n] = v;
            in.image_blocks = set.image_blocks;
            in.bad_max = 4;
            in.geometry = &g;
            const std::string fail = sim::PlacementModel(in, {}).must_fail;
            if (set.kind != sim::ParamSetKind::kInvalid) {
                EXPECT_EQ(fail, "");
                continue;
            }
            EXPECT_NE(fail, "");
            // One job per shape of invalid set.
            if (refusedRun[set.what]++ == 0) RefusedCheck(id, set.params, set.image_blocks);
        }
        EXPECT_GT(kinds[sim::ParamSetKind::kValid], 0);
        EXPECT_GT(kinds[sim::ParamSetKind::kBoundary], 0);
        EXPECT_GT(kinds[sim::ParamSetKind::kInvalid], 0);
        for (const char* what : {"out of order", "overlapping", "length past end", "none in use", "header not whole blocks",
                                 "no partitions", "more partitions than it takes", "a partition parameter missing"})
            EXPECT_GT(refusedRun[what], 0) << what;
    }
}

// The campaign's random jobs over these two rows alone (random parameter sets, bad blocks where
// the data land, injected faults, devices holding an earlier image) find nothing.
TEST(Qmp21Rows, CampaignOverTheRows) {
    sim::CampaignOptions o;
    o.schemes = {0x73, 0xB6};
    o.jobs = 24;
    o.seed = 21;
    o.alloc_sweep = false;
    o.stop_sweep = false;
    const sim::CampaignReport r = sim::CampaignRun(o);
    std::ostringstream text;
    sim::CampaignReportPrint(r, text);
    EXPECT_TRUE(r.Clean()) << text.str();
    std::cout << text.str();
    EXPECT_EQ(r.figures.jobs, 24u);
    EXPECT_GT(r.figures.sockets_passed, 0u) << text.str();
    EXPECT_GT(r.figures.sets_refused, 0u) << text.str();
}

} // namespace
