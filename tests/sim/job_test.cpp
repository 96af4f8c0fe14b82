// The job runner against a small fake algorithm: the order of host operations, the image
// windows, current-operation codes, per-socket results with failing addresses, failed sockets
// dropped, errors and stop answers ending the job, bad-block lists from the summary lines.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "FlashAlg64.h"
#include "sim/job.h"

using sim::JobOp;
using sim::JobPlan;

namespace {

constexpr uint32_t kBlocks = 8;
constexpr uint32_t kBlockBytes = 4 * 72;   // 4 pages of 64 + 8 bytes

DEVPARMS FakeParms() {
    DEVPARMS p{};
    p.ucDataWidth = 8;
    p.ulNumSectors = kBlocks;
    p.ulDevSize = kBlocks * kBlockBytes;
    p.usManufId = 0x2C;
    return p;
}

// What the fake should do in one operation.
struct Plan {
    // The tests fill this by position, as {mask, address, result, raise}, so the order of the
    // fields must stay as it is.
    uint8_t fail_mask = 0;      // reported through MisCompare
    uint32_t fail_address = 0;
    int result = 0;
    bool raise = false;
};

// What the algorithm was handed in one windowed call, copied at the time of the call because the
// image window and the current-operation code belong to that call.
struct Window {
    uint32_t first, n, offset, bytes;
    uint8_t first_byte;
    uint32_t curop;
};

class FakeAlg : public FlashAlg64 {
public:
    FakeAlg() : FlashAlg64(&m_parms, nullptr, nullptr) {}
    ~FakeAlg() = default;

    std::vector<std::string> calls;
    std::vector<Window> windows;
    std::map<std::string, Plan> plans;
    std::vector<std::string> powerup_lines;

    void Initialize() override { Call("Initialize"); }
    void PowerUp() override {
        Call("PowerUp");
        for (const auto& l : powerup_lines) m_flashapi_p->EvtLogPost(l.c_str());
    }
    void PowerDown() override { Call("PowerDown"); }
    // IDCheck answers the other way round from the rest: 1 means the ID matched. A Call result of
    // 0, the fake's "no trouble", therefore becomes 1, and a planned failure becomes 0.
    int IDCheck() override { return Call("IDCheck") == 0 ? 1 : 0; }
    int BlankCheck() override { return Call("BlankCheck"); }
    int Erase() override { return Call("Erase"); }
    int Program(ImagePageInfo& info) override { return WindowCall("Program", info); }
    int Verify(ImagePageInfo& info) override { return WindowCall("Verify", info); }
    int Read(ImagePageInfo& info) override {
        // pWindowLast points at the last byte itself, hence <=. The whole window takes one value
        // from its first block, so a window starting at block 6 is filled with 0x46, block 7
        // included. Filling comes before WindowCall, which records the first byte.
        for (uint8_t* p = info.pWindow; p <= info.pWindowLast; ++p) *p = uint8_t(info.ulFirstBlock + 0x40);
        return WindowCall("Read", info);
    }

private:
    // Notes the call first, so an operation that then fails or raises still shows in the order.
    // With no plan under its name it succeeds with 0. Otherwise the raise comes first, then the
    // socket report, then the planned result.
    int Call(const std::string& name) {
        calls.push_back(name);
        auto it = plans.find(name);
        if (it == plans.end()) return 0;
        const Plan& p = it->second;
        if (p.raise) m_flashapi_p->ExceptionThrow(0x229, 4321, "stdnand", "Unknown error calling ResetDie");
        // A zero mask skips the report altogether, which lets a plan return a bare failure code.
        // When the host answers 0, meaning stop, the fake gives up with 1 whatever result was
        // planned.
        if (p.fail_mask && m_flashapi_p->MisCompare(PROGRAM, p.fail_mask, p.fail_address, 0) == 0) return 1;
        return p.result;
    }
    int WindowCall(const std::string& name, ImagePageInfo& info) {
        // The window is recorded before Call, so a failing operation leaves its entry too. The + 1
        // is there because pWindowLast is inclusive.
        windows.push_back({info.ulFirstBlock, info.ulNumBlocks, info.ulWindowOffset,
                           uint32_t(info.pWindowLast - info.pWindow + 1), info.pWindow[0],
                           m_flashapi_p->CurOpGet()[0]});
        return Call(name);
    }
    DEVPARMS m_parms = FakeParms();
};

struct JobFixture : testing::Test {
    sim::Host host;
    FakeAlg alg;
    void SetUp() override {
        alg.ProgApiPtrSet(&host);
        // 2304 - 100 = 2204 bytes, so block 7 has only 188 of its 288 bytes. Each byte holds its
        // own block number, which lets a test tell from a window's first byte where it was cut.
        std::vector<uint8_t> image(kBlocks * kBlockBytes - 100);   // the last block is partial
        for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i / kBlockBytes);
        host.ImageSet(image);
    }
    // Each call makes a new runner, but the host and the fake are shared, so calls and windows
    // pile up over several runs in one test.
    sim::JobResult Run(JobPlan plan) {
        sim::JobRunner runner(host, &alg, [this] { alg.calls.push_back("Destroy"); return true; });
        return runner.Run(plan);
    }
};

} // namespace

TEST_F(JobFixture, DrivesTheHostOperationsInOrder) {
    JobPlan plan;
    plan.ops = {JobOp::kIdCheck, JobOp::kErase, JobOp::kBlankCheck, JobOp::kProgram, JobOp::kVerify, JobOp::kRead};
    auto r = Run(plan);
    EXPECT_EQ(alg.calls, (std::vector<std::string>{"Initialize", "PowerUp", "IDCheck", "Erase", "BlankCheck", "Program",
                                                   "Verify", "Read", "PowerDown", "Destroy"}));
    EXPECT_TRUE(r.completed);
    for (bool p : r.socket_passed) EXPECT_TRUE(p);
    ASSERT_NE(r.Step("Program"), nullptr);
    EXPECT_TRUE(r.Step("Program")->Passed());
    EXPECT_EQ(r.Step("Program")->windows, 1u);
}

TEST_F(JobFixture, ImageGoesWindowByWindowWithItsOffsets) {
    JobPlan plan;
    plan.ops = {JobOp::kProgram, JobOp::kVerify, JobOp::kRead};
    plan.window_blocks = 3;
    auto r = Run(plan);
    // Eight blocks in steps of three make windows of 3, 3 and 2 blocks; three operations give nine
    // entries. Entries 0 to 2 are Program, 3 to 5 Verify and 6 to 8 Read.
    ASSERT_EQ(alg.windows.size(), 9u);
    struct Want {
        uint32_t first, n;
    } want[] = {{0, 3}, {3, 3}, {6, 2}};
    for (size_t w = 0; w < 3; ++w) {
        const Window& got = alg.windows[w];
        EXPECT_EQ(got.first, want[w].first);
        EXPECT_EQ(got.n, want[w].n);
        EXPECT_EQ(got.offset, want[w].first * kBlockBytes);
        // The last window is a full 2 * 288 = 576 bytes although the image ends 100 bytes earlier:
        // windows cover whole blocks.
        EXPECT_EQ(got.bytes, want[w].n * kBlockBytes);
        EXPECT_EQ(got.first_byte, uint8_t(want[w].first));   // the image's own bytes
        EXPECT_EQ(got.curop, 3u);                            // Program
    }
    EXPECT_EQ(alg.windows[3].curop, 10u);   // a Verify right after a Program
    EXPECT_EQ(alg.windows[6].curop, 6u);    // Read
    // The read-back image, window after window.
    ASSERT_EQ(r.read_image.size(), kBlocks * kBlockBytes);
    EXPECT_EQ(r.read_image[0], 0x40);
    // Block 7 lies in the window that starts at block 6, so it carries that window's fill, 0x46
    // and not 0x47.
    EXPECT_EQ(r.read_image[7 * kBlockBytes], 0x46);
    EXPECT_EQ(r.Step("Read")->windows, 3u);
}

TEST_F(JobFixture, VerifyCodeAloneOrGiven) {
    JobPlan plan;
    plan.ops = {JobOp::kVerify};
    Run(plan);
    plan.verify_code = 13;
    Run(plan);
    // Both runs wrote to the same list: entry 0 is the run with the default code, entry 1 the one
    // given 13.
    ASSERT_EQ(alg.windows.size(), 2u);
    EXPECT_EQ(alg.windows[0].curop, 5u);
    EXPECT_EQ(alg.windows[1].curop, 13u);
}

TEST_F(JobFixture, FailingSocketsCarryTheirAddressesAndAreDropped) {
    // Mask 0x5 names indices 0 and 2, both at address 0x3007. The planned 6 comes back as the
    // result only because the host does not answer stop.
    alg.plans["Program"] = {0x5, (3u << 12) | 7, 6, false};
    JobPlan plan;
    plan.ops = {JobOp::kProgram, JobOp::kVerify};
    auto r = Run(plan);
    const auto* prog = r.Step("Program");
    ASSERT_NE(prog, nullptr);
    EXPECT_EQ(prog->result, 6);
    EXPECT_EQ(prog->failed_mask, 0x5);
    EXPECT_EQ(prog->fail_addresses[0], (std::vector<uint32_t>{(3u << 12) | 7}));
    EXPECT_TRUE(prog->fail_addresses[1].empty());
    EXPECT_EQ(prog->fail_addresses[2], (std::vector<uint32_t>{(3u << 12) | 7}));
    EXPECT_EQ(r.socket_passed, (std::array<bool, 4>{false, true, false, true}));
    // The host switched the failed sockets off (index i is host socket 4 - i).
    EXPECT_EQ(host.SktState(4), 4);
    EXPECT_EQ(host.SktState(2), 4);
    EXPECT_EQ(host.SktState(3), 1);
    // Program failed, yet the job goes on for indices 1 and 3, and Verify is judged by itself.
    EXPECT_TRUE(r.Step("Verify")->Passed());
}

TEST_F(JobFixture, FailureCodeWithoutReportFailsEverySocket) {
    // With mask 0 no socket is ever reported, only the code 10 is returned, so the runner cannot
    // tell which socket failed.
    alg.plans["Erase"] = {0, 0, 10, false};
    JobPlan plan;
    plan.ops = {JobOp::kErase, JobOp::kProgram};
    auto r = Run(plan);
    EXPECT_EQ(r.Step("Erase")->failed_mask, 0xF);
    EXPECT_EQ(r.Step("Program"), nullptr);   // nothing left to program
    EXPECT_FALSE(r.completed);
    for (bool p : r.socket_passed) EXPECT_FALSE(p);
    EXPECT_EQ(alg.calls.back(), "Destroy");
    EXPECT_EQ(alg.calls[alg.calls.size() - 2], "PowerDown");   // powered down all the same
}

TEST_F(JobFixture, ErrorEndsTheJobButPowersDown) {
    alg.plans["BlankCheck"] = {0, 0, 0, true};
    JobPlan plan;
    plan.ops = {JobOp::kBlankCheck, JobOp::kProgram};
    auto r = Run(plan);
    const auto* bc = r.Step("BlankCheck");
    ASSERT_NE(bc, nullptr);
    ASSERT_TRUE(bc->error.has_value());
    EXPECT_EQ(bc->error->code, 0x229u);
    EXPECT_EQ(bc->error->line, 4321);
    EXPECT_EQ(bc->error->file, "stdnand");
    EXPECT_EQ(bc->error->text, "Unknown error calling ResetDie");
    EXPECT_EQ(r.Step("Program"), nullptr);
    EXPECT_NE(r.Step("PowerDown"), nullptr);
    EXPECT_FALSE(r.completed);
}

TEST_F(JobFixture, StopAnswerEndsTheJob) {
    host.StopAtFailure(1);
    // The planned result is 0, so the 1 expected below can come only from the host's stop answer
    // to MisCompare.
    alg.plans["Program"] = {0x2, 0x1000, 0, false};
    JobPlan plan;
    plan.ops = {JobOp::kProgram, JobOp::kVerify};
    auto r = Run(plan);
    EXPECT_EQ(r.Step("Program")->result, 1);
    EXPECT_EQ(r.Step("Verify"), nullptr);
    EXPECT_FALSE(r.completed);
    EXPECT_FALSE(r.socket_passed[1]);
}

TEST_F(JobFixture, SocketOffAtTheStartDoesNotPass) {
    // Nothing fails in this run, so the preset state alone keeps index 3 from passing.
    host.SktStatePreset(1, 4);   // index 3
    JobPlan plan;
    plan.ops = {JobOp::kIdCheck};
    auto r = Run(plan);
    EXPECT_EQ(r.socket_passed, (std::array<bool, 4>{true, true, true, false}));
}

TEST_F(JobFixture, BadBlockListsFromTheSummaryLines) {
    // Skt4 fills index 0 and Skt1 index 3. The list of 22 runs over three lines, the later ones
    // starting with a space and no socket name; the unrelated last line must not add its 5. Both a
    // zero count and <disabled> give an empty list.
    alg.powerup_lines = {"Skt4 bad blocks= < 3> 12, 407, 960,", "Skt3 bad blocks= < 0>",
                         "Skt2 bad blocks= <disabled> ", "Skt1 bad blocks= <22> 1, 2, 3, 4, 5, 6, 7, 8, 9, 10,",
                         " 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,", " 21, 22,", "something else 5,"};
    // No operations are needed, since the fake posts the lines in PowerUp.
    JobPlan plan;
    auto r = Run(plan);
    EXPECT_EQ(r.bad_blocks[0], (std::vector<uint32_t>{12, 407, 960}));
    EXPECT_TRUE(r.bad_blocks[1].empty());
    EXPECT_TRUE(r.bad_blocks[2].empty());
    ASSERT_EQ(r.bad_blocks[3].size(), 22u);
    EXPECT_EQ(r.bad_blocks[3].back(), 22u);
}

TEST_F(JobFixture, TimesAreReported) {
    alg.plans.clear();
    JobPlan plan;
    plan.ops = {JobOp::kIdCheck};
    sim::JobRunner runner(host, &alg);
    auto r = runner.Run(plan);
    EXPECT_GT(r.wall_ns, 0u);
    EXPECT_EQ(r.steps.size(), 4u);   // Initialize, PowerUp, IDCheck, PowerDown: no destroy given
}

TEST(JobOps, NamesRoundTrip) {
    for (JobOp op : {JobOp::kIdCheck, JobOp::kBlankCheck, JobOp::kErase, JobOp::kProgram, JobOp::kVerify, JobOp::kRead}) {
        JobOp back;
        // Asserted, because back has no value of its own to compare if the lookup fails.
        ASSERT_TRUE(sim::JobOpByName(sim::JobOpName(op), &back));
        EXPECT_EQ(back, op);
    }
    JobOp x;
    EXPECT_FALSE(sim::JobOpByName("Format", &x));
}
