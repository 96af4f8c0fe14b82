// Error reports, the lazy set-up they trigger, event-log posting and the debug outputs, with
// and without a registered host.
#include <string>
#include <vector>

#include "hw_fixture.h"
#include "platform/clock.h"

namespace {
using hwtest::ExpectError;
using Lines = std::vector<std::string>;

// Checks where errors, event-log text and debug output end up, depending on whether a host is
// registered. With a host, errors reach it as code, line, file and text; without one they are
// printed on the debug channel and the call returns. Set-up of the layer is lazy: it waits for a
// host, and it decides from a host parameter whether formatted debug goes to the event log. Tests
// therefore set parameters before the first call that triggers set-up, and the fixture resets the
// layer around each test.
class ReportTest : public hwtest::HwTest {};

TEST_F(ReportTest, WithHostErrorsReachTheHostWithAllFourValues) {
    HostRegister();
    ExpectError(Run([] { LM_Phapi::ExceptionThrow(0x229, 77, "stdnand", "Missing parameter: x"); }), 0x229, 77,
                "Missing parameter: x", "stdnand");
    // A null text must arrive at the host as an empty string.
    ExpectError(Run([] { ExcErrorMsg(0x28, 1234, "BBMgr_Skip", nullptr); }), 0x28, 1234, "", "BBMgr_Skip");
    EXPECT_EQ(LM_Phapi::m_initialized, 1u) << "ExcErrorMsg sets the layer up first";
    EXPECT_EQ(platform::DebugText(), "");
}

TEST_F(ReportTest, WithoutHostErrorsArePrintedAndReturn) {
    struct Case {
        const char* text;
        const char* printed;
    };
    // With a null text the colon and space go too, so the line ends right after the number.
    const Case cases[] = {
        {"too bad", "Error at FlashAlg line 42: too bad\n"},
        {nullptr, "Error at FlashAlg line 42\n"},
    };
    for (const Case& c : cases) {
        platform::DebugClear();
        LM_Phapi::ExceptionThrow(0x21, 42, "FlashAlg", c.text);
        EXPECT_EQ(platform::DebugText(), c.printed);
        platform::DebugClear();
        ExcErrorMsg(0x21, 42, "FlashAlg", c.text);
        EXPECT_EQ(platform::DebugText(), c.printed);
    }
    EXPECT_EQ(LM_Phapi::m_initialized, 0u) << "no host: the lazy set-up waits for one";
}

// The one raise helper: to the host given, else to the one the layer holds; a formatted text is
// cut at 255 characters whatever the caller's format makes of it.
TEST_F(ReportTest, RaiseHelperReachesTheGivenOrTheRegisteredHost) {
    // This host is never registered, so the error can reach it only through the pointer passed to
    // LmRaise.
    sim::Host other;
    auto given = other.RunOp([&] { LmRaise(&other, kErrConfig, 12, "BBMgr_Skip", "Missing parameter: x"); });
    ExpectError(given, 0x229, 12, "Missing parameter: x", "BBMgr_Skip");
    HostRegister();
    ExpectError(Run([] { LmRaise(nullptr, kErrRange, 34, "NANDAPI", nullptr); }), 0x28, 34, "", "NANDAPI");
    const std::string longName(300, 'n');
    auto cut = Run([&] { LmRaisef(&host, kErrConfig, 56, "stdnand", "Unexpected setting for %s", longName.c_str()); });
    ASSERT_TRUE(cut);
    // The prefix takes 23 characters, so 232 of the 300 letters survive the cut at 255.
    EXPECT_EQ(cut->text, ("Unexpected setting for " + longName).substr(0, kRaiseTextMax - 1));
    EXPECT_EQ(cut->line, 56u);
    EXPECT_EQ(cut->file, "stdnand");
}

TEST_F(ReportTest, LazySetUpRunsOnceTheHostIsThere) {
    ExcErrorMsg(0x20, 1, "x", "before");
    EXPECT_EQ(LM_Phapi::m_initialized, 0u);
    HostRegister();
    host.ParamSet("Debug Messages in Eventlog", 1);
    regs.Reg16Set(6, 0x5000);
    // This call runs the pending set-up, so it has to come before the checks below. The mask is
    // the top four bits of register 6: 0x5000 gives 5.
    EXPECT_EQ(theLM_Phapi.ActiveDUTMaskGet(), 5u);
    EXPECT_EQ(LM_Phapi::m_initialized, 1u);
    EXPECT_EQ(theLM_Phapi.BoardTypeGet(), 1u);
    EXPECT_TRUE(theLM_Phapi.DebugToEvtLog());
}

TEST_F(ReportTest, DebugToEventLogFollowsTheParameter) {
    struct Case {
        bool present;
        uint32_t value;
        bool on;
    };
    // The value 0x100 has a zero low byte, so it shows that the whole word is tested for nonzero.
    const Case cases[] = {{false, 0, false}, {true, 0, false}, {true, 1, true}, {true, 0x100, true}};
    for (const Case& c : cases) {
        // Without the reset the layer would stay set up from the previous case and Initialize
        // could keep the old setting.
        theLM_Phapi.StateReset();
        host.ParamErase("Debug Messages in Eventlog");
        if (c.present) host.ParamSet("Debug Messages in Eventlog", c.value);
        HostRegister();
        ASSERT_FALSE(Run([] { theLM_Phapi.Initialize(); }).has_value());
        EXPECT_EQ(theLM_Phapi.DebugToEvtLog(), c.on) << c.present << " " << c.value;
    }
}

TEST_F(ReportTest, FormattedDebugGoesToTheEventLogWhenAskedFor) {
    HostRegister();
    theLM_Phapi.fc_printf("not set up %d\n", 1);
    EXPECT_EQ(platform::DebugText(), "not set up 1\n");
    host.ParamSet("Debug Messages in Eventlog", 1);
    ASSERT_FALSE(Run([] { theLM_Phapi.Initialize(); }).has_value());
    theLM_Phapi.fc_printf("blk %u bad\n", 7u);
    // The closing line break is a separator for the event log and is not stored, unlike in the
    // debug text above.
    EXPECT_EQ(host.EventLog(), Lines{"blk 7 bad"});
}

TEST_F(ReportTest, FormattedDebugIsBoundedTo999Characters) {
    const std::string wide(3000, 'w');
    theLM_Phapi.fc_printf("%s", wide.c_str());
    EXPECT_EQ(platform::DebugText(), std::string(999, 'w'));
}

TEST_F(ReportTest, EventLogPiecesAndChunks) {
    struct Case {
        const char* name;
        std::string text;
        Lines lines;
    };
    // The lengths sit around the limit of 85 characters per event-log line: 85 fits, 86 gives 85 +
    // 1, and 171 gives 85 + 85 + 1.
    const std::string s85(85, 'a'), s86(86, 'b'), s171(171, 'c');
    const Case cases[] = {
        {"one line", "Skt4 bad blocks= 1, 2", {"Skt4 bad blocks= 1, 2"}},
        {"runs of breaks", "a\r\nb\n\n\rc\n", {"a", "b", "c"}},
        {"cr alone", "x\ry", {"x", "y"}},
        {"leading breaks", "\n\nz", {"z"}},
        {"empty", "", {}},
        {"breaks only", "\r\n\r\n", {}},
        {"85 in one chunk", s85, {s85}},
        {"86 in two", s86, {std::string(85, 'b'), "b"}},
        {"171 in three", s171, {std::string(85, 'c'), std::string(85, 'c'), "c"}},
        {"chunks per piece", s86 + "\n" + "q", {std::string(85, 'b'), "b", "q"}},
    };
    HostRegister();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new host for each case, so its event log holds only that case's lines.
        sim::Host fresh;
        LM_Phapi::LMRegisterAPI(&fresh);
        theLM_Phapi.Post2EvtLog(c.text.c_str());
        EXPECT_EQ(fresh.EventLog(), c.lines);
    }
}

TEST_F(ReportTest, EventLogWithoutHostGoesToTheDebugChannel) {
    theLM_Phapi.Post2EvtLog("one\ntwo");
    EXPECT_EQ(platform::DebugText(), "one\ntwo\n");
}

TEST_F(ReportTest, StopRequestComesFromTheHost) {
    EXPECT_EQ(::SysEvtChk(), 0) << "no host, no stop request";
    HostRegister();
    EXPECT_EQ(::SysEvtChk(), 0);
    // The check above was this host's first, so the next one is its second and brings the stop.
    host.StopAtCheck(2);
    EXPECT_NE(::SysEvtChk(), 0);
}

TEST_F(ReportTest, ClockMillisecondsCarryAcrossTheMicrosecondWrap) {
    platform::SimTimeReset();
    platform::SimTimeAdvance(5'000'000);          // 5 ms
    EXPECT_EQ(theLM_Phapi.ClockMS(), 5u);
    // Past the wrap of the 32-bit microseconds: 4294971.296 ms in all.
    platform::SimTimeAdvance((4'294'967'296ull - 1000) * 1000);
    // The low 32 bits alone would stand at 4000 microseconds here and read as 4 ms; the expected
    // value needs the carry. The remaining 0.296 ms is dropped.
    EXPECT_EQ(theLM_Phapi.ClockMS(), 4294967u + 4u);
    platform::SimTimeReset();
}

TEST_F(ReportTest, DebugAllocationList) {
    int a = 0, b = 0;
    theLM_Phapi.AddMallocInfo(&a, 10, "first.cpp");
    theLM_Phapi.AddMallocInfo(&b, 20, std::string(150, 'f').c_str());
    theLM_Phapi.RemoveMallocInfo(&a);
    // The second removal finds nothing and must only print the message that heads the expected
    // text.
    theLM_Phapi.RemoveMallocInfo(&a);
    theLM_Phapi.DumpMallocInfo();
    char line[200];
    // The list keeps 99 characters of the 150-character file name, and the address is printed as
    // its low 32 bits.
    std::snprintf(line, sizeof line, "MALLOC: p=0x%X, %s line %d\n", unsigned(reinterpret_cast<uintptr_t>(&b)),
                  std::string(99, 'f').c_str(), 20);
    EXPECT_EQ(platform::DebugText(),
              std::string("DynPtrArray::Remove: element not in list\n") + "DumpMallocInfo:\n" + line);
    // Takes out the entry for b, whose address would otherwise stay in the list after the test
    // returns.
    theLM_Phapi.RemoveMallocInfo(&b);
}

} // namespace
