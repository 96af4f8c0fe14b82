/*
 * Exercises the ose process and signal calls, then the simulated clock, bus and board registers.
 * The signal tests attach the test thread as a process, and two of them start EchoMain as a
 * partner that is driven only by signals. A buffer belongs to whoever allocated or received it
 * until it is sent or freed. The platform tests work on global state, so each first resets it,
 * detaches the bus or takes a starting value.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/bus.h"
#include "platform/board.h"
#include "platform/clock.h"
#include "platform/ose.h"

namespace {

// The number must stay first: buffers are cast between Payload and ose::SIGNAL, and sig_no is read
// from the same bytes.
struct Payload {
    ose::SIGSELECT no;
    uint32_t value;
};

std::atomic<ose::PROCESS> g_echo_last_sender{0};

// Answers each signal with the same number and value + 1; signal 99 ends it.
void EchoMain() {
    // A selection starts with the count of numbers that follow; a count of 0 accepts any signal.
    static const ose::SIGSELECT any[] = {0};
    for (;;) {
        ose::SIGNAL* s = ose::receive(any);
        g_echo_last_sender = ose::sender(&s);
        // Tested before the cast because StoppedProcessStaysUntilKilled allocates signal 99 as a
        // bare ose::SIGNAL, without room for a value.
        if (s->sig_no == 99) {
            ose::free_buf(&s);
            ose::stop(ose::current_process());
        }
        auto* in = reinterpret_cast<Payload*>(s);
        auto* out = reinterpret_cast<Payload*>(ose::alloc(sizeof(Payload), s->sig_no));
        out->value = in->value + 1;
        ose::SIGNAL* o = reinterpret_cast<ose::SIGNAL*>(out);
        // The sender is read from s, so s can be freed only after this call.
        ose::send(&o, ose::sender(&s));
        ose::free_buf(&s);
    }
}

class OseTest : public ::testing::Test {
protected:
    void SetUp() override { me = ose::attach_current("test"); }
    void TearDown() override { ose::detach_current(); }
    ose::PROCESS me = 0;
};

TEST_F(OseTest, SignalRoundTripCarriesSenderAndPayload) {
    size_t before = ose::buffers_in_use();
    ose::PROCESS echo = ose::create_process("echo", EchoMain);
    auto* p = reinterpret_cast<Payload*>(ose::alloc(sizeof(Payload), 7));
    p->value = 41;
    ose::SIGNAL* s = reinterpret_cast<ose::SIGNAL*>(p);
    ose::send(&s, echo);
    EXPECT_EQ(s, nullptr) << "send hands the buffer over";
    static const ose::SIGSELECT sel7[] = {1, 7};
    ose::SIGNAL* r = ose::receive(sel7);
    EXPECT_EQ(r->sig_no, 7u);
    EXPECT_EQ(reinterpret_cast<Payload*>(r)->value, 42u);
    EXPECT_EQ(ose::sender(&r), echo);
    // Echo stores the sender before it replies, so the value is already set once the reply has
    // arrived.
    EXPECT_EQ(g_echo_last_sender.load(), me);
    ose::free_buf(&r);
    ose::kill(echo);
    EXPECT_EQ(ose::buffers_in_use(), before);
}

TEST_F(OseTest, ReceiveBySelectionLeavesOtherSignalsQueued) {
    for (ose::SIGSELECT no : {5u, 6u, 7u}) {
        ose::SIGNAL* s = ose::alloc(sizeof(ose::SIGNAL), no);
        ose::send(&s, me);
    }
    // Two numbers, 7 listed before 6: signal 6 still comes first because queue order decides, not
    // selection order.
    static const ose::SIGSELECT sel[] = {2, 7, 6};
    ose::SIGNAL* r = ose::receive(sel);
    EXPECT_EQ(r->sig_no, 6u) << "the first queued signal that the selection names";
    ose::free_buf(&r);
    EXPECT_EQ(ose::queued(me), 2u);
    static const ose::SIGSELECT any[] = {0};
    r = ose::receive(any);
    EXPECT_EQ(r->sig_no, 5u);
    ose::free_buf(&r);
    r = ose::receive_w_tmo(10, sel);
    EXPECT_EQ(r->sig_no, 7u);
    ose::free_buf(&r);
    EXPECT_EQ(ose::receive_w_tmo(10, any), nullptr);
}

TEST_F(OseTest, StoppedProcessStaysUntilKilled) {
    ose::PROCESS echo = ose::create_process("echo", EchoMain);
    ose::SIGNAL* s = ose::alloc(sizeof(ose::SIGNAL), 99);
    ose::send(&s, echo);
    // The echo process stops itself in its own time, so poll for up to about 500 * 2 ms = 1 s.
    for (int i = 0; i < 500 && !ose::is_stopped(echo); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(ose::is_stopped(echo));
    ose::kill(echo);
    EXPECT_FALSE(ose::is_stopped(echo));
}

TEST(PlatformTest, DelayAdvancesSimulatedClockOnly) {
    uint64_t t0 = platform::SimTimeNs();
    ose::delay(250);
    EXPECT_EQ(platform::SimTimeNs() - t0, 250u * 1000000u);
}

TEST(PlatformTest, IdleTurnsAreTalliedApartUntilTheClockIsReset) {
    platform::SimTimeReset();
    platform::IdleTurns(10);
    ose::delay(1);
    platform::IdleTurns(5);
    // 10 + 5 idle turns plus the 1 ms delay; the idle tally below leaves the delay out.
    EXPECT_EQ(platform::SimTimeNs(), 15 * platform::kIdleTurnNs + 1000000u);
    EXPECT_EQ(platform::IdleTurnsNs(), 15 * platform::kIdleTurnNs);
    platform::SimTimeReset();
    EXPECT_EQ(platform::IdleTurnsNs(), 0u);
}

TEST(PlatformTest, UnattachedBusReadsAllOnes) {
    platform::BusAttach(nullptr);
    EXPECT_EQ(platform::BusRead8(0x1000), 0xFF);
    EXPECT_EQ(platform::BusRead16(0x1000), 0xFFFF);
    EXPECT_EQ(platform::BusRead32(0x1000), 0xFFFFFFFFu);
}

TEST(PlatformTest, BoardRegistersAreFoundThroughTheInternalMemoryBase) {
    platform::BoardReset();
    uint32_t base = platform::BoardSprRead(platform::kSprImmr) & 0xFFFF0000u;
    EXPECT_EQ(platform::BoardRead32(base + platform::BoardBrOffset(3)) & 0xFFF00000u, 0xFA400000u);
    platform::BoardWrite32(base + platform::BoardOrOffset(3), 0x12345678u);
    EXPECT_EQ(platform::Board().orr[3], 0x12345678u);
    // Keeps the value written to orr[3] from reaching later tests.
    platform::BoardReset();
}

} // namespace
