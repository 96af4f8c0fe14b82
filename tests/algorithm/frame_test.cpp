/*
 * Exercises the frame's base classes through subclasses that override nothing: the error an
 * unimplemented operation reports, the value it returns when the report comes back, and how
 * registration, supplies and destruction behave. One table runs against a host whose report ends
 * the operation, the other against a host whose report returns. The registered host is global to
 * the process, so tests that may set it clear it at their end.
 */
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>

#include "FlashAlg64.h"
#include "hardware/LM_Phapi.h"
#include "platform/debug.h"
#include "sim/host.h"

namespace {

// Shared by the three bare classes. The tests expect 1024 back as the sector count and 190, 800
// and 170 as the supply levels at power-up.
DEVPARMS g_parms = {1, 0, 0, 0x2C, 0xA1, 8, 0, 0, 1024, 0, 190, 800, 170, 0, 0, 0, 0, 0, 0, 0, 0, {}};

// The frame as a concrete class would build on it, with nothing overridden.
class BareAlg : public FlashAlg64 {
public:
    BareAlg() : FlashAlg64(&g_parms, nullptr, nullptr) {}
};

class BareKV : public KVAlgorithm {
public:
    BareKV() : KVAlgorithm(&g_parms, nullptr) {}
};

// Sits directly on FlashAlg, so its reports carry that class's lines: Erase reports 54 here but 53
// through FlashAlg64.
class BareFlash : public FlashAlg {
public:
    BareFlash() : FlashAlg(&g_parms, nullptr, nullptr) {}
};

struct Case {
    const char* name;
    std::function<int(BareAlg&)> call;
    const char* file;
    // Compared exactly, so the table is tied to the line numbers the frame passes in its reports.
    uint16_t line;
    int result;     // -1: returns nothing
};

TEST(FrameTest, UnimplementedOperationsReport0x21AtTheirLines) {
    ImagePageInfo info{};
    const Case cases[] = {
        {"PowerUp", [](BareAlg& a) { a.PowerUp(); return -1; }, "FlashAlg64", 27, -1},
        {"PowerDown", [](BareAlg& a) { a.PowerDown(); return -1; }, "FlashAlg64", 33, -1},
        {"IDCheck", [](BareAlg& a) { return a.IDCheck(); }, "FlashAlg64", 39, 0},
        {"BlankCheck", [](BareAlg& a) { return a.BlankCheck(); }, "FlashAlg64", 46, 2},
        {"Erase", [](BareAlg& a) { return a.Erase(); }, "FlashAlg64", 53, 2},
        {"Program(info)", [&](BareAlg& a) { return a.Program(info); }, "FlashAlg64", 60, 2},
        {"Protect", [](BareAlg& a) { return a.Protect(); }, "FlashAlg64", 67, 2},
        {"Verify(info)", [&](BareAlg& a) { return a.Verify(info); }, "FlashAlg64", 74, 2},
        {"Read(info)", [&](BareAlg& a) { return a.Read(info); }, "FlashAlg64", 81, 2},
        {"VerifySecProt", [](BareAlg& a) { return a.VerifySecProt(); }, "FlashAlg64", 90, 2},
        {"ReadSecProt", [](BareAlg& a) { return a.ReadSecProt(); }, "FlashAlg64", 96, 2},
        {"EraseBlock", [](BareAlg& a) { return a.EraseBlock(1); }, "FlashAlg64", 108, 0},
        {"ProgramBlock", [](BareAlg& a) { return a.ProgramBlock(1); }, "FlashAlg64", 116, 0},
        {"ProtectBlock", [](BareAlg& a) { return a.ProtectBlock(1); }, "FlashAlg64", 124, 0},
        {"Function1", [](BareAlg& a) { return a.Function1(nullptr, 0); }, "FlashAlg64", 133, 0},
        {"Function2", [](BareAlg& a) { return a.Function2(nullptr, 0); }, "FlashAlg64", 142, 0},
        {"Function3", [](BareAlg& a) { return a.Function3(nullptr, 0); }, "FlashAlg64", 151, 0},
        {"Op1", [](BareAlg& a) { return a.Op1(nullptr, 0); }, "FlashAlg64", 160, 0},
        {"Op2", [](BareAlg& a) { return a.Op2(nullptr, 0); }, "FlashAlg64", 169, 0},
        {"Op3", [](BareAlg& a) { return a.Op3(nullptr, 0); }, "FlashAlg64", 178, 0},
        // FlashAlg's own forms without a window stay FlashAlg's.
        {"Program()", [](BareAlg& a) { return a.Program(); }, "FlashAlg", 61, 2},
        {"Verify()", [](BareAlg& a) { return a.Verify(); }, "FlashAlg", 75, 2},
        {"Read()", [](BareAlg& a) { return a.Read(); }, "FlashAlg", 82, 2},
    };
    for (const Case& c : cases) {
        // A new host and a new object for each row, so an error or setting from one operation
        // cannot show up in the next.
        sim::Host host;
        BareAlg alg;
        alg.ProgApiPtrSet(&host);
        // RunOp hands the raised error back as a value, which lets the loop carry on with the next
        // row; no value at all means the operation reported nothing.
        auto err = host.RunOp([&] { c.call(alg); });
        ASSERT_TRUE(err.has_value()) << c.name;
        EXPECT_EQ(err->code, 0x21u) << c.name;
        EXPECT_EQ(err->line, c.line) << c.name;
        EXPECT_EQ(err->file, c.file) << c.name;
        EXPECT_EQ(err->text, "") << c.name;
    }
    // The hosts of the loop no longer exist here, so a pointer to the last one must not stay
    // registered for the next test.
    LM_Phapi::LMRegisterAPI(nullptr);
}

// A host whose error report comes back, as a host may do: the operation then returns its value.
class ReturningHost : public sim::Host {
public:
    // Records and returns instead of ending the operation, so the default body runs on to its own
    // return statement and that value can be checked.
    void ExceptionThrow(uint32_t code, uint16_t line, const char*, const char*) override {
        last_code = code;
        last_line = line;
    }
    uint32_t last_code = 0;
    uint16_t last_line = 0;
};

TEST(FrameTest, FlashAlgDefaultsReturnTheirValueWhenTheReportReturns) {
    ReturningHost host;
    BareFlash alg;
    alg.ProgApiPtrSet(&host);
    // The void operations are wrapped to return -1 so that one signature serves all rows. IDCheck,
    // the block operations, Function1 to 3 and Op1 to 3 give 0; the remaining ones give 2.
    const struct { std::function<int()> call; uint16_t line; int result; } cases[] = {
        {[&] { alg.PowerUp(); return -1; }, 28, -1},
        {[&] { alg.PowerDown(); return -1; }, 34, -1},
        {[&] { return alg.IDCheck(); }, 40, 0},
        {[&] { return alg.BlankCheck(); }, 47, 2},
        {[&] { return alg.Erase(); }, 54, 2},
        {[&] { return alg.Program(); }, 61, 2},
        {[&] { return alg.Protect(); }, 68, 2},
        {[&] { return alg.Verify(); }, 75, 2},
        {[&] { return alg.Read(); }, 82, 2},
        {[&] { return alg.EraseBlock(0); }, 90, 0},
        {[&] { return alg.ProgramBlock(0); }, 98, 0},
        {[&] { return alg.ProtectBlock(0); }, 106, 0},
        {[&] { return alg.Function1(nullptr, 0); }, 115, 0},
        {[&] { return alg.Function2(nullptr, 0); }, 124, 0},
        {[&] { return alg.Function3(nullptr, 0); }, 133, 0},
        {[&] { return alg.Op1(nullptr, 0); }, 142, 0},
        {[&] { return alg.Op2(nullptr, 0); }, 151, 0},
        {[&] { return alg.Op3(nullptr, 0); }, 160, 0},
    };
    for (const auto& c : cases) {
        // Without this the 0x21 left by the previous row would pass for a report from an operation
        // that made none.
        host.last_code = 0;
        EXPECT_EQ(c.call(), c.result) << c.line;
        EXPECT_EQ(host.last_code, 0x21u) << c.line;
        EXPECT_EQ(host.last_line, c.line);
    }
    EXPECT_EQ(alg.GetNumSectors(), 1024u);
    LM_Phapi::LMRegisterAPI(nullptr);
}

TEST(FrameTest, SupportQueryAnswersOnlyQueryZero) {
    BareAlg alg;
    // Starts non-null, so the null found afterwards must have been written by the query. It is set
    // again before the second call, which shows that a refused query clears the pointer too.
    void* out = &alg;
    EXPECT_TRUE(alg.IsSupported(AlgorithmTypes::ALG_SUPPORT_QUERY_0, &out));
    EXPECT_EQ(out, nullptr);
    out = &alg;
    EXPECT_FALSE(alg.IsSupported(static_cast<AlgorithmTypes::ALG_SUPPORT_QUERY_E>(1), &out));
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(alg.IsSupported(AlgorithmTypes::ALG_SUPPORT_QUERY_0, nullptr));
}

// The type 1 object has to come first: the registration is still null then, so the check shows
// that it was left alone. The type 2 object then puts the host there.
TEST(FrameTest, HostRegistrationDependsOnTheInterfaceType) {
    sim::Host host;
    LM_Phapi::LMRegisterAPI(nullptr);
    BareKV kv;                       // API type 1
    kv.ProgApiPtrSet(&host);
    EXPECT_EQ(LM_Phapi::RegisteredAPI(), nullptr);
    BareFlash flash;                 // API type 2
    flash.ProgApiPtrSet(&host);
    EXPECT_EQ(LM_Phapi::RegisteredAPI(), &host);
    LM_Phapi::LMRegisterAPI(nullptr);
}

TEST(FrameTest, InitializeTakesPortsFromTheHostAndPowerSwitchesSupplies) {
    sim::Host host;
    BareKV kv;
    kv.Initialize();                 // no host yet: nothing happens
    kv.ProgApiPtrSet(&host);
    // Drops what was printed so far, so the text found below must come from the Initialize call
    // that had a host.
    platform::DebugClear();
    kv.Initialize();
    EXPECT_NE(platform::DebugText().find("KVAlgorithm Initialized\n"), std::string::npos);
    kv.PowerUp();
    kv.PowerDown();
    // Three entries from PowerUp, then three from PowerDown, both in the order of supplies 1, 2,
    // 3. Entry 4, for example, is supply 4 % 3 + 1 = 2 at level 0.
    ASSERT_EQ(host.Supplies().size(), 6u);
    const uint16_t levels[] = {190, 800, 170, 0, 0, 0};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(host.Supplies()[i].supply, int(i % 3) + 1);
        EXPECT_EQ(host.Supplies()[i].level, levels[i]);
        EXPECT_EQ(host.Supplies()[i].last, 1);
    }
}

// The object lives on the stack and is destroyed at the end of the test, so AlgorithmDestruct must
// not end it earlier; the type is read afterwards to show it is intact. A null pointer is accepted
// as well.
TEST(FrameTest, DestructOfAFlashTypeObjectLeavesItAlone) {
    BareFlash flash;                 // type 2
    KVAlgorithm::AlgorithmDestruct(&flash);
    EXPECT_EQ(flash.AlgoTypeGet(), uint32_t(AlgorithmTypes::ALGO_TYPE_FLASH));
    KVAlgorithm::AlgorithmDestruct(nullptr);
}

} // namespace
