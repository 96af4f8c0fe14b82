// Jobs refused before the devices are written: an image holding data in blocks the scheme will
// not program (past its NumBlocksProgGet), refused by the module at Initialize with both numbers;
// and parameters the module never reads, refused by the host (a slip of a name the module read
// at once, any other once the job has run). Untouched devices are checked on the devices.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "sim/nand_geometry.h"
#include "sim/programmer.h"

namespace {

using Params = std::vector<std::pair<std::string, uint32_t>>;

// Nothing erased or programmed on any socket.
void ExpectUntouched(sim::Programmer& prog) {
    for (unsigned s = 0; s < 4; ++s) {
        EXPECT_EQ(prog.Device(s).Stats().block_erases, 0u) << "socket " << s;
        EXPECT_EQ(prog.Device(s).Stats().page_programs, 0u) << "socket " << s;
    }
}

// An image of `blocks` erased blocks whose main bytes hold data in blocks [from, to).
std::vector<uint8_t> ImageWithData(const sim::NandGeometry& g, uint32_t blocks, uint32_t from, uint32_t to) {
    const size_t blockBytes = size_t(g.pages_per_block) * g.PageBytes();
    std::vector<uint8_t> image(blocks * blockBytes, 0xFF);
    for (size_t at = from * blockBytes; at < to * blockBytes; at += g.PageBytes())
        for (uint32_t k = 0; k < g.MainBytes(); ++k) image[at + k] = uint8_t(at / g.PageBytes() * 7 + k);
    return image;
}

struct ExtentCase {
    const char* name;
    const char* device;
    uint32_t scheme;
    Params params;
    uint32_t image_blocks;
    uint32_t data_from, data_to;     // blocks holding data; the rest erased
    const char* refusal;             // the error text; null: accepted
};

void PrintTo(const ExtentCase& c, std::ostream* os) { *os << c.name; }

class ImageExtent : public ::testing::TestWithParam<ExtentCase> {};

TEST_P(ImageExtent, DataPastTheProgrammedBlocksIsRefusedAtInitialize) {
    const ExtentCase& c = GetParam();
    sim::NandGeometry g;
    ASSERT_TRUE(sim::NandGeometryByName(c.device, &g));
    sim::Programmer prog(g);
    prog.host().ParamSet("Bad block handling type", c.scheme);
    for (const auto& [name, value] : c.params) prog.host().ParamSet(name, value);
    prog.host().ImageSet(ImageWithData(g, c.image_blocks, c.data_from, c.data_to));
    sim::JobPlan plan;
    plan.ops = {sim::JobOp::kErase, sim::JobOp::kProgram};
    const sim::JobResult r = prog.JobRun(plan);
    const sim::JobStep* init = r.Step("Initialize");
    ASSERT_NE(init, nullptr);
    if (c.refusal == nullptr) {
        EXPECT_FALSE(init->error) << init->error->what();
        EXPECT_TRUE(r.completed);
        return;
    }
    ASSERT_TRUE(init->error);
    EXPECT_EQ(init->error->code, 0x229u);
    EXPECT_EQ(init->error->file, "stdnand");
    EXPECT_EQ(init->error->text, c.refusal);
    EXPECT_EQ(r.Step("PowerUp"), nullptr);
    EXPECT_EQ(r.Step("Erase"), nullptr);
    EXPECT_FALSE(r.completed);
    for (unsigned s = 0; s < 4; ++s) EXPECT_FALSE(r.socket_passed[s]) << s;
    ExpectUntouched(prog);
}

const ExtentCase kExtentCases[] = {
    // Skip programs the image blocks less the bad-block allowance: 1024 - 20 on the compiled device.
    {"SkipFullImage", "compiled", 1, {}, 1024, 1023, 1024, "Image has data in 1024 blocks; the bad block handling programs 1004"},
    {"SkipOneBlockPast", "compiled", 1, {}, 1010, 1004, 1005, "Image has data in 1005 blocks; the bad block handling programs 1004"},
    {"SkipTrailingErasedBlocksAreNoData", "tiny", 1, {}, 16, 0, 14, nullptr},
    {"SkipExactlyTheProgrammedBlocks", "tiny", 1, {}, 14, 0, 14, nullptr},
    // The allowance the operator sets is the one counted.
    {"SkipOperatorAllowance", "tiny", 1, {{"BB: max allowed", 5}}, 16, 10, 12, "Image has data in 12 blocks; the bad block handling programs 11"},
    // A private area programs its own blocks only.
    {"PrivateArea", "compiled", 0x6B, {{"Blocks of Private Area", 33}}, 40, 0, 40, "Image has data in 40 blocks; the bad block handling programs 33"},
    // The read-back window, moved to the image start, programs its own length.
    {"ReadBackMovedWindow", "compiled", 0x8C,
     {{"BBM RB: Move Read Blocks", 1}, {"BBM RB: Read Chip Blocks From", 100}, {"BBM RB: Total Read Blocks", 3}}, 5, 0, 4,
     "Image has data in 4 blocks; the bad block handling programs 3"},
};

INSTANTIATE_TEST_SUITE_P(Jobs, ImageExtent, ::testing::ValuesIn(kExtentCases),
                         [](const ::testing::TestParamInfo<ExtentCase>& i) { return std::string(i.param.name); });

// ---- parameters the module never reads ----

struct ParamCase {
    const char* name;
    Params params;
    bool refused_at_once;        // before PowerUp: no device touched
    std::vector<std::string> refusals;
};

void PrintTo(const ParamCase& c, std::ostream* os) { *os << c.name; }

class UnreadParams : public ::testing::TestWithParam<ParamCase> {};

TEST_P(UnreadParams, AreRefusedNamingTheNearestKnownName) {
    const ParamCase& c = GetParam();
    sim::Programmer prog(sim::NandGeometryTiny());
    prog.host().ParamSet("Bad block handling type", 1);
    prog.host().ParamSet("BB: max allowed", 3);
    for (const auto& [name, value] : c.params) prog.host().ParamSet(name, value);
    prog.host().ImageSet(ImageWithData(prog.Device(0).Geometry(), 2, 0, 2));
    sim::JobPlan plan;
    plan.ops = {sim::JobOp::kErase, sim::JobOp::kProgram, sim::JobOp::kVerify};
    const sim::JobResult r = prog.JobRun(plan);
    EXPECT_EQ(r.refusals, c.refusals);
    const bool refused = !c.refusals.empty();
    EXPECT_EQ(r.completed, !refused);
    for (unsigned s = 0; s < 4; ++s) EXPECT_EQ(r.socket_passed[s], !refused) << "socket " << s;
    EXPECT_EQ(r.Step("PowerUp") == nullptr, c.refused_at_once);
    if (c.refused_at_once) ExpectUntouched(prog);
}

const ParamCase kParamCases[] = {
    {"AllRead", {{"Verify After Programming", 0}}, false, {}},
    // Read by Program, after Initialize: not a slip of an early name, and read in time.
    {"ReadLater", {{"Fill bad block with zero", 0}}, false, {}},
    {"MisspeltLimit", {{"BB: max alowed", 2}}, true,
     {"parameter \"BB: max alowed\" is not one the module reads (nearest known: \"BB: max allowed\")"}},
    {"WrongCase", {{"verify after programming", 1}}, true,
     {"parameter \"verify after programming\" is not one the module reads (nearest known: \"Verify After Programming\")"}},
    // Far from every name: the job runs, and fails once it is plain that nothing read it.
    {"NeverRead", {{"Frobnicate", 1}}, false,
     {"parameter \"Frobnicate\" is not one the module reads (nearest known: \"Spare area\")"}},
};

INSTANTIATE_TEST_SUITE_P(Jobs, UnreadParams, ::testing::ValuesIn(kParamCases),
                         [](const ::testing::TestParamInfo<ParamCase>& i) { return std::string(i.param.name); });

TEST(UnreadParams, TheCheckCanBeLeftOut) {
    sim::Programmer prog(sim::NandGeometryTiny());
    prog.host().ParamSet("Bad block handling type", 1);
    prog.host().ParamSet("BB: max alowed", 2);
    sim::JobPlan plan;
    plan.ops = {sim::JobOp::kErase};
    plan.unread_params_refused = false;
    const sim::JobResult r = prog.JobRun(plan);
    EXPECT_TRUE(r.refusals.empty());
    EXPECT_TRUE(r.completed);
    EXPECT_TRUE(r.socket_passed[0]);
}

} // namespace
