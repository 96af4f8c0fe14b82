// Program, verify and read where they used to go wrong: the interleaved compare of "Verify After
// Programming" (split out of the program result, reported as VERIFY, the separate verify then
// skipped), per-socket bit-error counts that read 0 or run past the register, a per-socket page
// that fails in state-machine mode, blocks translated past the device on Verify and Read, the
// free-page options, programming one socket alone, and the image's own bad-block marks.
#include "stdnand_prog_fixture.h"

namespace stdnand_test {
namespace {

const sim::FpgaBuild* const kStd = &sim::kFpgaStandard;
const sim::FpgaBuild* const kSm = &sim::kFpgaAccelRev6;

struct ModeCase {
    const char* name;
    const sim::FpgaBuild* build;
    bool x16;
};
const ModeCase kModes[] = {
    {"std x8", kStd, false},
    {"sm x8", kSm, false},
    {"std x16", kStd, true},
    {"sm x16", kSm, true},
};

// `count` sticky flips on one page of one socket, at distinct bits.
void FlipsAdd(std::vector<sim::NandFaults>& f, unsigned socket, uint32_t block, uint32_t page, unsigned count) {
    f.resize(4);
    for (unsigned k = 0; k < count; ++k) f[socket].read_flips[{block, page}].push_back({10 + 7 * k, uint8_t(k % 8), true});
}

unsigned PageReads(const std::unique_ptr<sim::NandDevice>* devices) {
    unsigned n = 0;
    for (unsigned s = 0; s < 4; ++s) n += unsigned(devices[s]->Stats().page_reads);
    return n;
}

// ---------------------------------------------------------------------------------------------
// "Verify After Programming"

struct VapCase {
    const char* name;
    bool x16;
    uint32_t allowed;       // "Error bits allowed in one page" (0: not set)
    unsigned flips;         // on block 1 page 2 of socket index 1
    unsigned stopAt;        // host stops at this report (0: goes on)
    int result;
    bool fails;
};

// The machine compares each page right after programming it; a page that miscompares past the
// allowance is reported as VERIFY with its own address, a program that went well is not a
// PROGRAM failure, and the separate verify of the same run is skipped without a device cycle.
TEST_F(ProgBench, VerifyAfterProgrammingCollectsTheInterleavedCompare) {
    const VapCase cases[] = {
        {"clean", false, 0, 0, 0, 0, false},
        {"clean x16", true, 0, 0, 0, 0, false},
        {"one flip, go on", false, 0, 1, 0, 0, true},
        {"one flip, stop", false, 0, 1, 1, 6, true},
        {"x16 one flip", true, 0, 1, 0, 0, true},
        {"3 within 4", false, 4, 3, 0, 0, false},
        {"5 past 4", false, 4, 5, 0, 0, true},
        {"x16 5 past 4", true, 4, 5, 0, 0, true},
    };
    for (const VapCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<sim::NandFaults> f(4);
        FlipsAdd(f, 1, 1, 2, c.flips);
        host.ParamSet("Verify After Programming", 1);
        if (c.allowed) host.ParamSet("Error bits allowed in one page", c.allowed);
        ASSERT_EQ(ErrorText(Prepare(*kSm, 0, f, c.x16)), "none");
        host.StopAtFailure(c.stopAt);
        const auto image = ImageMake(3, 17);
        host.CurOpSet(10);
        EXPECT_EQ(ProgramRun(image, 0, 3), c.result) << ErrorText(lastError);
        if (c.fails) {
            ASSERT_EQ(host.Failures().size(), 1u) << FailuresText();
            EXPECT_EQ(host.Failures()[0].op, AlgorithmTypes::VERIFY);
            EXPECT_EQ(host.Failures()[0].mask, 0x2);
            EXPECT_EQ(host.Failures()[0].address, (1u << 12) | 2u);
        } else {
            EXPECT_EQ(FailuresText(), "");
        }
        // The bytes went in all the same: the flips are on the way out.
        if (c.result == 0) {
            EXPECT_TRUE(BlockHolds(1, 1, image, 1));
        }
        if (c.result == 0) {
            host.FailuresClear();
            PortsClear();
            platform::DebugClear();
            const unsigned reads = PageReads(devices);
            EXPECT_EQ(VerifyRun(image, 0, 3), 0) << ErrorText(lastError);
            EXPECT_NE(platform::DebugText().find("Verify After Programming - Skip separate Verify\n"),
                      std::string::npos);
            EXPECT_EQ(PageReads(devices), reads);
            // No page is addressed: only the closing reset reaches the devices.
            for (unsigned s = 0; s < 4; ++s) {
                EXPECT_EQ(ports[s]->CommandCount(0x30), 0u) << s;
                EXPECT_EQ(ports[s]->CommandCount(0x80), 0u) << s;
                EXPECT_EQ(ports[s]->CommandCount(0xFF), 1u) << s;
            }
            EXPECT_EQ(FailuresText(), "");
        }
        host.ParamErase("Verify After Programming");
        host.ParamErase("Error bits allowed in one page");
        Reset();
    }
}

// In the register path the separate verify still runs and finds the page.
TEST_F(ProgBench, VerifyAfterProgrammingInStandardModeLeavesTheVerifyToRun) {
    std::vector<sim::NandFaults> f(4);
    FlipsAdd(f, 1, 1, 2, 1);
    host.ParamSet("Verify After Programming", 1);
    ASSERT_EQ(ErrorText(Prepare(*kStd, 0, f, false)), "none");
    const auto image = ImageMake(3, 17);
    host.CurOpSet(10);
    EXPECT_EQ(ProgramRun(image, 0, 3), 0) << ErrorText(lastError);
    EXPECT_EQ(FailuresText(), "");
    EXPECT_EQ(VerifyRun(image, 0, 3), 0) << ErrorText(lastError);
    ASSERT_EQ(host.Failures().size(), 1u) << FailuresText();
    EXPECT_EQ(host.Failures()[0].op, AlgorithmTypes::VERIFY);
    EXPECT_EQ(host.Failures()[0].mask, 0x2);
    EXPECT_EQ(host.Failures()[0].address, (1u << 12) | 2u);
    host.ParamErase("Verify After Programming");
}

// Per-socket pages never pass through the machine's compare; with "Verify After Programming"
// they are compared right after programming, since the separate verify is skipped.
TEST_F(ProgBench, VerifyAfterProgrammingComparesPerSocketPages) {
    for (bool x16 : {false, true}) {
        SCOPED_TRACE(x16 ? "x16" : "x8");
        std::vector<sim::NandFaults> f(4);
        FlipsAdd(f, 0, 0, 4, 1);
        host.ParamSet("Verify After Programming", 1);
        ASSERT_EQ(ErrorText(Prepare(*kSm, 0, f, x16)), "none");
        SetModeScheme scheme(alg->BBMgrGet(), &host, 3, 0x5);
        ASSERT_EQ(ErrorText(Run([&] { scheme.Install(alg); })), "none");
        const auto image = ImageMake(1, 23);
        host.CurOpSet(10);
        EXPECT_EQ(ProgramRun(image, 0, 1), 0) << ErrorText(lastError);
        ASSERT_EQ(host.Failures().size(), 1u) << FailuresText();
        EXPECT_EQ(host.Failures()[0].op, AlgorithmTypes::VERIFY);
        EXPECT_EQ(host.Failures()[0].mask, 0x1);
        EXPECT_EQ(host.Failures()[0].address, 4u);
        for (unsigned s = 0; s < 4; ++s) EXPECT_TRUE(BlockHolds(s, 0, image, 0) || s == 1 || s == 3) << s;
        scheme.Uninstall(alg);
        host.ParamErase("Verify After Programming");
        Reset();
    }
}

// ---------------------------------------------------------------------------------------------
// Bit-error counts

struct CountCase {
    const char* name;
    const sim::FpgaBuild* build;
    bool interleaved;       // the compare of "Verify After Programming"
    uint32_t allowed;
    unsigned flips1;        // flips of socket index 1 on block 1 page 2
    unsigned flips2;        // flips of socket index 2 on the same page
    bool zeroCount1;        // socket 1's count reads 0 in the engine's register
    uint8_t failMask;
};

// A socket passes on its own count only: one whose count reads 0 after a miscompare fails even
// when another socket's count is there, and a count past what the register holds always fails.
TEST_F(ProgBench, BitErrorCountsPerSocket) {
    const CountCase cases[] = {
        {"sm count 0 beside a count", kSm, false, 4, 1, 1, true, 0x2},
        {"sm interleaved count 0 beside a count", kSm, true, 4, 1, 1, true, 0x2},
        {"sm both counted", kSm, false, 4, 1, 1, false, 0x0},
        {"sm 300 flips, allowance 16", kSm, false, 16, 300, 0, false, 0x2},
        {"sm interleaved 300 flips, allowance 16", kSm, true, 16, 300, 0, false, 0x2},
        {"std 300 flips, allowance 16", kStd, false, 16, 300, 0, false, 0x2},
        {"sm 16 within 16", kSm, false, 16, 16, 2, false, 0x0},
        {"sm 17 past 16", kSm, false, 16, 17, 2, false, 0x2},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<sim::NandFaults> f(4);
        if (c.flips1 > 64) {
            const sim::NandGeometry g = sim::NandGeometryFrom(def.parms, def.nand);
            sim::NandFlipsAddRandom(f[1], g, 1, 2, c.flips1, 99, true);
        } else {
            FlipsAdd(f, 1, 1, 2, c.flips1);
        }
        FlipsAdd(f, 2, 1, 2, c.flips2);
        host.ParamSet("Error bits allowed in one page", c.allowed);
        if (c.interleaved) host.ParamSet("Verify After Programming", 1);
        ASSERT_EQ(ErrorText(Prepare(*c.build, 0, f, false)), "none");
        if (c.zeroCount1) engine.StuckBitsSet(engine.SmPageAddr() + sim::kSmBitErrors, 0, 0x0000FF00u);
        const auto image = ImageMake(3, 29);
        host.CurOpSet(10);
        ASSERT_EQ(ProgramRun(image, 0, 3), 0) << ErrorText(lastError);
        if (!c.interleaved) {
            ASSERT_EQ(FailuresText(), "");
            host.CurOpSet(5);
            EXPECT_EQ(VerifyRun(image, 0, 3), 0) << ErrorText(lastError);
        }
        if (c.failMask == 0) {
            EXPECT_EQ(FailuresText(), "");
        } else {
            ASSERT_EQ(host.Failures().size(), 1u) << FailuresText();
            EXPECT_EQ(host.Failures()[0].op, AlgorithmTypes::VERIFY);
            EXPECT_EQ(host.Failures()[0].mask, c.failMask);
            EXPECT_EQ(host.Failures()[0].address, (1u << 12) | 2u);
        }
        if (c.zeroCount1) {
            EXPECT_TRUE(EventLogHas("Verify blk 1 page 2 - fail Skt3 (0 bit-errors)"));
            EXPECT_NE(platform::DebugText().find("Verify blk 1 page 2 - pass Skt2 (1 bit-errors)"), std::string::npos);
        }
        engine.StuckBitsClear();
        host.ParamErase("Error bits allowed in one page");
        host.ParamErase("Verify After Programming");
        Reset();
    }
}

// ---------------------------------------------------------------------------------------------
// Per-socket page failure

// The page that some sockets sit out fails on a socket that took part: reported as PROGRAM with
// that page's own address, in both modes.
TEST_F(ProgBench, PerSocketPageFailureReportedOnThatPage) {
    for (const ModeCase& mc : kModes) {
        SCOPED_TRACE(mc.name);
        std::vector<sim::NandFaults> f(4);
        f[0].prog_fail_pages = {{0, 3}};
        ASSERT_EQ(ErrorText(Prepare(*mc.build, 0, f, mc.x16)), "none");
        SetModeScheme scheme(alg->BBMgrGet(), &host, 3, 0x5);
        ASSERT_EQ(ErrorText(Run([&] { scheme.Install(alg); })), "none");
        const auto image = ImageMake(1, 31);
        EXPECT_EQ(ProgramRun(image, 0, 1), 0) << ErrorText(lastError);
        ASSERT_EQ(host.Failures().size(), 1u) << FailuresText();
        EXPECT_EQ(host.Failures()[0].op, AlgorithmTypes::PROGRAM);
        EXPECT_EQ(host.Failures()[0].mask, 0x1);
        EXPECT_EQ(host.Failures()[0].address, 3u);
        EXPECT_EQ(devices[0]->ProgramCount(devices[0]->Row(0, 4)), 1u);
        // A stop answer to it is not taken: sockets are switched off by the algorithm itself
        // for this page, and then a failure never stops the run.
        scheme.Uninstall(alg);
        Reset();
        ASSERT_EQ(ErrorText(Prepare(*mc.build, 0, f, mc.x16)), "none");
        SetModeScheme again(alg->BBMgrGet(), &host, 3, 0x5);
        ASSERT_EQ(ErrorText(Run([&] { again.Install(alg); })), "none");
        host.StopAtFailure(1);
        EXPECT_EQ(ProgramRun(image, 0, 1), 0) << ErrorText(lastError) << FailuresText();
        EXPECT_EQ(FailuresText(), "3 0x1 0x3; ");
        EXPECT_EQ(devices[0]->ProgramCount(devices[0]->Row(0, 4)), 1u);
        again.Uninstall(alg);
        Reset();
    }
}

// ---------------------------------------------------------------------------------------------
// Blocks outside the device

// Verify and Read of a block the scheme translates past the device raise 0x28 and read nothing.
TEST_F(ProgBench, TranslatedBlockOutsideDeviceOnVerifyAndRead) {
    struct Case {
        const char* name;
        const sim::FpgaBuild* build;
        ProgBench::Op op;
    };
    const Case cases[] = {
        {"verify std", kStd, Op::kVerify},
        {"verify sm", kSm, Op::kVerify},
        {"read std", kStd, Op::kRead},
        {"read sm build", kSm, Op::kRead},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(ErrorText(Prepare(*c.build, 0, {}, false)), "none");
        OffDeviceScheme scheme(alg->BBMgrGet(), &host, geometry.blocks + 5);
        ASSERT_EQ(ErrorText(Run([&] { scheme.Install(alg); })), "none");
        auto image = ImageMake(1, 4);
        host.CurOpSet(5);
        const unsigned reads = PageReads(devices);
        EXPECT_EQ(OpRun(c.op, image, 0, 1), -1);
        ASSERT_TRUE(lastError.has_value());
        EXPECT_EQ(lastError->code, 0x28u);
        EXPECT_EQ(lastError->file, "stdnand");
        EXPECT_EQ(lastError->text, "block 0 of socket 2 lies in no die");
        EXPECT_EQ(PageReads(devices), reads);
        scheme.Uninstall(alg);
        Reset();
    }
}

// ---------------------------------------------------------------------------------------------
// Free pages

struct FreeCase {
    const char* name;
    const char* param;      // null: neither option
    bool middleProgrammed;  // page 5, all 0xFF
    bool tailProgrammed;    // pages 60-63, all 0xFF
};

TEST_F(ProgBench, FreePageOptions) {
    const FreeCase cases[] = {
        {"neither", nullptr, true, true},
        {"Skip Free Pages", "Skip Free Pages", false, false},
        {"Skip Last Free Space", "Skip Last Free Space", true, false},
    };
    for (const ModeCase& mc : kModes) {
        for (const FreeCase& c : cases) {
            SCOPED_TRACE(std::string(mc.name) + " " + c.name);
            if (c.param) host.ParamSet(c.param, 1);
            ASSERT_EQ(ErrorText(Prepare(*mc.build, 0, {}, mc.x16)), "none");
            auto image = ImageMake(2, 37);
            auto blank = [&](uint32_t block, uint32_t page) {
                std::fill_n(image.begin() + long(block * BlockBytes() + page * PageBytes()), PageBytes(), uint8_t(0xFF));
            };
            for (uint32_t b = 0; b < 2; ++b) {
                blank(b, 5);
                for (uint32_t p = 60; p < 64; ++p) blank(b, p);
            }
            EXPECT_EQ(ProgramRun(image, 0, 2), 0) << ErrorText(lastError);
            for (unsigned s = 0; s < 4; ++s) {
                for (uint32_t b = 0; b < 2; ++b) {
                    const sim::NandDevice& d = *devices[s];
                    EXPECT_EQ(d.ProgramCount(d.Row(b, 5)), c.middleProgrammed ? 1u : 0u) << s << "/" << b;
                    EXPECT_EQ(d.ProgramCount(d.Row(b, 62)), c.tailProgrammed ? 1u : 0u) << s << "/" << b;
                    EXPECT_EQ(d.ProgramCount(d.Row(b, 59)), 1u);
                    EXPECT_EQ(d.ProgramCount(d.Row(b, 4)), 1u);
                }
                // A skipped page reads all 0xFF: the device holds the image either way.
                EXPECT_TRUE(BlockHolds(s, 0, image, 0) && BlockHolds(s, 1, image, 1)) << s;
            }
            host.CurOpSet(5);
            EXPECT_EQ(VerifyRun(image, 0, 2), 0) << ErrorText(lastError);
            EXPECT_EQ(FailuresText(), "");
            if (c.param) host.ParamErase(c.param);
            Reset();
        }
    }
}

// ---------------------------------------------------------------------------------------------
// One socket alone

TEST_F(ProgBench, PageProgramDutWritesOneSocketOnly) {
    for (bool x16 : {false, true}) {
        SCOPED_TRACE(x16 ? "x16" : "x8");
        ASSERT_EQ(ErrorText(Prepare(*kStd, 0, {}, x16)), "none");
        auto image = ImageMake(1, 41);
        uint32_t dieBlk[4] = {2, 2, 2, 2};
        const uint32_t words = alg->m_PageBytes / (def.parms.ucDataWidth / 8);
        int r = -1;
        ASSERT_EQ(ErrorText(Run([&] { r = alg->PageProgramDut(1, 2, dieBlk, 7, image.data(), words); })), "none");
        EXPECT_EQ(r, 0);
        for (unsigned s = 0; s < 4; ++s) {
            EXPECT_EQ(devices[s]->ProgramCount(devices[s]->Row(2, 7)), s == 1 ? 1u : 0u) << s;
            EXPECT_EQ(devices[s]->ProgrammedRows().size(), s == 1 ? 1u : 0u) << s;
            EXPECT_EQ(host.SktState(int(4 - s)), 1) << s;
        }
        const std::vector<uint8_t> got = DevicePage(1, 2, 7);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), image.begin()));
        // A stop request after the address phase: nothing written, 1, the sockets on again.
        host.StopAtCheck(host.SysEvtChecks() + 1);
        ASSERT_EQ(ErrorText(Run([&] { r = alg->PageProgramDut(2, 2, dieBlk, 8, image.data(), words); })), "none");
        EXPECT_EQ(r, 1);
        EXPECT_TRUE(devices[2]->ProgrammedRows().empty());
        for (unsigned s = 0; s < 4; ++s) EXPECT_EQ(host.SktState(int(4 - s)), 1) << s;
        Reset();
    }
}

// ---------------------------------------------------------------------------------------------
// The image's own bad-block marks

// With "Check BB Marker In DataFile" on, an image page that carries a mark at the mark offset of
// a mark page is refused before that page is programmed; a clean image goes in.
TEST_F(ProgBench, ImageBadBlockMarkRefusedBeforeItsPage) {
    for (const ModeCase& mc : kModes) {
        SCOPED_TRACE(mc.name);
        ASSERT_EQ(ErrorText(Prepare(*mc.build, 0, {}, mc.x16)), "none");
        alg->m_bCheckBBMarkInDataFile = true;
        int markPage = -1;
        ASSERT_EQ(ErrorText(Run([&] { markPage = alg->GetRealBBMarkPage(1, 0); })), "none");
        ASSERT_GE(markPage, 0);
        auto clean = ImageMake(3, 43);
        // Clean spare areas: no byte of a mark page's spare reads as a mark.
        for (uint32_t b = 0; b < 3; ++b)
            for (uint32_t p = 0; p < geometry.pages_per_block; ++p)
                std::fill_n(clean.begin() + long(b * BlockBytes() + p * PageBytes() + geometry.MainBytes()),
                            geometry.SpareBytes(), uint8_t(0xFF));
        auto marked = clean;
        const uint32_t offset = alg->m_BadBlkmarkOffset * (mc.x16 ? 2u : 1u);
        const size_t at = size_t(1) * BlockBytes() + size_t(markPage) * PageBytes() + geometry.MainBytes() + offset;
        marked[at] = 0x00;
        if (mc.x16) marked[at + 1] = 0x00;
        EXPECT_EQ(ProgramRun(marked, 0, 3), -1);
        ASSERT_TRUE(lastError.has_value());
        EXPECT_EQ(lastError->code, 0x229u);
        EXPECT_EQ(lastError->file, "stdnand");
        char first[96];
        std::snprintf(first, sizeof first, "Datafile has invalid bad block mark: blk=1, page=%d\n", markPage);
        EXPECT_TRUE(EventLogHas(first)) << first;
        EXPECT_EQ(devices[0]->ProgramCount(devices[0]->Row(1, uint32_t(markPage))), 0u);
        EXPECT_TRUE(BlockHolds(0, 0, marked, 0));
        Reset();
        ASSERT_EQ(ErrorText(Prepare(*mc.build, 0, {}, mc.x16)), "none");
        alg->m_bCheckBBMarkInDataFile = true;
        EXPECT_EQ(ProgramRun(clean, 0, 3), 0) << ErrorText(lastError);
        for (uint32_t b = 0; b < 3; ++b) EXPECT_TRUE(BlockHolds(3, b, clean, b)) << b;
        Reset();
    }
}

} // namespace
} // namespace stdnand_test
