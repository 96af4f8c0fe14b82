// NANDHardwareAPI data paths: per-socket address cycles, buffer writes, compares with and
// without bit-error counting, all checked on the devices' own cycle logs.
#include "hardware/fpga_test_support.h"

using namespace fpgatest;

namespace {

class NandApiData : public FpgaRig {
protected:
    void SetUp() override {
        FpgaRig::SetUp();
        ASSERT_FALSE(Make(sim::kFpgaStandard).has_value());
        ASSERT_FALSE(Run([&] { api->InitPins(8, 10, 0xBB, 0xBC, 0xBD); }).has_value());
    }
    // Puts words on every socket's read path: each device answers a read with its own data.
    void PagesSet(const std::vector<std::vector<uint16_t>>& perSocket) {
        for (unsigned s = 0; s < 4; ++s) {
            nand[s].pages[0] = perSocket[s];
            nand[s].Command(0x00);
            for (int k = 0; k < 5; ++k) nand[s].Address(0);
        }
    }
};

TEST_F(NandApiData, AddrWriteSetGivesEachSocketItsOwnByte) {
    engine.RegPreset(7, 0x1234);
    const uint16_t addr[4] = {0x11, 0x22, 0x33, 0x44};
    Run([&] { api->AddrWriteSet(addr); });
    for (unsigned s = 0; s < 4; ++s) EXPECT_EQ(nand[s].addrs, std::vector<uint8_t>{uint8_t(addr[s])}) << s;
    EXPECT_EQ(engine.Reg(7), 0x1234u);          // restored
    for (unsigned r = 0; r < 4; ++r) EXPECT_EQ(engine.Reg(r), 0u);
    EXPECT_EQ(engine.Reg(4) & 0x10000000, 0u);  // ALE down again
    for (unsigned s = 0; s < 4; ++s) EXPECT_TRUE(nand[s].written.empty());
}

TEST_F(NandApiData, CommandAndAddressCyclesFollowTheLatchBits) {
    Run([&] {
        api->SetCLE(true);
        platform::BusWrite16(sim::kGangSktPort, 0x80);
        api->SetCLE(false);
        api->SetALE(true);
        platform::BusWrite16(sim::kGangSktPort, 0x05);
        api->SetALE(false);
        platform::BusWrite16(sim::kGangSktPort, 0xA5);
    });
    for (unsigned s = 0; s < 4; ++s) {
        EXPECT_EQ(nand[s].cmds, std::vector<uint8_t>{0x80});
        EXPECT_EQ(nand[s].addrs, std::vector<uint8_t>{0x05});
        EXPECT_EQ(nand[s].written, std::vector<uint16_t>{0xA5});
    }
}

TEST_F(NandApiData, InactiveAndEmptySocketsSeeNoCycle) {
    engine.RegPreset(6, 0xB000);   // socket 2 switched off
    nand[0].present = false;
    const uint8_t buf[3] = {1, 2, 3};
    Run([&] { api->DataWriteBuff8(buf, 3); });
    EXPECT_TRUE(nand[0].written.empty());
    EXPECT_EQ(nand[1].written, (std::vector<uint16_t>{1, 2, 3}));
    EXPECT_TRUE(nand[2].written.empty());
    EXPECT_EQ(nand[3].written, (std::vector<uint16_t>{1, 2, 3}));
}

TEST_F(NandApiData, HostSocketSwitchFollowsIntoTheEngine) {
    host.SktStateSet(4, 3);   // socket number 3 = index 1
    EXPECT_EQ(engine.Reg(6) & 0xF000, 0xD000u);
    host.SktStateSet(1, 3);
    EXPECT_EQ(engine.Reg(6) & 0xF000, 0xF000u);
}

TEST_F(NandApiData, WriteBuffersInBothWidthsAndLengths) {
    std::vector<uint8_t> b8(9);
    for (size_t i = 0; i < b8.size(); ++i) b8[i] = uint8_t(0xF0 + i);
    std::vector<uint16_t> b16 = {0x1234, 0xABCD, 0x00FF};
    for (size_t n : {size_t(8), size_t(9)}) {
        nand[1].written.clear();
        Run([&] { api->DataWriteBuff8(b8.data(), uint32_t(n)); });
        EXPECT_EQ(nand[1].written, std::vector<uint16_t>(b8.begin(), b8.begin() + long(n))) << n;
    }
    engine.BusWidthSet(16);
    nand[1].written.clear();
    Run([&] { api->DataWriteBuff16(b16.data(), 3); });
    EXPECT_EQ(nand[1].written, b16);
}

TEST_F(NandApiData, PlainCompareOrsTheMismatchMasks) {
    std::vector<uint8_t> expect = {0x10, 0x20, 0x30, 0x40};
    PagesSet({{0x10, 0x20, 0x30, 0x40}, {0x10, 0x21, 0x30, 0x40}, {0x10, 0x20, 0x30, 0x40}, {0x00, 0x20, 0x30, 0xC0}});
    platform::BusWrite16(sim::kCompareMaskReg, 0xFF00);   // 8-bit bus: upper byte not compared
    uint16_t m = 0;
    Run([&] { m = api->DataCompareBuff8(expect.data(), 4); });
    EXPECT_EQ(m, 0x0Au);
    // The read-back registers hold each socket's last value, upper byte pulled high.
    EXPECT_EQ(engine.Reg(0xD + 3), 0xFFC0u);
}

TEST_F(NandApiData, UpperByteOfAnEightBitReadIsCompared) {
    // Without the 0xFF00 mask the floating upper byte of an x8 read differs from 0x00xx.
    std::vector<uint8_t> expect = {0x10};
    PagesSet({{0x10}, {0x10}, {0x10}, {0x10}});
    uint16_t m = 0;
    Run([&] { m = api->DataCompareBuff8(expect.data(), 1); });
    EXPECT_EQ(m, 0x0Fu);
}

TEST_F(NandApiData, SixteenBitCompare) {
    engine.BusWidthSet(16);
    std::vector<uint16_t> expect = {0x1234, 0xFFFF};
    PagesSet({{0x1234, 0xFFFF}, {0x1235, 0xFFFF}, {0x1234, 0x7FFF}, {0x1234, 0xFFFF}});
    uint16_t m = 0;
    Run([&] { m = api->DataCompareBuff16(expect.data(), 2); });
    EXPECT_EQ(m, 0x06u);
}

TEST_F(NandApiData, PerSocketExpectedValuesInModeBit8) {
    engine.BusWidthSet(16);
    PagesSet({{0x0001}, {0x0002}, {0x0003}, {0x0009}});
    uint16_t m = 0;
    Run([&] {
        for (uint32_t s = 0; s < 4; ++s) platform::BusWrite16(sim::FpgaRegAddr(s), uint16_t(s + 1));
        platform::BusWrite16(sim::FpgaRegAddr(0x1A), 0x8);
        m = platform::BusRead16(sim::kGangSktPort);
        platform::BusWrite16(sim::FpgaRegAddr(0x1A), 0);
    });
    EXPECT_EQ(m, 0x8u);
}

// The allowance cases: bits flipped per socket at one element, and what the counting compare
// gives back.
struct AllowCase {
    const char* name;
    int allowed;
    uint8_t flips[4];          // bits flipped in element 2 per socket
    uint16_t mask;
    uint32_t firstFail[4];     // 0xEEEEEEEE: not written
};

constexpr uint32_t kUnset = 0xEEEEEEEE;
const AllowCase kAllowCases[] = {
    {"zero_fails_first_bit", 0, {0x01, 0x00, 0x03, 0x00}, 0x5, {2 | 1u << 24, kUnset, 2 | 2u << 24, kUnset}},
    {"two_passes_two_bits", 2, {0x03, 0x07, 0x00, 0x81}, 0x2, {kUnset, 2 | 3u << 24, kUnset, kUnset}},
    {"negative_counts_as_zero", -1, {0x00, 0x10, 0x00, 0x00}, 0x2, {kUnset, 2 | 1u << 24, kUnset, kUnset}},
};

class NandApiAllow : public NandApiData, public ::testing::WithParamInterface<AllowCase> {};

TEST_P(NandApiAllow, CountsBitErrorsPerSocket) {
    const AllowCase& c = GetParam();
    std::vector<uint8_t> expect = {0x11, 0x22, 0x33, 0x44};
    std::vector<std::vector<uint16_t>> pages(4);
    for (unsigned s = 0; s < 4; ++s) {
        pages[s] = {0x11, 0x22, uint16_t(0x33 ^ c.flips[s]), 0x44};
    }
    PagesSet(pages);
    platform::BusWrite16(sim::kCompareMaskReg, 0xFF00);
    uint32_t first[4] = {kUnset, kUnset, kUnset, kUnset};
    uint16_t m = 0;
    Run([&] { m = api->DataCompareBuff8(expect.data(), 4, c.allowed, first); });
    EXPECT_EQ(m, c.mask);
    for (unsigned s = 0; s < 4; ++s) EXPECT_EQ(first[s], c.firstFail[s]) << "socket " << s;
}

INSTANTIATE_TEST_SUITE_P(Allowance, NandApiAllow, ::testing::ValuesIn(kAllowCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NandApiData, FirstFailIsWrittenOnceWhereTheAllowanceIsPassed) {
    engine.BusWidthSet(16);
    // Socket 1: one bit at element 0, two at element 3, three at element 5: allowance 2 passed at 3.
    std::vector<uint16_t> expect(8, 0x0000);
    std::vector<uint16_t> s1 = {0x0001, 0, 0, 0x0300, 0, 0x7000, 0, 0};
    PagesSet({expect, s1, expect, expect});
    uint32_t first[4] = {kUnset, kUnset, kUnset, kUnset};
    uint16_t m = 0;
    Run([&] { m = api->DataCompareBuff16(expect.data(), 8, 2, first); });
    EXPECT_EQ(m, 0x2u);
    EXPECT_EQ(first[1], 3u | 3u << 24);
    // Counting stopped: no read-back register read for socket 1 after element 3 is needed, and
    // a null firstFail is allowed.
    PagesSet({expect, s1, expect, expect});
    Run([&] { m = api->DataCompareBuff16(expect.data(), 8, 2, nullptr); });
    EXPECT_EQ(m, 0x2u);
}

TEST_F(NandApiData, SixteenBitCountsAllSixteenBits) {
    engine.BusWidthSet(16);
    std::vector<uint16_t> expect = {0x0000};
    PagesSet({{0xFF00}, {0x0000}, {0x0000}, {0x0000}});
    uint32_t first[4] = {kUnset, kUnset, kUnset, kUnset};
    uint16_t m = 0;
    Run([&] { m = api->DataCompareBuff16(expect.data(), 1, 7, first); });
    EXPECT_EQ(m, 0x1u);
    EXPECT_EQ(first[0], 0u | 8u << 24);
}

} // namespace

// ---- single accesses for the algorithm's own sequences ----

TEST_F(NandApiData, CompareRegistersAreWrittenAndReadBackThroughTheDriver) {
    uint16_t data = 0, mask = 0;
    Run([&] {
        api->CompareDataSet(0x5AA5);
        api->CompareMaskSet(0xFF00);
        data = api->CompareDataGet();
        mask = api->CompareMaskGet();
    });
    EXPECT_EQ(engine.CompareData(), 0x5AA5u);
    EXPECT_EQ(engine.CompareMask(), 0xFF00u);
    EXPECT_EQ(data, 0x5AA5u);
    EXPECT_EQ(mask, 0xFF00u);
}

TEST_F(NandApiData, GangDataReadIsOneCompareWithEachSocketsValueKept) {
    PagesSet({{0x10}, {0x11}, {0x10}, {0x90}});
    uint16_t m = 0;
    uint16_t back[5] = {};
    Run([&] {
        api->CompareMaskSet(0xFF00);
        api->CompareDataSet(0x10);
        m = api->GangDataRead();
        for (unsigned s = 0; s < 5; ++s) back[s] = api->ReadBackGet(s);
    });
    EXPECT_EQ(m, 0x0Au);
    for (unsigned s = 0; s < 4; ++s) EXPECT_EQ(nand[s].reads, 1u) << s;   // exactly one read cycle
    const uint16_t want[5] = {0xFF10, 0xFF11, 0xFF10, 0xFF90, 0xFFFF};   // no socket 4: all ones
    for (unsigned s = 0; s < 5; ++s) EXPECT_EQ(back[s], want[s]) << s;
}

TEST_F(NandApiData, MaskedBitsNeverMakeAGangReadDiffer) {
    // Status-poll shape: only the ready bit compared.
    PagesSet({{0x40}, {0x00}, {0xC0}, {0x41}});
    uint16_t m = 0;
    Run([&] {
        api->CompareDataSet(0x40);
        api->CompareMaskSet(uint16_t(~0x40));
        m = api->GangDataRead();
    });
    EXPECT_EQ(m, 0x02u);
}

TEST_F(NandApiData, SingleDataReadComesFromTheSelectedSocketOnly) {
    PagesSet({{0x21}, {0x22}, {0x23}, {0x24}});
    engine.RegPreset(6, 0xF000 | (2u << 8));   // single-socket port on socket index 2
    uint16_t v = 0;
    Run([&] { v = api->SingleDataRead(); });
    EXPECT_EQ(v, 0xFF23u);
    for (unsigned s = 0; s < 4; ++s) EXPECT_EQ(nand[s].reads, s == 2 ? 1u : 0u) << s;
}

// ---- per-socket data cycles: each socket its own word ----

namespace {

// One per-socket cycle, as the engine must see it: the words in registers 0-3, register 7 at
// 0xFFFF around the one gang-port access, everything given back afterwards.
struct SetCase {
    const char* name;
    unsigned width;
    uint16_t words[4];
    uint16_t reg7;   // what register 7 held before
};

const SetCase kSetCases[] = {
    {"x8_distinct", 8, {0x11, 0x22, 0x33, 0x44}, 0x0000},
    {"x8_erased_socket", 8, {0x00, 0xFFFF, 0xA5, 0x5A}, 0x1234},
    {"x16_distinct", 16, {0x1234, 0xABCD, 0x0000, 0xFFFF}, 0x8001},
};

class NandApiSet : public NandApiData, public ::testing::WithParamInterface<SetCase> {};

TEST_P(NandApiSet, DataWriteSetGivesEachSocketItsOwnWordAndRestoresTheRegisters) {
    const SetCase& c = GetParam();
    engine.BusWidthSet(c.width);
    engine.RegPreset(7, c.reg7);
    const uint64_t before = engine.BusAccesses();
    ASSERT_FALSE(Run([&] { api->DataWriteSet(c.words); }).has_value());
    // Four register loads, save/set/restore of register 7, one port write, four clears.
    EXPECT_EQ(engine.BusAccesses() - before, 12u);
    const uint16_t lane = c.width == 8 ? 0x00FF : 0xFFFF;
    for (unsigned s = 0; s < 4; ++s) {
        EXPECT_EQ(nand[s].written, std::vector<uint16_t>{uint16_t(c.words[s] & lane)}) << "socket " << s;
        EXPECT_TRUE(nand[s].addrs.empty()) << s;   // a data cycle, not an address cycle
        EXPECT_TRUE(nand[s].cmds.empty()) << s;
        EXPECT_EQ(engine.Reg(s), 0u) << s;
    }
    EXPECT_EQ(engine.Reg(7), c.reg7);
}

TEST_P(NandApiSet, DataCompareSetComparesEachSocketWithItsOwnWord) {
    const SetCase& c = GetParam();
    engine.BusWidthSet(c.width);
    engine.RegPreset(0x1A, 0x0100);   // DUT-specific bit stays as it was
    const uint16_t lane = c.width == 8 ? 0x00FF : 0xFFFF;
    // Socket 2 returns its word with bit 0 flipped, the others their own word.
    std::vector<std::vector<uint16_t>> pages(4);
    for (unsigned s = 0; s < 4; ++s) pages[s] = {uint16_t((c.words[s] ^ (s == 2 ? 1 : 0)) & lane)};
    PagesSet(pages);
    if (c.width == 8) platform::BusWrite16(sim::kCompareMaskReg, 0xFF00);
    uint16_t expected[4];
    for (unsigned s = 0; s < 4; ++s) expected[s] = uint16_t(c.words[s] & lane);
    uint16_t m = 0, back[4] = {};
    const uint64_t before = engine.BusAccesses();
    ASSERT_FALSE(Run([&] {
        m = api->DataCompareSet(expected);
        for (unsigned s = 0; s < 4; ++s) back[s] = api->ReadBackGet(s);
    }).has_value());
    // Four register loads, read/set/restore of the mode register, one port read, four clears,
    // then the four read-back registers.
    EXPECT_EQ(engine.BusAccesses() - before, 12u + 4u);
    EXPECT_EQ(m & 0x0F, 0x04u);
    for (unsigned s = 0; s < 4; ++s) {
        EXPECT_EQ(nand[s].reads, 1u) << s;   // exactly one read cycle
        EXPECT_EQ(back[s] & lane, pages[s][0]) << s;
        EXPECT_EQ(engine.Reg(s), 0u) << s;
    }
    EXPECT_EQ(engine.Reg(0x1A), 0x0100u);
}

INSTANTIATE_TEST_SUITE_P(PerSocket, NandApiSet, ::testing::ValuesIn(kSetCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NandApiData, DataCompareSetLeavesTheCommonExpectedValueAlone) {
    // After a per-socket compare the next plain gang read compares against the common register
    // again: the per-socket bit must not stay on.
    PagesSet({{0x10, 0x10}, {0x20, 0x10}, {0x30, 0x10}, {0x40, 0x10}});
    platform::BusWrite16(sim::kCompareMaskReg, 0xFF00);
    const uint16_t expected[4] = {0x10, 0x20, 0x30, 0x41};
    uint16_t own = 0, common = 0;
    Run([&] {
        api->CompareDataSet(0x10);
        own = api->DataCompareSet(expected);
        common = api->GangDataRead();
    });
    EXPECT_EQ(own & 0x0F, 0x08u);
    EXPECT_EQ(common & 0x0F, 0x00u);
    EXPECT_EQ(engine.CompareData(), 0x10u);
    EXPECT_EQ(engine.Reg(0x1A) & 0x8, 0u);
}

} // namespace
