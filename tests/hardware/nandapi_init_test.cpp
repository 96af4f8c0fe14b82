// NANDHardwareAPI: build identification, pin routing, chip enable, object lifetime.
#include "hardware/fpga_test_support.h"

using namespace fpgatest;

namespace {

// One FPGA build together with everything Initialize should make of it; the log has to match in
// full, so an extra line fails too.
struct VersionCase {
    sim::FpgaBuild build;
    bool speedUp;
    bool dutCE;                      // IsDUTSpecificCESupported
    uint32_t errCode;                // 0: no error
    const char* errText;
    std::vector<std::string> log;    // event-log lines, in order
};

// Version 7 is refused as too old, and revision 2 of the accelerated build as obsolete. Revisions
// 3 and 4 have the state machine without the DUT-specific chip enable, which comes with revision
// 5. An unknown version such as 0xA123 is accepted, but gets no line naming a build. Both refused
// builds write their log lines before the error is raised.
const VersionCase kVersionCases[] = {
    {sim::kFpgaStandardOld, false, false, 0x229, "wrong FPGA version",
     {"FPGA version (0x7; revision 0)\n",
      "I expect to see a standard FPGA version 8 or higher, but this is version 0x7\n"}},
    {sim::kFpgaStandard, false, false, 0, "",
     {"FPGA version (0x8; revision 0)\n", "Using standard FPGA (0x8)\n"}},
    {sim::kFpgaNandx16, false, false, 0, "",
     {"FPGA version (0xF019; revision 0)\n", "Using Nandx16 TSOP FPGA (0xF019)\n"}},
    {sim::kFpgaAccelObsolete, false, false, 0x20, "obsolete FPGA revision 0x2",
     {"FPGA version (0xF110; revision 2)\n", "Using Nand accelerated FPGA (0xF110; revision 2)\n"}},
    {sim::kFpgaAccelRev3, true, false, 0, "",
     {"FPGA version (0xF111; revision 3)\n", "Using Nand accelerated FPGA (0xF111; revision 3)\n"}},
    {sim::kFpgaAccelRev4, true, false, 0, "",
     {"FPGA version (0xF111; revision 4)\n", "Using Nand accelerated FPGA (0xF111; revision 4)\n"}},
    {sim::kFpgaAccelRev5, true, true, 0, "",
     {"FPGA version (0xF110; revision 5)\n", "Using Nand accelerated FPGA (0xF110; revision 5)\n"}},
    {sim::kFpgaAccelRev6, true, true, 0, "",
     {"FPGA version (0xF111; revision 6)\n", "Using Nand accelerated FPGA (0xF111; revision 6)\n"}},
    {sim::kFpgaOther, false, false, 0, "", {"FPGA version (0xA123; revision 1)\n"}},
};

class NandApiVersion : public FpgaRig, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(NandApiVersion, IdentifiesTheBuild) {
    const VersionCase& c = GetParam();
    // The object stays usable for queries even when Initialize raises, so the checks below run for
    // the refused builds as well.
    auto err = Make(c.build);
    if (c.errCode != 0) {
        ExpectError(err, c.errCode, c.errText);
    } else {
        EXPECT_FALSE(err.has_value()) << err->text;
    }
    EXPECT_EQ(host.EventLog(), c.log);
    EXPECT_EQ(api->SpeedUpInstalled(), c.speedUp);
    EXPECT_EQ(api->IsDUTSpecificCESupported(), c.dutCE);
    EXPECT_EQ(api->FPGAVersionGet(), c.build.version);
    EXPECT_EQ(api->FPGARevisionGet(), c.build.revision);
    // The self-tests run exactly when the state machine is there.
    EXPECT_EQ(DebugHas("FPGARegisterTest\n"), c.speedUp);
    EXPECT_EQ(DebugHas("FPGATest_BRAM\n"), c.speedUp);
    if (c.errCode == 0x20) {
        EXPECT_TRUE(DebugHas("obsolete FPGA revision 0x2\n"));
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, NandApiVersion, ::testing::ValuesIn(kVersionCases),
                         [](const auto& info) {
                             // Test names in gtest may contain only letters, digits and
                             // underscores, so the spaces in the build names are replaced.
                             std::string n = info.param.build.name;
                             for (char& ch : n)
                                 if (ch == ' ') ch = '_';
                             return n;
                         });

TEST_F(FpgaRig, NullHostReturnsOneAndTouchesNothing) {
    api = NANDHardwareAPI::CreateObj();
    // The count is taken after the object is created, so it covers Initialize alone.
    uint64_t before = engine.BusAccesses();
    EXPECT_EQ(api->Initialize(nullptr, false), 1);
    EXPECT_EQ(engine.BusAccesses(), before);
    EXPECT_EQ(api->FPGAVersionGet(), 12);   // the value before the register is read
    EXPECT_FALSE(api->SpeedUpInstalled());
    EXPECT_TRUE(host.EventLog().empty());
}

TEST_F(FpgaRig, CreateAndDeleteUseOnePoolBlock) {
    // The comparison is relative to the count at the start, so blocks already held elsewhere do
    // not matter.
    unsigned before = LM_Phapi::AlignedBufCount();
    ASSERT_FALSE(Make(sim::kFpgaStandard).has_value());
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), before + 1);
    EXPECT_FALSE(Drop().has_value());
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), before);
}

// A destructor whose restore raises still gives the pool block back.
TEST_F(FpgaRig, DeleteReleasesThePoolBlockWhenRestoreRaises) {
    unsigned before = LM_Phapi::AlignedBufCount();
    ASSERT_FALSE(Make(sim::kFpgaAccelRev6).has_value());
    // The stuck bit is added only after the object has been built, so that the fault meets the
    // destructor. Its clearing of the compare result then fails and raises.
    engine.StuckBitsSet(engine.SmPageAddr() + sim::kSmCompQ, 0x1, 0);
    ExpectError(Drop(), 0x20, "Clear: Compare result reset failed");
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), before);
}

// ---- pins ----

struct LatchCase {
    bool speedUp;
    uint32_t ale, cle;
    // Pin 0xA0 + n corresponds to bit n of register 4: 0xB2 is bit 18, or 0x00040000, and 0xBF is
    // bit 31.
    uint32_t aleBit, cleBit;
    uint32_t routing;                // pin-routing register after InitPins (OE 0xBB adds 0x400000)
    const char* err;                 // nullptr: accepted
};

// The standard build takes the whole range 0xA0 to 0xBF, tested at both ends and one step outside.
// The accelerated build is narrower and refuses 0xA5 for ALE and 0xA4 for CLE. It also adds
// routing bits for some latch pins, while the standard build shows the OE bit alone.
const LatchCase kLatchCases[] = {
    {true, 0xB2, 0xB1, 0x00040000, 0x00020000, 0x00400000, nullptr},
    {true, 0xBC, 0xBD, 0x10000000, 0x20000000, 0x00400000 | 0x02000000 | 0x0C000000, nullptr},
    {true, 0xBE, 0xB1, 0x40000000, 0x00020000, 0x00400000 | 0x20000000, nullptr},
    {true, 0xA5, 0xB1, 0, 0, 0, "unsupported setting for ALE pin"},
    {true, 0xB2, 0xA4, 0, 0, 0, "unsupported setting for CLE pin"},
    {false, 0xBC, 0xBD, 0x10000000, 0x20000000, 0x00400000, nullptr},
    {false, 0xA0, 0xBF, 0x00000001, 0x80000000, 0x00400000, nullptr},
    {false, 0x9F, 0xB1, 0, 0, 0, "unsupported setting for ALE pin"},
    {false, 0xB2, 0xC0, 0, 0, 0, "unsupported setting for CLE pin"},
};

class NandApiLatch : public FpgaRig, public ::testing::WithParamInterface<LatchCase> {};

TEST_P(NandApiLatch, RoutesAleAndCle) {
    const LatchCase& c = GetParam();
    ASSERT_FALSE(Make(c.speedUp ? sim::kFpgaAccelRev6 : sim::kFpgaStandard).has_value());
    auto err = Run([&] { api->InitPins(8, 10, 0xBB, c.ale, c.cle); });
    if (c.err) {
        ExpectError(err, 0x21, c.err);
        // A refused pin setting leaves nothing further to check.
        return;
    }
    ASSERT_FALSE(err.has_value()) << err->text;
    EXPECT_EQ(engine.SmReg(sim::kSmPinRouting), c.routing);
    Run([&] { api->SetALE(true); });
    EXPECT_EQ(engine.Reg(4), c.aleBit);
    // ALE is lowered before CLE is raised, because register 4 is compared as a whole and must show
    // one latch bit at a time.
    Run([&] { api->SetALE(false); api->SetCLE(true); });
    EXPECT_EQ(engine.Reg(4), c.cleBit);
    Run([&] { api->SetCLE(false); api->SM_SetSwitchMask(); });
    // The accelerated build hands the latch bits to the state machine with OE's routing.
    uint32_t word = 0x08000000 | (c.speedUp ? (c.aleBit | c.cleBit) : 0);
    // For the first case the word is 0x08000000 for OE plus 0x00040000 and 0x00020000, together
    // 0x08060000. On the standard build the latch bits are left out.
    EXPECT_EQ(engine.SmReg(sim::kSmSwitchMask1), word);
    EXPECT_EQ(engine.SmReg(sim::kSmSwitchMask2), 2u);   // WE on plain pin 10
}

INSTANTIATE_TEST_SUITE_P(Pins, NandApiLatch, ::testing::ValuesIn(kLatchCases));

TEST_F(FpgaRig, InitPinsHostModesAndOeWeRouting) {
    ASSERT_FALSE(Make(sim::kFpgaStandard).has_value());
    // The preset makes the order of the two updates visible. OE first turns 0xABCD into 0xA800,
    // then WE makes it 0xA900. In the opposite order the OE step would clear the 0x100 that WE had
    // set.
    engine.RegPreset(0x15, 0xABCD);
    ASSERT_FALSE(Run([&] { api->InitPins(8, 0xBA, 0xBB, 0xBC, 0xBD); }).has_value());
    // OE 0xBB: (v & 0xF000) | 0x800; then WE 0xBA: (v & 0xFC00) | 0x100.
    EXPECT_EQ(engine.Reg(0x15), ((0xA000u | 0x800) & 0xFC00) | 0x100);
    std::vector<std::tuple<std::string, uint32_t, int, int>> pins;
    for (const auto& p : host.Pins()) pins.emplace_back(p.what, p.pin, p.a, p.b);
    // The sequence is compared in order: the host's own pin set-up comes first, then the modes of
    // the latch pins, then chip enable, WE and OE.
    std::vector<std::tuple<std::string, uint32_t, int, int>> want = {
        {"init", 0x10, 0, 0},  {"mode", 0xBC, 1, 0}, {"mode", 0xBD, 1, 0},
        {"mode", 8, 1, 1},     {"mode", 0xBA, 4, 1}, {"mode", 0xBB, 4, 1},
    };
    EXPECT_EQ(pins, want);
}

TEST_F(FpgaRig, InitPinsRejectsUnsupportedOeAndWe) {
    ASSERT_FALSE(Make(sim::kFpgaStandard).has_value());
    // The arguments are chip enable, WE, OE, ALE and CLE, in that order. Pin 7 is refused in
    // either the OE or the WE position, while 5 and 9 pass as OE and 6 and 10 as WE.
    ExpectError(Run([&] { api->InitPins(8, 10, 7, 0xBC, 0xBD); }), 0x21, "unsupported setting for OE pin");
    ExpectError(Run([&] { api->InitPins(8, 7, 9, 0xBC, 0xBD); }), 0x21, "unsupported setting for WE pin");
    EXPECT_FALSE(Run([&] { api->InitPins(8, 6, 5, 0xBC, 0xBD); }).has_value());
}

TEST_F(FpgaRig, DutSpecificModeSetsItsOwnPins) {
    ASSERT_FALSE(Make(sim::kFpgaAccelRev6, true).has_value());
    // Both presets hold bits that must be gone afterwards, so the expected 0x3F and 0 cannot be
    // leftovers.
    engine.RegPreset(8, 0xC0);
    engine.RegPreset(9, 0x03);
    ASSERT_FALSE(Run([&] { api->InitPins(8, 0xA6, 0xA7, 0xA5, 0xA4); }).has_value());
    EXPECT_EQ(engine.Reg(8), 0x3Fu);
    EXPECT_EQ(engine.Reg(9), 0u);
    EXPECT_EQ(engine.Reg(0x1A) & 0x110, 0x110u);   // DUT-specific and legacy NAND mode
    Run([&] { api->SetCLE(true); });
    EXPECT_EQ(engine.Reg(4) & 0x30, 0x10u);
    Run([&] { api->SetCLE(false); api->SetALE(true); });
    EXPECT_EQ(engine.Reg(4) & 0x30, 0x20u);
    Run([&] { api->SetALE(false); api->SM_SetSwitchMask(); });
    // Pins 0xA4 to 0xA7 are bits 4 to 7, so the four control lines together give 0xF0.
    EXPECT_EQ(engine.SmReg(sim::kSmSwitchMask1), 0xF0u);
    EXPECT_EQ(engine.SmReg(sim::kSmSwitchMask2), 0u);
    // Only "init" reaches the host: no pin modes in this mode.
    ASSERT_EQ(host.Pins().size(), 1u);
    EXPECT_EQ(host.Pins()[0].what, "init");
    // Restoring clears DUT-specific and legacy mode.
    EXPECT_FALSE(Drop().has_value());
    EXPECT_EQ(engine.Reg(0x1A) & 0x110, 0u);
}

TEST_F(FpgaRig, DutSpecificModeWithOtherPinsIsRejected) {
    ASSERT_FALSE(Make(sim::kFpgaAccelRev6, true).has_value());
    // A single differing pin is enough: WE is 10 here instead of 0xA6, and the other pins are the
    // ones this mode accepts.
    ExpectError(Run([&] { api->InitPins(8, 10, 0xA7, 0xA5, 0xA4); }), 0x20, "");
}

TEST_F(FpgaRig, ChipEnableInDutSpecificMode) {
    ASSERT_FALSE(Make(sim::kFpgaAccelRev6, true).has_value());
    ASSERT_FALSE(Run([&] { api->InitPins(8, 0xA6, 0xA7, 0xA5, 0xA4); }).has_value());
    // Chip enable is active low, one bit per socket in the low nibble of register 4. With active
    // mask 5, selecting clears bits 0 and 2 and leaves 0xA, so socket 1 stays deselected.
    engine.RegPreset(6, 0x5000);   // sockets 0 and 2 active
    Run([&] { api->PinSet(8, PIN_HIGH); });
    EXPECT_EQ(engine.Reg(4) & 0xF, 0xFu);
    EXPECT_FALSE(nand[0].ce);
    Run([&] { api->PinSet(8, PIN_LOW); });
    EXPECT_EQ(engine.Reg(4) & 0xF, 0xAu);        // only the active sockets selected
    EXPECT_TRUE(nand[0].ce);
    EXPECT_FALSE(nand[1].ce);
    // Only high and low are valid levels for chip enable; another value raises.
    ExpectError(Run([&] { api->PinSet(8, PIN_LEVEL_E(2)); }), 0x229, "");
    // Any other pin goes to the host.
    Run([&] { api->PinSet(12, PIN_HIGH); });
    // The list must not be empty before back() is called on it.
    ASSERT_FALSE(host.Pins().empty());
    EXPECT_EQ(host.Pins().back().what, "set");
    EXPECT_EQ(host.Pins().back().pin, 12u);
    EXPECT_EQ(host.Pins().back().a, 1);
}

TEST_F(FpgaRig, ChipEnableGoesToTheHostOutsideDutSpecificMode) {
    ASSERT_FALSE(Make(sim::kFpgaStandard).has_value());
    Run([&] { api->PinSet(8, PIN_LOW); });
    EXPECT_EQ(engine.Reg(4), 0u);
    // InitPins is not called here, so the one entry in the list comes from PinSet itself.
    ASSERT_EQ(host.Pins().size(), 1u);
    EXPECT_EQ(host.Pins()[0].pin, 8u);
    EXPECT_EQ(host.Pins()[0].a, 0);
}

TEST_F(FpgaRig, SetDataPinsOnlyInDutSpecificMode) {
    ASSERT_FALSE(Make(sim::kFpgaStandard).has_value());
    // Outside DUT-specific mode the call returns without a bus cycle to the device.
    Run([&] { api->SetDataPins(0x1234, true); });
    EXPECT_TRUE(nand[0].written.empty());
    // The first object is given back before Make builds the second one on another FPGA.
    EXPECT_FALSE(Drop().has_value());
    ASSERT_FALSE(Make(sim::kFpgaAccelRev6, true).has_value());
    Run([&] { api->SetDataPins(0x12, true); });
    EXPECT_EQ(nand[0].written, std::vector<uint16_t>{0x12});
    EXPECT_EQ(engine.Reg(4) & 0x40, 0x40u);     // stays set
    EXPECT_EQ(engine.Reg(8) & 0x40, 0u);        // cleared again
    unsigned reads = nand[0].reads;
    // With false as the second argument the call performs one read cycle instead of a write.
    Run([&] { api->SetDataPins(0, false); });
    EXPECT_EQ(nand[0].reads, reads + 1);
}

} // namespace
