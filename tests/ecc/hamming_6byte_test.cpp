// Six-byte interleaved code: against a model from its definition over word positions, the
// stated vectors, and that the input stays as it was.
#include <gtest/gtest.h>

#include "ecc/hamming_6byte.h"
#include "ecc/hamming_ref.h"

namespace {
using namespace hamref;

// Word position q of byte position p over big-endian 16-bit words, after the 8-bit bus's pair
// exchange when swap_first.
uint32_t WordPos(uint32_t p, bool swap_first) {
    const uint32_t i = p / 8, j = p % 8;
    const bool high = ((i % 2) == 0) != swap_first;
    return 16 * (i / 2) + j + (high ? 8 : 0);
}

Bytes SixRef(const Bytes& d, bool swap_first) {
    int a[12][2] = {}, b[12][2] = {};
    for (uint32_t p = 0; p < 4096; ++p) {
        if (!((d[p / 8] >> (p % 8)) & 1)) continue;
        const uint32_t q = WordPos(p, swap_first);
        const int c = q & 1;
        for (int k = 1; k <= 11; ++k) ((q >> k) & 1 ? a[k][c] : b[k][c]) ^= 1;
    }
    uint64_t v = 0;
    for (int k = 1; k <= 11; ++k)
        for (int c = 0; c < 2; ++c) {
            v |= uint64_t(b[k][c]) << (2 * (k - 1) + c);
            v |= uint64_t(a[k][c]) << (22 + 2 * (k - 1) + c);
        }
    Bytes out(6);
    for (int i = 0; i < 6; ++i) out[size_t(i)] = uint8_t(v >> (8 * i));
    return out;
}

Bytes RunSix(const Bytes& d, uint8_t type) {
    Bytes out(6);
    ecc::ECC_Monahans_6BYTE(d.data(), out.data(), type);
    return out;
}

TEST(HammingSixByte, MatchesTheDefinitionForBothBusWidths) {
    for (const Pattern& pat : Patterns(512, 20)) {
        const Bytes before = pat.data;
        ASSERT_EQ(Hex(RunSix(pat.data, 1)), Hex(SixRef(pat.data, true))) << "type 1, " << pat.name;
        ASSERT_EQ(Hex(RunSix(pat.data, 2)), Hex(SixRef(pat.data, false))) << "type 2, " << pat.name;
        ASSERT_EQ(pat.data, before);
    }
}

TEST(HammingSixByte, StatedVectors) {
    struct Case {
        const char* what;
        Bytes data;
        uint8_t type;
        const char* code;
    } cases[] = {
        {"zeros", Fill(512, 0), 1, "00 00 00 00 00 00 "},
        {"zeros", Fill(512, 0), 2, "00 00 00 00 00 00 "},
        {"erased", Fill(512, 0xFF), 1, "00 00 00 00 00 00 "},
        {"erased", Fill(512, 0xFF), 2, "00 00 00 00 00 00 "},
        {"p = 0", OneBit(512, 0), 1, "55 55 15 00 00 00 "},
        {"61 62 63", Head(512, {0x61, 0x62, 0x63}), 1, "E2 FF 7F 07 00 00 "},
        {"61 62 63", Head(512, {0x61, 0x62, 0x63}), 2, "D2 FF 7F 0B 00 00 "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Hex(RunSix(c.data, c.type)), c.code) << c.what << ", type " << int(c.type);
}

// Single-bit fixtures of the bus widths: on a 16-bit bus byte 0 is the high byte of word 0, so
// its bit 0 is q = 8 (B3(0) clear, A3(0) set); byte 1 bit 1 is q = 1 on a 16-bit bus (the odd
// code, every Bk(1) set) and q = 9 on an 8-bit bus (B3(1) clear, A3(1) set).
TEST(HammingSixByte, BusWidthFixtures) {
    EXPECT_EQ(Hex(RunSix(OneBit(512, 0), 2)), "45 55 15 04 00 00 ");
    EXPECT_EQ(Hex(RunSix(OneBit(512, 9), 2)), "AA AA 2A 00 00 00 ");
    EXPECT_EQ(Hex(RunSix(OneBit(512, 9), 1)), "8A AA 2A 08 00 00 ");
}

} // namespace
