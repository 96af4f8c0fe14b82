// FPGA register services of the hardware layer, on a register file in place of the engine.
#include "hw_fixture.h"

namespace {
using hwtest::ExpectError;

// Each test in this fixture starts with a registered host and a layer that is already set up, so a
// register access in a test body goes straight to the register file.
class RegTest : public hwtest::HwTest {
protected:
    void SetUp() override {
        HwTest::SetUp();
        // The host has to be registered before Initialize runs, because the layer takes its port
        // and register addresses from it; without a host the set-up does not complete.
        HostRegister();
        ASSERT_FALSE(Run([] { theLM_Phapi.Initialize(); }).has_value());
    }
};

TEST_F(RegTest, AddressesComeFromTheHost) {
    EXPECT_EQ(theLM_Phapi.SingleSktBaseAddrGet(), sim::kSingleSktPort);
    EXPECT_EQ(theLM_Phapi.GangSktBaseAddrGet(), sim::kGangSktPort);
    EXPECT_EQ(theLM_Phapi.CompareDataAddrGet(), sim::kCompareDataReg);
    EXPECT_EQ(theLM_Phapi.CompareMaskAddrGet(), sim::kCompareMaskReg);
    EXPECT_EQ(::SingleSktBaseAddrGet(), sim::kSingleSktPort);
    EXPECT_EQ(::GangSktBaseAddrGet(), sim::kGangSktPort);
}

// The DUT mask is the top nibble of register 6, and the socket mask is the same four bits in
// reverse order. For 0x3000 the nibble is 0011, so the DUT mask is 3 and the socket mask 1100, or
// 0xC. The case 0x1FFF shows that the lower twelve bits have no influence: the results are 1 and
// 8.
TEST_F(RegTest, ActiveMasksFromRegister6) {
    struct Case {
        uint16_t reg6;
        uint32_t dut, socket;
    };
    const Case cases[] = {{0x3000, 3, 0xC}, {0x0000, 0, 0}, {0xF000, 0xF, 0xF}, {0x1FFF, 1, 8},
                          {0x8000, 8, 1}, {0x5A00, 5, 0xA}, {0x6000, 6, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reg6);
        regs.Reg16Set(6, c.reg6);
        EXPECT_EQ(theLM_Phapi.ActiveDUTMaskGet(), c.dut);
        EXPECT_EQ(theLM_Phapi.ActiveSocketMaskGet(), c.socket);
        EXPECT_EQ(::ActiveDUTMaskGet(), c.dut);
        EXPECT_EQ(::ActiveSocketMaskGet(), c.socket);
    }
}

// Bits 8 and 9 of register 6 hold a zero-based index. The DUT number is that index plus one and
// the socket number is four minus it, so 0x0100 gives DUT 2 and socket 3. The return value is bit
// 9 of register 5 alone, and the out parameter is filled in whichever way that bit stands.
TEST_F(RegTest, ReadSocketFromRegister6AndSingleModeFromRegister5) {
    struct Case {
        uint16_t reg6, reg5;
        unsigned short dut, skt;
        bool single;
    };
    const Case cases[] = {{0x0000, 0x0200, 1, 4, true}, {0x0100, 0x0000, 2, 3, false},
                          {0x0200, 0xFFFF, 3, 2, true}, {0xFF00, 0xFDFF, 4, 1, false}};
    for (const Case& c : cases) {
        regs.Reg16Set(6, c.reg6);
        regs.Reg16Set(5, c.reg5);
        unsigned short dut = 0, skt = 0;
        EXPECT_EQ(theLM_Phapi.ActiveReadDUTGet(&dut), c.single);
        EXPECT_EQ(theLM_Phapi.ActiveReadSocketGet(&skt), c.single);
        EXPECT_EQ(dut, c.dut);
        EXPECT_EQ(skt, c.skt);
    }
}

TEST_F(RegTest, GangModeClearsSingleModeAndSetsTheMask) {
    // Bit 9 of register 5 marks single mode, so 0x0281 must become 0x0081. In register 6 just the
    // top nibble is replaced by the mask, which turns 0x0B05 into 0xAB05.
    regs.Reg16Set(5, 0x0281);
    regs.Reg16Set(6, 0x0B05);
    theLM_Phapi.SetGangSktMode(0xA);
    EXPECT_EQ(regs.Reg16(5), 0x0081);
    EXPECT_EQ(regs.Reg16(6), 0xAB05);
    // The mask has four bits, so 16 is the first value out of range. Register 6 must still hold
    // the previous mask after the error.
    ExpectError(Run([] { theLM_Phapi.SetGangSktMode(16); }), 0x27, 423, "");
    EXPECT_EQ(regs.Reg16(6), 0xAB05);
}

TEST_F(RegTest, SingleModeSelectsOneSocket) {
    struct Case {
        unsigned short n;
        uint16_t reg6;
    };
    // From 0xFB05, socket n gets mask bit n-1 in the top nibble and the index n-1 in bits 8 and 9,
    // while bit 11 and the low byte are kept. For n = 3 the nibble is 4 and the index 2, giving
    // 0x4A05. Zero is accepted and leaves no socket active: 0x0805.
    const Case cases[] = {{1, 0x1805}, {2, 0x2905}, {3, 0x4A05}, {4, 0x8B05}, {0, 0x0805}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        regs.Reg16Set(5, 0x0001);
        regs.Reg16Set(6, 0xFB05);
        theLM_Phapi.SetSingleSktMode(c.n);
        EXPECT_EQ(regs.Reg16(5), 0x0201);
        EXPECT_EQ(regs.Reg16(6), c.reg6);
    }
    ExpectError(Run([] { theLM_Phapi.SetSingleSktMode(5); }), 0x27, 387, "");
}

// One bit each, the other bits kept.
TEST_F(RegTest, SingleBitControls) {
    struct Case {
        const char* name;
        uint32_t reg;
        uint16_t bit;
        void (*set)(bool);
    };
    const Case cases[] = {
        {"gang wait-state bit", 5, 0x80, [](bool on) { theLM_Phapi.SetGNGWSBit(on); }},
        {"byte swap", 6, 0x800, [](bool on) { theLM_Phapi.EnableHWByteSwap(on); }},
        {"legacy NAND mode", 0x1A, 0x10, [](bool on) { theLM_Phapi.SetNandLegacyMode(on); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The start value 0x5005 has none of the tested bits set, so switching on must add exactly
        // one bit, for example 0x5085 for 0x80, and switching off must bring back 0x5005.
        regs.Reg16Set(c.reg, 0x5005);
        c.set(true);
        EXPECT_EQ(regs.Reg16(c.reg), uint16_t(0x5005 | c.bit));
        c.set(false);
        EXPECT_EQ(regs.Reg16(c.reg), uint16_t(0x5005 & ~c.bit));
    }
}

TEST_F(RegTest, ScopePinIsOffsetCOfRegister6sPage) {
    // The pin is bit 15 of the 16-bit word at this address. The word is stored low byte first, so
    // the bit shows up as 0x80 in the byte at scope + 1, and the 0x01 in both bytes must survive.
    const platform::BusAddr scope = sim::FpgaRegAddr(6) + 0xC;
    regs.Write16(scope, 0x0101);
    theLM_Phapi.ScopePinSet(true);
    EXPECT_EQ(regs.bytes[scope + 1], 0x81);
    ::ScopePinSet(false);
    EXPECT_EQ(regs.bytes[scope + 1], 0x01);
    EXPECT_EQ(regs.bytes[scope], 0x01);
}

TEST_F(RegTest, AddressShiftFollowsTheByteSwapSetting) {
    struct Case {
        bool swapped, on;
        uint16_t mode;
    };
    // Bit 1 of register 0x1A ends up set when the swap setting and the request are equal, and
    // clear when they differ.
    const Case cases[] = {{true, true, 0x0002}, {true, false, 0x0000}, {false, true, 0x0000}, {false, false, 0x0002}};
    for (const Case& c : cases) {
        regs.Reg16Set(6, c.swapped ? 0x0800 : 0);
        // The bit is preset to the opposite of the expected result, so a call that leaves the
        // register alone fails the case.
        regs.Reg16Set(0x1A, c.mode ^ 0x0002);
        theLM_Phapi.EnableAddressShift(c.on);
        EXPECT_EQ(regs.Reg16(0x1A), c.mode) << c.swapped << c.on;
    }
}

TEST_F(RegTest, ThirtyTwoBitAddressShift) {
    struct Case {
        int mode;
        uint16_t after;
    };
    // The start value 0x8402 has both bits concerned set. Mode 1 leaves 0x0400, mode 0 leaves
    // 0x0002 and mode 2 leaves neither; bit 15 is kept throughout.
    const Case cases[] = {{1, 0x8400}, {0, 0x8002}, {2, 0x8000}};
    for (const Case& c : cases) {
        regs.Reg16Set(0x1A, 0x8402);
        theLM_Phapi.Set32BitAddressShift(c.mode);
        EXPECT_EQ(regs.Reg16(0x1A), c.after) << c.mode;
    }
}

TEST_F(RegTest, OscillatorOnAndOff) {
    // Switching on clears bit 31 of register 8, puts the frequency code into bits 16 to 23 of
    // register 0x15, so that 0x12345678 becomes 0x125A5678, and sets bit 12 of register 5.
    // Switching off reverses the bits in registers 8 and 5.
    regs.Reg32Set(8, 0x80000001u);
    regs.Reg32Set(0x15, 0x12345678u);
    regs.Reg16Set(5, 0x0001);
    theLM_Phapi.OSC_Control_A31(true, AlgorithmTypes::OSC_FREQ_E(0x5A));
    EXPECT_EQ(regs.Reg32(8), 0x00000001u);
    EXPECT_EQ(regs.Reg32(0x15), 0x125A5678u);
    EXPECT_EQ(regs.Reg16(5), 0x1001);
    theLM_Phapi.OSC_Control_A31(false, AlgorithmTypes::OSC_FREQ_DEFAULT);
    EXPECT_EQ(regs.Reg32(8), 0x80000001u);
    EXPECT_EQ(regs.Reg16(5), 0x0001);
}

TEST_F(RegTest, VersionIsTheLowHalfOfRegisterC) {
    regs.Reg32Set(0xC, 0x0300F111u);
    EXPECT_EQ(theLM_Phapi.FPGAVerGet(), 0xF111);
}

// Before the handshake the layer has no addresses: reads look like an unconnected bus and
// writes go nowhere, with no bus cycle at an address nobody gave.
TEST(RegNoHost, ServicesBeforeSetUpTouchNoRegister) {
    hwtest::RegisterFile regs;
    // The layer is a global object, so a host or state left by an earlier test has to be dropped
    // before the unregistered case can be seen.
    LM_Phapi::LMRegisterAPI(nullptr);
    theLM_Phapi.StateReset();
    platform::BusAttach(&regs);
    // A bus read of all ones has 0xF in its top nibble, so every DUT appears active.
    EXPECT_EQ(theLM_Phapi.ActiveDUTMaskGet(), 0xFu);
    theLM_Phapi.SetNandLegacyMode(true);
    theLM_Phapi.ScopePinSet(true);
    EXPECT_EQ(regs.reads + regs.writes, 0u);
    EXPECT_EQ(LM_Phapi::m_initialized, 0u);
    // The register file is a local object, so it is detached before it goes out of scope.
    platform::BusAttach(nullptr);
}

} // namespace
