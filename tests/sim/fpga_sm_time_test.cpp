// The state machine's transfers in simulated time: device cycles at the device's own cycle
// times, busy periods as the device has them, the controller's bus accesses overlapping a
// running transfer, and the status reading "running" until the transfer's end.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/bus.h"
#include "platform/clock.h"
#include "sim/fpga_engine.h"
#include "sim/nand_device.h"

using platform::BusRead32;
using platform::BusWrite32;

namespace {

constexpr uint32_t kRunning = 0x02;

class FpgaSmTime : public ::testing::Test {
protected:
    void SetUp() override {
        geo = sim::NandGeometryTiny();
        geo.timings.write_cycle = 30;
        geo.timings.read_cycle = 35;
        for (unsigned s = 0; s < 4; ++s) {
            dev[s] = std::make_unique<sim::NandDevice>(geo);
            engine.SocketAttach(s, dev[s].get());
        }
        engine.BusAttach();
        // x8, four address bytes (two column, two row), data lines handed over, row 0.
        BusWrite32(Sm(sim::kSmConfig), 0x304);
        BusWrite32(Sm(sim::kSmSwitchMask0), 0xFF);
        BusWrite32(Sm(sim::kSmTransfer), geo.PageWords());
        for (uint32_t k = 0; k < geo.PageBytes() / 4; ++k) BusWrite32(Sm(sim::kSmPageRam + 4 * k), Pattern(k));
    }
    void TearDown() override { platform::BusAttach(nullptr); }
    sim::BusAddr Sm(uint32_t off) const { return engine.SmPageAddr() + off; }
    static uint32_t Pattern(uint32_t k) { return 0x01020304u * (k + 1); }
    // Polls as the driver does; the status that ended the wait.
    uint32_t WaitDone() {
        uint32_t st = kRunning;
        for (unsigned n = 0; n < 1000000 && st == kRunning; ++n) st = BusRead32(Sm(sim::kSmCtrl)) & 0xFF;
        return st;
    }
    uint64_t AddressPhaseNs() const { return (1 + 4) * geo.timings.write_cycle; }
    uint64_t ProgramNs() const {
        const auto& t = geo.timings;
        return AddressPhaseNs() + geo.PageWords() * t.write_cycle + t.write_cycle + t.we_to_busy + t.prog_busy;
    }
    uint64_t CompareNs() const {
        const auto& t = geo.timings;
        return AddressPhaseNs() + t.write_cycle + t.we_to_busy + t.read_busy + geo.PageWords() * t.read_cycle;
    }

    sim::NandGeometry geo;
    std::unique_ptr<sim::NandDevice> dev[4];
    sim::FpgaEngine engine{sim::kFpgaAccelRev6};
};

TEST_F(FpgaSmTime, CycleTimesComeFromTheSlowestAttachedDevice) {
    EXPECT_EQ(engine.SmWriteCycleNs(), 30u);
    EXPECT_EQ(engine.SmReadCycleNs(), 35u);
    sim::NandGeometry slow = geo;
    slow.timings.write_cycle = 50;
    sim::NandDevice other(slow);
    engine.SocketAttach(2, &other);
    EXPECT_EQ(engine.SmWriteCycleNs(), 50u);
    EXPECT_EQ(engine.SmReadCycleNs(), 35u);
    engine.SocketAttach(2, dev[2].get());
    EXPECT_EQ(engine.SmWriteCycleNs(), 30u);
}

// A program transfer lasts its cycles at tWC plus the device's busy period, reads "running"
// meanwhile, and leaves the page on every socket.
TEST_F(FpgaSmTime, ProgramRunsAtTheDeviceCycleTimeAndReadsRunningUntilItsEnd) {
    engine.TimeFlush();   // the set-up's accesses are on the clock
    const uint64_t t0 = platform::SimTimeNs();
    BusWrite32(Sm(sim::kSmCtrl), 0x100);
    EXPECT_EQ(BusRead32(Sm(sim::kSmCtrl)), kRunning);
    EXPECT_EQ(BusRead32(Sm(sim::kSmCompQ)), 0u);
    EXPECT_EQ(WaitDone(), 0u);
    engine.TimeFlush();
    const uint64_t elapsed = platform::SimTimeNs() - t0;
    EXPECT_EQ(engine.SmBusyNs(), ProgramNs());
    EXPECT_GE(elapsed, ProgramNs());
    EXPECT_LE(elapsed, ProgramNs() + 2 * sim::FpgaEngine::kBusAccessNs);   // the poll that saw it end
    for (const auto& d : dev) {
        const std::vector<uint8_t> page = d->PageGet(0);
        for (uint32_t k = 0; k < geo.PageBytes() / 4; ++k) {
            const uint32_t w = Pattern(k);
            EXPECT_EQ(page[4 * k], uint8_t(w >> 24)) << k;
            EXPECT_EQ(page[4 * k + 3], uint8_t(w)) << k;
        }
        EXPECT_EQ(d->ProgramCount(0), 1u);
        EXPECT_TRUE(d->Violations().empty());
    }
}

// The controller's copy of the next page into the other bank runs while the devices program:
// the two overlap, so the whole takes the transfer's time, not the sum.
TEST_F(FpgaSmTime, ControllerAccessesOverlapARunningTransfer) {
    engine.TimeFlush();   // the set-up's accesses are on the clock
    const uint64_t t0 = platform::SimTimeNs();
    BusWrite32(Sm(sim::kSmCtrl), 0x100);
    const uint64_t accesses0 = engine.BusAccesses();
    for (uint32_t k = 0; k < 512; ++k) BusWrite32(Sm(sim::kSmUpperRam + 4 * k), k);   // 51.2 us
    EXPECT_EQ(BusRead32(Sm(sim::kSmCtrl)), kRunning);
    EXPECT_EQ(WaitDone(), 0u);
    engine.TimeFlush();
    const uint64_t elapsed = platform::SimTimeNs() - t0;
    EXPECT_LE(elapsed, ProgramNs() + 2 * sim::FpgaEngine::kBusAccessNs);
    const uint64_t inside = engine.BusAccesses() - accesses0;
    EXPECT_EQ(engine.SmOverlapAccesses(), std::min<uint64_t>(inside, ProgramNs() / sim::FpgaEngine::kBusAccessNs));
    // The copy did not disturb the page already being programmed.
    EXPECT_EQ(dev[0]->PageGet(0)[3], uint8_t(Pattern(0)));
}

// A compare waits tR, reads the page at tRC and shows its result only at its end.
TEST_F(FpgaSmTime, CompareReadsAtTheReadCycleTimeAndShowsItsResultAtItsEnd) {
    BusWrite32(Sm(sim::kSmCtrl), 0x100);
    ASSERT_EQ(WaitDone(), 0u);
    BusWrite32(Sm(sim::kSmPageRam), ~Pattern(0));   // socket data now differs in 32 bits
    const uint64_t busy0 = engine.SmBusyNs();
    BusWrite32(Sm(sim::kSmConfig), 0x314);          // two-byte read command
    BusWrite32(Sm(sim::kSmCtrl), 0x200);
    EXPECT_EQ(BusRead32(Sm(sim::kSmCompQ)), 0u);
    EXPECT_EQ(BusRead32(Sm(sim::kSmBitErrors)), 0u);
    EXPECT_EQ(WaitDone(), 0u);
    EXPECT_EQ(engine.SmBusyNs() - busy0, CompareNs());
    EXPECT_EQ(BusRead32(Sm(sim::kSmCompQ)), 0xFu);
    EXPECT_EQ(BusRead32(Sm(sim::kSmBitErrors)), 0x20202020u);
    for (const auto& d : dev) EXPECT_TRUE(d->Violations().empty());
}

// A start while a transfer runs begins when that one ends; a reset abandons a running one.
TEST_F(FpgaSmTime, StartWhileRunningFollowsAndResetAbandons) {
    BusWrite32(Sm(sim::kSmCtrl), 0x100);
    BusWrite32(Sm(sim::kSmConfig), 0x314);
    BusWrite32(Sm(sim::kSmCtrl), 0x200);
    EXPECT_EQ(WaitDone(), 0u);
    EXPECT_EQ(engine.SmBusyNs(), ProgramNs() + CompareNs());
    EXPECT_EQ(BusRead32(Sm(sim::kSmCompQ)), 0u);
    BusWrite32(Sm(sim::kSmCtrl), 0x200);
    EXPECT_EQ(BusRead32(Sm(sim::kSmCtrl)), kRunning);
    BusWrite32(Sm(sim::kSmCtrl), 0x10000);
    BusWrite32(Sm(sim::kSmCtrl), 0);
    EXPECT_EQ(BusRead32(Sm(sim::kSmCtrl)), 0u);
    EXPECT_FALSE(engine.SmRunning());
}

// A socket that never gets ready times out within the driver's shorter poll window (100,001
// status reads), so the driver sees the socket bits, not a machine still waiting.
TEST_F(FpgaSmTime, SocketTimeOutEndsInsideTheDriversPollWindow) {
    engine.SocketTimeoutInject(0x4);
    BusWrite32(Sm(sim::kSmCtrl), 0x200);
    unsigned polls = 0;
    uint32_t st = kRunning;
    for (; polls <= 100000 && (st = BusRead32(Sm(sim::kSmCtrl)) & 0xFF) == kRunning; ++polls) {}
    EXPECT_EQ(st, 0x40u);
    EXPECT_LT(polls, 100001u);
    EXPECT_EQ(BusRead32(Sm(sim::kSmCompQ)) & 0x4, 0x4u);
}

} // namespace
