// Reed-Solomon parity over GF(2^9): the stated tables and vectors, the unit layout (what is
// read, what is written, complemented), and where the host has it libfec's integer encoder over
// the same field, first root and primitive element on seeded random units.
#include <gtest/gtest.h>

#include "crc_bch_rs_util.h"
#include "ecc/rs.h"

#ifdef NANDALG_HAVE_LIBFEC
extern "C" {
#include <fec.h>
}
#endif

namespace {

using ecctest::Bytes;
using ecctest::Pattern;
using ecctest::Random;
using ecctest::ToHex;

TEST(RsTables, StatedEntries) {
    const int first[] = {0, 511, 1, 130, 2, 260, 131, 290, 3};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(ecc::gf2dec[size_t(i)], first[i]) << "gf2dec " << i;
    EXPECT_EQ(ecc::dec2gf[0], 1);
    EXPECT_EQ(ecc::dec2gf[9], 0x11);  // x^9 = x^4 + 1
    EXPECT_EQ(ecc::dec2gf[511], 1);
    for (int i = 0; i < 511; ++i) ASSERT_EQ(ecc::gf2dec[size_t(ecc::dec2gf[size_t(i)])] % 511, i);
}

// The 16-byte spare image of calc_ecc, its bytes 0..6 marked so that untouched bytes show.
Bytes CalcEcc(const Bytes& unit) {
    Bytes spare(16, 0x5A);
    EXPECT_EQ(ecc::calc_ecc(unit.data(), spare.data()), 0);
    return spare;
}

TEST(RsVectors, StatedParity) {
    struct Case {
        const char* name;
        Bytes unit;
        const char* parity;
    } cases[] = {
        {"erased", Bytes(520, 0xFF), "FF FF FF FF FF FF FF FF FF"},
        {"zeros", Bytes(520, 0x00), "0F BD B0 78 C0 40 41 B5 28"},
        {"abc", Pattern({0x61, 0x62, 0x63}, 520, 0), "3F 64 68 78 FA D9 34 BA 4D"},
    };
    for (const auto& c : cases) {
        const Bytes spare = CalcEcc(c.unit);
        EXPECT_EQ(ToHex(spare.data(), 7), "5A 5A 5A 5A 5A 5A 5A") << c.name;
        EXPECT_EQ(ToHex(spare.data() + 7, 9), c.parity) << c.name;
    }
}

// calc_ecc reads nothing past byte 518 (ASan would see a read of a 519-byte buffer's end).
TEST(RsLayout, CalcEccReadsOnly519Bytes) {
    const Bytes unit = Random(3, 519);
    Bytes longer = unit;
    longer.push_back(0x00);
    EXPECT_EQ(CalcEcc(unit), CalcEcc(longer));
}

TEST(RsLayout, Imx35EqualsCalcEccWhenByte519IsErased) {
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        Bytes page = Random(seed, 528 + 520);
        for (int offset : {0, 528}) {
            page[size_t(offset) + 519] = 0xFF;
            Bytes out(10, 0x5A);
            ecc::ComputeNFC_ECC_IMX35(page.data(), out.data(), offset);
            const Bytes spare = CalcEcc(Bytes(page.begin() + offset, page.begin() + offset + 519));
            EXPECT_EQ(Bytes(out.begin(), out.begin() + 9), Bytes(spare.begin() + 7, spare.end()))
                << "seed " << seed << " offset " << offset;
            EXPECT_EQ(out[9], 0x5A);
        }
    }
    // The low six bits of byte 519 enter the last symbol; its top two bits do not.
    Bytes page = Random(9, 520);
    Bytes base(9), low(9), high(9);
    page[519] = 0xFF;
    ecc::ComputeNFC_ECC_IMX35(page.data(), base.data(), 0);
    page[519] = 0xFE;
    ecc::ComputeNFC_ECC_IMX35(page.data(), low.data(), 0);
    page[519] = 0x3F;
    ecc::ComputeNFC_ECC_IMX35(page.data(), high.data(), 0);
    EXPECT_NE(low, base);
    EXPECT_EQ(high, base);
}

TEST(RsLayout, CalcSparePacksComplementedStreamFromQ7) {
    const unsigned int q[8] = {0x1FF, 0, 0, 0, 0, 0, 0, 0x001};
    Bytes buf(530, 0x5A);
    EXPECT_EQ(ecc::calc_spare(char(0), 4, q, buf.data()), 0);
    // V = q0 << 63 | q7: bit 0 and bits 63..71 set, complemented little-endian.
    EXPECT_EQ(ToHex(buf.data() + 519, 9), "FE FF FF FF FF FF FF 7F 00");
    EXPECT_EQ(buf[518], 0x5A);
    EXPECT_EQ(buf[528], 0x5A);
    Bytes untouched(530, 0x5A);
    EXPECT_EQ(ecc::calc_spare(char(1), 4, q, untouched.data()), 0);
    EXPECT_EQ(untouched, Bytes(530, 0x5A));
    Bytes direct(10, 0x5A);
    EXPECT_EQ(ecc::calc_spare(4, q, direct.data()), 0);
    EXPECT_EQ(ToHex(direct.data(), 10), "FE FF FF FF FF FF FF 7F 00 5A");
}

// The unit as written to a device is a codeword: flipping any protected bit changes the parity.
TEST(RsLayout, EveryProtectedBitCounts) {
    const Bytes unit = Random(17, 519);
    const Bytes base = CalcEcc(unit);
    for (size_t bit = 0; bit < 519 * 8; bit += 97) {
        Bytes u = unit;
        u[bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
        ASSERT_NE(CalcEcc(u), base) << "bit " << bit;
    }
}

#ifdef NANDALG_HAVE_LIBFEC
// libfec's RS over GF(2^9), p = 0x211, roots alpha^1 .. alpha^8, shortened to 462 data symbols.
TEST(RsOracle, MatchesLibfecOnRandomUnits) {
    void* rs = init_rs_int(9, 0x211, 1, 1, 8, 511 - 8 - 462);
    ASSERT_NE(rs, nullptr);
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        const Bytes unit = Random(seed, 519);
        unsigned int symbols[462], parity[8];
        for (int n = 0; n < 462; ++n) {
            unsigned s = 0;
            for (int b = 0; b < 9; ++b) {
                const int bit = 9 * n + b;
                if (bit < 519 * 8 && !((unit[size_t(bit / 8)] >> (bit % 8)) & 1u)) s |= 1u << b;
            }
            symbols[n] = s;
        }
        encode_rs_int(rs, symbols, parity);
        unsigned int q[8];  // q[j] = coefficient of x^j; libfec's parity[0] is the highest
        for (int j = 0; j < 8; ++j) q[j] = parity[7 - j];
        Bytes expected(9, 0);
        ecc::calc_spare(4, q, expected.data());
        // Independent of our packer too: bit 9i + b of the stream is bit b of q(7 - i).
        for (int bit = 0; bit < 72; ++bit) {
            const bool v = !((q[7 - bit / 9] >> (bit % 9)) & 1u);
            ASSERT_EQ((expected[size_t(bit / 8)] >> (bit % 8)) & 1u, unsigned(v)) << "bit " << bit;
        }
        const Bytes spare = CalcEcc(unit);
        ASSERT_EQ(Bytes(spare.begin() + 7, spare.end()), expected) << "seed " << seed;
    }
    free_rs_int(rs);
}
#endif

} // namespace
