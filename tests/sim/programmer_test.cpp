// The assembled programmer: the engine drives the simulated devices through the platform bus,
// the way the hardware layer does, and follows the host's socket switches.

#include <gtest/gtest.h>

#include "test_tmp.h"

#include "platform/bus.h"
#include "platform/clock.h"
#include "sim/fpga_map.h"
#include "sim/programmer.h"

using sim::FpgaEngine;
using sim::Programmer;

namespace {

// Bus-control bits of the adapter's latch pins (bit n drives pin 0xA0 + n).
uint32_t LatchBit(uint32_t pin) { return 1u << (pin - 0xA0); }

struct Bus {
    uint32_t cle = LatchBit(CompiledNandParams().ulPinCLE);
    uint32_t ale = LatchBit(CompiledNandParams().ulPinALE);
    void Latch(uint32_t bits) { platform::BusWrite32(sim::FpgaRegAddr(FpgaEngine::kRegBusCtl), bits); }
    void Command(uint8_t c) {
        Latch(cle);
        platform::BusWrite16(sim::kGangSktPort, c);
        Latch(0);
    }
    void Address(uint8_t a) {
        Latch(ale);
        platform::BusWrite16(sim::kGangSktPort, a);
        Latch(0);
    }
    // The per-socket mismatch mask of one read against expected, mask bits not compared.
    uint16_t Compare(uint16_t expected, uint16_t mask) {
        platform::BusWrite16(sim::kCompareDataReg, expected);
        platform::BusWrite16(sim::kCompareMaskReg, mask);
        return platform::BusRead16(sim::kGangSktPort);
    }
};

} // namespace

TEST(Programmer, IdReadThroughTheEngineShowsTheSocketWithTheWrongDevice) {
    Programmer prog;
    sim::NandFaults wrong;
    wrong.id = {0xEC, 0xA1};
    prog.FaultsSet(2, wrong);
    Bus bus;
    bus.Command(0x90);
    bus.Address(0x00);
    EXPECT_EQ(bus.Compare(0x2C, 0xFF00), 0x4);   // socket index 2 differs in the first ID byte
    EXPECT_EQ(bus.Compare(0xA1, 0xFF00), 0x0);   // the second byte agrees everywhere
    for (unsigned s = 0; s < 4; ++s) EXPECT_TRUE(prog.Device(s).Violations().empty()) << s;
}

TEST(Programmer, GangProgramReachesEveryActiveSocketAndStatusPollsAdvanceTime) {
    Programmer prog;
    prog.host().SktStateSet(4, 3);   // host socket 3 = index 1 off: the engine follows
    Bus bus;
    bus.Command(0x80);
    for (uint8_t a : {0, 0, 5, 0}) bus.Address(a);   // column 0, row 5
    for (uint16_t w : {0x12, 0x34}) platform::BusWrite16(sim::kGangSktPort, w);
    uint64_t t0 = platform::SimTimeNs();
    bus.Command(0x10);
    bus.Command(0x70);
    unsigned polls = 0;
    while (bus.Compare(0x40, uint16_t(~0x40)) != 0 && polls < 100000) {
        ++polls;
        platform::IdleTurns(10);
    }
    uint64_t waited = platform::SimTimeNs() - t0;
    const auto& t = prog.Device(0).Geometry().timings;
    EXPECT_GE(waited, t.prog_busy + t.we_to_busy);
    EXPECT_LT(waited, t.prog_busy + t.we_to_busy + 2000);   // within about one poll of the end
    // The poll limit of the definition covers the program time at this calibration.
    EXPECT_LT(polls, CompiledDevParms().ulProgTimeout);
    for (unsigned s : {0u, 2u, 3u}) {
        EXPECT_EQ(prog.Device(s).ProgramCount(5), 1u) << s;
        EXPECT_EQ(prog.Device(s).PageGet(5)[1], 0x34) << s;
    }
    EXPECT_EQ(prog.Device(1).ProgramCount(5), 0u);   // switched off by the host
}

TEST(Programmer, DumpsOnePerSocket) {
    Programmer prog(sim::NandGeometryTiny());
    sim::NandFaults bad;
    bad.bad_blocks = {3};
    prog.FaultsSet(1, bad);
    std::string prefix = UniqueTempDir() + "programmer_test_skt";
    std::string err;
    ASSERT_TRUE(prog.DumpsSave(prefix, &err)) << err;
    Programmer other(sim::NandGeometryTiny());
    ASSERT_TRUE(other.DumpLoad(0, prefix + "1.bin", &err)) << err;
    EXPECT_TRUE(other.Device(0).MarkPresent(3));
    EXPECT_FALSE(other.DumpLoad(7, prefix + "1.bin", &err));
    for (int s = 0; s < 4; ++s) std::remove((prefix + std::to_string(s) + ".bin").c_str());
}
