// One number rule for jobs and fault knobs: decimal, or hexadecimal after 0x; a leading zero is
// decimal. The same text means the same number in a job's fields and in a fault knob.
#include <gtest/gtest.h>

#include "sim/nand_device.h"
#include "sim/numbers.h"

namespace {

struct NumberCase {
    const char* text;
    bool ok;
    uint64_t value;
};

TEST(Numbers, DecimalOrHexNeverOctal) {
    const NumberCase cases[] = {
        {"0", true, 0},          {"010", true, 10},        {"0x1F", true, 31},      {"0X1f", true, 31},
        {"4294967295", true, 0xFFFFFFFFu},                 {"0xFFFFFFFF", true, 0xFFFFFFFFu},
        {"4294967296", false, 0}, {"0x100000000", false, 0}, {"", false, 0},        {"0x", false, 0},
        {"-1", false, 0},        {"+1", false, 0},          {" 1", false, 0},        {"1 ", false, 0},
        {"1a", false, 0},        {"0b1", false, 0},         {"08", true, 8},         {"0o7", false, 0},
    };
    for (const NumberCase& c : cases) {
        uint32_t v = 12345;
        EXPECT_EQ(sim::NumberParse(c.text, &v), c.ok) << '"' << c.text << '"';
        if (c.ok) {
            EXPECT_EQ(v, c.value) << '"' << c.text << '"';
        }
    }
    uint64_t big = 0;
    EXPECT_TRUE(sim::NumberParse("18446744073709551615", UINT64_MAX, &big));
    EXPECT_EQ(big, UINT64_MAX);
    EXPECT_FALSE(sim::NumberParse("18446744073709551616", UINT64_MAX, &big));
    EXPECT_FALSE(sim::NumberParse("11", 10, &big));
    EXPECT_TRUE(sim::NumberParse("10", 10, &big));
}

TEST(Numbers, FaultKnobsReadTheSameRule) {
    sim::NandFaults f;
    ASSERT_TRUE(sim::NandFaultSet(f, "erase_fail", "010, 0x10"));
    EXPECT_EQ(f.erase_fail_blocks, (std::set<uint32_t>{10, 16}));
    ASSERT_TRUE(sim::NandFaultSet(f, "program_fail", "010/011"));
    EXPECT_EQ(f.prog_fail_pages.count({10, 11}), 1u);
    EXPECT_FALSE(sim::NandFaultSet(f, "erase_fail", "-1"));
}

} // namespace
