// C3 codes of 256-byte units: against the public software NAND Hamming code (which C3 repacks
// with its first two bytes exchanged), the bitwise model and the stated vectors.
#include <gtest/gtest.h>

#include "ecc/hamming_c3.h"
#include "ecc/hamming_ref.h"

namespace {
using namespace hamref;

// The first term lands in the top bit. The final true complements the code, so the two Zero
// fillers come out as 1 bits: all-zero data gives FF FF FF, and a single bit at position 0 gives
// AA AA AB.
Bytes C3Ref(const Ref& r) {
    return BigEndian(Pack(r, {L(10), Lp(10), L(9), Lp(9), L(8), Lp(8), L(7), Lp(7),
                              L(6), Lp(6), L(5), Lp(5), L(4), Lp(4), L(3), Lp(3),
                              L(2), Lp(2), L(1), Lp(1), L(0), Lp(0), Zero, Zero}, true), 3);
}

// The public code of 256 bytes from its definition (ecc0 = LP07..LP00, ecc1 = LP15..LP08,
// ecc2 = CP5..CP0 1 1, complemented), written again here so that this file stands alone.
Bytes Public256(const Bytes& d) {
    // lp holds pairs: lp[2m] is the parity of the bytes whose index has bit m clear, lp[2m + 1] of
    // those with it set. cp does the same for the bit columns listed in cols.
    int lp[16] = {}, cp[6] = {};
    static const int cols[6][4] = {{0, 2, 4, 6}, {1, 3, 5, 7}, {0, 1, 4, 5},
                                   {2, 3, 6, 7}, {0, 1, 2, 3}, {4, 5, 6, 7}};
    for (size_t i = 0; i < 256; ++i) {
        int row = 0;
        for (int j = 0; j < 8; ++j) row ^= (d[i] >> j) & 1;
        for (int m = 0; m < 8; ++m) lp[2 * m + ((i >> m) & 1)] ^= row;
        for (int c = 0; c < 6; ++c)
            for (int j : cols[c]) cp[c] ^= (d[i] >> j) & 1;
    }
    uint8_t e0 = 0, e1 = 0, e2 = 0;
    // Counting down puts lp[7] and lp[15] in the top bits. The shift of e2 by two leaves low
    // zeros, which the complement turns into the fixed 1 1.
    for (int b = 7; b >= 0; --b) {
        e0 = uint8_t(e0 << 1 | lp[b]);
        e1 = uint8_t(e1 << 1 | lp[8 + b]);
    }
    for (int c = 5; c >= 0; --c) e2 = uint8_t(e2 << 1 | cp[c]);
    return {uint8_t(~e0), uint8_t(~e1), uint8_t(~(e2 << 2))};
}

Bytes RunCompute256(const Bytes& d) {
    Bytes out(3);
    ecc::Compute256(d.data(), out.data());
    return out;
}
Bytes RunMonahans(const Bytes& d) {
    Bytes out(6);
    ecc::ECC_Monahans_2_3BByte(d.data(), out.data());
    return out;
}
// The caller's packing of the word into the C3 byte order.
Bytes DclBytes(uint32_t e) { return {uint8_t(e >> 14), uint8_t(e >> 6), uint8_t(e << 2 | 3)}; }

TEST(HammingC3, Compute256IsThePublicCodeWithItsFirstTwoBytesExchanged) {
    for (const Pattern& pat : Patterns(256)) {
        Bytes pub = Public256(pat.data);
        // Only the two line parity bytes trade places; the column parity byte stays third.
        std::swap(pub[0], pub[1]);
        ASSERT_EQ(Hex(RunCompute256(pat.data)), Hex(pub)) << pat.name;
        ASSERT_EQ(Hex(RunCompute256(pat.data)), Hex(C3Ref(RefGet(pat.data)))) << pat.name;
    }
}

TEST(HammingC3, SwappedHalvesAreC3OfEachPairExchangedHalf) {
    for (const Pattern& pat : Patterns(512, 20)) {
        const Bytes before = pat.data;
        // Exchanging the bytes of each pair first lets the plain C3 model serve for both halves.
        // Bit 0 of byte 0 then counts as position 8, so only the L3 pair differs from the plain
        // code: AA A9 AB instead of AA AA AB.
        const Bytes sw = PairSwapped(pat.data);
        Bytes want = C3Ref(RefGet(sw.data(), 256));
        const Bytes hi = C3Ref(RefGet(sw.data() + 256, 256));
        want.insert(want.end(), hi.begin(), hi.end());
        ASSERT_EQ(Hex(RunMonahans(pat.data)), Hex(want)) << pat.name;
        ASSERT_EQ(pat.data, before);
    }
}

TEST(HammingC3, DclWordMatchesTheModel) {
    for (uint32_t count : {256u, 512u})
        for (const Pattern& pat : Patterns(count, 20)) {
            const Ref r = RefGet(pat.data);
            uint32_t want = 0;
            // Pair k sits at bits 2k + 1 (L) and 2k (Lp), both complemented. Pairs above the
            // highest position bit still count: their L covers nothing, while their Lp is the
            // parity of all data. This is why position 2047 gives 0xAA955555, with 10 in pairs 15
            // to 11 and 01 below.
            for (int k = 15; k >= 0; --k)
                want = want << 2 | uint32_t(!r.L[k]) << 1 | uint32_t(!r.Lp[k]);
            ASSERT_EQ(ecc::DclEccGenerate(pat.data.data(), count), want)
                << "count " << count << ", " << pat.name;
        }
}

// What the word's caller stores for 256 bytes is the C3 code.
TEST(HammingC3, DclWordPackedByItsCallerIsC3) {
    // For 256 bytes, pairs 10 to 0 occupy the low 22 bits, and the packing drops the rest.
    // 0xAA955555 thus becomes 55 55 57.
    for (const Pattern& pat : Patterns(256, 20))
        ASSERT_EQ(Hex(DclBytes(ecc::DclEccGenerate(pat.data.data(), 256))),
                  Hex(RunCompute256(pat.data)))
            << pat.name;
}

TEST(HammingC3, StatedVectors) {
    struct Case {
        const char* what;
        Bytes d256;
        const char* c3;
        // A null here, or a zero in dcl, means no vector is stated, and the loop skips that check.
        const char* monahans;  // over d256 extended with zeros to 512 bytes
        uint32_t dcl;
    } cases[] = {
        {"zeros", Fill(256, 0), "FF FF FF ", "FF FF FF FF FF FF ", 0xFFFFFFFF},
        {"p = 0", OneBit(256, 0), "AA AA AB ", "AA A9 AB FF FF FF ", 0xAAAAAAAA},
        {"p = 2047", OneBit(256, 2047), "55 55 57 ", "55 56 57 FF FF FF ", 0xAA955555},
        {"61 62 63", Head(256, {0x61, 0x62, 0x63}), "FF FC C3 ", nullptr, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Hex(RunCompute256(c.d256)), c.c3) << c.what;
        Bytes d512 = c.d256;
        // Parities depend only on the set bits and their positions, so appending zeros must leave
        // the word unchanged; the loop checks the same dcl at both lengths.
        d512.resize(512, 0);
        if (c.monahans) {
            EXPECT_EQ(Hex(RunMonahans(d512)), c.monahans) << c.what;
        }
        if (c.dcl) {
            EXPECT_EQ(ecc::DclEccGenerate(c.d256.data(), 256), c.dcl) << c.what;
            EXPECT_EQ(ecc::DclEccGenerate(d512.data(), 512), c.dcl) << c.what;
        }
    }
    // Every parity of all-ones data covers an even number of bits, so an erased unit has the same
    // code as a zero one.
    EXPECT_EQ(Hex(RunCompute256(Fill(256, 0xFF))), "FF FF FF ");
    EXPECT_EQ(ecc::DclEccGenerate(Fill(256, 0xFF).data(), 256), 0xFFFFFFFFu);
    EXPECT_EQ(ecc::DclEccGenerate(Fill(512, 0xFF).data(), 512), 0xFFFFFFFFu);
    EXPECT_EQ(Hex(RunMonahans(Fill(512, 0xFF))), "FF FF FF FF FF FF ");
}

} // namespace
