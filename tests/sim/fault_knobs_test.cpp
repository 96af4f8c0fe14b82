// Fault knobs take their values as a job gives them (flags, numbers, texts, lists), with no round
// trip through text; the one-line text form reads the same values the same way.
#include <gtest/gtest.h>

#include "sim/nand_device.h"

namespace {

using V = sim::NandKnobValue;

TEST(FaultKnobValues, TakenAsGiven) {
    struct Case {
        const char* knob;
        V value;
        bool ok;
    };
    // The rows run in order against one NandFaults, so accepted values add up and the checks after
    // the loop see the sum. Refused rows count there too: 0x100000000 is one past the largest
    // 32-bit number and must leave nothing beside block 9 in the erase set.
    const Case cases[] = {
        {"bad_blocks", V::List({V::Number(3), V::Number(7)}), true},
        {"erase_fail", V::Number(9), true},
        {"erase_fail", V::Number(0x100000000ull), false},
        {"erase_fail", V::Text("9"), false},             // a text is not a number once it is a value
        {"program_fail", V::Text("4/1"), true},
        {"program_fail", V::List({V::Text("5/2"), V::Text("6/3")}), true},
        {"program_fail", V::List({V::Number(4), V::Number(1)}), false},
        {"read_flip", V::Text("2/1:3:7:sticky"), true},
        {"stuck_busy", V::Flag(true), true},
        {"stuck_busy", V::Number(2), false},
        {"write_protect", V::Number(0), true},
        {"id", V::List({V::Number(0xEC), V::Number(0xDA)}), true},
        {"id", V::List({V::Number(0x1EC)}), false},
        {"mark_bytes", V::List({V::Number(5), V::Number(53)}), true},
        {"mark_spare_all", V::Text("yes"), true},
    };
    sim::NandFaults f;
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(sim::NandFaultSet(f, c.knob, c.value, &why), c.ok) << c.knob << " = " << c.value.Shown() << ": " << why;
    }
    EXPECT_EQ(f.bad_blocks, (std::set<uint32_t>{3, 7}));
    EXPECT_EQ(f.erase_fail_blocks, (std::set<uint32_t>{9}));
    // Pair 4/1 comes from the single text, 5/2 and 6/3 from the list of texts after it: a second
    // accepted value adds to this knob instead of replacing the first.
    EXPECT_EQ(f.prog_fail_pages, (std::set<std::pair<uint32_t, uint32_t>>{{4, 1}, {5, 2}, {6, 3}}));
    // Asserted, because at() on the next line throws when the key is missing.
    ASSERT_EQ(f.read_flips.count({2, 1}), 1u);
    EXPECT_TRUE(f.read_flips.at({2, 1})[0].sticky);
    EXPECT_TRUE(f.stuck_busy);
    EXPECT_FALSE(f.write_protect);
    EXPECT_EQ(f.id, (std::vector<uint8_t>{0xEC, 0xDA}));
    EXPECT_EQ(f.mark_bytes, (std::vector<uint32_t>{5, 53}));
    EXPECT_TRUE(f.mark_spare_all);
}

TEST(FaultKnobValues, OneLineTextReadsTheSameValues) {
    EXPECT_EQ(sim::NandKnobValueOfText("9").kind, V::Kind::kNumber);
    EXPECT_EQ(sim::NandKnobValueOfText("4/1").kind, V::Kind::kText);
    // Each item is read by its own prefix: 0x10 is hexadecimal 16, but the leading zero of 010
    // does not make it octal, so it gives 10 and not 8. The space after the comma is ignored.
    const V list = sim::NandKnobValueOfText("9, 0x10,010");
    ASSERT_EQ(list.kind, V::Kind::kList);
    ASSERT_EQ(list.items.size(), 3u);
    EXPECT_EQ(list.items[1].number, 16u);
    EXPECT_EQ(list.items[2].number, 10u);
    // Shown writes the parsed numbers in decimal, so the spelling 0x10 comes back as 16.
    EXPECT_EQ(list.Shown(), "9,16,10");
    sim::NandFaults byText, byValue;
    ASSERT_TRUE(sim::NandFaultSet(byText, "erase_fail", "9, 0x10,010"));
    ASSERT_TRUE(sim::NandFaultSet(byValue, "erase_fail", V::List({V::Number(9), V::Number(16), V::Number(10)})));
    EXPECT_EQ(byText.erase_fail_blocks, byValue.erase_fail_blocks);
}

} // namespace
