// Program path on the simulated programmer: device bytes after Program under None and Skip on
// 8- and 16-bit definitions, in register and state-machine mode; host block selection and
// clipping to the scheme's count; injected program failures with their addresses and codes;
// stop requests.
#include "stdnand_prog_fixture.h"

namespace stdnand_test {
namespace {

struct ModeCase {
    const char* name;
    const sim::FpgaBuild* build;
    bool x16;
};
const ModeCase kModes[] = {
    {"std x8", &sim::kFpgaStandard, false},
    {"sm x8", &sim::kFpgaAccelRev6, false},
    {"std x16", &sim::kFpgaStandard, true},
    {"sm x16", &sim::kFpgaAccelRev6, true},
};

// None: logical block n is physical block n on every socket; every page holds its image page.
TEST_F(ProgBench, NoneWritesImageBytesOnEverySocket) {
    for (const ModeCase& mc : kModes) {
        SCOPED_TRACE(mc.name);
        ASSERT_EQ(ErrorText(Prepare(*mc.build, 0, {}, mc.x16)), "none");
        const auto image = ImageMake(3, 7);
        EXPECT_EQ(ProgramRun(image, 0, 3), 0) << ErrorText(lastError);
        for (unsigned s = 0; s < 4; ++s)
            for (uint32_t b = 0; b < 3; ++b) EXPECT_TRUE(BlockHolds(s, b, image, b)) << "socket " << s << " block " << b;
        EXPECT_EQ(FailuresText(), "");
        EXPECT_TRUE(devices[0]->PageErased(devices[0]->Row(3, 0)));
        Reset();
    }
}

// Skip: each socket's image is shifted past its own factory bad blocks, which stay untouched.
TEST_F(ProgBench, SkipShiftsPastEachSocketsBadBlocks) {
    for (const ModeCase& mc : kModes) {
        SCOPED_TRACE(mc.name);
        std::vector<sim::NandFaults> f(4);
        f[1].bad_blocks = {3};
        f[2].bad_blocks = {1, 2};
        f[3].bad_blocks = {2};
        ASSERT_EQ(ErrorText(Prepare(*mc.build, 1, f, mc.x16)), "none");
        const auto image = ImageMake(4, 11);
        EXPECT_EQ(ProgramRun(image, 0, 4), 0) << ErrorText(lastError);
        const std::vector<std::vector<uint32_t>> where = {{0, 1, 2, 3}, {0, 1, 2, 4}, {0, 3, 4, 5}, {0, 1, 3, 4}};
        for (unsigned s = 0; s < 4; ++s) {
            for (uint32_t b = 0; b < 4; ++b) EXPECT_TRUE(BlockHolds(s, where[s][b], image, b)) << s << "/" << b;
            for (uint32_t bad : f[s].bad_blocks) EXPECT_EQ(devices[s]->ProgramCount(devices[s]->Row(bad, 0)), 0u);
        }
        EXPECT_EQ(FailuresText(), "");
        Reset();
    }
}

// A block the host did not select is passed over; a window past the scheme's count is clipped.
TEST_F(ProgBench, SelectionAndClipping) {
    for (const ModeCase& mc : kModes) {
        SCOPED_TRACE(mc.name);
        ASSERT_EQ(ErrorText(Prepare(*mc.build, 0, {}, mc.x16)), "none");
        host.BlockFlagPreset(1, 1, false);
        const auto image = ImageMake(3, 3);
        EXPECT_EQ(ProgramRun(image, 0, 3), 0);
        EXPECT_TRUE(BlockHolds(0, 0, image, 0));
        EXPECT_TRUE(devices[0]->PageErased(devices[0]->Row(1, 0)));
        EXPECT_TRUE(BlockHolds(0, 2, image, 2));
        // The last image block and beyond: only what the scheme counts is written.
        const uint32_t last = alg->BBMgrGet()->NumBlocksProgGet() - 1;
        const auto tail = ImageMake(1, 5);
        EXPECT_EQ(ProgramRun(tail, last, 5), 0) << ErrorText(lastError);
        EXPECT_TRUE(BlockHolds(0, last, tail, 0));
        EXPECT_EQ(devices[0]->ProgrammedRows().back(), devices[0]->Row(last, geometry.pages_per_block - 1));
        Reset();
    }
}

struct FailCase {
    const char* name;
    uint32_t page;          // failing page of block 1 on socket index 2
    unsigned stopAt;        // host stops at this report (0: goes on)
    int result;
};

// A failing page is reported once, as PROGRAM, with socket 2's bit and its own address; the
// host's answer decides the result.
TEST_F(ProgBench, ProgramFailureReportedWithItsAddress) {
    const FailCase cases[] = {
        {"middle, go on", 5, 0, 0},
        {"middle, stop", 5, 1, 6},
        {"last page of the block, go on", 63, 0, 0},
        {"first page, stop", 0, 1, 6},
    };
    for (const ModeCase& mc : kModes) {
        for (const FailCase& c : cases) {
            SCOPED_TRACE(std::string(mc.name) + " " + c.name);
            std::vector<sim::NandFaults> f(4);
            f[2].prog_fail_pages = {{1, c.page}};
            ASSERT_EQ(ErrorText(Prepare(*mc.build, 0, f, mc.x16)), "none");
            host.StopAtFailure(c.stopAt);
            const auto image = ImageMake(3, 9);
            EXPECT_EQ(ProgramRun(image, 0, 3), c.result) << ErrorText(lastError);
            ASSERT_EQ(host.Failures().size(), 1u) << FailuresText();
            EXPECT_EQ(host.Failures()[0].op, AlgorithmTypes::PROGRAM);
            EXPECT_EQ(host.Failures()[0].mask, 0x4);
            EXPECT_EQ(host.Failures()[0].address, (1u << 12) | c.page);
            // Going on, the rest of the image is written; stopping, nothing after the page.
            EXPECT_EQ(BlockHolds(0, 2, image, 2), c.result == 0);
            Reset();
        }
    }
}

// A stop request ends the run with 1 before the next block.
TEST_F(ProgBench, StopRequest) {
    for (const ModeCase& mc : kModes) {
        SCOPED_TRACE(mc.name);
        ASSERT_EQ(ErrorText(Prepare(*mc.build, 0, {}, mc.x16)), "none");
        const unsigned before = host.SysEvtChecks();
        // Std: one check per block; the state machine checks once before its loop.
        host.StopAtCheck(before + (mc.build == &sim::kFpgaStandard ? 2 : 3));
        const auto image = ImageMake(3, 1);
        EXPECT_EQ(ProgramRun(image, 0, 3), 1);
        EXPECT_TRUE(BlockHolds(0, 0, image, 0));
        EXPECT_TRUE(devices[0]->PageErased(devices[0]->Row(1, 0)));
        Reset();
    }
}

// A page of a scheme that gives data to sockets 0 and 2 only: 1 and 3 sit it out and are on
// again for the next page, and a failure of the page before on socket 1 is still reported.
TEST_F(ProgBench, SetModePageWithoutDataForSomeSockets) {
    for (const ModeCase& mc : kModes) {
        SCOPED_TRACE(mc.name);
        std::vector<sim::NandFaults> f(4);
        f[1].prog_fail_pages = {{0, 2}};
        ASSERT_EQ(ErrorText(Prepare(*mc.build, 0, f, mc.x16)), "none");
        SetModeScheme scheme(alg->BBMgrGet(), &host, 3, 0x5);
        ASSERT_EQ(ErrorText(Run([&] { scheme.Install(alg); })), "none");
        const auto image = ImageMake(1, 4);
        EXPECT_EQ(ProgramRun(image, 0, 1), 0) << ErrorText(lastError);
        for (unsigned s = 0; s < 4; ++s) {
            const bool gets = (0x5 >> s) & 1;
            EXPECT_EQ(devices[s]->ProgramCount(devices[s]->Row(0, 3)), gets ? 1u : 0u) << s;
            EXPECT_EQ(devices[s]->ProgramCount(devices[s]->Row(0, 4)), 1u) << s;
        }
        ASSERT_EQ(host.Failures().size(), 1u) << FailuresText();
        EXPECT_EQ(host.Failures()[0].mask, 0x2);
        EXPECT_EQ(host.Failures()[0].address, 2u);
        EXPECT_EQ(host.SktState(3), 1);
        EXPECT_EQ(host.SktState(1), 1);
        scheme.Uninstall(alg);
        Reset();
    }
}

// A block the scheme translates past the device is never addressed.
TEST_F(ProgBench, TranslatedBlockOutsideDeviceNeverAddressed) {
    for (const ModeCase& mc : kModes) {
        SCOPED_TRACE(mc.name);
        ASSERT_EQ(ErrorText(Prepare(*mc.build, 0, {}, mc.x16)), "none");
        OffDeviceScheme scheme(alg->BBMgrGet(), &host, geometry.blocks + 5);
        ASSERT_EQ(ErrorText(Run([&] { scheme.Install(alg); })), "none");
        const auto image = ImageMake(1, 4);
        PortsClear();
        EXPECT_EQ(ProgramRun(image, 0, 1), -1);
        EXPECT_EQ(lastError ? lastError->code : 0u, 0x28u) << ErrorText(lastError);
        EXPECT_EQ(ports[2]->CommandCount(0x80), 0u);
        for (unsigned s = 0; s < 4; ++s) EXPECT_TRUE(devices[s]->ProgrammedRows().empty());
        scheme.Uninstall(alg);
        Reset();
    }
}

} // namespace
} // namespace stdnand_test
