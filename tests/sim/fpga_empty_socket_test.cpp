// An enabled socket with no device in it: its data lines float high, so every compare sees all
// ones from it (an ID, a status, page data), and no cycle reaches it.
#include <gtest/gtest.h>

#include "hardware/fpga_test_support.h"

using fpgatest::FakeNand;
using platform::BusRead16;
using platform::BusRead32;
using platform::BusWrite16;
using platform::BusWrite32;

namespace {

class FpgaEmptySocket : public ::testing::Test {
protected:
    void SetUp() override {
        engine.BusAttach();
        for (unsigned s = 0; s < 4; ++s) engine.SocketAttach(s, &nand[s]);
        nand[1].present = false;
    }
    void TearDown() override { platform::BusAttach(nullptr); }
    sim::BusAddr Sm(uint32_t off) const { return engine.SmPageAddr() + off; }

    sim::FpgaEngine engine{sim::kFpgaAccelRev6};
    FakeNand nand[4];
};

TEST_F(FpgaEmptySocket, GangCompareSeesAllOnes) {
    struct Case {
        uint16_t expected, mismatch;
    } cases[] = {
        {0x00C0, 0x2},   // a status (or ID) byte: the empty socket differs
        {0x00FF, 0xD},   // all ones: only the empty socket matches
    };
    for (FakeNand& n : nand) n.Command(0x70);   // present devices answer 0xC0
    BusWrite16(sim::kCompareMaskReg, 0xFF00);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        BusWrite16(sim::kCompareDataReg, c.expected);
        EXPECT_EQ(BusRead16(sim::kGangSktPort), c.mismatch);
        EXPECT_EQ(BusRead16(sim::FpgaRegAddr(0xE)), 0xFFFFu);   // socket 1's read-back
        EXPECT_EQ(BusRead16(sim::FpgaRegAddr(0xD)), 0xFFC0u);
    }
    EXPECT_EQ(nand[1].reads, 0u);
}

TEST_F(FpgaEmptySocket, SwitchedOffOrUnselectedTakesNoPart) {
    BusWrite16(sim::FpgaRegAddr(6), 0xD000);   // socket 1 switched off
    BusWrite16(sim::kCompareDataReg, 0x002C);
    BusWrite16(sim::kCompareMaskReg, 0xFF00);
    for (FakeNand& n : nand) n.Command(0x70);
    EXPECT_EQ(BusRead16(sim::kGangSktPort) & 0x2, 0u);
}

TEST_F(FpgaEmptySocket, StateMachineCompareFailsTheEmptySocket) {
    for (unsigned s : {0u, 2u, 3u}) nand[s].pages[0] = std::vector<uint16_t>(4, 0x00);
    BusWrite32(Sm(sim::kSmConfig), 0x315);
    BusWrite32(Sm(sim::kSmSwitchMask0), 0xFF);
    BusWrite32(Sm(sim::kSmTransfer), 4);
    BusWrite32(Sm(sim::kSmCtrl), 0x200);
    while (BusRead32(Sm(sim::kSmCtrl)) == 0x02u) {}   // running beside the controller
    EXPECT_EQ(BusRead32(Sm(sim::kSmCompQ)), 0x2u);
    EXPECT_EQ((BusRead32(Sm(sim::kSmBitErrors)) >> 8) & 0xFF, 32u);   // 8 bits in each of 4 words
    EXPECT_EQ(nand[1].reads, 0u);
}

} // namespace
