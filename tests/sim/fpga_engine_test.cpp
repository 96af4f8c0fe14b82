// The simulated FPGA engine on its own, driven by raw bus accesses: decode, ports, block RAM,
// the controller's counter, and the state machine's choices where the real engine is unknown.
#include <gtest/gtest.h>

#include "hardware/fpga_test_support.h"
#include "platform/clock.h"

using fpgatest::FakeNand;
using platform::BusRead16;
using platform::BusRead32;
using platform::BusRead8;
using platform::BusWrite16;
using platform::BusWrite32;
using platform::BusWrite8;

namespace {

// Puts one engine on the process-wide bus with four fake NAND devices behind it, so that tests act
// through the Bus calls and check what the devices recorded. GoogleTest builds a new fixture
// object for each test, so registers, block RAM and device records do not carry over from one test
// to the next.
class FpgaEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine.BusAttach();
        for (unsigned s = 0; s < 4; ++s) engine.SocketAttach(s, &nand[s]);
    }
    // The bus pointer outlives the fixture, so it is cleared before the engine member is
    // destroyed.
    void TearDown() override { platform::BusAttach(nullptr); }
    sim::BusAddr Sm(uint32_t off) const { return engine.SmPageAddr() + off; }
    // Cle and Ale each write the whole of register 4, so raising one latch drops the other, and
    // passing false to either lowers both and leaves plain data cycles.
    void Cle(bool on) { BusWrite32(sim::FpgaRegAddr(4), on ? 0x20000000 : 0); }
    void Ale(bool on) { BusWrite32(sim::FpgaRegAddr(4), on ? 0x10000000 : 0); }
    // A minimal page transfer set-up: x8, 5 address bytes, data lines handed over.
    void SmReady(uint32_t words) {
        // These three writes must come before the write to kSmCtrl that starts the machine. With a
        // zero switch mask, a different width code or two address bytes the start is refused, as
        // kRefuseCases shows.
        BusWrite32(Sm(sim::kSmConfig), 0x315);
        BusWrite32(Sm(sim::kSmSwitchMask0), 0xFF);
        BusWrite32(Sm(sim::kSmTransfer), words);
    }
    // The machine runs beside the controller in simulated time: poll its status as the driver
    // does until it no longer reads "running" (0x02). Returns the polls it took.
    unsigned SmWaitDone() {
        // Each status read costs simulated bus time, so polling itself moves the machine towards
        // its end. The cap turns a machine that never finishes into a return instead of a hang; a
        // status read after the call tells the two apart.
        unsigned polls = 0;
        while (BusRead32(Sm(sim::kSmCtrl)) == 0x02u && polls < 1000000) ++polls;
        return polls;
    }

    sim::FpgaEngine engine{sim::kFpgaAccelRev6};
    FakeNand nand[4];
};

TEST_F(FpgaEngineTest, RegistersDecodeByAddressWhateverTheWidth) {
    engine.BuildSet(sim::kFpgaAccelRev4);
    EXPECT_EQ(BusRead32(sim::FpgaRegAddr(0xC)), 0x0400F111u);
    EXPECT_EQ(BusRead16(sim::FpgaRegAddr(0xC)), 0xF111u);   // low bits on a narrow access
    EXPECT_EQ(BusRead8(sim::FpgaRegAddr(0xC)), 0x11u);
    BusWrite32(sim::FpgaRegAddr(0xC), 0);                     // read only
    EXPECT_EQ(BusRead16(sim::FpgaRegAddr(0xC)), 0xF111u);
    BusWrite16(sim::FpgaRegAddr(9), 0x1234);
    EXPECT_EQ(BusRead16(sim::FpgaRegAddr(9)), 0x34u);         // register 9 is eight bits wide
    BusWrite16(sim::FpgaRegAddr(0xD), 0x1234);                // read-back registers: read only
    EXPECT_EQ(BusRead16(sim::FpgaRegAddr(0xD)), 0u);
    BusWrite32(sim::FpgaRegAddr(8), 0x8000003F);
    EXPECT_EQ(BusRead32(sim::FpgaRegAddr(8)), 0x8000003Fu);
    // Other addresses in a register window are plain storage (the scope register of register 6).
    BusWrite16(sim::FpgaRegAddr(6) + 0xC, 0x80);
    EXPECT_EQ(BusRead16(sim::FpgaRegAddr(6) + 0xC), 0x80u);
    // Nothing answers outside the engine.
    EXPECT_EQ(BusRead32(0x10000000), 0xFFFFFFFFu);
    // The end address is exclusive: a read exactly there already gives all ones, as on a bus where
    // nothing answers.
    EXPECT_EQ(BusRead16(sim::kFpgaRegEnd), 0xFFFFu);
}

TEST_F(FpgaEngineTest, EveryAccessCostsBusTime) {
    uint64_t t0 = platform::SimTimeNs();
    uint64_t a0 = engine.BusAccesses();
    for (int i = 0; i < 10; ++i) (void)BusRead16(sim::FpgaRegAddr(0));
    EXPECT_EQ(engine.BusAccesses() - a0, 10u);
    engine.TimeFlush();
    // The sum is exact: ten reads cost ten times kBusAccessNs, and neither TimeFlush nor asking
    // for the access count adds to it.
    EXPECT_EQ(platform::SimTimeNs() - t0, 10 * sim::FpgaEngine::kBusAccessNs);
}

TEST_F(FpgaEngineTest, FreeRunningCounterCountsMicrosecondsAndWraps) {
    uint16_t c0 = BusRead16(sim::kFreeRunCounter);
    platform::SimTimeAdvance(5000);
    uint16_t c1 = BusRead16(sim::kFreeRunCounter);
    // The cast brings the promoted int difference back to 16 bits, so a wrap between the two reads
    // does no harm: 0x0003 - 0xFFFE gives 5.
    EXPECT_EQ(uint16_t(c1 - c0), 5u);
    platform::SimTimeAdvance(65536ull * 1000);
    EXPECT_EQ(uint16_t(BusRead16(sim::kFreeRunCounter) - c1), 0u);   // a full turn later: same count
}

TEST_F(FpgaEngineTest, LatchBitsChooseTheCycle) {
    Cle(true);
    BusWrite16(sim::kGangSktPort, 0x90);
    Ale(true);
    BusWrite16(sim::kGangSktPort, 0x00);
    BusWrite32(sim::FpgaRegAddr(4), 0x30000000);   // both raised: no cycle at all
    BusWrite16(sim::kGangSktPort, 0x55);
    Cle(false);
    BusWrite16(sim::kGangSktPort, 0x66);
    for (const FakeNand& n : nand) {
        // Comparing the whole vectors shows that each byte arrived once and in its own kind of
        // cycle, and that 0x55, written with both latches raised, reached no device.
        EXPECT_EQ(n.cmds, std::vector<uint8_t>{0x90});
        EXPECT_EQ(n.addrs, std::vector<uint8_t>{0x00});
        EXPECT_EQ(n.written, std::vector<uint16_t>{0x66});
    }
}

TEST_F(FpgaEngineTest, AdapterWiringAndDutSpecificLatches) {
    engine.AdapterLatchPinsSet(0xB1, 0xB2);
    BusWrite32(sim::FpgaRegAddr(4), 0x00020000);
    BusWrite16(sim::kGangSktPort, 0x70);
    EXPECT_EQ(nand[0].cmds, std::vector<uint8_t>{0x70});
    // From here the latch bits sit in the low byte of register 4, next to the four socket deselect
    // bits. Writing 0x20 leaves those at zero, so the address 0x12 is sent with every socket
    // selected.
    BusWrite16(sim::FpgaRegAddr(0x1A), 0x100);      // DUT-specific: CLE 0x10, ALE 0x20
    BusWrite32(sim::FpgaRegAddr(4), 0x20);
    BusWrite16(sim::kGangSktPort, 0x12);
    EXPECT_EQ(nand[0].addrs, std::vector<uint8_t>{0x12});
    // 0x5 has bits 0 and 2 set, so the command 0xFF reaches socket 1 while sockets 0 and 2 still
    // hold just the earlier 0x70.
    BusWrite32(sim::FpgaRegAddr(4), 0x10 | 0x5);    // sockets 0 and 2 deselected
    BusWrite16(sim::kGangSktPort, 0xFF);
    EXPECT_EQ(nand[0].cmds.size(), 1u);
    EXPECT_EQ(nand[1].cmds.back(), 0xFF);
    EXPECT_EQ(nand[2].cmds, std::vector<uint8_t>{0x70});
    EXPECT_FALSE(nand[0].ce);
    EXPECT_TRUE(nand[1].ce);
}

TEST_F(FpgaEngineTest, PerSocketDataCyclesWhileRegister7IsAllOnes) {
    for (uint32_t s = 0; s < 4; ++s) BusWrite16(sim::FpgaRegAddr(s), uint16_t(0xA0 + s));
    BusWrite16(sim::FpgaRegAddr(7), 0xFFFF);
    // With register 7 at 0xFFFF the value written to the gang port is not used: socket s receives
    // its own register s, 0xA0 to 0xA3. Once register 7 is 0xFFFE, the port's 0x11 goes to all
    // four.
    BusWrite16(sim::kGangSktPort, 0);
    BusWrite16(sim::FpgaRegAddr(7), 0xFFFE);
    BusWrite16(sim::kGangSktPort, 0x11);
    for (unsigned s = 0; s < 4; ++s) EXPECT_EQ(nand[s].written, (std::vector<uint16_t>{uint16_t(0xA0 + s), 0x11}));
}

TEST_F(FpgaEngineTest, SingleSocketPortUsesTheSocketOfRegister6) {
    BusWrite16(sim::FpgaRegAddr(6), 0xF200);   // socket 2
    BusWrite16(sim::kSingleSktPort, 0x42);
    EXPECT_EQ(nand[2].written, std::vector<uint16_t>{0x42});
    EXPECT_TRUE(nand[1].written.empty());
    nand[2].Command(0x70);
    EXPECT_EQ(BusRead16(sim::kSingleSktPort), 0xFFC0u);   // status byte, upper byte floating high
    // With the device gone the low byte floats high as well, so the same read changes from 0xFFC0
    // to 0xFFFF.
    nand[2].present = false;
    EXPECT_EQ(BusRead16(sim::kSingleSktPort), 0xFFFFu);
}

TEST_F(FpgaEngineTest, AddressPortBroadcasts) {
    // Register 4 is left untouched here: this port makes an address cycle without the address
    // latch bit being raised.
    BusWrite16(sim::kAddrPort, 0x3C);
    for (const FakeNand& n : nand) EXPECT_EQ(n.addrs, std::vector<uint8_t>{0x3C});
}

TEST_F(FpgaEngineTest, CompareMaskExcludesBits) {
    for (FakeNand& n : nand) n.Command(0x70);   // all answer 0xC0
    // The failure flag is set before the 0x10 that ends in a failed status, and 0x70 is sent again
    // so that the next gang read compares a status byte.
    nand[1].prog_fail = true;
    nand[1].Command(0x10);
    nand[1].Command(0x70);                      // socket 1 answers 0xC1
    BusWrite16(sim::kCompareDataReg, 0x00C0);
    BusWrite16(sim::kCompareMaskReg, 0xFF00);
    // A gang read returns one mismatch bit per socket, not data, and a 1 in the mask takes that
    // bit out of the compare. Socket 1 gives 0xFFC1 against 0x00C0: mask 0xFF00 leaves bit 0
    // differing, hence 0x2, while 0xFF01 hides that bit too. The data itself is left in the
    // read-back registers, 0xD plus the socket number.
    EXPECT_EQ(BusRead16(sim::kGangSktPort), 0x2u);
    BusWrite16(sim::kCompareMaskReg, 0xFF01);
    EXPECT_EQ(BusRead16(sim::kGangSktPort), 0x0u);
    EXPECT_EQ(BusRead16(sim::FpgaRegAddr(0xE)), 0xFFC1u);
    EXPECT_EQ(BusRead16(sim::kCompareMaskReg), 0xFF01u);   // readable, like compare-expected
}

TEST_F(FpgaEngineTest, BlockRamIsBigEndianWords) {
    BusWrite32(Sm(0x10000), 0x11223344);
    EXPECT_EQ(BusRead8(Sm(0x10000)), 0x11u);
    EXPECT_EQ(BusRead8(Sm(0x10003)), 0x44u);
    EXPECT_EQ(BusRead16(Sm(0x10002)), 0x3344u);
    BusWrite8(Sm(0x10001), 0xAA);
    BusWrite16(Sm(0x10002), 0xBBCC);
    // Narrow writes replace just their own bytes: 0x11 survives from the first word, 0xAA takes
    // the place of 0x22, and 0xBBCC that of 0x3344.
    EXPECT_EQ(BusRead32(Sm(0x10000)), 0x11AABBCCu);
    BusWrite32(Sm(0x1203C), 0x01020304);
    // BramWord takes the same offset from the state machine page as the bus access does.
    EXPECT_EQ(engine.BramWord(0x1203C), 0x01020304u);
}

TEST_F(FpgaEngineTest, UpperPageRamOnlyFromRevisionFour) {
    BusWrite32(Sm(0x14000), 0x12345678);
    EXPECT_EQ(BusRead32(Sm(0x14000)), 0x12345678u);
    // The fixture starts at revision 6, so the earlier access found the RAM. After the switch to
    // revision 3 the same region reads all ones even after a write.
    engine.BuildSet(sim::kFpgaAccelRev3);
    BusWrite32(Sm(0x14004), 0x12345678);
    EXPECT_EQ(BusRead32(Sm(0x14004)), 0xFFFFFFFFu);
}

TEST_F(FpgaEngineTest, StuckBitsOnRegistersAndRam) {
    // The second argument holds the bits stuck at one, the third those stuck at zero: writing
    // 0x0001 gains 0x0100 and loses 0x0001.
    engine.StuckBitsSet(sim::FpgaRegAddr(2), 0x0100, 0x0001);
    BusWrite16(sim::FpgaRegAddr(2), 0x0001);
    EXPECT_EQ(BusRead16(sim::FpgaRegAddr(2)), 0x0100u);
    engine.StuckBitsSet(Sm(0x10010), 0, 0xFF000000);
    BusWrite32(Sm(0x10010), 0xFFFFFFFF);
    EXPECT_EQ(BusRead32(Sm(0x10010)), 0x00FFFFFFu);
    engine.StuckBitsClear();
    // The full word comes back once the fault is lifted, so stuck bits alter what is read while
    // the RAM keeps what was written.
    EXPECT_EQ(BusRead32(Sm(0x10010)), 0xFFFFFFFFu);
}

// The state machine refuses transfers it cannot do: status 0x01, no device cycle.
struct RefuseCase {
    // Becomes part of the generated test name, so it must be unique in the table and use only
    // letters, digits and underscores.
    const char* name;
    uint32_t config, mask0, transfer;
};
// Each row departs from a set-up the machine accepts. The last two ask for 0x2001 words, one more
// than 0x2000 (8192), in the first and the second bank.
const RefuseCase kRefuseCases[] = {
    {"no_data_lines", 0x315, 0, 16},
    {"bad_width_code", 0x515, 0xFF, 16},
    {"two_address_bytes", 0x312, 0xFF, 16},
    {"page_past_the_ram", 0x315, 0xFF, 0x2001},
    {"second_bank_past_the_ram", 0x315, 0xFF, 0x20000000 | 0x2001},
};

// WithParamInterface adds just the parameter; TestWithParam would bring in a second testing::Test
// base beside the one from FpgaEngineTest.
class FpgaSmRefuse : public FpgaEngineTest, public ::testing::WithParamInterface<RefuseCase> {};

TEST_P(FpgaSmRefuse, StatusOneAndNoCycles) {
    const RefuseCase& c = GetParam();
    BusWrite32(Sm(sim::kSmConfig), c.config);
    BusWrite32(Sm(sim::kSmSwitchMask0), c.mask0);
    BusWrite32(Sm(sim::kSmTransfer), c.transfer);
    BusWrite32(Sm(sim::kSmCtrl), 0x100);
    // A refusal shows on the very first status read, so no polling is needed. It is cleared by
    // writing the reset bit and then zero, as below.
    EXPECT_EQ(BusRead32(Sm(sim::kSmCtrl)), 0x01u);
    for (const FakeNand& n : nand) EXPECT_TRUE(n.cmds.empty());
    BusWrite32(Sm(sim::kSmCtrl), 0x10000);
    EXPECT_EQ(BusRead32(Sm(sim::kSmCtrl)), 0x10000u);   // held in reset
    BusWrite32(Sm(sim::kSmCtrl), 0);
    EXPECT_EQ(BusRead32(Sm(sim::kSmCtrl)), 0u);
}
INSTANTIATE_TEST_SUITE_P(Transfers, FpgaSmRefuse, ::testing::ValuesIn(kRefuseCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FpgaEngineTest, BitErrorCountsStopAt255AndClearOnReset) {
    // 512 bytes all 0x00 expected, socket 0 returns 0xFF everywhere: 4096 bit errors.
    nand[0].pages[0] = std::vector<uint16_t>(512, 0xFF);
    for (unsigned s = 1; s < 4; ++s) nand[s].pages[0] = std::vector<uint16_t>(512, 0x00);
    SmReady(512);
    BusWrite32(Sm(sim::kSmCtrl), 0x200);
    SmWaitDone();
    EXPECT_EQ(BusRead32(Sm(sim::kSmCtrl)), 0u);
    EXPECT_EQ(BusRead32(Sm(sim::kSmCompQ)), 0x01u);
    // Each socket has eight bits in this word, socket 0 lowest. The count has to saturate: 4096 is
    // a multiple of 256, so a wrapping counter would read 0, like a page without errors.
    EXPECT_EQ(BusRead32(Sm(sim::kSmBitErrors)), 0xFFu);
    // Writes to the results are ignored; a reset clears them.
    BusWrite32(Sm(sim::kSmCompQ), 0);
    EXPECT_EQ(BusRead32(Sm(sim::kSmCompQ)), 0x01u);
    BusWrite32(Sm(sim::kSmCtrl), 0x10000);
    BusWrite32(Sm(sim::kSmCtrl), 0);
    EXPECT_EQ(BusRead32(Sm(sim::kSmCompQ)), 0u);
    EXPECT_EQ(BusRead32(Sm(sim::kSmBitErrors)), 0u);
}

TEST_F(FpgaEngineTest, TimedOutSocketsStayInTheStatusUntilReset) {
    nand[1].stuck_busy = true;
    SmReady(4);
    BusWrite32(Sm(sim::kSmCtrl), 0x400);
    SmWaitDone();
    // Socket 1 is reported as its mask 0x2 moved up four bits. This differs from the running value
    // 0x02, so SmWaitDone returns, and reading the status does not clear it.
    EXPECT_EQ(BusRead32(Sm(sim::kSmCtrl)), 0x20u);
    EXPECT_EQ(BusRead32(Sm(sim::kSmCompQ)) & 0x2, 0x2u);   // no data compared: failed
    EXPECT_EQ(nand[1].reads, 0u);
    EXPECT_EQ(BusRead32(Sm(sim::kSmCtrl)), 0x20u);
    BusWrite32(Sm(sim::kSmCtrl), 0x10000);
    BusWrite32(Sm(sim::kSmCtrl), 0);
    EXPECT_EQ(BusRead32(Sm(sim::kSmCtrl)), 0u);
}

TEST_F(FpgaEngineTest, BusyPollDelayIsWaitedBeforePolling) {
    SmReady(4);
    // The register counts 48 ticks per microsecond, so 4800 is 100 us. The final check is a lower
    // bound because the transfer and the polls add time of their own.
    BusWrite32(Sm(sim::kSmBusyWait), 48 * 100);   // 100 us
    uint64_t t0 = platform::SimTimeNs();
    BusWrite32(Sm(sim::kSmCtrl), 0x200);
    EXPECT_EQ(BusRead32(Sm(sim::kSmCtrl)), 0x02u);   // still waiting
    SmWaitDone();
    EXPECT_GE(platform::SimTimeNs() - t0, 100000u);
}

TEST_F(FpgaEngineTest, DetachOnDestruction) {
    {
        // This engine takes the bus over from the fixture's. Its destruction leaves the bus empty
        // and does not hand it back, so no bus access may be expected to reach the fixture's
        // engine afterwards.
        sim::FpgaEngine other;
        other.BusAttach();
        EXPECT_EQ(platform::BusAttached(), &other);
    }
    EXPECT_EQ(platform::BusAttached(), nullptr);
}

} // namespace
