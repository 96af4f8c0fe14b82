// RS(520, 512) table-sector parity over GF(2^10): every codeword (data times x^8 plus the
// remainder) vanishes at alpha^1 .. alpha^8, checked with field arithmetic written here from
// x^10 + x^3 + 1, and the remainder's 80 bits go out least significant first.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "ecc/rs520.h"

namespace {

// Carry-less product modulo x^10 + x^3 + 1, one bit at a time.
uint32_t Mul(uint32_t a, uint32_t b) {
    uint32_t p = 0;
    for (int i = 0; i < 10; ++i) {
        if (b & 1u) p ^= a;
        b >>= 1;
        a <<= 1;
        if (a & 0x400u) a ^= 0x409u;
    }
    return p;
}
uint32_t Pow(uint32_t a, int n) {
    uint32_t r = 1;
    while (n-- > 0) r = Mul(r, a);
    return r;
}

// The ten parity bytes back into r0 .. r7.
std::array<uint32_t, 8> Unpack(const uint8_t* p) {
    std::array<uint32_t, 8> r{};
    for (int bit = 0; bit < 80; ++bit)
        if ((p[bit / 8] >> (bit % 8)) & 1u) r[size_t(bit / 10)] |= 1u << (bit % 10);
    return r;
}

// c(alpha^i) by Horner from the highest coefficient (data byte 0 at x^519) down to r0.
uint32_t Syndrome(const std::vector<uint8_t>& data, const std::array<uint32_t, 8>& r, int i) {
    const uint32_t x = Pow(2, i);
    uint32_t acc = 0;
    for (uint8_t d : data) acc = Mul(acc, x) ^ d;
    for (int k = 7; k >= 0; --k) acc = Mul(acc, x) ^ r[size_t(k)];
    return acc;
}

struct SectorCase {
    const char* name;
    std::vector<uint8_t> data;
};

std::vector<uint8_t> Filled(uint8_t v) { return std::vector<uint8_t>(512, v); }
std::vector<uint8_t> Pattern(uint32_t seed) {
    std::vector<uint8_t> d(512);
    for (auto& b : d) {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }
    return d;
}
std::vector<uint8_t> OneBad(uint32_t byte, uint8_t v) {
    auto d = Filled(0xFF);
    d[byte] = v;
    return d;
}

class Rs520Sector : public ::testing::TestWithParam<SectorCase> {};

TEST_P(Rs520Sector, CodewordVanishesAtTheEightRoots) {
    const ecc::BinaryGaloisField f(10);
    const auto g = ecc::Rs520Generator(f);
    uint8_t out[10];
    ecc::Rs520Parity(f, g, GetParam().data.data(), out);
    const auto r = Unpack(out);
    for (uint32_t v : r) EXPECT_LT(v, 1024u);
    for (int i = 1; i <= 8; ++i) EXPECT_EQ(Syndrome(GetParam().data, r, i), 0u) << "alpha^" << i;
}

INSTANTIATE_TEST_SUITE_P(Sectors, Rs520Sector,
                         ::testing::Values(SectorCase{"erased_table", Filled(0xFF)}, SectorCase{"zero", Filled(0)},
                                           SectorCase{"block5_bad", OneBad(1, 0xF3)},
                                           SectorCase{"last_byte", OneBad(511, 0x3F)},
                                           SectorCase{"random1", Pattern(1)}, SectorCase{"random2", Pattern(77)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Rs520Parity, ZeroDataGivesZeroParityAndOneSymbolGivesTheGeneratorShift) {
    const ecc::BinaryGaloisField f(10);
    const auto g = ecc::Rs520Generator(f);
    uint8_t out[10];
    ecc::Rs520Parity(f, g, Filled(0).data(), out);
    for (uint8_t b : out) EXPECT_EQ(b, 0u);
    // Data 1 at x^8 alone (byte 511): the remainder of x^8 by the monic g is g minus x^8.
    auto only = Filled(0);
    only[511] = 1;
    ecc::Rs520Parity(f, g, only.data(), out);
    const auto r = Unpack(out);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(r[size_t(k)], g[size_t(k)]) << k;
    // r0 = alpha^36 sits in the low bits of bytes 0 and 1.
    EXPECT_EQ(uint32_t(out[0]) | (uint32_t(out[1] & 3u) << 8), Pow(2, 36));
}

} // namespace
