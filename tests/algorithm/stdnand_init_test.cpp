// Initialize of the standard NAND algorithm on the simulated programmer: every operator
// parameter with its default and its bad values, the engine set-up, the scheme built from the
// device geometry, and what a failed set-up leaves behind.
#include <cstring>

#include "bbm/BBMgr_Skip.h"
#include "bbm/BBSchemeRegister.h"
#include "stdnand_bench.h"

// A scheme that refuses its own parameters, to show what a failed scheme set-up leaves behind.
class BBMgr_InitFails : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgr_InitFails>(p); }
    // The call is counted before the error can be raised, so a refused attempt counts too: one
    // failure followed by one success leaves 2. With "init fails" absent or 0 the base scheme's
    // set-up runs and this class behaves as a skip scheme.
    void Initialize() override {
        ++initializeCalls;
        uint32_t v = 0;
        if (m_flashapi_p->SFValueGet("init fails", &v) && v != 0)
            ErrorRaise(0x229, 77, "BBMgr_InitFails", "Missed Special Feature: init fails");
        BBMgr_Skip::Initialize();
    }
    // The algorithm asks for this number during its own Initialize and sizes m_PreProgFlags_p by
    // it, so a test must set preProgBlocks before calling Ready.
    uint32_t GetNumBlocksPreProg() override { return preProgBlocks; }
    // Both values are static because the scheme object is built inside the algorithm's Initialize,
    // where a test has no instance to prepare. They outlive each test, so whoever depends on or
    // changes one must reset it.
    static inline int initializeCalls = 0;
    static inline uint32_t preProgBlocks = 0;
};
// Tests choose this scheme by setting "Bad block handling type" to 0xFE01; the number here and the
// one in those tests must stay equal.
BB_SCHEME_MODULE(0xFE01, "Test scheme that fails", "BBMgr_InitFails", BBMgr_InitFails,
                 BBMgr_InitFails::Construct)

namespace stdnand_test {
namespace {

using Init = StdNandBench;

// Ready supplies handling type 1 and nothing else, so the values below are what Initialize chooses
// when the operator's other parameters are absent. A changed default must be changed here and also
// in EachParameterTakesEffect, whose refused values fall back to the same numbers.
TEST_F(Init, DefaultsWithOnlyTheHandlingType) {
    ASSERT_EQ(ErrorText(Ready()), "none");
    EXPECT_EQ(alg->m_BlkBadMax, 20u);
    EXPECT_EQ(alg->m_BadBlkmarkOffset, 0);   // the definition gives offset 0 (bit 15 set)
    EXPECT_EQ(alg->m_BBMarkCompMask, 0xFF00);
    EXPECT_EQ(alg->m_ErrBitsAllowed, 0u);
    EXPECT_EQ(alg->m_VerifyLevelDiv, 1);
    EXPECT_EQ(alg->m_BBHandlingType, 1u);
    EXPECT_EQ(alg->m_BBMarkStyle, BBMARK_DEFAULT);
    EXPECT_TRUE(alg->m_bCheckBBMarkInDataFile);
    EXPECT_FALSE(alg->m_bVerifyAfterProg);
    EXPECT_FALSE(alg->m_bForceOTPBlankCheck);
    EXPECT_FALSE(alg->m_bFill00InitialBB);
    EXPECT_FALSE(alg->m_bCloseSafetyIDCheck);
    EXPECT_EQ(alg->m_ReadyBit, 0x40);
    EXPECT_EQ(alg->m_uSdelayBusyPoll, 0u);
    EXPECT_EQ(alg->m_pPageFreeStatus, nullptr);
    EXPECT_TRUE(alg->m_bInitialized);
    ASSERT_NE(alg->m_MarkPageBuf_p, nullptr);
    // ASSERT stops at the first wrong byte; EXPECT would report up to a whole page of them.
    for (uint32_t i = 0; i < alg->m_PageBytes; ++i) ASSERT_EQ(alg->m_MarkPageBuf_p[i], 0xFF) << i;
    // The four sockets read through consecutive registers, 0xD for socket 0 up to 0x10 for socket
    // 3.
    for (unsigned s = 0; s < 4; ++s) EXPECT_EQ(alg->m_DutReadReg_p[s], sim::FpgaRegAddr(0xD + s));
    ASSERT_NE(alg->m_DieInfo_p, nullptr);
    // With no die table given, the single entry is filled from the device itself and spans all its
    // blocks: 0 to 1023 for 1024 blocks.
    EXPECT_EQ(alg->m_DieInfo_p[0].ulDeviceId, 0xA1u);
    EXPECT_EQ(alg->m_DieInfo_p[0].ulPinCE, 8u);
    EXPECT_EQ(alg->m_DieInfo_p[0].ulDieFirstBlk, 0u);
    EXPECT_EQ(alg->m_DieInfo_p[0].ulDieLastBlk, 1023u);
    EXPECT_TRUE(EventLogHas("Bad blocking scheme = Skip Bad Blocks"));
    EXPECT_TRUE(EventLogHas("While an addressed error report, The address is formatted as:\n"));
    EXPECT_TRUE(EventLogHas("BITS[31~12] == block index, BITS[11 ~ 0] == page index with in the block\n"));
    const std::string debug = platform::DebugText();
    EXPECT_NE(debug.find("Registered Bad Blocking schemes are:\n"), std::string::npos);
    EXPECT_NE(debug.find("m_BlkBadMax = #20, m_BadBlkmarkOffset = #0, m_BBMarkCompMask = 0xFF00\n"), std::string::npos);
    EXPECT_NE(debug.find("StdNand::Initialize DieNumber = #1\n"), std::string::npos);
    // The scheme got the device geometry.
    BadBlockMgr* bbm = alg->m_bb_mgr_p;
    ASSERT_NE(bbm, nullptr);
    EXPECT_EQ(bbm->m_dev_blocks, 1024u);
    EXPECT_EQ(bbm->m_img_blocks, 1024u);
    EXPECT_EQ(bbm->m_pages_per_blk, 64u);
    EXPECT_EQ(bbm->m_blk_bad_max, 20u);
    EXPECT_EQ(bbm->m_page_size, 2048u);
    EXPECT_EQ(bbm->m_spare_size, 64u);
    EXPECT_EQ(bbm->m_dev_width, 8u);
    // The three pool blocks are the algorithm object, the driver and the scheme. Tests in which no
    // scheme survives expect 2.
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 3u);
}

// One parameter set, and the member it lands in.
struct ParamCase {
    const char* name;
    uint32_t value;
    // A function rather than a member pointer, because the members differ in type and some cases
    // look at a table entry or at whether a pointer is set. Each one widens its result to uint32_t
    // for a common comparison.
    std::function<uint32_t(StdNand&)> member;
    // Differs from value where Initialize converts the setting or ignores it in favour of the
    // default.
    uint32_t expected;
};

TEST_F(Init, EachParameterTakesEffect) {
    // The pairs probe limits and conversions. With 1024 blocks, 1023 bad ones are accepted and
    // 1024 falls back to 20; with 64 spare bytes, mark position 64 is one too far and gives 0. The
    // mark mask has no effect on this 8-bit device and stays 0xFF00. Verify Level is a percentage
    // kept as a divisor, so 25 becomes 100 / 25 = 4. Switches accept any nonzero value as on,
    // except Verify After Programming, which refuses 2 in the next test.
    const ParamCase cases[] = {
        {"BB: max allowed", 1023, [](StdNand& a) { return a.m_BlkBadMax; }, 1023},
        {"BB: max allowed", 1024, [](StdNand& a) { return a.m_BlkBadMax; }, 20},
        {"BB: mark position", 7, [](StdNand& a) { return uint32_t(a.m_BadBlkmarkOffset); }, 7},
        {"BB: mark position", 64, [](StdNand& a) { return uint32_t(a.m_BadBlkmarkOffset); }, 0},
        {"BB: mark mask", 0x00FF, [](StdNand& a) { return uint32_t(a.m_BBMarkCompMask); }, 0xFF00},
        {"Check BB Marker In DataFile", 0, [](StdNand& a) { return uint32_t(a.m_bCheckBBMarkInDataFile); }, 0},
        {"Check BB Marker In DataFile", 7, [](StdNand& a) { return uint32_t(a.m_bCheckBBMarkInDataFile); }, 1},
        {"Error bits allowed in one page", 16, [](StdNand& a) { return a.m_ErrBitsAllowed; }, 16},
        {"Force OTP Blank Check", 1, [](StdNand& a) { return uint32_t(a.m_bForceOTPBlankCheck); }, 1},
        {"Fill00 to Initial BB", 2, [](StdNand& a) { return uint32_t(a.m_bFill00InitialBB); }, 1},
        {"Verify After Programming", 1, [](StdNand& a) { return uint32_t(a.m_bVerifyAfterProg); }, 1},
        {"Verify After Programming", 0, [](StdNand& a) { return uint32_t(a.m_bVerifyAfterProg); }, 0},
        {"Verify Level", 10, [](StdNand& a) { return uint32_t(a.m_VerifyLevelDiv); }, 10},
        {"Verify Level", 25, [](StdNand& a) { return uint32_t(a.m_VerifyLevelDiv); }, 4},
        {"Verify Level", 50, [](StdNand& a) { return uint32_t(a.m_VerifyLevelDiv); }, 2},
        {"Verify Level", 100, [](StdNand& a) { return uint32_t(a.m_VerifyLevelDiv); }, 1},
        {"Skip Free Pages", 1, [](StdNand& a) { return uint32_t(a.m_pPageFreeStatus != nullptr); }, 1},
        {"Skip Last Free Space", 1,
         [](StdNand& a) { return uint32_t(a.m_pBlockLastFreeSpaceBgnPage[1023]); }, 0xFFFF},
        {"bad block detection", 2, [](StdNand& a) { return a.m_BBDetection; }, 2},
        {"forcely close safety ID check", 1, [](StdNand& a) { return uint32_t(a.m_bCloseSafetyIDCheck); }, 1},
    };
    // Ready creates an algorithm only when there is none, so Destroy gives each case a fresh
    // object while the simulated devices stay in their sockets. Erasing the parameter keeps one
    // case from leaking into the next.
    for (const ParamCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = " + std::to_string(c.value));
        host.ParamSet(c.name, c.value);
        ASSERT_EQ(ErrorText(Ready()), "none");
        EXPECT_EQ(c.member(*alg), c.expected);
        Destroy();
        host.ParamErase(c.name);
    }
}

struct BadCase {
    const char* name;
    uint32_t value;
    // The whole text from ErrorText, in the form code, file:line, message. The reported line
    // number is part of the comparison, so a changed number in the algorithm fails the test even
    // if the check itself still works.
    const char* error;
};

// Unlike an excessive "BB: max allowed" or mark position, which quietly falls back to its default,
// these settings stop Initialize. Destroy in the loop therefore also covers taking down a
// half-initialized algorithm.
TEST_F(Init, BadValuesAreErrorsAtTheirLines) {
    const BadCase cases[] = {
        {"Error bits allowed in one page", 17, "0x229 stdnand:1530 Error bits allowed in one page exceeds maximum of 16"},
        {"Verify After Programming", 2, "0x229 stdnand:1595 Unexpected setting for Verify After Programming"},
        {"Verify Level", 75, "0x229 stdnand:1612 Unexpected setting for Verify Level"},
        {"Verify Level", 0, "0x229 stdnand:1612 Unexpected setting for Verify Level"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = " + std::to_string(c.value));
        host.ParamSet(c.name, c.value);
        EXPECT_EQ(ErrorText(Ready()), c.error);
        Destroy();
        host.ParamErase(c.name);
    }
}

// The operator must be able to see in the event log which value was refused, so the log line has
// to be written before the error ends the operation.
TEST_F(Init, LoggedValuesComeBeforeTheirErrors) {
    host.ParamSet("Error bits allowed in one page", 17);
    ASSERT_NE(ErrorText(Ready()), "none");
    EXPECT_TRUE(EventLogHas("Error bits allowed in one page=17"));
    EXPECT_EQ(alg->m_ErrBitsAllowed, 0u) << "a refused allowance is not kept";
    // The allowance is checked ahead of the verify level, so the first bad value has to go before
    // the second Initialize can reach the other one.
    host.ParamErase("Error bits allowed in one page");
    host.ParamSet("Verify Level", 75);
    ASSERT_NE(ErrorText(Run([this] { alg->Initialize(); })), "none");
    EXPECT_TRUE(EventLogHas("Verify Level=75"));
}

TEST_F(Init, MissingHandlingTypeIsTheRegistrysError) {
    // Telling Ready that the type is already set stops it from supplying 1, which leaves the
    // parameter absent. Only the error code is compared, since the rest of the text belongs to the
    // scheme registry.
    handlingTypeSet = true;
    EXPECT_EQ(ErrorText(Ready()).substr(0, 6), "0x229 ");
    EXPECT_FALSE(alg->m_bInitialized);
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 2u) << "object and driver only";
}

// A definition that names its own scheme parameter: the core's "Bad block handling type" then
// need not be present, and must not read as 0 (None), which would let erase take bad blocks.
TEST_F(Init, CustomSchemeParameterKeepsHandlingTypeOne) {
    // Static, because the definition keeps only a pointer to the name and the algorithm lives
    // until TearDown, after the locals of this body are gone.
    static const char kOwn[] = "Own scheme selector";
    def.nand.pszBBTypeParm = kOwn;
    handlingTypeSet = true;
    host.ParamSet(kOwn, 1);
    ASSERT_EQ(ErrorText(Ready()), "none");
    EXPECT_EQ(alg->m_BBHandlingType, 1u);
    EXPECT_TRUE(EventLogHas("Bad blocking scheme = Skip Bad Blocks"));
}

TEST_F(Init, HandlingTypeNoneIsAnnounced) {
    host.ParamSet("Bad block handling type", 0);
    handlingTypeSet = true;
    ASSERT_EQ(ErrorText(Ready()), "none");
    EXPECT_EQ(alg->m_BBHandlingType, 0u);
    EXPECT_TRUE(EventLogHas("Bad blocking scheme = None"));
    EXPECT_NE(platform::DebugText().find("Erase Bad Blocks will be allowed in EraseFullDevice as None BBM selected.\n"),
              std::string::npos);
}

TEST_F(Init, SecondInitializeKeepsDriverAndScheme) {
    ASSERT_EQ(ErrorText(Ready()), "none");
    BadBlockMgr* scheme = alg->m_bb_mgr_p;
    NANDHardwareAPI* driver = alg->m_NandAPI_p;
    // Taken after the first Initialize has allocated its tables. An equal figure after the second
    // shows that they were neither leaked nor allocated on top of the old ones.
    const size_t mem = host.MemInUse();
    host.ParamSet("Bad block handling type", 0);   // takes effect only in a new instance
    host.ParamSet("Verify Level", 50);
    ASSERT_EQ(ErrorText(Run([this] { alg->Initialize(); })), "none");
    EXPECT_EQ(alg->m_bb_mgr_p, scheme);
    EXPECT_EQ(alg->m_NandAPI_p, driver);
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 3u);
    EXPECT_EQ(host.MemInUse(), mem);
    // Driver and scheme persist, but ordinary parameters are read again on each Initialize: 50
    // percent now gives divisor 2.
    EXPECT_EQ(alg->m_VerifyLevelDiv, 2);
    host.ParamErase("Verify Level");
    ASSERT_EQ(ErrorText(Run([this] { alg->Initialize(); })), "none");
    EXPECT_EQ(alg->m_VerifyLevelDiv, 1) << "an absent parameter is back at its default";
}

// Since a second Initialize reuses an existing scheme, one whose set-up failed must not stay in
// m_bb_mgr_p; otherwise the retry would go on with a half-built object and never call its
// Initialize again.
TEST_F(Init, SchemeWhoseInitializeFailedIsNotKept) {
    host.ParamSet("Bad block handling type", 0xFE01);
    handlingTypeSet = true;
    host.ParamSet("init fails", 1);
    BBMgr_InitFails::initializeCalls = 0;
    // The 77 is the number the test scheme passes to ErrorRaise, so the scheme's own error reaches
    // the host unchanged.
    EXPECT_EQ(ErrorText(Ready()), "0x229 BBMgr_InitFails:77 Missed Special Feature: init fails");
    EXPECT_EQ(alg->m_bb_mgr_p, nullptr);
    EXPECT_FALSE(alg->m_bInitialized);
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 2u);
    // The operator mends the parameter; the next Initialize builds the scheme afresh.
    host.ParamSet("init fails", 0);
    EXPECT_EQ(ErrorText(Run([this] { alg->Initialize(); })), "none");
    // One refused call and one successful call, which shows that the retry really ran the scheme's
    // set-up.
    EXPECT_EQ(BBMgr_InitFails::initializeCalls, 2);
    EXPECT_TRUE(alg->m_bInitialized);
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 3u);
}

// The host's n-th allocation fails (counted from the start of the test).
TEST_F(Init, PrimaryTableAllocationIsChecked) {
    // Counting starts with the bad-block tables; the algorithm object comes from the pool and is
    // not a host allocation. An allocation added ahead of these tables shifts the numbers in all
    // the tests that use FailAllocFrom.
    host.FailAllocFrom(1);
    EXPECT_EQ(ErrorText(Ready()), "0x229 stdnand:1327 No enough memory m_PrimaryBadBlockInfo_p");
}

TEST_F(Init, SecondaryTableAllocationIsChecked) {
    host.FailAllocFrom(2);
    EXPECT_EQ(ErrorText(Ready()), "0x229 stdnand:1336 No enough memory m_SecondaryBadBlockInfo_p");
}

TEST_F(Init, FreePageTableAllocationsAreChecked) {
    host.ParamSet("Skip Free Pages", 1);
    host.FailAllocFrom(4);   // primary, secondary, mark page, then the free-page status
    EXPECT_EQ(ErrorText(Ready()), "0x229 stdnand:1652 No enough space for m_pPageFreeStatus");
}

TEST_F(Init, LastFreeSpaceTableAllocationIsChecked) {
    host.ParamSet("Skip Last Free Space", 1);
    // Four allocations come before this table, one more than primary, secondary and mark page,
    // although "Skip Free Pages" is not set here.
    host.FailAllocFrom(5);
    EXPECT_EQ(ErrorText(Ready()), "0x229 stdnand:1656 No enough space for m_pBlockLastFreeSpaceBgnPage");
}

TEST_F(Init, MarkPageAllocationIsChecked) {
    // Primary, secondary, then the mark page.
    host.FailAllocFrom(3);
    // The error is compared piece by piece to leave its line number open. The ASSERT has to come
    // first because the optional is dereferenced after it.
    auto e = Ready();
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->code, 0x229u);
    EXPECT_EQ(e->file, "stdnand");
    EXPECT_EQ(e->text, "No enough memory m_MarkPageBuf_p");
}

TEST_F(Init, BusyPollDelayFromResetFlags) {
    // The expected delay is 50 * (2^n - 1): n = 3 gives 50 * 7 = 350, and n = 15 gives 50 * 32767
    // = 1638350, so the product must be held in more than 16 bits.
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 0}, {1, 50}, {3, 350}, {15, 50u * 32768 - 50}};
    for (auto [n, us] : cases) {
        SCOPED_TRACE(n);
        // The exponent n sits in the reset flags from bit 8 up. The definition is changed before
        // Ready, which builds a new algorithm from it in each round.
        def.parms.ulResetFlags = n << 8;
        ASSERT_EQ(ErrorText(Ready()), "none");
        EXPECT_EQ(alg->m_uSdelayBusyPoll, us);
        Destroy();
    }
}

TEST_F(Init, ReadyBitFromAccessFlags) {
    // With bit 23 set, the number from bit 20 up selects the status bit that means ready: 3 gives
    // 1 << 3 = 0x08 instead of the default 0x40.
    def.parms.ulAccessFlags |= 0x800000 | (3u << 20);
    ASSERT_EQ(ErrorText(Ready()), "none");
    EXPECT_EQ(alg->m_ReadyBit, 0x08);
    EXPECT_NE(platform::DebugText().find("Ready Bit status is 0x8\n"), std::string::npos);
}

TEST_F(Init, MarkStyleFromTheSchemeWhenDetectionIsOn) {
    host.ParamSet("bad block detection", 1);
    ASSERT_EQ(ErrorText(Ready()), "none");
    EXPECT_EQ(alg->m_BBMarkStyle, BBMARK_DEFAULT);
    // The warning is longer than an event-log line: two pieces, cut after a blank.
    EXPECT_TRUE(EventLogHas("WARNNING! Use BBM specified BB mark style, "));
    EXPECT_TRUE(EventLogHas("this should normally only be for RE-PROGRAMMING!\n"));
    // Looks at each line in the log, so another overlong message written during this Initialize
    // would be caught as well.
    for (const std::string& l : host.EventLog()) EXPECT_LE(l.size(), 85u) << l;
    EXPECT_TRUE(EventLogHas("Please NOT put on programmed chips and blank chips together!\n"));
    EXPECT_TRUE(EventLogHas("BBM Use BBMARK_DEFAULT BB mark style\n"));
}

TEST_F(Init, SeveralDiesNeedADieTable) {
    // Raises the die count above one while Create passes no die table. A single die needs none,
    // because its entry can be derived from the device size.
    def.parms.ulOptionFlags |= 1u << 8;
    EXPECT_EQ(ErrorText(Ready()), "0x229 stdnand:1734 Error: No die info while die numbers > 1");
}

TEST_F(Init, SafetyIdCheckClosedIsLogged) {
    host.ParamSet("forcely close safety ID check", 1);
    ASSERT_EQ(ErrorText(Ready()), "none");
    EXPECT_TRUE(EventLogHas("safety ID check(what is designed to make sure the chip is properly working "
                            "while detect BB) had been forcely closed, NOT recommend!\n"));
}

// x16 small-page device: the mark pattern table follows "BB: mark position" and "BB: mark mask",
// and a position beyond the table's 32 words is refused rather than written past its end.
class InitX16 : public StdNandBench {
protected:
    // The definition is changed after the base SetUp and before Ready, which derives both the
    // devices and the algorithm from it. With 48 spare words and a 32-word pattern table,
    // positions 32 to 47 pass the spare limit but not the table's.
    void SetUp() override {
        StdNandBench::SetUp();
        def.parms.ucDataWidth = 16;
        def.parms.ulBBMarkOffset = 0;
        def.nand.ulPageSize = 512;
        def.nand.ulSpareSize = 48;
    }
};

TEST_F(InitX16, MarkPositionRewritesThePatternTable) {
    host.ParamSet("BB: mark position", 31);
    ASSERT_EQ(ErrorText(Ready()), "none");
    EXPECT_EQ(alg->m_BadBlkmarkOffset, 31);
    // Position 31 is the last that fits. The code 2 moves from index 0 to 31, and the closing 15,
    // at index 6 in the compiled table, moves to index 32.
    for (unsigned i = 0; i < 32; ++i) EXPECT_EQ(alg->default_BBmark_16bitsmallpage[i], i == 31 ? 2 : 0) << i;
    EXPECT_EQ(alg->default_BBmark_16bitsmallpage[32], 15);
}

TEST_F(InitX16, MarkPositionBeyondThePatternTableIsRefused) {
    host.ParamSet("BB: mark position", 40);   // below the 48 spare words, beyond the table
    ASSERT_EQ(ErrorText(Ready()), "none");
    EXPECT_EQ(alg->m_BadBlkmarkOffset, 0);
    // The initializer leaves the remaining entries zero, so the comparison covers all 33 entries
    // and would show a partial rewrite. The refusal is silent: Initialize succeeds and the
    // position stays 0.
    const uint16_t compiled[33] = {2, 0, 0, 0, 0, 0, 15};
    EXPECT_EQ(std::memcmp(alg->default_BBmark_16bitsmallpage, compiled, sizeof compiled), 0);
}

TEST_F(InitX16, MarkMaskRewritesTheCodes) {
    // Only the masks 0xFF00 and 0x00FF have codes of their own, 4 and 6. Another value such as
    // 0x0F0F is still stored as the mask but leaves code 2. The position is not set here, so the
    // 15 stays at index 6.
    const std::pair<uint32_t, uint16_t> cases[] = {{0x0000, 2}, {0xFF00, 4}, {0x00FF, 6}, {0x0F0F, 2}};
    for (auto [mask, code] : cases) {
        SCOPED_TRACE(mask);
        host.ParamSet("BB: mark mask", mask);
        ASSERT_EQ(ErrorText(Ready()), "none");
        EXPECT_EQ(alg->m_BBMarkCompMask, mask);
        EXPECT_EQ(alg->default_BBmark_16bitsmallpage[0], code);
        EXPECT_EQ(alg->default_BBmark_16bitsmallpage[6], 15);
        Destroy();
    }
}

TEST_F(InitX16, MarkMaskIgnoredWithEightBitMarking) {
    host.ParamSet("BB: mark mask", 0x00FF);
    DevicesInsert();
    // Created by hand because Ready would build the algorithm without 8-bit marking; it keeps an
    // object that already exists. The mask then ends as 0, not as the 0x00FF that was asked for.
    Create(true);
    ASSERT_EQ(ErrorText(Ready()), "none");
    EXPECT_EQ(alg->m_BBMarkCompMask, 0);
}

} // namespace
} // namespace stdnand_test

namespace stdnand_test {
namespace {

struct EngineCase {
    const sim::FpgaBuild* build;
    uint32_t optionFlags;
    uint32_t aleStyle;
    const char* error;            // "none" or the start of the error
    const char* debugLine;        // must appear on the debug channel ("" for none)
};

// The engine the FPGA build offers: the page state machine is set up (after the driver's
// self-tests) on accelerated builds, the register path everywhere.
TEST_F(StdNandBench, EngineSetUpByBuild) {
    // PageSize=2112 is 2048 main bytes plus 64 spare. Option flag 0x4 makes an accelerated build
    // fall back to standard mode, an address latch style of 8 is refused on such a build, and the
    // old standard build is refused altogether.
    const EngineCase cases[] = {
        {&sim::kFpgaStandard, 0, 2, "none", ""},
        {&sim::kFpgaAccelRev6, 0, 2, "none", "NandAPI params: PageSize=2112\tNumAddrBytes=4\tTwoByteReadCmd=1"},
        {&sim::kFpgaAccelRev6, 0x4, 2, "none", "Force PTX2 to use std mode\n"},
        {&sim::kFpgaAccelRev6, 0, 8, "0x228 stdnand:", ""},
        {&sim::kFpgaStandardOld, 0, 2, "0x229 ", ""},
    };
    for (const EngineCase& c : cases) {
        SCOPED_TRACE(std::string(c.build->name) + " style " + std::to_string(c.aleStyle));
        // The devices are inserted only in the first round, so later rounds switch the build on
        // the engine already attached. The option flags are assigned, not ORed, so that 0x4 does
        // not carry over.
        engine.BuildSet(*c.build);
        def.parms.ulOptionFlags = c.optionFlags;
        def.nand.ulAleStyle = c.aleStyle;
        // Without this, a debug line left by an earlier case could satisfy the search below.
        platform::DebugClear();
        const std::string error = ErrorText(Ready());
        // Only as much of the error as the case gives is compared, which leaves line numbers and
        // the registry's wording open.
        EXPECT_EQ(error.substr(0, std::strlen(c.error)), c.error) << error;
        if (c.aleStyle > 7) {
            EXPECT_NE(error.find("m_AleStyle invalid"), std::string::npos);
        }
        if (*c.debugLine) {
            EXPECT_NE(platform::DebugText().find(c.debugLine), std::string::npos);
        }
        Destroy();
        host.ParamErase("Bad block handling type");
    }
}

} // namespace
} // namespace stdnand_test

namespace stdnand_test {
namespace {

// Uses the test scheme as a working one: "init fails" is not set, so its set-up succeeds and it
// reports three blocks to pre-program.
class InitPreProg : public StdNandBench {
protected:
    void SetUp() override {
        StdNandBench::SetUp();
        host.ParamSet("Bad block handling type", 0xFE01);
        handlingTypeSet = true;
        BBMgr_InitFails::preProgBlocks = 3;
    }
    void TearDown() override {
        // The count is static and would otherwise reach later tests that select scheme 0xFE01.
        BBMgr_InitFails::preProgBlocks = 0;
        StdNandBench::TearDown();
    }
};

TEST_F(InitPreProg, FlagsForEveryPreProgrammedBlockAreReallocatedEachTime) {
    ASSERT_EQ(ErrorText(Ready()), "none");
    ASSERT_NE(alg->m_PreProgFlags_p, nullptr);
    // The flags extend at least five entries beyond the three reported blocks, and those extra
    // entries must be cleared as well.
    for (unsigned i = 0; i < 3 + 5; ++i) EXPECT_EQ(alg->m_PreProgFlags_p[i], 0) << i;
    EXPECT_NE(platform::DebugText().find("#3 blocks needs to be pre-programmed!\n"), std::string::npos);
    const size_t mem = host.MemInUse();
    // A flag set by hand shows whether the next Initialize hands out cleared flags or keeps the
    // old contents.
    alg->m_PreProgFlags_p[2] = 1;
    ASSERT_EQ(ErrorText(Run([this] { alg->Initialize(); })), "none");
    EXPECT_EQ(alg->m_PreProgFlags_p[2], 0);
    EXPECT_EQ(host.MemInUse(), mem) << "the earlier flags went back to the host";
}

TEST_F(InitPreProg, FlagAllocationIsChecked) {
    // The flags take fourth place only while the free-page options are off; with "Skip Free Pages"
    // set, the free-page status comes fourth.
    host.FailAllocFrom(4);   // primary, secondary, mark page, then the flags
    auto e = Ready();
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->code, 0x229u);
    EXPECT_EQ(e->file, "stdnand");
    EXPECT_EQ(e->text, "No enough memory m_PreProgFlags_p");
}

} // namespace
} // namespace stdnand_test
