// Three-byte sector code S3 and its variants, against the bitwise line-parity model, the public
// software NAND Hamming code and the stated vectors.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "ecc/hamming_s3.h"
#include "ecc/hamming_lines.h"
#include "ecc/hamming_ref.h"

namespace {
using namespace hamref;

// The common software NAND Hamming code over 256 or 512 bytes, from its public definition:
// line parity LP(2m) of the bytes whose index has bit m clear, LP(2m + 1) of those with it set;
// column parities CP0 (bit columns 0 2 4 6), CP1 (1 3 5 7), CP2 (0 1 4 5), CP3 (2 3 6 7),
// CP4 (0 1 2 3), CP5 (4 5 6 7); all stored complemented, in the byte order
// ecc0 = LP07..LP00, ecc1 = LP15..LP08, ecc2 = CP5..CP0 followed by LP17 LP16 (512 bytes) or
// by two 1-bits (256 bytes).
Bytes PublicEcc(const Bytes& d) {
    int lp[18] = {}, cp[6] = {};
    static const int cols[6][4] = {{0, 2, 4, 6}, {1, 3, 5, 7}, {0, 1, 4, 5},
                                   {2, 3, 6, 7}, {0, 1, 2, 3}, {4, 5, 6, 7}};
    const int rows = d.size() == 512 ? 9 : 8;
    for (size_t i = 0; i < d.size(); ++i) {
        int row = 0;
        for (int j = 0; j < 8; ++j) row ^= (d[i] >> j) & 1;
        for (int m = 0; m < rows; ++m) lp[2 * m + ((i >> m) & 1)] ^= row;
        for (int c = 0; c < 6; ++c)
            for (int j : cols[c]) cp[c] ^= (d[i] >> j) & 1;
    }
    Bytes e(3, 0);
    for (int b = 7; b >= 0; --b) {
        e[0] = uint8_t(e[0] << 1 | lp[b]);
        e[1] = uint8_t(e[1] << 1 | lp[8 + b]);
    }
    for (int c = 5; c >= 0; --c) e[2] = uint8_t(e[2] << 1 | cp[c]);
    e[2] = uint8_t(e[2] << 2 | (rows == 9 ? lp[17] << 1 | lp[16] : 0));
    for (auto& x : e) x = uint8_t(~x);
    if (rows == 8) e[2] |= 3;
    return e;
}

// S3 as the layout table lists it, bit 7 first.
Bytes S3Ref(const Ref& r, bool inv) {
    return BigEndian(Pack(r, {L(6), Lp(6), L(5), Lp(5), L(4), Lp(4), L(3), Lp(3),
                              L(10), Lp(10), L(9), Lp(9), L(8), Lp(8), L(7), Lp(7),
                              L(2), Lp(2), L(1), Lp(1), L(0), Lp(0), L(11), Lp(11)}, inv), 3);
}

Bytes RunEccGen3(const Bytes& d, bool invert) {
    Bytes out(3);
    ecc::EccGen3(d.data(), invert, out.data());
    return out;
}

// Each member: what it writes, and what the model says it writes.
struct Member {
    const char* name;
    std::function<Bytes(const Bytes&)> run;
    std::function<Bytes(const Bytes&)> expect;
};

std::vector<Member> Members() {
    return {
        {"EccGen3", [](const Bytes& d) { return RunEccGen3(d, false); },
         [](const Bytes& d) { return S3Ref(RefGet(d), false); }},
        {"EccGen3 inverted", [](const Bytes& d) { return RunEccGen3(d, true); },
         [](const Bytes& d) { return S3Ref(RefGet(d), true); }},
        {"make_ecc_512",
         [](const Bytes& d) {
             Bytes out(3);
             ecc::make_ecc_512(d.data(), out.data());
             return out;
         },
         [](const Bytes& d) {
             const Ref r = RefGet(d);
             return BigEndian(Pack(r, {L(6), Lp(6), L(5), Lp(5), Lp(4), L(4), Lp(3), L(3),
                                       L(10), Lp(10), L(9), Lp(9), L(8), Lp(8), L(7), Lp(7),
                                       L(2), Lp(2), L(1), Lp(1), L(0), Lp(0), L(11), Lp(11)}),
                              3);
         }},
        {"PIA GetECC",
         [](const Bytes& d) {
             Bytes out(4);
             ecc::BBMgr_GBBM2_PIA_RFS121::GetECC(d.data(), out.data());
             return out;
         },
         [](const Bytes& d) {
             const Ref r = RefGet(d);
             Bytes e = S3Ref(r, true);
             e.push_back(uint8_t(Pack(r, {One, P, One, P, Zero, Zero, Zero, Zero}) ^ 0x50));
             return e;
         }},
    };
}

// The word-oriented member, from its table for both device word sizes.
Bytes XsrRef(const Ref& r, int s) {
    if (s == 2)
        return BigEndian(Pack(r, {L(8), Lp(8), L(7), Lp(7), L(6), Lp(6), L(5), Lp(5),
                                  L(0), Lp(0), L(11), Lp(11), L(10), Lp(10), L(9), Lp(9),
                                  L(4), Lp(4), L(3), Lp(3), L(2), Lp(2), L(1), Lp(1)}, true), 3);
    return BigEndian(Pack(r, {L(9), Lp(9), L(8), Lp(8), L(7), Lp(7), L(6), Lp(6),
                              L(1), Lp(1), L(0), Lp(0), L(11), Lp(11), L(10), Lp(10),
                              L(5), Lp(5), L(4), Lp(4), L(3), Lp(3), L(2), Lp(2)}, true), 3);
}

Bytes RunXsr(const Bytes& d, uint32_t word_size) {
    Bytes out(3);
    ecc::BBMgr_ADI_XSR::GetECC(d.data(), out.data(), word_size);
    return out;
}

TEST(HammingS3, MembersMatchTheBitwiseModelOverEveryPattern) {
    const auto members = Members();
    for (const Pattern& pat : Patterns(512))
        for (const Member& m : members)
            ASSERT_EQ(Hex(m.run(pat.data)), Hex(m.expect(pat.data))) << m.name << ", " << pat.name;
}

TEST(HammingS3, InvertedCodeIsThePublicNandSoftwareHammingCode) {
    for (const Pattern& pat : Patterns(512))
        ASSERT_EQ(Hex(RunEccGen3(pat.data, true)), Hex(PublicEcc(pat.data))) << pat.name;
}

// The public model against a vector computed by hand from its definition: one byte 0x01 at
// index 0 sets CP0, CP2, CP4 and every even line parity; complemented: 0xAA 0xAA 0xAB (256).
TEST(HammingS3, PublicModelItselfGivesTheHandComputedVector) {
    EXPECT_EQ(Hex(PublicEcc(OneBit(256, 0))), "AA AA AB ");
    EXPECT_EQ(Hex(PublicEcc(OneBit(512, 0))), "AA AA AA ");
    EXPECT_EQ(Hex(PublicEcc(Fill(512, 0xFF))), "FF FF FF ");
}

TEST(HammingS3, StatedVectors) {
    struct Case {
        const char* what;
        Bytes data;
        const char* s3;
        const char* inv;
        const char* m512;
        const char* pia;
    } cases[] = {
        {"erased", Fill(512, 0xFF), "00 00 00 ", "FF FF FF ", "00 00 00 ", "FF FF FF F0 "},
        {"zeros", Fill(512, 0x00), "00 00 00 ", "FF FF FF ", "00 00 00 ", "FF FF FF F0 "},
        {"p = 0", OneBit(512, 0), "55 55 55 ", "AA AA AA ", "5A 55 55 ", "AA AA AA A0 "},
        {"p = 4095", OneBit(512, 4095), "AA AA AA ", "55 55 55 ", nullptr, nullptr},
    };
    const auto members = Members();
    for (const Case& c : cases) {
        EXPECT_EQ(Hex(RunEccGen3(c.data, false)), c.s3) << c.what;
        EXPECT_EQ(Hex(RunEccGen3(c.data, true)), c.inv) << c.what;
        if (c.m512) {
            EXPECT_EQ(Hex(members[2].run(c.data)), c.m512) << c.what;
        }
        if (c.pia) {
            EXPECT_EQ(Hex(members[3].run(c.data)), c.pia) << c.what;
        }
    }
    EXPECT_EQ(Hex(RunXsr(OneBit(512, 0), 1)), "AA AA AA ");
    EXPECT_EQ(Hex(RunXsr(OneBit(512, 0), 2)), "AA AA AA ");
}

TEST(HammingS3, XsrCodeMatchesItsTableForBothWordSizes) {
    for (const Pattern& pat : Patterns(512)) {
        const Ref r = RefGet(pat.data);
        ASSERT_EQ(Hex(RunXsr(pat.data, 1)), Hex(XsrRef(r, 2))) << pat.name;
        ASSERT_EQ(Hex(RunXsr(pat.data, 2)), Hex(XsrRef(r, 3))) << pat.name;
        // Any word size other than 1 takes the 16-bit rotation.
        ASSERT_EQ(Hex(RunXsr(pat.data, 0)), Hex(XsrRef(r, 3))) << pat.name;
    }
}

// The second statement of the rotation: ~S3 of the positions renumbered as p rotated right by s
// within 12 bits. Both readings give the same code.
TEST(HammingS3, XsrCodeIsS3OfRotatedPositions) {
    for (int s : {2, 3}) {
        const auto rot = [s](uint32_t p) { return ((p >> s) | (p << (12 - s))) & 0xFFF; };
        for (const Pattern& pat : Patterns(512, 10)) {
            const Ref r = RefGet(pat.data.data(), 512, rot);
            ASSERT_EQ(Hex(RunXsr(pat.data, s == 2 ? 1 : 2)), Hex(S3Ref(r, true)))
                << "s " << s << ", " << pat.name;
        }
    }
}

// Single-bit fixtures that pin the direction of the rotation (Lk replaced by L(k + s)): p = 4
// sets L2 alone, p = 8 sets L3 alone.
TEST(HammingS3, XsrRotationDirectionFixtures) {
    struct Case {
        uint32_t p;
        uint32_t word_size;
        const char* code;
    } cases[] = {
        {4, 1, "AA AA A6 "}, {4, 2, "AA AA A9 "}, {8, 1, "AA AA 9A "}, {8, 2, "AA AA A6 "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Hex(RunXsr(OneBit(512, c.p), c.word_size)), c.code)
            << "p " << c.p << ", word size " << c.word_size;
}

TEST(HammingS3, CodecsLeaveTheirInputAndWriteOnlyTheirBytes) {
    const Bytes d = Random(512, 77);
    Bytes copy = d;
    uint8_t out[8];
    std::memset(out, 0xEE, sizeof out);
    ecc::BBMgr_ADI_XSR::GetECC(copy.data(), out, 1);
    ecc::BBMgr_ADI_XSR::GetECC(copy.data(), out, 2);
    EXPECT_EQ(copy, d);
    EXPECT_EQ(out[3], 0xEE);
    std::memset(out, 0xEE, sizeof out);
    ecc::EccGen3(copy.data(), true, out);
    EXPECT_EQ(out[3], 0xEE);
    ecc::BBMgr_GBBM2_PIA_RFS121::GetECC(copy.data(), out);
    EXPECT_EQ(out[4], 0xEE);
    EXPECT_EQ(copy, d);
}

// A misaligned buffer gives the same code as an aligned one (words are read byte by byte in
// explicit order).
TEST(HammingS3, MisalignedBufferGivesTheSameCode) {
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        const Bytes d = Random(512, seed);
        for (size_t off = 1; off < 4; ++off) {
            Bytes shifted(512 + off);
            std::memcpy(shifted.data() + off, d.data(), 512);
            uint8_t a[3], b[3];
            ecc::EccGen3(d.data(), false, a);
            ecc::EccGen3(shifted.data() + off, false, b);
            EXPECT_EQ(0, std::memcmp(a, b, 3)) << "seed " << seed << ", offset " << off;
        }
    }
}

TEST(HammingS3, SwapEndianBuff) {
    struct Case {
        uint32_t count, type;
        Bytes want;
    } cases[] = {
        {8, 2, {2, 1, 4, 3, 6, 5, 8, 7, 9}},
        {8, 4, {4, 3, 2, 1, 8, 7, 6, 5, 9}},
        {8, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {8, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        // Bytes after the last whole group stay where they are; nothing past count is touched.
        {7, 2, {2, 1, 4, 3, 6, 5, 7, 8, 9}},
        {7, 4, {4, 3, 2, 1, 5, 6, 7, 8, 9}},
        {0, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (const Case& c : cases) {
        Bytes b = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        ecc::BBMgr_ADI_XSR::SwapEndianBuff(b.data(), c.count, c.type);
        EXPECT_EQ(b, c.want) << "count " << c.count << ", type " << c.type;
    }
}

// The shared line parities over lengths that end inside a word, and with a column mask.
TEST(HammingLines, MatchTheModelForEveryLengthAndMask) {
    for (size_t n = 0; n <= 40; ++n)
        for (uint32_t seed = 1; seed <= 5; ++seed) {
            const Bytes d = Random(n, seed * 100 + uint32_t(n));
            for (uint8_t mask : {uint8_t(0xFF), uint8_t(0x55), uint8_t(0xAA)}) {
                Bytes m = d;
                for (auto& x : m) x &= mask;
                const Ref r = RefGet(m.data(), m.size());
                const ecc::hamming::Lines l = ecc::hamming::LinesGet(d.data(), n, mask);
                for (int k = 0; k < 29; ++k) {
                    ASSERT_EQ(int((l.odd >> k) & 1), r.L[k]) << "n " << n << " k " << k;
                    ASSERT_EQ(int((l.even >> k) & 1), r.Lp[k]) << "n " << n << " k " << k;
                }
                ASSERT_EQ(int(l.parity), r.P);
            }
        }
}

} // namespace
