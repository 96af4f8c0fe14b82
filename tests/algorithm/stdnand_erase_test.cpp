// Erase and blank check of the standard NAND algorithm on four simulated devices: bad blocks
// left alone per socket, erase failures and stops with their addresses, the scheme's mapping,
// blank-check misses in both modes, the verify level and the host's selection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stdnand_bench.h"

namespace stdnand_test {
namespace {

// Runs whole-device erase and blank check on four simulated NAND devices and judges them by the
// return code, the erase count per block and the failure reports the host collected. Each test
// shapes the definition, calls Up to insert devices and initialize the algorithm, preloads pages
// where needed, then calls Op and looks at devices and host. The blank-check tests reuse the same
// fixture with a smaller image. Tests that loop over cases must destroy the algorithm before the
// next Up, because a new one is created only when none exists.
constexpr uint32_t kBlocks = 64;

class Erase : public StdNandBench {
protected:
    // A small device so that whole-device runs stay short; faults per socket; scheme by ID.
    std::optional<sim::HostError> Up(uint32_t scheme, std::vector<sim::NandFaults> faults = {},
                                     const sim::FpgaBuild& build = sim::kFpgaAccelRev6) {
        // The definition must be complete before DevicesInsert, which derives the geometry and bus
        // width from it. With the default image of 56 blocks, the 8 allowed bad blocks fill the
        // 64-block device exactly.
        def.nand.ulDevBlocks = kBlocks;
        def.nand.ulImgBlocks = imgBlocks;
        def.nand.ulBlkBadMax = 8;
        engine.BuildSet(build);
        faults.resize(4);
        DevicesInsert(faults);
        host.ParamSet("Bad block handling type", scheme);
        // Without this, Ready would overwrite the chosen scheme with type 1.
        handlingTypeSet = true;
        if (auto e = Ready()) return e;
        return Run([this] { alg->PowerUp(); });
    }
    // Returns the algorithm's own code, or -1 when the operation raised a host error, so a
    // comparison with an expected code fails then too; lastError keeps the error itself.
    int Op(bool erase) {
        int r = -1;
        lastError = Run([&] { r = erase ? alg->Erase() : alg->BlankCheck(); });
        return lastError ? -1 : r;
    }
    // Every page of the block holds data on every socket.
    void Fill(uint32_t block) {
        const std::vector<uint8_t> page(geometry.PageBytes(), uint8_t(0x5A));
        for (unsigned s = 0; s < 4; ++s)
            for (uint32_t p = 0; p < geometry.pages_per_block; ++p)
                devices[s]->PagePreload(devices[s]->Row(block, p), page.data());
    }
    std::vector<sim::FailureReport> FailuresOf(AlgorithmTypes::DEV_OP_E op) const {
        std::vector<sim::FailureReport> out;
        for (const auto& f : host.Failures())
            if (f.op == op) out.push_back(f);
        return out;
    }
    std::optional<sim::HostError> lastError;
    uint32_t imgBlocks = kBlocks - 8;
};

sim::NandFaults BadAt(std::initializer_list<uint32_t> blocks) {
    sim::NandFaults f;
    f.bad_blocks = blocks;
    return f;
}

TEST_F(Erase, FullEraseLeavesABadBlockOnItsSocketOnly) {
    ASSERT_EQ(ErrorText(Up(1, {{}, {}, BadAt({3})})), "none");
    Fill(3);
    Fill(4);
    EXPECT_EQ(Op(true), 0);
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(devices[s]->EraseCount(3), s == 2 ? 0u : 1u);
        EXPECT_EQ(devices[s]->EraseCount(4), 1u) << "socket 2 is on again for the next block";
        EXPECT_EQ(devices[s]->PageErased(devices[s]->Row(4, 0)), true);
        // Host sockets count from 1, so 4 - s visits 4 down to 1; each must be switched on again
        // after the run.
        EXPECT_EQ(host.SktState(int(4 - s)), 1);
    }
    EXPECT_TRUE(devices[2]->MarkPresent(3));
    EXPECT_FALSE(devices[2]->PageErased(devices[2]->Row(3, 1))) << "the bad block keeps what it held";
    EXPECT_TRUE(host.Failures().empty());
    // Socket 0 has no bad block, so each of the 64 physical blocks is erased exactly once, the
    // ones past the 56 image blocks included.
    for (uint32_t b = 0; b < kBlocks; ++b) EXPECT_EQ(devices[0]->EraseCount(b), 1u) << b;
}

TEST_F(Erase, NoneSchemeErasesBadBlocksToo) {
    ASSERT_EQ(ErrorText(Up(0, {{}, {}, BadAt({3})})), "none");
    EXPECT_EQ(Op(true), 0);
    for (unsigned s = 0; s < 4; ++s) EXPECT_EQ(devices[s]->EraseCount(3), 1u) << s;
}

TEST_F(Erase, SelectionBelowTheSchemeCountOnly) {
    ASSERT_EQ(ErrorText(Up(1)), "none");
    const uint32_t limit = alg->BBMgrGet()->NumBlocksProgGet();
    // Block number limit must still exist on the device, or the checks below would ask for a block
    // past its end.
    ASSERT_LT(limit, kBlocks);
    host.BlockFlagPreset(0, 5, false);
    host.BlockFlagPreset(0, limit, false);
    EXPECT_EQ(Op(true), 0);
    EXPECT_EQ(devices[0]->EraseCount(5), 0u) << "deselected by the host";
    EXPECT_EQ(devices[0]->EraseCount(limit), 1u) << "beyond the scheme's blocks: always erased";
}

struct FailCase {
    const char* name;
    unsigned stopAt;          // host stops at this report (0: never)
    bool badOnOtherSocket;    // the failing block is bad on socket 0
    int result;
    uint32_t erasedAfter;     // erases of block 8 on socket 1
};

TEST_F(Erase, FailureReportedAndStopNeverSuccess) {
    const FailCase cases[] = {
        {"go on", 0, false, 0, 1},
        {"stop", 1, false, 10, 0},
        {"stop with a socket sitting the block out", 1, true, 10, 0},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::NandFaults f1;
        // f1 is second in the fault list, so the failing block 7 is on socket 1, which gives mask
        // 0x2, bit 1, in the report.
        f1.erase_fail_blocks = {7};
        ASSERT_EQ(ErrorText(Up(1, {c.badOnOtherSocket ? BadAt({7}) : sim::NandFaults{}, f1})), "none");
        host.StopAtFailure(c.stopAt);
        EXPECT_EQ(Op(true), c.result);
        const auto fails = FailuresOf(AlgorithmTypes::ERASE);
        ASSERT_EQ(fails.size(), 1u);
        EXPECT_EQ(fails[0].mask, 0x2);
        EXPECT_EQ(fails[0].address, 7u << 12);
        EXPECT_EQ(fails[0].expected, uint16_t(alg->m_ReadyBit | 0x80));
        EXPECT_EQ(devices[1]->EraseCount(8), c.erasedAfter);
        EXPECT_NE(host.DebugText().find("StdNand::EraseBlock(): Erase fail on logblock = #7, die blocks num: "
                                        "DUT1=#7, DUT2=#7, DUT3=#7, DUT4=#7\n"),
                  std::string::npos);
        for (int s = 1; s <= 4; ++s) EXPECT_EQ(host.SktState(s), 1);
        Destroy();
        // Reports pile up in the host, so without clearing them the next case would count two.
        host.FailuresClear();
        host.StopAtFailure(0);
    }
}

TEST_F(Erase, StopRequest) {
    ASSERT_EQ(ErrorText(Up(1)), "none");
    // Checks made during Up are already counted, so the stop is set relative to that number. The
    // third check from here ends the erase with result 1, after block 1 and before block 2.
    host.StopAtCheck(host.SysEvtChecks() + 3);
    EXPECT_EQ(Op(true), 1);
    EXPECT_EQ(devices[0]->EraseCount(1), 1u);
    EXPECT_EQ(devices[0]->EraseCount(2), 0u);
}

TEST_F(Erase, ThroughTheSchemeEachSocketAtItsOwnBlock) {
    def.parms.ulOptionFlags |= 0x1;
    sim::NandFaults f0 = BadAt({2});
    // With physical block 2 skipped, logical 0 and 1 stay in place and each later block moves up
    // by one, so logical 5 is physical 6.
    f0.erase_fail_blocks = {6};   // logical 5 on socket 0
    ASSERT_EQ(ErrorText(Up(1, {f0})), "none");
    Fill(2);
    EXPECT_EQ(Op(true), 0);
    const uint32_t count = alg->BBMgrGet()->NumBlocksProgGet();
    EXPECT_EQ(devices[0]->EraseCount(2), 0u) << "socket 0 skips its bad block";
    EXPECT_EQ(devices[0]->EraseCount(3), 1u);
    EXPECT_EQ(devices[1]->EraseCount(2), 1u);
    EXPECT_EQ(devices[1]->EraseCount(count), 0u) << "only the scheme's blocks";
    // Logical count - 1 is physical count on socket 0, but physical count - 1 on the sockets
    // without a bad block.
    EXPECT_EQ(devices[0]->EraseCount(count), 1u) << "socket 0's last logical block is one further";
    const auto fails = FailuresOf(AlgorithmTypes::ERASE);
    ASSERT_EQ(fails.size(), 1u);
    EXPECT_EQ(fails[0].mask, 0x1);
    EXPECT_EQ(fails[0].address, 5u << 12) << "the logical block";
}

// ---- blank check ----

struct Miss {
    unsigned socket;
    uint32_t block, page, byte;
};

class Blank : public Erase {
protected:
    Blank() { imgBlocks = 8; }   // word-by-word checks of whole devices take long
    void Program(const Miss& m) {
        std::vector<uint8_t> page(geometry.PageBytes(), 0xFF);
        page[m.byte] = 0x00;
        devices[m.socket]->PagePreload(devices[m.socket]->Row(m.block, m.page), page.data());
    }
};

TEST_F(Blank, FreshDevicesPassInBothModes) {
    // On the accelerated build, flags 0 use the page state machine and 0x4 forces the word-by-word
    // check.
    for (uint32_t flags : {0u, 0x4u}) {
        SCOPED_TRACE(flags);
        def.parms.ulOptionFlags = flags;
        ASSERT_EQ(ErrorText(Up(1)), "none");
        EXPECT_EQ(Op(false), 0);
        EXPECT_TRUE(host.Failures().empty());
        Destroy();
    }
}

TEST_F(Blank, StandardModeReportsEveryWord) {
    def.parms.ulOptionFlags = 0x4;
    ASSERT_EQ(ErrorText(Up(1)), "none");
    Program({3, 2, 5, 100});
    Program({3, 2, 6, 2048 + 3});   // spare bytes are checked too
    EXPECT_EQ(Op(false), 0) << "the host went on";
    const auto fails = FailuresOf(AlgorithmTypes::BLANK_CHECK);
    ASSERT_EQ(fails.size(), 2u);
    EXPECT_EQ(fails[0].mask, 0x8);
    // Standard mode adds the offset in the page to the block and page value instead of giving it
    // bits of its own: 0x2005 + 100 is 0x2069.
    EXPECT_EQ(fails[0].address, ((2u << 12) | 5u) + 100u);
    EXPECT_EQ(fails[0].expected, 0xFFFF);
    EXPECT_EQ(fails[1].address, ((2u << 12) | 6u) + 2048u + 3u);
    EXPECT_NE(host.DebugText().find("StdNand::BlankCheck_Std()\n"), std::string::npos);
}

TEST_F(Blank, StopAtAMissIsAFailure) {
    for (uint32_t flags : {0u, 0x4u}) {
        SCOPED_TRACE(flags);
        def.parms.ulOptionFlags = flags;
        ASSERT_EQ(ErrorText(Up(1)), "none");
        Program({1, 4, 0, 7});
        Program({1, 6, 0, 7});
        host.StopAtFailure(1);
        EXPECT_EQ(Op(false), 3);
        EXPECT_EQ(FailuresOf(AlgorithmTypes::BLANK_CHECK).size(), 1u);
        Destroy();
        host.FailuresClear();
        host.StopAtFailure(0);
    }
}

// Verify level: the state machine checks only the first pages / divisor pages of each block.
struct LevelCase {
    uint32_t optionFlags;
    uint32_t level;
    uint32_t page;
    bool found;
    uint32_t address;
};

TEST_F(Blank, VerifyLevelAndAddressesPerMode) {
    // Blocks have 64 pages. Level 50 gives divisor 2 and covers pages 0 to 31, so page 31 is found
    // and page 40 is not; level 25 covers 0 to 15 and misses 16. With flag 0x4 page 40 is found
    // even at level 50, and the address gains the byte offset 9, which the state machine leaves
    // out.
    const LevelCase cases[] = {
        {0, 100, 40, true, (3u << 12) | 40},  {0, 50, 40, false, 0},
        {0, 50, 31, true, (3u << 12) | 31},   {0, 25, 16, false, 0},
        {0x4, 50, 40, true, ((3u << 12) | 40) + 9},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.optionFlags) + " level " + std::to_string(c.level) + " page " +
                     std::to_string(c.page));
        def.parms.ulOptionFlags = c.optionFlags;
        host.ParamSet("Verify Level", c.level);
        ASSERT_EQ(ErrorText(Up(1)), "none");
        Program({0, 3, c.page, 9});
        EXPECT_EQ(Op(false), 0);
        const auto fails = FailuresOf(AlgorithmTypes::BLANK_CHECK);
        ASSERT_EQ(fails.size(), c.found ? 1u : 0u);
        if (c.found) {
            EXPECT_EQ(fails[0].mask, 0x1);
            EXPECT_EQ(fails[0].address, c.address);
        }
        Destroy();
        host.FailuresClear();
    }
}

TEST_F(Blank, DeselectedAndUnmappedBlocksAreNotChecked) {
    def.parms.ulOptionFlags = 0x4;
    ASSERT_EQ(ErrorText(Up(1)), "none");
    const uint32_t count = alg->BBMgrGet()->NumBlocksProgGet();
    host.BlockFlagPreset(1, 2, false);
    // Both misses are real, but block 2 is deselected and block count lies past the scheme's last
    // block, so neither may be reported.
    Program({0, 2, 0, 0});
    Program({0, count, 0, 0});
    EXPECT_EQ(Op(false), 0);
    EXPECT_TRUE(host.Failures().empty());
}

TEST_F(Blank, SchemeMappingIsFollowed) {
    def.parms.ulOptionFlags = 0x4;
    ASSERT_EQ(ErrorText(Up(1, {BadAt({1})})), "none");
    Program({0, 2, 0, 0});   // logical block 1 of socket 0
    EXPECT_EQ(Op(false), 0);
    const auto fails = FailuresOf(AlgorithmTypes::BLANK_CHECK);
    ASSERT_EQ(fails.size(), 1u);
    // The report carries logical block 1, not the physical block 2 that holds the byte.
    EXPECT_EQ(fails[0].address, 1u << 12);
}

} // namespace
} // namespace stdnand_test
