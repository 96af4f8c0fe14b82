// BCH encoders: the stated vectors, and on seeded random data the defining property of a
// codeword (it vanishes at every root of its generator), evaluated with a plain bitwise model
// of the field that shares nothing with the module's step tables. The codeword is rebuilt from
// the written bytes, so the bit order, inversion and packing of each layout are checked too.
#include <gtest/gtest.h>

#include <bitset>
#include <vector>

#include "crc_bch_rs_util.h"
#include "ecc/bch.h"

namespace {

using ecctest::Bytes;
using ecctest::FromHex;
using ecctest::Pattern;
using ecctest::Random;
using ecctest::ToHex;

struct Field {
    unsigned poly;
    int m;
    unsigned Mul(unsigned a, unsigned b) const {
        unsigned p = 0;
        for (int i = 0; i < m; ++i)
            if ((b >> i) & 1u) p ^= a << i;
        for (int i = 2 * m - 2; i >= m; --i)
            if ((p >> i) & 1u) p ^= poly << (i - m);
        return p;
    }
    unsigned Pow(unsigned e) const {
        unsigned r = 1;
        for (unsigned i = 0; i < e; ++i) r = Mul(r, 2);
        return r;
    }
};
const Field kGf13{0x201B, 13};
const Field kGf15{0x8003, 15};

// Codeword coefficients from the highest degree down: message bits, then parity R_(d-1)..R_0.
struct Codeword {
    std::vector<bool> message;  // highest degree first
    std::vector<bool> parity;   // parity[k] = R_k
};

// c(beta) by Horner's rule, for beta = alpha^j, j = first .. last.
std::vector<int> NonZeroSyndromes(const Field& f, const Codeword& c, unsigned first, unsigned last) {
    std::vector<int> bad;
    for (unsigned j = first; j <= last; ++j) {
        const unsigned beta = f.Pow(j);
        unsigned acc = 0;
        for (bool b : c.message) acc = f.Mul(acc, beta) ^ unsigned(b);
        for (size_t k = c.parity.size(); k-- > 0;) acc = f.Mul(acc, beta) ^ unsigned(c.parity[k]);
        if (acc) bad.push_back(int(j));
    }
    return bad;
}

void PushMsbFirst(std::vector<bool>& bits, unsigned byte) {
    for (int b = 7; b >= 0; --b) bits.push_back((byte >> b) & 1u);
}
void PushLsbFirst(std::vector<bool>& bits, unsigned byte) {
    for (int b = 0; b < 8; ++b) bits.push_back((byte >> b) & 1u);
}

// Bit `bit` of a value written as 16-bit words from the most significant down, low byte first.
bool WordBit(const unsigned char* out, int words, int bit) {
    const int q = words - 1 - bit / 16, within = bit % 16;
    return (out[2 * q + within / 8] >> (within % 8)) & 1u;
}

Codeword Mx51Codeword(const Bytes& data, const unsigned char* out, int d, int words, int shift) {
    Codeword c;
    for (size_t i = 0; i < data.size(); ++i) PushMsbFirst(c.message, data[i ^ 1] ^ 0xFFu);
    for (int k = 0; k < d; ++k) c.parity.push_back(!WordBit(out, words, shift + k));
    return c;
}

Bytes Mx51(const Bytes& d) {
    Bytes out(16, 0xAA);
    ecc::ECC_Skip_MX51_14BYTE(d.data(), out.data());
    return out;
}
Bytes Imx51(const Bytes& d) {
    Bytes out(8, 0xAA);
    ecc::ECC_Skip_iMX51_8BYTE(d.data(), out.data());
    return out;
}
Bytes EncReg(const Bytes& d) {
    Bytes out(8, 0xAA);  // one guard byte: exactly seven are written
    ecc::enc_reg(int(d.size()), d.data(), out.data());
    return out;
}
Bytes Ecc13(const Bytes& d) {
    Bytes out(14, 0xAA);  // one guard byte
    ecc::Ecc_13B_BCH(d.data(), out.data(), int(d.size()));
    return out;
}
Bytes BootRom(const Bytes& d) {
    Bytes out(31, 0xAA);  // one guard byte
    ecc::CalBootRomEcc(d.data(), out.data());
    return out;
}

struct VectorCase {
    const char* name;
    Bytes (*encode)(const Bytes&);
    Bytes data;
    const char* expected;  // every byte the call may touch, and the guard byte where there is one
};

TEST(BchVectors, StatedOutputs) {
    const Bytes abc = {0x61, 0x62, 0x63};
    Bytes boot_top(2080, 0);
    boot_top[2079] = 0x80;
    const VectorCase cases[] = {
        {"MX51 zeros", Mx51, Bytes(524, 0), "34 C6 10 DA 92 29 EC 4C 8F FE A0 EC FF 1D 00 00"},
        {"MX51 abc", Mx51, Pattern(abc, 524, 0), "21 DC 4C C2 2D 76 E5 F1 0B F7 D7 CF FF E2 00 00"},
        {"MX51 erased", Mx51, Bytes(524, 0xFF), "FF FF FF FF FF FF FF FF FF FF FF FF FF FF 00 00"},
        {"iMX51 zeros", Imx51, Bytes(520, 0), "FB 9B 27 E6 89 1E FF CF"},
        {"iMX51 0x80", Imx51, Pattern({0x80}, 520, 0), "4F 3D B9 5C 28 BB FF AF"},
        {"iMX51 erased", Imx51, Bytes(520, 0xFF), "FF FF FF FF FF FF FF FF"},
        {"enc_reg zeros", EncReg, Bytes(512, 0), "00 00 00 00 00 00 00 AA"},
        {"enc_reg FF", EncReg, Bytes(512, 0xFF), "D7 EC 33 C6 69 53 80 AA"},
        {"enc_reg abc", EncReg, Pattern(abc, 512, 0), "BC 2E EA 96 F2 DE 80 AA"},
        {"13B zeros", Ecc13, Bytes(515, 0), "00 00 00 00 00 00 00 00 00 00 00 00 00 AA"},
        {"13B FF", Ecc13, Bytes(515, 0xFF), "C5 27 B4 B1 FF F9 D5 AA 7B F6 F9 83 43 AA"},
        {"boot ROM zeros", BootRom, Bytes(2080, 0),
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 AA"},
        {"boot ROM x^240", BootRom, boot_top,
         "82 EE 77 97 CF 6D C8 54 4C 7D 37 CF D4 0F 47 56 FC E6 FD 5F 88 D7 6F F6 DA C2 11 FA 52 62 AA"},
        {"boot ROM FF", BootRom, Bytes(2080, 0xFF),
         "FC 87 5C 7F 5D A4 ED 53 9F 01 99 E8 14 12 E8 CF D7 1B 5D 58 12 3E F8 C1 6F 6C BE 08 C4 ED AA"},
    };
    for (const auto& c : cases) {
        const Bytes before = c.data;
        EXPECT_EQ(ToHex(c.encode(c.data)), c.expected) << c.name;
        EXPECT_EQ(c.data, before) << c.name << ": input changed";
    }
}

TEST(BchVectors, BootRomRepeatsForTheSameData) {
    const Bytes d = Random(42, 2080);
    EXPECT_EQ(BootRom(d), BootRom(d));
}

TEST(BchCodewords, Mx51VanishesAtAlpha1To16) {
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        const Bytes d = Random(seed, 524);
        const Bytes out = Mx51(d);
        EXPECT_EQ(out[12], 0xFF);
        EXPECT_EQ(out[14], 0x00);
        EXPECT_EQ(out[15], 0x00);
        EXPECT_TRUE(NonZeroSyndromes(kGf13, Mx51Codeword(d, out.data(), 104, 8, 24), 1, 16).empty())
            << "seed " << seed;
    }
}

TEST(BchCodewords, Imx51VanishesAtAlpha1To8) {
    for (uint32_t seed = 11; seed <= 14; ++seed) {
        const Bytes d = Random(seed, 520);
        const Bytes out = Imx51(d);
        EXPECT_EQ(out[6], 0xFF);
        EXPECT_EQ(out[7] & 0x0F, 0x0F);
        EXPECT_TRUE(NonZeroSyndromes(kGf13, Mx51Codeword(d, out.data(), 52, 4, 12), 1, 8).empty())
            << "seed " << seed;
    }
}

Codeword EncRegCodeword(const Bytes& d, const Bytes& out) {
    Codeword c;
    for (unsigned char b : d) PushMsbFirst(c.message, b);
    uint64_t w = 0;
    for (int j = 0; j < 7; ++j) w = w << 8 | out[size_t(j)];
    for (int k = 0; k < 53; ++k) c.parity.push_back((w >> (3 + k)) & 1u);
    return c;
}

TEST(BchCodewords, EncRegVanishesAtAlpha0To8) {
    for (uint32_t seed = 21; seed <= 24; ++seed) {
        const Bytes d = Random(seed, 512);
        const Bytes out = EncReg(d);
        EXPECT_EQ(out[6] & 0x07, 0);
        EXPECT_EQ(out[7], 0xAA) << "an eighth byte was written";
        EXPECT_TRUE(NonZeroSyndromes(kGf13, EncRegCodeword(d, out), 0, 8).empty()) << "seed " << seed;
    }
}

TEST(BchCodewords, EncMultIsTheOneByteRemainder) {
    for (unsigned v = 0; v < 256; ++v) {
        const unsigned char byte = static_cast<unsigned char>(v);
        unsigned char o[7];
        ecc::enc_mult(byte, &o[0], &o[1], &o[2], &o[3], &o[4], &o[5], &o[6]);
        const Bytes reg = EncReg({byte});
        ASSERT_EQ(Bytes(o, o + 7), Bytes(reg.begin(), reg.begin() + 7)) << "value " << v;
    }
    // x^53 mod g53 is g53 without its leading term, 0x1CF650C4FC8BFD, shifted into the top bits.
    unsigned char o[7];
    ecc::enc_mult(1, &o[0], &o[1], &o[2], &o[3], &o[4], &o[5], &o[6]);
    EXPECT_EQ(ToHex(o, 7), "E7 B2 86 27 E4 5F E8");
}

Codeword Ecc13Codeword(const Bytes& d, const Bytes& out) {
    Codeword c;
    for (size_t i = 0; i < 512; ++i) PushLsbFirst(c.message, d[i ^ 1]);
    for (size_t i = d.size(); i-- > 512;) PushLsbFirst(c.message, d[i]);
    for (int k = 0; k < 104; ++k) c.parity.push_back((out[size_t(k / 8)] >> (k % 8)) & 1u);
    return c;
}

TEST(BchCodewords, Ecc13VanishesAtAlpha1To16) {
    for (uint32_t seed = 31; seed <= 34; ++seed) {
        const Bytes d = Random(seed, 515);
        const Bytes out = Ecc13(d);
        EXPECT_EQ(out[13], 0xAA) << "a fourteenth byte was written";
        EXPECT_TRUE(NonZeroSyndromes(kGf13, Ecc13Codeword(d, out), 1, 16).empty()) << "seed " << seed;
    }
}

// Only the order of bytes differs: reordering the input as stated gives the same parity as
// a plain in-order, LSB-first stream would, and swapping a pair changes the parity.
TEST(BchCodewords, Ecc13ByteOrderMatters) {
    Bytes d = Random(35, 515);
    const Bytes base = Ecc13(d);
    std::swap(d[0], d[1]);
    EXPECT_NE(Ecc13(d), base);
    std::swap(d[0], d[1]);
    std::swap(d[512], d[514]);
    EXPECT_NE(Ecc13(d), base);
}

Codeword BootRomCodeword(const Bytes& d, const Bytes& out) {
    Codeword c;
    for (unsigned char b : d) PushLsbFirst(c.message, b);
    for (int k = 0; k < 240; ++k) c.parity.push_back((out[size_t(k / 8)] >> (7 - k % 8)) & 1u);
    return c;
}

TEST(BchCodewords, BootRomVanishesAtAlpha1To32) {
    const Bytes d = Random(51, 2080);
    const Bytes out = BootRom(d);
    EXPECT_EQ(out[30], 0xAA) << "a 31st byte was written";
    EXPECT_TRUE(NonZeroSyndromes(kGf15, BootRomCodeword(d, out), 1, 32).empty());
}

// The property check is not vacuous: one flipped parity bit shows in the syndromes.
TEST(BchCodewords, AFlippedBitIsSeen) {
    const Bytes d = Random(61, 515);
    Codeword c = Ecc13Codeword(d, Ecc13(d));
    c.parity[17] = !c.parity[17];
    EXPECT_EQ(NonZeroSyndromes(kGf13, c, 1, 16).size(), 16u);
    const Bytes e = Random(62, 520);
    Bytes out = Imx51(e);
    out[3] ^= 0x10;
    EXPECT_FALSE(NonZeroSyndromes(kGf13, Mx51Codeword(e, out.data(), 52, 4, 12), 1, 8).empty());
}

// g52 divides g104, and g53 = (x + 1) g52: remainders over GF(2) by plain long division.
TEST(BchGenerators, DivisibilityOfTheStatedIntegers) {
    using Poly = std::bitset<128>;
    auto from = [](uint64_t hi, uint64_t lo) { return (Poly(hi) << 64) | Poly(lo); };
    auto degree = [](const Poly& p) {
        for (int i = 127; i >= 0; --i)
            if (p[size_t(i)]) return i;
        return -1;
    };
    auto mod = [&](Poly a, const Poly& b) {
        const int db = degree(b);
        for (int i = degree(a); i >= db; --i)
            if (a[size_t(i)]) a ^= b << size_t(i - db);
        return a;
    };
    const Poly g104 = from(0x115F914E07Bull, 0x0C138741C5C4FB23ull);
    const Poly g52 = from(0, 0x14523043AB86ABull);
    const Poly g53 = from(0, 0x3CF650C4FC8BFDull);
    EXPECT_TRUE(mod(g104, g52).none());
    EXPECT_TRUE(mod(g53, g52).none());
    EXPECT_EQ(g53, (g52 << 1) ^ g52);
    EXPECT_EQ(degree(g104), 104);
}

} // namespace
