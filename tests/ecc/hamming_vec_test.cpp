// Parity-vector packings, each against its layout table over the bitwise model, and the stated
// vectors.
#include <gtest/gtest.h>

#include <functional>

#include "ecc/hamming_vec.h"
#include "ecc/hamming_ref.h"

namespace {
using namespace hamref;

// Pack puts the first listed parity in bit 23, so L3 to L0 fill the top byte and L11 to L4 the
// lower two, each L just above its Lp. The true argument complements all 24 bits: with only bit 0
// of the data set, each pair is 01, stored as 10, which gives 0xAAAAAA.
uint64_t M24Ref(const Ref& r) {
    return Pack(r, {L(3), Lp(3), L(2), Lp(2), L(1), Lp(1), L(0), Lp(0), L(11), Lp(11), L(10),
                    Lp(10), L(9), Lp(9), L(8), Lp(8), L(7), Lp(7), L(6), Lp(6), L(5), Lp(5), L(4),
                    Lp(4)},
                true);
}
// Walks k downwards so that parity k ends up in bit k of the result; nothing is complemented here,
// so callers invert and mask where a layout needs it.
uint32_t Vec(const Ref& r, bool odd, int n) {
    uint32_t v = 0;
    for (int k = n - 1; k >= 0; --k) v = v << 1 | uint32_t(odd ? r.L[k] : r.Lp[k]);
    return v;
}

// Word positions of 16-bit big-endian words: the first byte of each pair is the high byte;
// swap_first exchanges the bytes of each pair before that.
std::function<uint32_t(uint32_t)> WordPos(bool swap_first) {
    // With swap_first the two exchanges cancel and p maps to itself. Without it, p = 0 becomes
    // position 8, because byte 0 is then the high half of its word; that is why type 2 of
    // ECC_Hamming_3BYTE states F7 08 0F where type 1 states FF 00 0F.
    return [swap_first](uint32_t p) {
        const uint32_t i = p / 8, j = p % 8;
        const bool high = ((i % 2) == 0) != swap_first;
        return 16 * (i / 2) + j + (high ? 8 : 0);
    };
}

Bytes Run3Byte(const Bytes& d, uint8_t type) {
    Bytes out(3);
    ecc::ECC_Hamming_3BYTE(d.data(), out.data(), type);
    return out;
}

// Both sides are reduced to one integer, so codes returned as values and codes written as bytes
// share the same comparison; len sets the size of the patterns fed to them.
struct Member {
    const char* name;
    size_t len;
    std::function<uint64_t(const Bytes&)> run;
    std::function<uint64_t(const Bytes&)> expect;
};

// The first byte becomes the most significant. Eight bytes fit; with more, the leading ones would
// be shifted out.
uint64_t AsValue(const Bytes& b) {
    uint64_t v = 0;
    for (uint8_t x : b) v = v << 8 | x;
    return v;
}

// The data length decides how many parities a layout needs: 512 bytes have 4096 bit positions and
// so 12 pairs, 256 bytes need 11, 8 bytes 6 and 3 bytes 5.
std::vector<Member> Members() {
    return {
        {"make_ecc_512byte", 512, [](const Bytes& d) { return uint64_t(ecc::make_ecc_512byte(d.data())); },
         [](const Bytes& d) { return M24Ref(RefGet(d)); }},
        {"make_ecc_3byte", 3, [](const Bytes& d) { return uint64_t(ecc::make_ecc_3byte(d.data())); },
         [](const Bytes& d) {
             return Pack(RefGet(d), {L(3), Lp(3), L(2), Lp(2), L(1), Lp(1), L(0), Lp(0), L(4), Lp(4)},
                         true);
         }},
        {"make_ecc_256word", 512,
         [](const Bytes& d) { return uint64_t(ecc::make_ecc_256word(d.data())); },
         [](const Bytes& d) { return M24Ref(RefGet(PairSwapped(d))); }},
        {"GetECCVal", 512,
         [](const Bytes& d) {
             Bytes out(4);
             ecc::GetECCVal(d.data(), out.data());
             return AsValue(out);
         },
         [](const Bytes& d) {
             const Ref r = RefGet(d);
             const uint32_t e = Vec(r, false, 12), o = Vec(r, true, 12);
             // Two little-endian 16-bit words, even parities first; the top four bits of each stay
             // 0.
             return AsValue({uint8_t(e), uint8_t(e >> 8), uint8_t(o), uint8_t(o >> 8)});
         }},
        {"make_ecc_256_ECC2", 256,
         [](const Bytes& d) {
             Bytes out(3);
             ecc::make_ecc_256_ECC2(out.data(), d.data());
             return AsValue(out);
         },
         [](const Bytes& d) {
             const Ref r = RefGet(d);
             // The masks keep the complement from setting bits 11 and 23, so uniform data gives 7F
             // F7 FF rather than all ones.
             return uint64_t((~Vec(r, false, 11) & 0x7FF) << 12 | (~Vec(r, true, 11) & 0x7FF));
         }},
        {"make_ecc_8_ECC2", 8,
         [](const Bytes& d) {
             Bytes out(2);
             ecc::make_ecc_8_ECC2(out.data(), d.data());
             return AsValue(out);
         },
         [](const Bytes& d) {
             const Ref r = RefGet(d);
             // The inversion applies to the constants too: One is stored as 0 and Zero as 1, so
             // all-zero data gives 7F 7F.
             return Pack(r, {One, P, Lp(5), Lp(4), Lp(3), Lp(2), Lp(1), Lp(0),
                             One, Zero, L(5), L(4), L(3), L(2), L(1), L(0)}, true);
         }},
        {"NANDCalcSwEcc", 512, [](const Bytes& d) { return uint64_t(ecc::NANDCalcSwEcc(d.data(), 512)); },
         [](const Bytes& d) {
             const Ref r = RefGet(d);
             return uint64_t(Vec(r, false, 12)) << 12 | Vec(r, true, 12);
         }},
        {"ECC_Hamming_3BYTE type 1", 512, [](const Bytes& d) { return AsValue(Run3Byte(d, 1)); },
         [](const Bytes& d) {
             const Ref r = RefGet(d.data(), d.size(), WordPos(true));
             const uint32_t e = Vec(r, false, 12), o = Vec(r, true, 12);
             // The third byte holds the top four bits of both vectors, odd in the high nibble and
             // even in the low one.
             return AsValue({uint8_t(e), uint8_t(o), uint8_t((o >> 8) << 4 | e >> 8)});
         }},
        {"ECC_Hamming_3BYTE type 2", 512, [](const Bytes& d) { return AsValue(Run3Byte(d, 2)); },
         [](const Bytes& d) {
             const Ref r = RefGet(d.data(), d.size(), WordPos(false));
             const uint32_t e = Vec(r, false, 12), o = Vec(r, true, 12);
             return AsValue({uint8_t(e), uint8_t(o), uint8_t((o >> 8) << 4 | e >> 8)});
         }},
    };
}

TEST(HammingVectors, MembersMatchTheirLayoutsOverEveryPattern) {
    for (const Member& m : Members())
        for (const Pattern& pat : Patterns(m.len, 20)) {
            // The copy exposes a codec that writes through its input pointer.
            const Bytes before = pat.data;
            ASSERT_EQ(m.run(pat.data), m.expect(pat.data)) << m.name << ", " << pat.name;
            ASSERT_EQ(pat.data, before) << m.name;
        }
}

TEST(HammingVectors, StatedVectors) {
    // Position 0 has every index bit clear, so each Lp is 1 and each L is 0; the vectors below
    // follow from that.
    const Bytes p0 = OneBit(512, 0);
    EXPECT_EQ(ecc::make_ecc_512byte(p0.data()), 0xAAAAAAu);
    EXPECT_EQ(ecc::make_ecc_3byte(Bytes{0x01, 0, 0}.data()), 0x2AAu);
    Bytes out(4);
    ecc::GetECCVal(p0.data(), out.data());
    EXPECT_EQ(Hex(out), "FF 0F 00 00 ");
    EXPECT_EQ(ecc::NANDCalcSwEcc(p0.data(), 512), 0xFFF000u);
    ecc::make_ecc_256_ECC2(out.data(), p0.data());
    EXPECT_EQ(Hex(Bytes(out.begin(), out.begin() + 3)), "00 07 FF ");
    ecc::make_ecc_8_ECC2(out.data(), p0.data());
    EXPECT_EQ(Hex(Bytes(out.begin(), out.begin() + 2)), "00 7F ");
    EXPECT_EQ(Hex(Run3Byte(p0, 1)), "FF 00 0F ");
    EXPECT_EQ(Hex(Run3Byte(p0, 2)), "F7 08 0F ");

    // Every parity covers an even number of bits, so both fills give the same codes: zeros where
    // parities are stored plainly, ones where complemented.
    for (uint8_t fill : {uint8_t(0x00), uint8_t(0xFF)}) {
        const Bytes d = Fill(512, fill);
        EXPECT_EQ(ecc::make_ecc_512byte(d.data()), 0xFFFFFFu);
        ecc::GetECCVal(d.data(), out.data());
        EXPECT_EQ(Hex(out), "00 00 00 00 ");
        ecc::make_ecc_256_ECC2(out.data(), d.data());
        EXPECT_EQ(Hex(Bytes(out.begin(), out.begin() + 3)), "7F F7 FF ");
        ecc::make_ecc_8_ECC2(out.data(), d.data());
        EXPECT_EQ(Hex(Bytes(out.begin(), out.begin() + 2)), "7F 7F ");
        EXPECT_EQ(Hex(Run3Byte(d, 1)), "00 00 00 ");
        EXPECT_EQ(Hex(Run3Byte(d, 2)), "00 00 00 ");
    }
}

// Single-bit fixtures of the 256-word variant: exchanging the bytes of each word flips bit 0 of
// the byte index, so L3 and L3' trade places (bits 23 and 22 of the code).
TEST(HammingVectors, WordVariantByteExchangeFixtures) {
    EXPECT_EQ(ecc::make_ecc_256word(OneBit(512, 0).data()), 0x6AAAAAu);
    EXPECT_EQ(ecc::make_ecc_256word(OneBit(512, 8).data()), 0xAAAAAAu);
    EXPECT_EQ(ecc::make_ecc_512byte(OneBit(512, 8).data()), 0x6AAAAAu);
}

TEST(HammingVectors, SwCodeOverShortLengths) {
    // Covers 0 to 20 one by one, then steps of 37 up to 501; at 0 the expected code is 0.
    for (uint32_t n = 0; n <= 512; n += (n < 20 ? 1 : 37)) {
        const Bytes d = Random(n, 900 + n);
        const Ref r = RefGet(d.data(), n);
        EXPECT_EQ(ecc::NANDCalcSwEcc(d.data(), n), Vec(r, false, 12) << 12 | Vec(r, true, 12))
            << "count " << n;
    }
}

// Words 0 to 7 are the bits of v, lowest first, and word 8 is their XOR: 0x81 has two set bits and
// gives 0, 0xFE has seven and gives 1.
TEST(HammingVectors, ParityCode) {
    struct Case {
        uint8_t v;
        uint32_t want[9];
    } cases[] = {
        {0x00, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {0x01, {1, 0, 0, 0, 0, 0, 0, 0, 1}},
        {0x81, {1, 0, 0, 0, 0, 0, 0, 1, 0}},
        {0xFE, {0, 1, 1, 1, 1, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        uint32_t out[9];
        ecc::parity_code(c.v, out);
        for (int i = 0; i < 9; ++i) EXPECT_EQ(out[i], c.want[i]) << int(c.v) << " word " << i;
    }
}

} // namespace
