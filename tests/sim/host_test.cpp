// The simulated host as the module sees it through FlashProgAPI: parameters by exact name,
// image reads, information strings and flags, event log, error reports, failure policy, stop
// requests, block selections, allocation accounting and injected failure, work space, waits.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/clock.h"
#include "platform/debug.h"
#include "sim/fpga_map.h"
#include "sim/host.h"
#include "sim/nand_geometry.h"

using sim::Host;

TEST(HostParams, AbsentIsNotZeroAndNamesAreExact) {
    Host host;
    host.ParamSet("Bad block handling type", 0);
    host.ParamSet("Verify level", 3);
    struct Case {
        const char* name;
        int present;
        uint32_t value;
    } cases[] = {
        {"Bad block handling type", 1, 0},   // present with 0
        {"Verify level", 1, 3},
        {"verify level", 0, 77},             // case matters
        {"Verify level ", 0, 77},            // so do spaces
        {"Skip Free Pages", 0, 77},          // absent: the caller's default stays
    };
    // The output starts at 77, a value no parameter here holds, so a lookup that fails but still
    // writes is caught. The return value alone tells "Bad block handling type", present with 0,
    // from a parameter that is absent.
    for (const auto& c : cases) {
        uint32_t v = 77;
        EXPECT_EQ(host.SFValueGet(c.name, &v), c.present) << c.name;
        EXPECT_EQ(v, c.value) << c.name;
    }
    EXPECT_EQ(host.SFValueGet(nullptr, nullptr), 0);
    // The record is filled by lookups, not by ParamSet: this name was never set, yet asking for it
    // once in the loop leaves it in ParamsRead.
    EXPECT_EQ(host.ParamsRead().count("Skip Free Pages"), 1u);   // what the module asked for
    host.ParamErase("Verify level");
    uint32_t v = 5;
    // An erased parameter behaves like one that was never set: the lookup returns 0 and the 5 put
    // in beforehand stays.
    EXPECT_EQ(host.SFValueGet("Verify level", &v), 0);
    EXPECT_EQ(v, 5u);
}

TEST(HostParams, TextParametersFillTheCallersBuffer) {
    Host host;
    host.StringParamSet("Partition list", "0,10,20");
    // At 300 characters this text is longer than the buffer below, so the copy has to be cut; 256
    // characters and the terminator fill the 257 bytes exactly.
    host.StringParamSet("Long", std::string(300, 'x'));
    char buf[257];
    // The fill has no zero byte in it, so strlen further down can stop only at a terminator the
    // host wrote.
    std::memset(buf, 'Q', sizeof buf);
    char* p = buf;
    ASSERT_EQ(host.SFStringGet("Partition list", &p), 1);
    EXPECT_STREQ(p, "0,10,20");
    ASSERT_EQ(host.SFStringGet("Long", &p), 1);
    EXPECT_EQ(std::strlen(p), 256u);   // at most 256 characters and a terminator
    EXPECT_EQ(host.SFStringGet("Missing", &p), 0);
    char* null_text = nullptr;
    // The parameter exists, but without a buffer to copy into the answer is the same 0 as for a
    // missing name.
    EXPECT_EQ(host.SFStringGet("Partition list", &null_text), 0);
}

TEST(HostImage, ImageBufGetAtAnyOffsetAndInformation) {
    Host host;
    std::vector<uint8_t> image(1000);
    // The values repeat only every 256 bytes, so a read that starts a few bytes off gives
    // different data. Byte 500, for example, is 3500 modulo 256, which is 172.
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 7);
    host.ImageSet(image);
    uint8_t buf[64];
    uint8_t* p = buf;
    // A request that runs past the end is cut to what is left: 64 bytes asked at offset 990 of
    // 1000 give 10. At the end, or far beyond it, the result is 0 and the buffer stays untouched.
    struct Case {
        uint32_t offset, length, want;
    } cases[] = {{0, 64, 64}, {500, 10, 10}, {990, 64, 10}, {1000, 4, 0}, {0xFFFFFFF0u, 8, 0}};
    for (const auto& c : cases) {
        std::memset(buf, 0xEE, sizeof buf);
        EXPECT_EQ(host.ImageBufGet(c.offset, &p, c.length), c.want) << c.offset;
        for (uint32_t i = 0; i < c.want; ++i) ASSERT_EQ(buf[i], image[c.offset + i]) << c.offset;
        // The first case fills all 64 bytes, so it has no byte behind the copy to look at.
        if (c.want < sizeof buf) {
            EXPECT_EQ(buf[c.want], 0xEE) << "wrote past the bytes copied";
        }
    }
    uint8_t* none = nullptr;
    EXPECT_EQ(host.ImageBufGet(0, &none, 4), 0u);
    // Five table cases and the call with a null buffer make six: reads that copy nothing are
    // logged too. Index 2 is the read at 990.
    ASSERT_EQ(host.ImageReads().size(), 6u);
    EXPECT_EQ(host.ImageReads()[2].copied, 10u);
    // No string was set for 18 or 19; the host makes both from the image size, in decimal.
    EXPECT_STREQ(host.InfoStringGet(18), "1000");
    EXPECT_STREQ(host.InfoStringGet(19), "1000");
    host.ImageSet(std::vector<uint8_t>(12));
    EXPECT_STREQ(host.InfoStringGet(18), "12");   // follows a new image
    host.InfoStringSet(18, "77");
    EXPECT_STREQ(host.InfoStringGet(18), "77");   // an explicit string wins
    EXPECT_EQ(host.InfoFlagGet(8), 0);
    host.ImageByteOrderSet(1);
    EXPECT_EQ(host.InfoFlagGet(8), 1);
}

TEST(HostLog, EventLogInOrderWithOverlongLinesFlagged) {
    Host host;
    host.EvtLogPost("first");
    host.EvtLogPost(std::string(85, 'a').append("\n").c_str());   // 85 plus a line break: fine
    // One character over the longest accepted line. The line is still kept in EventLog, which ends
    // with four entries, and is listed as overlong besides.
    host.EvtLogPost(std::string(86, 'b').c_str());
    // A null line is logged as an empty one, so it keeps its place in the order.
    host.EvtLogPost(nullptr);
    ASSERT_EQ(host.EventLog().size(), 4u);
    EXPECT_EQ(host.EventLog()[0], "first");
    EXPECT_EQ(host.EventLog()[3], "");
    ASSERT_EQ(host.EvtLogOverlong().size(), 1u);
    EXPECT_EQ(host.EvtLogOverlong()[0], std::string(86, 'b'));
    // Clearing first makes the exact comparison possible, since the text then holds only what is
    // written after this point. The write goes through the platform's own function, and the host
    // still collects it.
    host.DebugClear();
    platform::DebugPuts("StdNand::PowerUp\n");
    EXPECT_EQ(host.DebugText(), "StdNand::PowerUp\n");
}

TEST(HostErrors, ExceptionThrowUnwindsToRunOpWithCodeLineFileText) {
    Host host;
    bool after = false;
    auto err = host.RunOp([&] {
        // The call must not return to the algorithm. RunOp ends the lambda here and hands the
        // error back as a value, so the next statement must not run.
        host.ExceptionThrow(0x229, 1234, "stdnand", "Missing parameter: x");
        after = true;
    });
    ASSERT_TRUE(err.has_value());
    EXPECT_FALSE(after);
    EXPECT_EQ(err->code, 0x229u);
    EXPECT_EQ(err->line, 1234);
    EXPECT_EQ(err->file, "stdnand");
    EXPECT_EQ(err->text, "Missing parameter: x");
    EXPECT_STREQ(err->what(), "error 0x229 at stdnand line 1234: Missing parameter: x");
    auto bare = host.RunOp([&] { host.ExceptionThrow(0x21, 40, "FlashAlg", nullptr); });
    ASSERT_TRUE(bare.has_value());
    EXPECT_EQ(bare->text, "");
    // An operation that ends normally gives an empty result and adds nothing to Errors, which
    // stays at the two raised above.
    EXPECT_FALSE(host.RunOp([] {}).has_value());
    ASSERT_EQ(host.Errors().size(), 2u);
    EXPECT_EQ(host.Errors()[1].code, 0x21u);
}

TEST(HostPolicy, MisCompareGoesOnOrStopsAtTheNthReport) {
    // MisCompare answers 1 to go on and 0 to stop. With stop_at 0 it goes on after all three
    // reports; with 2 the answers are 1, 0, 0, so once the limit is reached the answer stays at
    // stop.
    struct Case {
        unsigned stop_at;
        std::vector<uint8_t> answers;
    } cases[] = {{0, {1, 1, 1}}, {1, {0, 0, 0}}, {2, {1, 0, 0}}};
    for (const auto& c : cases) {
        Host host;
        host.StopAtFailure(c.stop_at);
        std::vector<uint8_t> got;
        // The loop index sits above bit 11, so the three reports carry the distinct addresses
        // 0x0003, 0x1003 and 0x2003.
        for (uint32_t i = 0; i < 3; ++i) got.push_back(host.MisCompare(AlgorithmTypes::PROGRAM, 0x4, (i << 12) | 3, 0));
        EXPECT_EQ(got, c.answers) << c.stop_at;
        // Reports made after a stop answer are still recorded, so there are three even when the
        // first one was answered with stop.
        ASSERT_EQ(host.Failures().size(), 3u);
        EXPECT_EQ(host.Failures()[2].address, (2u << 12) | 3);
        EXPECT_EQ(host.Failures()[2].mask, 0x4);
        EXPECT_EQ(host.Failures()[2].op, AlgorithmTypes::PROGRAM);
    }
}

TEST(HostPolicy, StopRequestAtTheNthCheck) {
    Host host;
    host.StopAtCheck(3);
    EXPECT_EQ(host.SysEvtChk(), 0);
    EXPECT_EQ(host.SysEvtChk(), 0);
    EXPECT_NE(host.SysEvtChk(), 0);
    EXPECT_NE(host.SysEvtChk(), 0);   // stays requested
    EXPECT_EQ(host.SysEvtChecks(), 4u);
    // Only checks answered with a stop count here: the third and fourth of four, hence 2.
    EXPECT_EQ(host.StopsAnswered(), 2u);
}

TEST(HostSelections, UnsetBlocksAreSelectedAndCallsAreLogged) {
    Host host;
    EXPECT_EQ(host.BlockFlagGet(1, 7), 1);
    EXPECT_EQ(host.BlockFlagGet(0, 7), 1);
    host.BlockFlagSet(1, 7, 0);
    EXPECT_EQ(host.BlockFlagGet(1, 7), 0);   // seen at once
    EXPECT_EQ(host.BlockFlagGet(0, 7), 1);   // the erase selection is apart
    host.BlockFlagSet(1, 9, 1);
    host.BlockFlagsNotify();
    host.BlockFlagPreset(0, 3, false);
    EXPECT_EQ(host.BlockFlagGet(0, 3), 0);
    const auto& log = host.BlockFlagLog();
    // Two BlockFlagSet calls and one notify make three entries. BlockFlagPreset changes a
    // selection without being logged, and reading a flag leaves no entry either.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].kind, 1);
    EXPECT_EQ(log[0].block, 7u);
    EXPECT_EQ(log[0].on, 0);
    EXPECT_EQ(log[2].kind, -1);   // the notify that ended the batch
    EXPECT_EQ(host.BlockFlagsNotified(), 1u);
}

TEST(HostMemory, AccountingLeakCheckAndInjectedFailure) {
    Host host;
    void* a = host.MemAlloc(100);
    void* b = host.MemAlloc(50);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(host.MemInUse(), 2u);
    EXPECT_EQ(host.MemBytesInUse(), 150u);
    host.MemFree(a);
    // The number in the text is the allocation's place in the order of MemAlloc calls, not among
    // the blocks still held: b was the second call and keeps 2 after a is freed.
    EXPECT_EQ(host.LeakCheck(), (std::vector<std::string>{"50 bytes (allocation 2)"}));
    host.MemFree(b);
    host.MemFree(nullptr);
    EXPECT_TRUE(host.LeakCheck().empty());
    // The peak is 100 + 50 and does not fall when the blocks are freed.
    EXPECT_EQ(host.MemBytesPeak(), 150u);
    int foreign = 0;
    // A pointer that MemAlloc did not hand out raises logic_error, while the null pointer above is
    // accepted.
    EXPECT_THROW(host.MemFree(&foreign), std::logic_error);

    Host once;
    once.FailAllocAt(2);
    void* p1 = once.MemAlloc(8);
    EXPECT_EQ(once.MemAlloc(8), nullptr);   // the second call only
    void* p3 = once.MemAlloc(8);
    EXPECT_NE(p1, nullptr);
    EXPECT_NE(p3, nullptr);
    EXPECT_EQ(once.MemAllocFailures(), 1u);
    once.MemFree(p1);
    once.MemFree(p3);

    Host from;
    // Unlike FailAllocAt, which refuses one call, this refuses the second call and the one after
    // it.
    from.FailAllocFrom(2);
    void* q = from.MemAlloc(8);
    EXPECT_EQ(from.MemAlloc(8), nullptr);
    EXPECT_EQ(from.MemAlloc(8), nullptr);
    from.MemFree(q);

    Host limited;
    limited.MemLimitSet(100);
    void* r = limited.MemAlloc(60);
    // With 60 of 100 bytes in use, 60 more would make 120 and is refused. The next request of 40
    // reaches exactly 100 and succeeds, so the limit is inclusive and a refused request takes up
    // no room.
    EXPECT_EQ(limited.MemAlloc(60), nullptr);
    void* s = limited.MemAlloc(40);
    EXPECT_NE(s, nullptr);
    limited.MemFree(r);
    limited.MemFree(s);
}

TEST(HostWorkSpace, SizeIsSetAndContentsPersist) {
    Host host;
    host.WorkSpaceResize(4096);
    uint8_t* ws = nullptr;
    ASSERT_EQ(host.WorkSpaceGet(&ws), 4096u);
    // The last byte of the space is used, so the whole size has to be writable. The second
    // WorkSpaceGet must return the same memory without clearing it.
    ws[4095] = 0x5A;
    uint8_t* again = nullptr;
    host.WorkSpaceGet(&again);
    EXPECT_EQ(again, ws);
    EXPECT_EQ(again[4095], 0x5A);
    // With no place for the pointer, the call still reports the size.
    EXPECT_EQ(host.WorkSpaceGet(nullptr), 4096u);
}

TEST(HostMachine, DelaysAdvanceTheClockAndAddressesAreTheEngines) {
    Host host;
    // Only the difference from this reading is compared, as the clock belongs to the platform and
    // not to this host.
    uint64_t t0 = platform::SimTimeNs();
    host.Delay1(50000);
    host.Delay2(5);
    EXPECT_EQ(platform::SimTimeNs() - t0, 50000u * Host::kDelay1UnitNs + 5u * Host::kDelay2UnitNs);
    EXPECT_GE(5u * Host::kDelay2UnitNs, sim::NandTimingsNs{}.read_busy);   // covers an OTP page read
    ASSERT_EQ(host.Delays().size(), 2u);
    EXPECT_EQ(host.Delays()[0].which, 1);
    EXPECT_EQ(host.Delays()[0].count, 50000u);
    EXPECT_EQ(host.AddrPortGet(), sim::kAddrPort);
    EXPECT_EQ(host.GangSktBaseAddrGet(), sim::kGangSktPort);
    EXPECT_EQ(host.SingleSktBaseAddrGet(), sim::kSingleSktPort);
    EXPECT_EQ(host.CompareDataAddrGet(), sim::kCompareDataReg);
    EXPECT_EQ(host.CompareMaskAddrGet(), sim::kCompareMaskReg);
    EXPECT_EQ(host.FPGARegAddrGet(6), sim::FpgaRegAddr(6));
    host.CurOpSet(13);
    EXPECT_EQ(host.CurOpGet()[0], 13u);
    host.Supply2Set(800, 1);
    ASSERT_EQ(host.Supplies().size(), 1u);
    EXPECT_EQ(host.Supplies()[0].supply, 2);
    EXPECT_EQ(host.Supplies()[0].last, 1);
}

TEST(HostSockets, StatesAndTheEnginesHook) {
    Host host;
    std::vector<std::pair<int, int>> seen;
    host.SktStateHookSet([&](int state, int socket) { seen.push_back({state, socket}); });
    EXPECT_EQ(host.SktStateGet(2), 1);
    host.SktStateSet(4, 2);
    // SktStateGet reduces the state to 1 for on and 0 for off, whereas SktState returns the stored
    // code, here 4.
    EXPECT_EQ(host.SktStateGet(2), 0);
    EXPECT_EQ(host.SktState(2), 4);
    host.SktStateSet(1, 2);
    EXPECT_EQ(host.SktStateGet(2), 1);
    EXPECT_EQ(host.SktStateGet(0), 0);
    EXPECT_EQ(host.SktStateGet(5), 0);
    // The hook runs for each SktStateSet, with state first and socket second; the reads in between
    // do not trigger it.
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{4, 2}, {1, 2}}));
}
