// The power-on self-tests of the accelerated FPGA, each failure code shown with a stuck bit
// injected in the engine.
#include "hardware/fpga_test_support.h"

using namespace fpgatest;

namespace {

struct RegCase {
    const char* name;
    std::vector<sim::BusAddr> stuckAt;   // one stuck-at-1 bit (0x0001) at each
    int code;                            // 0: passes
};

const RegCase kRegCases[] = {
    {"compare_expected", {sim::kCompareDataReg}, 1},
    {"socket_addr_0", {sim::FpgaRegAddr(0)}, 2},
    {"socket_addr_1", {sim::FpgaRegAddr(1)}, 3},
    {"socket_addr_2", {sim::FpgaRegAddr(2)}, 4},
    {"socket_addr_3", {sim::FpgaRegAddr(3)}, 5},
    {"register_7", {sim::FpgaRegAddr(7)}, 6},
    {"register_9", {sim::FpgaRegAddr(9)}, 7},
    {"later_register_wins", {sim::FpgaRegAddr(1), sim::FpgaRegAddr(7)}, 6},
};

class NandApiRegTest : public FpgaRig, public ::testing::WithParamInterface<RegCase> {};

TEST_P(NandApiRegTest, StuckBitGivesItsCode) {
    const RegCase& c = GetParam();
    engine.RegPreset(7, 0x5A5B);   // bit 0 set: reads the same through the stuck bit
    for (sim::BusAddr a : c.stuckAt) engine.StuckBitsSet(a, 0x0001, 0);
    auto err = Make(sim::kFpgaAccelRev6);
    engine.StuckBitsClear();
    ExpectError(err, 0x20, "FPGARegisterTest failed - code " + std::to_string(c.code) + "\n");
    EXPECT_TRUE(DebugHas("FPGARegisterTest\n"));
    EXPECT_FALSE(DebugHas("FPGATest_BRAM\n"));    // the block RAM test is not reached
    EXPECT_EQ(engine.Reg(7), 0x5A5Bu);            // registers restored before the report
}
INSTANTIATE_TEST_SUITE_P(Registers, NandApiRegTest, ::testing::ValuesIn(kRegCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FpgaRig, RegisterNineIsComparedInItsLowByteOnly) {
    engine.StuckBitsSet(sim::FpgaRegAddr(9), 0x0100, 0);
    EXPECT_FALSE(Make(sim::kFpgaAccelRev6).has_value());
    engine.StuckBitsClear();
}

TEST_F(FpgaRig, RegisterTestRestoresAndPasses) {
    engine.RegPreset(0, 0x1111);
    engine.RegPreset(3, 0x3333);
    engine.RegPreset(9, 0x44);
    platform::BusWrite16(sim::kCompareDataReg, 0xCAFE);
    ASSERT_FALSE(Make(sim::kFpgaAccelRev3).has_value());
    EXPECT_EQ(engine.Reg(0), 0x1111u);
    EXPECT_EQ(engine.Reg(3), 0x3333u);
    EXPECT_EQ(engine.Reg(9), 0x44u);
    EXPECT_EQ(engine.CompareData(), 0xCAFEu);
    EXPECT_EQ(host.MemInUse(), 0u);
    // The block RAM is left cleared.
    for (uint32_t off : {0x10000u, 0x11FFCu, 0x12000u, 0x1203Cu}) EXPECT_EQ(engine.BramWord(off), 0u) << off;
}

struct BramCase {
    const char* name;
    sim::FpgaBuild build;
    uint32_t offset;     // engine-page offset of the stuck word
    uint32_t one, zero;
    int code;
};

const BramCase kBramCases[] = {
    {"page_ram_address_pass", sim::kFpgaAccelRev3, 0x10014, 0x80000000, 0, 1},
    {"upper_ram_address_pass", sim::kFpgaAccelRev4, 0x14014, 0x80000000, 0, 2},
    {"page_ram_data_pass", sim::kFpgaAccelRev4, 0x10004, 0, 0x80000000, 50},
    {"addr_ram_data_pass", sim::kFpgaAccelRev3, 0x1200C, 0, 0x00000001, 51},
    {"upper_ram_data_pass", sim::kFpgaAccelRev6, 0x14004, 0, 0x80000000, 52},
};

class NandApiBramTest : public FpgaRig, public ::testing::WithParamInterface<BramCase> {};

TEST_P(NandApiBramTest, StuckBitGivesItsCode) {
    const BramCase& c = GetParam();
    engine.StuckBitsSet(engine.SmPageAddr() + c.offset, c.one, c.zero);
    auto err = Make(c.build);
    ExpectError(err, 0x20, "FPGATest_BRAM failed - code " + std::to_string(c.code));
    EXPECT_TRUE(DebugHas("FPGATest_BRAM\n"));
    EXPECT_EQ(host.MemInUse(), 0u);                       // the buffer went back
    EXPECT_EQ(engine.BramWord(0x10008), 0u);              // and the RAM was cleared
    engine.StuckBitsClear();
}
INSTANTIATE_TEST_SUITE_P(BlockRam, NandApiBramTest, ::testing::ValuesIn(kBramCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FpgaRig, UpperRamIsNotTestedBeforeRevisionFour) {
    engine.StuckBitsSet(engine.SmPageAddr() + 0x14014, 0x80000000, 0);
    EXPECT_FALSE(Make(sim::kFpgaAccelRev3).has_value());
    engine.StuckBitsClear();
}

TEST_F(FpgaRig, BlockRamTestWithoutAHostBufferIsAnError) {
    host.FailAllocFrom(1);
    ExpectError(Make(sim::kFpgaAccelRev6), 0x229, "No enough memory for the block RAM test");
    EXPECT_EQ(host.MemInUse(), 0u);
}

} // namespace

namespace {

// Forwards to the engine and notes the 16-bit writes to one address.
class BusSpy : public platform::BusDevice {
public:
    BusSpy(sim::FpgaEngine& e, sim::BusAddr watch) : m_e(e), m_watch(watch) {}
    uint8_t Read8(sim::BusAddr a) override { return m_e.Read8(a); }
    uint16_t Read16(sim::BusAddr a) override { return m_e.Read16(a); }
    uint32_t Read32(sim::BusAddr a) override { return m_e.Read32(a); }
    void Write8(sim::BusAddr a, uint8_t v) override { m_e.Write8(a, v); }
    void Write16(sim::BusAddr a, uint16_t v) override {
        if (a == m_watch) writes.push_back(v);
        m_e.Write16(a, v);
    }
    void Write32(sim::BusAddr a, uint32_t v) override { m_e.Write32(a, v); }
    std::vector<uint16_t> writes;

private:
    sim::FpgaEngine& m_e;
    sim::BusAddr m_watch;
};

// The patterns move on by one per iteration and keep their values from one run to the next.
TEST_F(FpgaRig, RegisterTestPatternsCarryOverBetweenRuns) {
    BusSpy spy(engine, sim::kCompareDataReg);
    platform::BusAttach(&spy);
    ASSERT_FALSE(Make(sim::kFpgaAccelRev3).has_value());
    ASSERT_FALSE(Drop().has_value());
    size_t firstRun = spy.writes.size();
    ASSERT_FALSE(Make(sim::kFpgaAccelRev3).has_value());
    platform::BusAttach(&engine);
    // Per run: 1000 iterations of four steps, then the restore.
    ASSERT_EQ(firstRun, 4001u);
    ASSERT_EQ(spy.writes.size(), 2 * firstRun);
    EXPECT_EQ(uint16_t(spy.writes[4] - spy.writes[0]), 1u);            // next iteration
    EXPECT_EQ(uint16_t(spy.writes[0] - spy.writes[1]), 0x1234u);       // steps 0 and 1: patterns 0 and 1
    EXPECT_EQ(uint16_t(spy.writes[firstRun] - spy.writes[0]), 1000u);  // the next run goes on
}

} // namespace
