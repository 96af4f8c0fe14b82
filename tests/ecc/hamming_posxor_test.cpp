// Position-XOR codes and small variants: models written from each definition (XOR of positions,
// half-block parities, index XOR), the stated vectors, and the bounds of what each reads.
#include <gtest/gtest.h>

#include <memory>

#include "ecc/hamming_posxor.h"
#include "ecc/hamming_ref.h"

namespace {
using namespace hamref;

// Positions count from bit 0 of byte 0 upwards, low bit first within a byte; the models in this
// file share this numbering.
bool BitAt(const Bytes& d, uint32_t p) { return (d[p / 8] >> (p % 8)) & 1; }

// XOR of (0xFFFF - p) and of p over the set bits of the whole groups of four.
Bytes SpareRef(const Bytes& d, uint32_t len) {
    // With an odd number of set bits a is the complement of b, with an even number they are equal.
    // One bit at position 0 gives a = 0xFFFF and b = 0, stored low byte first as FF FF 00 00.
    uint32_t a = 0, b = 0;
    for (uint32_t p = 0; p < 8 * (len & ~3u); ++p)
        if (BitAt(d, p)) {
            a ^= 0xFFFF - p;
            b ^= p;
        }
    return {uint8_t(a), uint8_t(a >> 8), uint8_t(b), uint8_t(b >> 8)};
}

Bytes RunSpare(const Bytes& d, uint32_t len) {
    Bytes out(4);
    ecc::CalculateECC_SpareArea(out.data(), d.data(), len);
    return out;
}

TEST(HammingPosXor, SpareAreaCodeIsTheXorOfPositions) {
    for (const Pattern& pat : Patterns(2048, 10))
        ASSERT_EQ(Hex(RunSpare(pat.data, 2048)), Hex(SpareRef(pat.data, 2048))) << pat.name;
    // Lengths below four hold no whole group and give a zero code, while 5, 7 and 66 leave a tail
    // that must not count. The buffer is four bytes longer than len, so bytes past it are there to
    // be wrongly included.
    for (uint32_t len : {0u, 1u, 3u, 4u, 5u, 7u, 64u, 66u}) {
        const Bytes d = Random(len + 4, len);
        ASSERT_EQ(Hex(RunSpare(d, len)), Hex(SpareRef(d, len))) << "len " << len;
    }
    EXPECT_EQ(Hex(RunSpare(OneBit(2048, 0), 2048)), "FF FF 00 00 ");
    // All positions from 0 to 16383 XOR to 0 and their number is even, so both halves cancel and
    // an erased page looks like a zero one.
    EXPECT_EQ(Hex(RunSpare(Fill(2048, 0xFF), 2048)), "00 00 00 00 ");
    EXPECT_EQ(Hex(RunSpare(Fill(2048, 0x00), 2048)), "00 00 00 00 ");
}

// Bytes past the last whole group of four are never read: the buffer ends exactly at len,
// and AddressSanitizer would see a read past it.
TEST(HammingPosXor, TrailingBytesAreNotRead) {
    for (uint32_t len : {5u, 6u, 7u, 530u, 531u}) {
        // A heap array of exactly len bytes puts the end of the allocation right behind the last
        // byte, which lets the sanitizer notice an overrun.
        std::unique_ptr<uint8_t[]> d(new uint8_t[len]);
        for (uint32_t i = 0; i < len; ++i) d[i] = uint8_t(i * 7 + 1);
        const Bytes v(d.get(), d.get() + len);
        // cut has the tail cleared and is passed with the rounded length, so equal results show
        // that the tail has no influence on either code.
        Bytes cut = v;
        for (uint32_t i = len & ~3u; i < len; ++i) cut[i] = 0;
        uint8_t out[4];
        ecc::CalculateECC_SpareArea(out, d.get(), len);
        EXPECT_EQ(Hex(Bytes(out, out + 4)), Hex(RunSpare(cut, len & ~3u))) << len;
        EXPECT_EQ(ecc::mphalnand_ECCCalculate(d.get(), len),
                  ecc::mphalnand_ECCCalculate(cut.data(), len & ~3u))
            << len;
    }
}

uint32_t VoicemateRef(const Bytes& d, uint8_t len) {
    const Ref r = RefGet(d.data(), len);
    // Up to four bytes hold at most 32 bits, so pairs 0 to 4 describe every position. Pairs 5 to 9
    // must be forced to zero, because their Lp would otherwise repeat the parity of all data. A
    // single bit at position 0 gives 0x150005 for 4 bytes but 0x151555 for 128.
    const bool small = len <= 4;
    const T l7 = small ? Zero : L(7), p7 = small ? Zero : Lp(7);
    const T l8 = small ? Zero : L(8), p8 = small ? Zero : Lp(8);
    const T l9 = small ? Zero : L(9), p9 = small ? Zero : Lp(9);
    const T l5 = small ? Zero : L(5), p5 = small ? Zero : Lp(5);
    const T l6 = small ? Zero : L(6), p6 = small ? Zero : Lp(6);
    return uint32_t(Pack(r, {Zero, Zero, L(2), Lp(2), L(1), Lp(1), L(0), Lp(0),
                             Zero, Zero, l9, p9, l8, p8, l7, p7,
                             l6, p6, l5, p5, L(4), Lp(4), L(3), Lp(3)}));
}

TEST(HammingPosXor, VoicemateCodeMatchesItsLayout) {
    // Lengths 3, 4 and 5 lie around the switch between the short and the full layout; 0 must give
    // the model's empty code.
    for (uint8_t len : {uint8_t(128), uint8_t(4), uint8_t(3), uint8_t(1), uint8_t(0), uint8_t(5),
                        uint8_t(100)})
        for (const Pattern& pat : Patterns(len, 10))
            ASSERT_EQ(ecc::tools_calculate_ecc(pat.data.data(), len), VoicemateRef(pat.data, len))
                << "len " << int(len) << ", " << pat.name;
    EXPECT_EQ(ecc::tools_calculate_ecc(OneBit(128, 0).data(), 128), 0x151555u);
    EXPECT_EQ(ecc::tools_calculate_ecc(Bytes{1, 0, 0, 0}.data(), 4), 0x150005u);
    EXPECT_EQ(ecc::tools_calculate_ecc(Fill(128, 0xFF).data(), 128), 0u);
    EXPECT_EQ(ecc::tools_calculate_ecc(Fill(128, 0x00).data(), 128), 0u);
}

uint32_t SgRef(const Bytes& d, size_t at) {
    const Ref r = RefGet(d.data() + at, 256);
    // L0 to L10 fill bits 0 to 10, Lp0 and Lp1 bits 12 and 13, and bit 15 is a parity over Lp1 and
    // L1 to L10; bits 11 and 14 stay 0. Position 0 sets Lp0, Lp1 and the parity, giving 0xB000.
    // Position 2047 sets all eleven L bits, and its ten ones cancel in the parity, giving 0x07FF.
    uint32_t code = 0;
    for (int k = 0; k <= 10; ++k) code |= uint32_t(r.L[k]) << k;
    code |= uint32_t(r.Lp[0]) << 12 | uint32_t(r.Lp[1]) << 13;
    int par = r.Lp[1];
    for (int k = 1; k <= 10; ++k) par ^= r.L[k];
    return code | uint32_t(par) << 15;
}

TEST(HammingPosXor, SgCodePerChunk) {
    for (const Pattern& pat : Patterns(256, 20)) {
        uint8_t out[2];
        // The return value points just past the last code written, so the caller can tell how many
        // chunks were coded.
        ASSERT_EQ(ecc::NAND_m_Ecc1Calculate(pat.data.data(), out, 256), out + 2);
        ASSERT_EQ(uint32_t(out[0] << 8 | out[1]), SgRef(pat.data, 0)) << pat.name;
    }
    const Bytes d = Random(2048, 5);
    uint8_t out[18] = {};
    // Eight chunks of 256 bytes fill 16 bytes; the two marker bytes behind them reveal a ninth
    // code.
    out[16] = out[17] = 0xEE;
    ASSERT_EQ(ecc::NAND_m_Ecc1Calculate(d.data(), out, 2048), out + 16);
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(uint32_t(out[2 * c] << 8 | out[2 * c + 1]), SgRef(d, 256 * size_t(c))) << c;
    EXPECT_EQ(out[16], 0xEE);
}

// The codes follow each other as big-endian 16-bit values, two bytes apart; a partial chunk
// gives no code.
TEST(HammingPosXor, SgCodeStrideAndStatedVectors) {
    Bytes d = OneBit(2048, 0);
    uint8_t out[16];
    ecc::NAND_m_Ecc1Calculate(d.data(), out, 2048);
    EXPECT_EQ(Hex(Bytes(out, out + 16)), "B0 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 ");
    // This bit lies outside the 512 bytes coded next and must not matter. The one set on the next
    // line is position 2047 of the second chunk and yields 07 FF.
    d[2047] = 0x80;
    d[256 + 255] = 0x80;
    ecc::NAND_m_Ecc1Calculate(d.data(), out, 512);
    EXPECT_EQ(Hex(Bytes(out, out + 4)), "B0 00 07 FF ");
    uint8_t few[2] = {0xEE, 0xEE};
    // With 255 bytes there is no whole chunk and the pointer comes back unmoved; 300 bytes give
    // one code, and the last 44 bytes are left out.
    EXPECT_EQ(ecc::NAND_m_Ecc1Calculate(d.data(), few, 255), few);
    EXPECT_EQ(ecc::NAND_m_Ecc1Calculate(d.data(), few, 300), few + 2);
    EXPECT_EQ(few[0], 0xB0);
    EXPECT_EQ(ecc::NAND_m_Ecc1Calculate(OneBit(256, 2047).data(), few, 256), few + 2);
    EXPECT_EQ(Hex(Bytes(few, few + 2)), "07 FF ");
    for (uint8_t fill : {uint8_t(0), uint8_t(0xFF)}) {
        ecc::NAND_m_Ecc1Calculate(Fill(256, fill).data(), few, 256);
        EXPECT_EQ(Hex(Bytes(few, few + 2)), "00 00 ");
    }
}

uint32_t IceraRef(const Bytes& d, uint32_t len) {
    // x collects the XOR of all bytes, r the XOR of the indices of the bytes with odd parity. Only
    // whole groups of four bytes count.
    uint32_t x = 0, r = 0;
    for (uint32_t i = 0; i < (len & ~3u); ++i) {
        x ^= d[i];
        int par = 0;
        for (int j = 0; j < 8; ++j) par ^= (d[i] >> j) & 1;
        if (par) r ^= i;
    }
    // The lambda copies x, so it has to be created after the loop has finished with it. Each list
    // names the bits of x that enter one of the four low check bits.
    const auto bits = [x](std::initializer_list<int> l) {
        uint32_t p = 0;
        for (int b : l) p ^= (x >> b) & 1;
        return p;
    };
    return r << 4 | bits({0, 1, 5, 6, 7}) | bits({1, 3, 4, 7}) << 1 | bits({0, 1, 2, 4, 6}) << 2 |
           bits({0, 2, 3, 5}) << 3;
}

TEST(HammingPosXor, IceraCode) {
    for (const Pattern& pat : Patterns(528, 20))
        ASSERT_EQ(ecc::mphalnand_ECCCalculate(pat.data.data(), 528), IceraRef(pat.data, 528))
            << pat.name;
    // Byte 0 adds index 0 and x = 1. Bit 0 appears in the first, third and fourth lists, so the
    // low bits are 1 + 4 + 8 = 0xD.
    EXPECT_EQ(ecc::mphalnand_ECCCalculate(OneBit(528, 0).data(), 528), 0x000Du);
    // Position 2047 is bit 7 of byte 255: the index gives 0xFF << 4, and bit 7 is in the first two
    // lists, adding 3.
    EXPECT_EQ(ecc::mphalnand_ECCCalculate(OneBit(528, 2047).data(), 528), 0x0FF3u);
    EXPECT_EQ(ecc::mphalnand_ECCCalculate(Fill(528, 0xFF).data(), 528), 0u);
    EXPECT_EQ(ecc::mphalnand_ECCCalculate(Fill(528, 0).data(), 528), 0u);
}

// Half-block parities straight from the definition, over exactly the first 2048 bits.
uint32_t WspRef(const Bytes& d, uint32_t mask, bool upper) {
    if (mask == 0 || mask > 1024) return 0;  // 2 x mask over 2048 bits (and no overflow)
    // The positions are cut into blocks of 2 x mask bits, and upper selects the second half of
    // each block. For a power of two this is the same as testing one bit of p. Any other mask may
    // leave a shortened last block, which is counted as far as it goes.
    uint32_t v = 0;
    for (uint32_t p = 0; p < 2048; ++p)
        if (((p % (2 * mask)) >= mask) == upper && BitAt(d, p)) v ^= 1;
    return v;
}

TEST(HammingPosXor, WspHalfBlockParities) {
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        const Bytes d = Random(256, seed);
        for (uint32_t mask = 1; mask <= 1024; mask <<= 1) {
            ASSERT_EQ(ecc::calculate_ecc1(d.data(), mask), WspRef(d, mask, true)) << mask;
            ASSERT_EQ(ecc::calculate_ecc2(d.data(), mask), WspRef(d, mask, false)) << mask;
            const Ref r = RefGet(d);
            // k is the exponent of mask, so mask 8 is compared with pair 3. This ties both
            // functions to the shared reference as well as to the direct count.
            int k = 0;
            while ((1u << k) != mask) ++k;
            ASSERT_EQ(int(ecc::calculate_ecc1(d.data(), mask)), r.L[k]);
            ASSERT_EQ(int(ecc::calculate_ecc2(d.data(), mask)), r.Lp[k]);
        }
    }
}

// Masks that are not powers of two are counted bit by bit and never past the 256 bytes (the
// buffer ends there); mask 0 and masks over 1024 give 0.
TEST(HammingPosXor, WspOddMasksStayInsideTheBuffer) {
    std::unique_ptr<uint8_t[]> d(new uint8_t[256]);
    const Bytes r = Random(256, 42);
    std::copy(r.begin(), r.end(), d.get());
    // Mask 600 shows the shortened block: the second block begins at 1200, its upper half would
    // run from 1800 to 2399, and only positions up to 2047 count. Doubling 0x80000000 wraps to 0
    // in 32 bits, so it has to be turned away before any division by the block size.
    for (uint32_t mask : {0u, 3u, 5u, 100u, 600u, 1000u, 1025u, 2048u, 0x80000000u}) {
        EXPECT_EQ(ecc::calculate_ecc1(d.get(), mask), WspRef(r, mask, true)) << mask;
        EXPECT_EQ(ecc::calculate_ecc2(d.get(), mask), WspRef(r, mask, false)) << mask;
    }
}

} // namespace
