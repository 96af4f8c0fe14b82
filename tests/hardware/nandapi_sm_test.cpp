// NANDHardwareAPI's page state machine on the simulated engine: set-up, block RAM banks, page
// program and read-compare round trips on the devices, results and time-outs, reset checks.
#include "hardware/fpga_test_support.h"

#include "platform/clock.h"

using namespace fpgatest;

namespace {

// One row per socket, indexed by socket number. The values differ from each other, so a page or an
// address that reaches the wrong socket shows up. 0x000140 and 0x000141 differ in the low byte
// alone, and 0x012345 has a non-zero value in each of its three address bytes.
constexpr uint32_t kRows[4] = {0x000140, 0x000141, 0x002000, 0x012345};

// Fixture for the state machine tests. Ready() builds the API object and records the bus width;
// Program() and Compare() then load an address record and a page into one bank, start the transfer
// and hand back the raw result byte. Tests of set-up refusals or standard builds call Make()
// themselves instead, because Ready() asserts that set-up succeeds.
class NandApiSm : public FpgaRig {
protected:
    // An accelerated build with pins, parameters and a cleared machine, ready for transfers.
    void Ready(const sim::FpgaBuild& build, uint32_t width = 8, uint32_t pageWords = 2112) {
        ASSERT_FALSE(Make(build).has_value());
        engine.BusWidthSet(width);
        m_width = width;
        // The fields are page size in device words, address bytes, data width, wait states,
        // two-byte read command and busy-poll delay, as the debug line checked further down shows.
        // The size counts words, not bytes: 2112 on x16 is 4224 bytes.
        NAND_API_PARMS p{pageWords, 5, width, 2, 1, 0};
        auto err = Run([&] {
            api->InitPins(8, 10, 0xBB, 0xBC, 0xBD);
            api->SM_InitNandParameters(&p);
            api->SM_Clear();
            api->SM_SetSwitchMask();
        });
        ASSERT_FALSE(err.has_value()) << err->text;
        // On x8 the upper byte of the mask is set, on x16 no bit is.
        // ProgramFailureIsReportedFromTheDeviceStatus relies on finding this 0xFF00 again after a
        // program.
        platform::BusWrite16(sim::kCompareMaskReg, width == 8 ? 0xFF00 : 0);
        // Forget what set-up sent to the devices, so that tests can compare the recorded commands
        // and addresses for equality.
        for (auto& n : nand) { n.cmds.clear(); n.addrs.clear(); }
    }
    // The state machine's address record: five cycles, socket s's byte in bits 8s..8s+7.
    static std::vector<uint32_t> AddrRecord() {
        // Words 0 and 1 stay zero, the two column cycles; the row follows low byte first. For
        // kRows this gives a[2] = 0x45004140, a[3] = 0x23200101 and a[4] = 0x01000000: socket 3
        // has 0x45, 0x23, 0x01 in the top byte of each.
        std::vector<uint32_t> a(5, 0);
        for (unsigned k = 0; k < 3; ++k)
            for (unsigned s = 0; s < 4; ++s) a[2 + k] |= ((kRows[s] >> (8 * k)) & 0xFF) << (8 * s);
        return a;
    }
    static std::vector<uint8_t> PageBytes(uint32_t n, uint8_t seed) {
        std::vector<uint8_t> b(n);
        // The value wraps at 256. Seed 9 gives 9, 16, 23 and so on; pages made with two different
        // seeds below 256 differ at every offset, so stale or swapped data cannot match.
        for (uint32_t i = 0; i < n; ++i) b[i] = uint8_t(i * 7 + seed);
        return b;
    }
    // The page as the device receives it: bytes on x8, big-endian words on x16.
    std::vector<uint16_t> Words(const std::vector<uint8_t>& b) const {
        std::vector<uint16_t> w;
        if (m_width == 8)
            for (uint8_t x : b) w.push_back(x);
        else
            for (size_t i = 0; i + 1 < b.size(); i += 2) w.push_back(uint16_t(b[i] << 8 | b[i + 1]));
        // On x16 the bytes 0x11, 0x22 become 0x1122, and an odd last byte is dropped.
        return w;
    }
    uint8_t Program(const std::vector<uint8_t>& page, bool bank) {
        // A marker that no test expects as a result: it comes back if the run ends in an error
        // before the result is read.
        uint8_t r = 0xEE;
        std::vector<uint32_t> addr = AddrRecord();
        auto err = Run([&] {
            // Address and data go into the bank before the transfer that uses them is started, and
            // the result is read last. All three calls need the same bank.
            api->SM_SetNandAddr(addr.data(), bank);
            api->CopyData2BRAM(page.data(), bank, uint32_t(page.size()));
            // The transfer length is in device words: 4224 bytes on x16 are 2112 words, on x8 the
            // byte count is used as it is.
            api->SM_DataWriteBuff8(uint32_t(page.size() * 8 / m_width), bank);
            r = api->SM_ProgData_GetResult();
        });
        EXPECT_FALSE(err.has_value()) << err->text;
        return r;
    }
    // Loads the expected page into the bank, has the devices read theirs, and returns the result
    // with one bit per failing socket in the low nibble. A time-out also sets the high nibble. The
    // first argument is passed on to SM_DataCompareBuff8 to tell a first compare from a following
    // one.
    uint8_t Compare(const std::vector<uint8_t>& page, bool bank, bool first = true) {
        uint8_t r = 0xEE;
        std::vector<uint32_t> addr = AddrRecord();
        auto err = Run([&] {
            api->SM_SetNandAddr(addr.data(), bank);
            api->CopyData2BRAM(page.data(), bank, uint32_t(page.size()));
            api->SM_DataCompareBuff8(uint32_t(page.size() * 8 / m_width), bank, first);
            r = api->SM_VerData_GetResult();
        });
        EXPECT_FALSE(err.has_value()) << err->text;
        return r;
    }
    // Bits per device word, set by Ready(). Words(), Program() and Compare() convert with it, so
    // it has to match the width given to the engine.
    unsigned m_width = 8;
};

// ---- set-up ----

TEST_F(NandApiSm, InitNandParametersWritesConfigurationAndTransfer) {
    Ready(sim::kFpgaAccelRev6);
    EXPECT_EQ(engine.SmReg(sim::kSmConfig), 0x5u | 0x10 | 0x300 | 0x2000);
    EXPECT_EQ(engine.SmReg(sim::kSmTransfer), 2112u);
    EXPECT_TRUE(DebugHas("NandAPI params: PageSize=2112\tNumAddrBytes=5\tTwoByteReadCmd=1\tWaitStates=2\n"));
    // The delay passed by Ready() is 0, so the register holds 0 clocks.
    EXPECT_TRUE(DebugHas("*m_SM_BUSYWAIT_REG = #0(clks at 48Mhz)\n"));
}

struct BusyCase {
    sim::FpgaBuild build;
    // In microseconds; at 48 clocks each, 5 gives the 240 expected in the register.
    uint32_t delay;
    uint32_t reg;
    const char* debug;
};
const BusyCase kBusyCases[] = {
    {sim::kFpgaAccelRev6, 5, 240, "*m_SM_BUSYWAIT_REG = #240(clks at 48Mhz)\n"},
    {sim::kFpgaAccelRev5, 5, 0, "*WARNNING, Delay before busy poll NOT supportted while uSdelayBusyPoll = #5!!!!!\n"},
};

class NandApiBusy : public NandApiSm, public ::testing::WithParamInterface<BusyCase> {};

TEST_P(NandApiBusy, BusyPollDelay) {
    const BusyCase& c = GetParam();
    ASSERT_FALSE(Make(c.build).has_value());
    // The unsupported case is no error: set-up goes through with a warning in the debug output and
    // the register stays 0.
    NAND_API_PARMS p{2112, 5, 8, 0, 1, c.delay};
    ASSERT_FALSE(Run([&] { api->SM_InitNandParameters(&p); }).has_value());
    EXPECT_EQ(engine.SmReg(sim::kSmBusyWait), c.reg);
    EXPECT_TRUE(DebugHas(c.debug));
}
INSTANTIATE_TEST_SUITE_P(Builds, NandApiBusy, ::testing::ValuesIn(kBusyCases));

TEST_F(NandApiSm, InitNandParametersRefusals) {
    ASSERT_FALSE(Make(sim::kFpgaAccelRev3).has_value());
    // 12 is neither 8 nor 16.
    NAND_API_PARMS p{2112, 5, 12, 0, 1, 0};
    ExpectError(Run([&] { api->SM_InitNandParameters(&p); }), 0x20, "unsupported data width");
    // 16-bit 2048 + 64-word pages are 4224 bytes: more than a 4 KB bank before revision 4.
    p.DataWidth = 16;
    ExpectError(Run([&] { api->SM_InitNandParameters(&p); }), 0x228, "page does not fit the block RAM bank");
    // A stuck bit makes the configuration read back differently from what was written. The page is
    // cut to 1056 words, 2112 bytes, so that the size check passes and the read-back is reached.
    engine.StuckBitsSet(engine.SmPageAddr() + sim::kSmConfig, 0x40000, 0);
    p = NAND_API_PARMS{1056, 5, 16, 0, 1, 0};
    ExpectError(Run([&] { api->SM_InitNandParameters(&p); }), 0x20, "SM_COUNT_REG verify fail");
    engine.StuckBitsClear();
    // 1056 is 0x420, so with bit 0x20 stuck at zero the transfer register reads 0x400. The bit has
    // to be one that is set in the page size, or the fault would not show.
    engine.StuckBitsSet(engine.SmPageAddr() + sim::kSmTransfer, 0, 0x20);
    ExpectError(Run([&] { api->SM_InitNandParameters(&p); }), 0x20, "m_SM_START_ADDR_REG verify fail");
    engine.StuckBitsClear();
    // The same parameters pass once the faults are gone, so the two errors came from the stuck
    // bits.
    EXPECT_FALSE(Run([&] { api->SM_InitNandParameters(&p); }).has_value());
}

TEST_F(NandApiSm, SixteenBitPagesFitFromRevisionFour) {
    ASSERT_FALSE(Make(sim::kFpgaAccelRev4).has_value());
    // The same 4224-byte page that revision 3 refuses.
    NAND_API_PARMS p{2112, 5, 16, 0, 1, 0};
    EXPECT_FALSE(Run([&] { api->SM_InitNandParameters(&p); }).has_value());
}

// Second-buffer placement and transfer word, per build and width.
struct BankCase {
    sim::FpgaBuild build;
    uint32_t width;
    uint32_t secondRam;     // engine-page offset of the second bank
    // On x8 this is the byte distance from the first bank. On x16 it is half of that on revision 3
    // but a quarter on revision 4 (0x4000 against 0x1000), so it cannot be derived from secondRam
    // by one rule for both builds.
    uint32_t xferOffset;    // offset field of the transfer word
};
const BankCase kBankCases[] = {
    {sim::kFpgaAccelRev3, 8, 0x11000, 0x1000},
    {sim::kFpgaAccelRev3, 16, 0x11000, 0x800},
    {sim::kFpgaAccelRev4, 8, 0x14000, 0x4000},
    {sim::kFpgaAccelRev4, 16, 0x14000, 0x1000},
};

class NandApiBank : public NandApiSm, public ::testing::WithParamInterface<BankCase> {};

TEST_P(NandApiBank, SecondBufferAndTransferWord) {
    const BankCase& c = GetParam();
    // 512 words are at most 1024 bytes, which fits the bank of each build listed.
    Ready(c.build, c.width, 512);
    std::vector<uint8_t> b = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    ASSERT_FALSE(Run([&] {
        api->CopyData2BRAM(b.data(), true, 6);
        api->SM_DataCompareBuff8(0x123, true, true);
    }).has_value());
    EXPECT_EQ(engine.BramWord(c.secondRam), 0x11223344u);
    EXPECT_EQ(engine.BramWord(c.secondRam + 4), 0x5566FFFFu);   // the short tail padded, not over-read
    EXPECT_EQ(engine.BramWord(sim::kSmPageRam), 0u);
    // For revision 3 on x16 the offset 0x800 lands in the upper half, giving 0x28000123; for
    // revision 4 on x8, 0x4000 gives 0x60000123.
    EXPECT_EQ(engine.SmReg(sim::kSmTransfer), 0x123u | 0x20000000 | (c.xferOffset << 16));
}
INSTANTIATE_TEST_SUITE_P(Builds, NandApiBank, ::testing::ValuesIn(kBankCases));

TEST_F(NandApiSm, CopyData2BRAMWordCounts) {
    Ready(sim::kFpgaAccelRev6);
    std::vector<uint8_t> b = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    ASSERT_FALSE(Run([&] {
        // A filler that is neither page data nor 0xFF padding, so an untouched word can be told
        // from a written one.
        for (uint32_t k = 0; k < 4; ++k) platform::BusWrite32(engine.SmPageAddr() + sim::kSmPageRam + 4 * k, 0xA5A5A5A5);
        api->CopyData2BRAM(b.data(), false, 0);
    }).has_value());
    EXPECT_EQ(engine.BramWord(sim::kSmPageRam), 0xA5A5A5A5u);   // 0 bytes: nothing copied
    ASSERT_FALSE(Run([&] { api->CopyData2BRAM(b.data(), false, 6); }).has_value());
    EXPECT_EQ(engine.BramWord(sim::kSmPageRam), 0x01020304u);
    EXPECT_EQ(engine.BramWord(sim::kSmPageRam + 4), 0x0506FFFFu);
    EXPECT_EQ(engine.BramWord(sim::kSmPageRam + 8), 0xA5A5A5A5u);   // 6 bytes: 2 words
    ASSERT_FALSE(Run([&] { api->CopyData2BRAM(b.data(), false, 9); }).has_value());
    // The byte count is rounded up to whole 32-bit words: 9 bytes take three, the last with one
    // data byte and three of padding.
    EXPECT_EQ(engine.BramWord(sim::kSmPageRam + 8), 0x09FFFFFFu);
}

TEST_F(NandApiSm, PagesLongerThanTheirBankAreRefused) {
    Ready(sim::kFpgaAccelRev3);
    // One byte more than the 4096 of a revision 3 bank. On x8 the same number also serves as the
    // word count for the two transfer calls.
    std::vector<uint8_t> big(0x1001, 0);
    unsigned transfers = engine.SmTransfers();
    ExpectError(Run([&] { api->CopyData2BRAM(big.data(), false, 0x1001); }), 0x27,
                "page does not fit the block RAM bank");
    EXPECT_EQ(engine.BramWord(sim::kSmAddrRam), 0u);
    ExpectError(Run([&] { api->SM_DataWriteBuff8(0x1001, true); }), 0x27, "page does not fit the block RAM bank");
    ExpectError(Run([&] { api->SM_DataCompareBuff8(0x1001, false, true); }), 0x27,
                "page does not fit the block RAM bank");
    // The length is checked before anything is started, so a refused page leaves the transfer
    // count alone.
    EXPECT_EQ(engine.SmTransfers(), transfers);
    // Exactly a full bank is still accepted, in the second bank as well.
    EXPECT_FALSE(Run([&] { api->CopyData2BRAM(big.data(), true, 0x1000); }).has_value());
}

TEST_F(NandApiSm, SetNandAddrFillsTheTwoSets) {
    Ready(sim::kFpgaAccelRev6);
    const uint32_t a[5] = {1, 2, 3, 4, 5};
    const uint32_t b[5] = {6, 7, 8, 9, 10};
    Run([&] { api->SM_SetNandAddr(a, false); api->SM_SetNandAddr(b, true); });
    for (uint32_t k = 0; k < 5; ++k) {
        EXPECT_EQ(engine.BramWord(sim::kSmAddrRam + 4 * k), a[k]);
        // The second set starts 32 bytes, or eight words, after the first. A record fills five of
        // them, so the sets do not overlap.
        EXPECT_EQ(engine.BramWord(sim::kSmAddrRam + 32 + 4 * k), b[k]);
    }
}

TEST_F(NandApiSm, SwitchMasksAndInterleavedVerify) {
    Ready(sim::kFpgaAccelRev6);
    EXPECT_EQ(engine.SmReg(sim::kSmSwitchMask0), 0xFFu);
    EXPECT_EQ(engine.SmReg(sim::kSmSwitchMask1), 0x08000000u | 0x10000000 | 0x20000000);
    EXPECT_EQ(engine.SmReg(sim::kSmSwitchMask2), 2u);
    Run([&] { api->SM_SetInterleavedVerify(true); });
    // Ready() leaves bit 0x20 clear in the configuration, so the call must have set it.
    EXPECT_EQ(engine.SmReg(sim::kSmConfig) & 0x20, 0x20u);
    Run([&] { api->SM_SetInterleavedVerify(false); api->SM_ResetSwitchMask(); });
    EXPECT_EQ(engine.SmReg(sim::kSmConfig) & 0x20, 0u);
    for (uint32_t off : {sim::kSmSwitchMask0, sim::kSmSwitchMask1, sim::kSmSwitchMask2}) EXPECT_EQ(engine.SmReg(off), 0u);
}

// ---- round trips on the devices ----

struct TripCase {
    sim::FpgaBuild build;
    uint32_t width;
    // Revision 3 on x16 runs with 2048 bytes, because 4224 do not fit its 4096-byte bank.
    uint32_t pageBytes;
};
const TripCase kTripCases[] = {
    {sim::kFpgaAccelRev3, 8, 2112},
    {sim::kFpgaAccelRev3, 16, 2048},
    {sim::kFpgaAccelRev4, 16, 4224},
    {sim::kFpgaAccelRev6, 8, 2112},
};

class NandApiTrip : public NandApiSm, public ::testing::WithParamInterface<TripCase> {};

TEST_P(NandApiTrip, ProgramThenCompareBothBanks) {
    const TripCase& c = GetParam();
    Ready(c.build, c.width, c.pageBytes * 8 / c.width);
    for (bool bank : {false, true}) {
        // Each bank gets its own seed. Both passes program the same rows, so a transfer taken from
        // the wrong bank, or a page left from the first pass, fails the comparison.
        std::vector<uint8_t> page = PageBytes(c.pageBytes, bank ? 5 : 9);
        for (auto& n : nand) n.cmds.clear();
        EXPECT_EQ(Program(page, bank), 0u);
        for (unsigned s = 0; s < 4; ++s) {
            EXPECT_EQ(nand[s].pages[kRows[s]], Words(page)) << "socket " << s << " bank " << bank;
            // Program, then the driver's own status read.
            EXPECT_EQ(nand[s].cmds, (std::vector<uint8_t>{0x80, 0x10, 0x70})) << s;
        }
        for (auto& n : nand) n.cmds.clear();
        EXPECT_EQ(Compare(page, bank), 0u);
        // A compare sends just the two-byte read; unlike a program it is not followed by a status
        // read.
        EXPECT_EQ(nand[2].cmds, (std::vector<uint8_t>{0x00, 0x30}));
        // A flipped bit on socket 1 fails it there alone, with its bit count.
        nand[1].flips[7] = 0x0005;
        nand[3].flips[0] = 0x0001;
        // Sockets 1 and 3 give 0x02 | 0x08. The mask 0x0005 flips two bits and 0x0001 one, which
        // the counts below must show.
        EXPECT_EQ(Compare(page, bank), 0x0Au);
        uint32_t be = 0;
        Run([&] { be = api->SM_BitErrorsGet(); });
        EXPECT_EQ(NANDHardwareAPI::SM_BitErrorCount(be, 1), 2u);
        EXPECT_EQ(NANDHardwareAPI::SM_BitErrorCount(be, 3), 1u);
        EXPECT_EQ(NANDHardwareAPI::SM_BitErrorCount(be, 0), 0u);
        // Flips stay until cleared, and would fail the clean compare of the second bank.
        nand[1].flips.clear();
        nand[3].flips.clear();
    }
}
INSTANTIATE_TEST_SUITE_P(Builds, NandApiTrip, ::testing::ValuesIn(kTripCases));

TEST_F(NandApiSm, EachSocketGetsItsOwnRow) {
    Ready(sim::kFpgaAccelRev6);
    EXPECT_EQ(Program(PageBytes(2112, 1), false), 0u);
    for (unsigned s = 0; s < 4; ++s) {
        // Two zero column cycles, then the row from its low byte: 0, 0, 0x45, 0x23, 0x01 for
        // socket 3. Equality also shows that the status read adds no address cycles.
        std::vector<uint8_t> want = {0, 0, uint8_t(kRows[s]), uint8_t(kRows[s] >> 8), uint8_t(kRows[s] >> 16)};
        EXPECT_EQ(nand[s].addrs, want) << s;
    }
}

// The machine does not look at the program status: the driver does, so a failed page is
// reported as failed.
TEST_F(NandApiSm, ProgramFailureIsReportedFromTheDeviceStatus) {
    Ready(sim::kFpgaAccelRev6);
    nand[2].prog_fail = true;
    // The mask is not written here; it is the value Ready() set for x8.
    uint16_t cmpData = 0x1234, cmpMask = 0xFF00;
    platform::BusWrite16(sim::kCompareDataReg, cmpData);
    // A failed program sets the socket's bit in the low nibble alone; a time-out of the same
    // socket would give 0x44.
    EXPECT_EQ(Program(PageBytes(2112, 3), false), 0x04u);
    EXPECT_TRUE(DebugHas("ProgData_GetResult: program fail, mask 0x4\n"));
    // The compare registers and switch masks are as they were.
    EXPECT_EQ(engine.CompareData(), cmpData);
    EXPECT_EQ(engine.CompareMask(), cmpMask);
    EXPECT_EQ(engine.SmReg(sim::kSmSwitchMask0), 0xFFu);
}

TEST_F(NandApiSm, InterleavedVerifyFailsAPageThatReadsBackWrong) {
    Ready(sim::kFpgaAccelRev6);
    Run([&] { api->SM_SetInterleavedVerify(true); });
    nand[0].flips[100] = 0x80;
    EXPECT_EQ(Program(PageBytes(2112, 4), false), 0x01u);
    // The read-back runs after the program and before the status read. The device accepted the
    // page, so the failure comes from the flipped bit in the read-back.
    EXPECT_EQ(nand[0].cmds, (std::vector<uint8_t>{0x80, 0x10, 0x00, 0x30, 0x70}));
    nand[0].flips.clear();
    EXPECT_EQ(Program(PageBytes(2112, 4), true), 0x00u);
}

TEST_F(NandApiSm, FirstAndNextCompareGiveTheSameFreshResult) {
    Ready(sim::kFpgaAccelRev6);
    std::vector<uint8_t> page = PageBytes(2112, 6);
    EXPECT_EQ(Program(page, false), 0u);
    nand[2].flips[3] = 0x10;
    // Both kinds of compare run with the fault and again without it, so a result kept from the
    // compare before would be caught either way.
    EXPECT_EQ(Compare(page, false, true), 0x04u);
    EXPECT_EQ(Compare(page, false, false), 0x04u);
    nand[2].flips.clear();
    // The result of the page before does not stay.
    EXPECT_EQ(Compare(page, false, false), 0x00u);
    EXPECT_EQ(Compare(page, false, true), 0x00u);
}

TEST_F(NandApiSm, SwitchedOffSocketTakesNoPart) {
    Ready(sim::kFpgaAccelRev6);
    host.SktStateSet(4, 1);   // socket number 1 = index 3
    // The socket is switched off after Ready(), and no further set-up call is needed for it to be
    // left out. It does not count as a failure.
    EXPECT_EQ(Program(PageBytes(2112, 2), false), 0u);
    EXPECT_TRUE(nand[3].cmds.empty());
    EXPECT_TRUE(nand[3].pages.empty());
    EXPECT_EQ(nand[0].pages.size(), 1u);
}

// ---- results: time-outs and their decoding ----

TEST_F(NandApiSm, SocketTimeoutsInBothNibbles) {
    Ready(sim::kFpgaAccelRev6);
    engine.SocketTimeoutInject(0x3);
    // A time-out sets the socket's bit in both nibbles, 0x3 | 0x30, which sets it apart from a
    // data failure such as 0x0A.
    EXPECT_EQ(Program(PageBytes(2112, 1), false), 0x33u);
    EXPECT_TRUE(DebugHas("ProgData_GetResult: DUT timeout, mask 0x3\n"));
    EXPECT_EQ(NANDHardwareAPI::SM_ResultSocketMask(0x33), 0x3u);
    EXPECT_EQ(engine.SmReg(sim::kSmCtrl), 0u);   // reset after the failure
    // The injected time-out is still active, so the compare meets it too.
    EXPECT_EQ(Compare(PageBytes(2112, 1), false), 0x33u);
    EXPECT_TRUE(DebugHas("VerData_GetResult: DUT timeout, mask 0x3\n"));
}

TEST_F(NandApiSm, StuckBusyDeviceTimesOut) {
    Ready(sim::kFpgaAccelRev6);
    nand[2].stuck_busy = true;
    // A device that stays busy is decoded like the injected time-out: socket 2 gives 0x04 | 0x40.
    EXPECT_EQ(Program(PageBytes(2112, 1), false), 0x44u);
    EXPECT_EQ(NANDHardwareAPI::SM_ResultSocketMask(0x44), 0x4u);
}

TEST_F(NandApiSm, StateMachineTimeout) {
    Ready(sim::kFpgaAccelRev6);
    engine.SmTimeoutInject(true);
    // An unexpected status returns 0xFF as well, so the debug text is what tells the two apart.
    EXPECT_EQ(Program(PageBytes(2112, 1), false), 0xFFu);
    EXPECT_TRUE(DebugHas("ProgData_GetResult: SM timeout\n"));
    EXPECT_EQ(Compare(PageBytes(2112, 1), false), 0xFFu);
    EXPECT_TRUE(DebugHas("VerData_GetResult: SM timeout\n"));
    EXPECT_EQ(NANDHardwareAPI::SM_ResultSocketMask(0xFF), 0xFu);
    for (auto& n : nand) EXPECT_TRUE(n.pages.empty());
    engine.SmTimeoutInject(false);
}

TEST_F(NandApiSm, UnexpectedStatus) {
    Ready(sim::kFpgaAccelRev6);
    // Set after Ready() and left in place for both calls. The odd status is reported through the
    // result byte; Program() and Compare() check that no error is raised.
    engine.StuckBitsSet(engine.SmPageAddr() + sim::kSmCtrl, 0x02, 0);
    EXPECT_EQ(Program(PageBytes(16, 1), false), 0xFFu);
    EXPECT_TRUE(DebugHas("ProgData_GetResult: unexpected failure \n"));
    EXPECT_EQ(Compare(PageBytes(16, 1), false), 0xFFu);
    EXPECT_TRUE(DebugHas("VerData_GetResult: unexpected failure \n"));
    engine.StuckBitsClear();
}

TEST_F(NandApiSm, InvalidCompareResult) {
    Ready(sim::kFpgaAccelRev6);
    // Bit 0x100 lies above the eight bits a result can hold. Here an error is raised instead of a
    // value being returned, and no transfer is needed to get there.
    engine.StuckBitsSet(engine.SmPageAddr() + sim::kSmCompQ, 0x100, 0);
    uint8_t r = 0;
    ExpectError(Run([&] { r = api->SM_VerData_GetResult(); }), 0x20, "VerData_GetResult: invalid SM_COMP_Q_REG");
    EXPECT_TRUE(DebugHas("VerData_GetResult: SM_COMP_Q_REG return 0x100\n"));
    engine.StuckBitsClear();
}

TEST_F(NandApiSm, StartOnAStandardBuildDoesNothing) {
    ASSERT_FALSE(Make(sim::kFpgaStandard).has_value());
    EXPECT_FALSE(api->SpeedUpInstalled());
    // Writes straight to the bus, past the API, so it is the engine of the standard build that
    // must ignore them.
    platform::BusWrite32(engine.SmPageAddr() + sim::kSmSwitchMask0, 0xFF);
    platform::BusWrite32(engine.SmPageAddr() + sim::kSmCtrl, 0x100);
    EXPECT_EQ(engine.SmReg(sim::kSmCtrl), 0u);
    for (auto& n : nand) EXPECT_TRUE(n.cmds.empty());
}

// ---- reset checks ----

struct ClearCase {
    uint32_t offset;
    // Bits stuck at one. The register differs by check: control bit 0x01 is taken as busy, 0x20
    // and 0x10000 as a reset that did not finish, and the compare and bit error registers have to
    // read zero.
    uint32_t stuck1;
    const char* text;
};
const ClearCase kClearCases[] = {
    {sim::kSmCtrl, 0x01, "Clear: SM busy fail"},
    {sim::kSmCtrl, 0x20, "Clear: SM reset failed"},
    {sim::kSmCtrl, 0x10000, "Clear: SM reset failed"},
    {sim::kSmCompQ, 0x08, "Clear: Compare result reset failed"},
    {sim::kSmBitErrors, 0x0100, "Clear: BitError result reset failed"},
};

class NandApiClear : public NandApiSm, public ::testing::WithParamInterface<ClearCase> {};

TEST_P(NandApiClear, ResetIsChecked) {
    const ClearCase& c = GetParam();
    Ready(sim::kFpgaAccelRev6);
    // Injected after Ready(), which calls SM_Clear() itself and asserts that it succeeds.
    engine.StuckBitsSet(engine.SmPageAddr() + c.offset, c.stuck1, 0);
    ExpectError(Run([&] { api->SM_Clear(); }), 0x20, c.text);
    engine.StuckBitsClear();
}
INSTANTIATE_TEST_SUITE_P(Faults, NandApiClear, ::testing::ValuesIn(kClearCases));

TEST_F(NandApiSm, ClearWaitsForACounterTick) {
    Ready(sim::kFpgaAccelRev6);
    // Simulated time, so the check does not depend on the speed of the host.
    uint64_t t0 = platform::SimTimeNs();
    ASSERT_FALSE(Run([&] { api->SM_Clear(); }).has_value());
    EXPECT_GE(platform::SimTimeNs() - t0, 500u);   // at least part of a 1 us count
}

TEST_F(NandApiSm, ClearWithoutARunningCounterDoesNotHang) {
    Ready(sim::kFpgaAccelRev6);
    // Detached bus: everything reads all ones, the counter included; the wait ends.
    platform::BusAttach(nullptr);
    // The counter never changes, so a wait for the next tick needs a limit of its own. With all
    // bits one several checks would fail; the busy check comes first and gives the text.
    auto err = Run([&] { api->SM_Clear(); });
    // Back on the bus before the result is checked, so the detached state does not outlast the
    // call.
    engine.BusAttach();
    ExpectError(err, 0x20, "Clear: SM busy fail");
}

TEST_F(NandApiSm, SetFPGADefaultsClearsTheEngine) {
    Ready(sim::kFpgaAccelRev6);
    // Preset so that the clearing of the bit can be seen.
    engine.RegPreset(5, 0x4000);
    ASSERT_FALSE(Run([&] { api->SetFPGADefaults(); }).has_value());
    for (uint32_t off : {sim::kSmConfig, sim::kSmTransfer, sim::kSmSwitchMask0, sim::kSmSwitchMask1,
                         sim::kSmSwitchMask2, sim::kSmPinRouting})
        EXPECT_EQ(engine.SmReg(off), 0u) << off;
    EXPECT_EQ(engine.Reg(5) & 0x4000, 0u);   // external chip enables off on revision 5 and later
    // The registers are read back after being cleared, so one bit that stays set turns into an
    // error.
    engine.StuckBitsSet(engine.SmPageAddr() + sim::kSmPinRouting, 0x1, 0);
    ExpectError(Run([&] { api->SetFPGADefaults(); }), 0x20, "SetFPGADefaults: Register reset fail");
    engine.StuckBitsClear();
}

TEST_F(NandApiSm, ExtPinEnableNeedsRevisionFive) {
    Ready(sim::kFpgaAccelRev4);
    engine.RegPreset(5, 0x4000);
    // A direct call is refused on revision 4, while SetFPGADefaults() succeeds there because it
    // leaves the chip enables out.
    ExpectError(Run([&] { api->ExtPinEnable(false); }), 0x20, "assert failed: IsDUTSpecificCESupported()==true");
    ASSERT_FALSE(Run([&] { api->SetFPGADefaults(); }).has_value());
    EXPECT_EQ(engine.Reg(5) & 0x4000, 0x4000u);   // left alone before revision 5
}

TEST_F(NandApiSm, ExtPinEnableOnLoadsTheMasks) {
    Ready(sim::kFpgaAccelRev5);
    engine.RegPreset(5, 0x0005);
    ASSERT_FALSE(Run([&] { api->ExtPinEnable(true); }).has_value());
    EXPECT_EQ(engine.SmReg(sim::kSmExtPins), 0x5u);
    // Bit 0x4000 is added and the low bits 0x0005 are kept.
    EXPECT_EQ(engine.Reg(5), 0x4005u);
}

TEST_F(NandApiSm, RestoreHWDefaults) {
    Ready(sim::kFpgaAccelRev6);
    ASSERT_FALSE(Drop().has_value());
    // back() on an empty list is undefined, so this has to stop the test.
    ASSERT_FALSE(host.Pins().empty());
    // The last pin action of the tear-down is the timing reset, on pin 0.
    EXPECT_EQ(host.Pins().back().what, "timing");
    EXPECT_EQ(host.Pins().back().pin, 0u);
    for (uint32_t off : {sim::kSmSwitchMask0, sim::kSmSwitchMask1, sim::kSmSwitchMask2}) EXPECT_EQ(engine.SmReg(off), 0u);
    EXPECT_EQ(engine.SmReg(sim::kSmCtrl), 0u);
}

} // namespace
