// Line parities, 32-bit words at a time.
//
// Row parities: the byte index of every byte of odd parity is XORed into R, so bit m of R is
// L(m + 3). Bits 0 and 1 of R (the byte within a word) are linear in the data and come from the
// XOR of all words at the end, as do the column parities; the word index bits come from
// accumulators (see LinesGet). Words are read little-endian, so byte 0 of every group is the low
// byte on any controller. About two instructions per data byte.
#include "ecc/hamming_lines.h"

namespace ecc::hamming {
namespace {

constexpr std::array<uint8_t, 256> MakeParity8() {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = uint8_t(Parity32(uint32_t(i)));
    return t;
}
constexpr std::array<uint8_t, 256> kParity8 = MakeParity8();

inline uint32_t WordParity(uint32_t w) {
    w ^= w >> 16;
    return kParity8[(w ^ (w >> 8)) & 0xFF];
}

} // namespace

// Eight words per step: the low three bits of their word index are known, so the words are
// XORed into one accumulator per index bit and their parities taken once at the end; only the
// block index needs the parity of the block's XOR.
Lines LinesGet(const uint8_t* data, size_t n, uint8_t column_mask) {
    const uint32_t mask = uint32_t(column_mask) * 0x01010101u;
    const size_t words = n / 4;
    uint32_t all = 0, r4 = 0, a0 = 0, a1 = 0, a2 = 0;
    size_t t = 0;
    for (; t + 8 <= words; t += 8) {
        const uint8_t* p = data + 4 * t;
        const uint32_t w[8] = {LoadLe32(p) & mask,      LoadLe32(p + 4) & mask,
                               LoadLe32(p + 8) & mask,  LoadLe32(p + 12) & mask,
                               LoadLe32(p + 16) & mask, LoadLe32(p + 20) & mask,
                               LoadLe32(p + 24) & mask, LoadLe32(p + 28) & mask};
        const uint32_t w23 = w[2] ^ w[3], w67 = w[6] ^ w[7];
        const uint32_t hi = w[4] ^ w[5] ^ w67;
        a0 ^= w[1] ^ w[3] ^ w[5] ^ w[7];
        a1 ^= w23 ^ w67;
        a2 ^= hi;
        const uint32_t blk = w[0] ^ w[1] ^ w23 ^ hi;
        all ^= blk;
        r4 ^= uint32_t(t) & (0u - WordParity(blk));
    }
    r4 |= Parity32(a0) | Parity32(a1) << 1 | Parity32(a2) << 2;
    for (; t < words; ++t) {
        const uint32_t w = LoadLe32(data + 4 * t) & mask;
        all ^= w;
        r4 ^= uint32_t(t) & (0u - WordParity(w));
    }
    uint32_t r = r4 << 2 | Parity32(all & 0xFF00FF00u) | Parity32(all & 0xFFFF0000u) << 1;
    uint32_t x = all ^ (all >> 16);
    x = (x ^ (x >> 8)) & 0xFF;
    for (size_t i = 4 * words; i < n; ++i) {
        const uint32_t b = data[i] & column_mask;
        x ^= b;
        r ^= uint32_t(i) & (0u - uint32_t(kParity8[b]));
    }
    Lines l{};
    l.parity = kParity8[x];
    l.column = x;
    l.odd = r << 3 | Parity32(x & 0xAA) | Parity32(x & 0xCC) << 1 | Parity32(x & 0xF0) << 2;
    l.even = l.odd ^ (0u - l.parity);
    return l;
}

void PairsSwap(const uint8_t* src, uint8_t* dst, size_t n) {
    for (size_t i = 0; i + 1 < n; i += 2) {
        const uint8_t a = src[i];
        dst[i] = src[i + 1];
        dst[i + 1] = a;
    }
}

} // namespace ecc::hamming
