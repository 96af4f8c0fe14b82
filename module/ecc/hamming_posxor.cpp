// Position-XOR codes, from the line parities: XOR of p over the set bits has bit k = Lk, and
// XOR of ~p has bit k = Lk'. The half-block parities of calculate_ecc1/2 are line parities when
// the mask is a power of two; other masks are counted bit by bit, never past the 2048 bits.
#include "ecc/hamming_posxor.h"

#include "ecc/hamming_lines.h"

namespace ecc {
namespace {

constexpr uint32_t kChunk = 256;
constexpr uint32_t kWspBits = 2048;

uint32_t Pair(const hamming::Lines& l, int k) {
    return ((l.odd >> k) & 1u) << 1 | ((l.even >> k) & 1u);
}

// (Lk, Lk') pairs for k = from .. from + count - 1, the highest k first in the result.
uint32_t Pairs(const hamming::Lines& l, int from, int count) {
    uint32_t v = 0;
    for (int k = from + count - 1; k >= from; --k) v = v << 2 | Pair(l, k);
    return v;
}

uint32_t WspHalf(const uint8_t* data, uint32_t mask, bool upper) {
    if (mask == 0 || mask > kWspBits / 2) return 0;
    if ((mask & (mask - 1)) == 0) {
        const hamming::Lines l = hamming::LinesGet(data, kWspBits / 8);
        int k = 0;
        while ((uint32_t(1) << k) != mask) ++k;
        return ((upper ? l.odd : l.even) >> k) & 1u;
    }
    uint32_t v = 0;
    for (uint32_t p = 0; p < kWspBits; ++p)
        if (((p % (2 * mask)) >= mask) == upper) v ^= (data[p / 8] >> (p % 8)) & 1u;
    return v;
}

} // namespace

void CalculateECC_SpareArea(uint8_t* out, const uint8_t* data, uint32_t len) {
    const hamming::Lines l = hamming::LinesGet(data, len & ~3u);
    const uint32_t e = l.even & 0xFFFF, o = l.odd & 0xFFFF;
    out[0] = uint8_t(e);
    out[1] = uint8_t(e >> 8);
    out[2] = uint8_t(o);
    out[3] = uint8_t(o >> 8);
}

uint32_t tools_calculate_ecc(const uint8_t* data, uint8_t len) {
    const hamming::Lines l = hamming::LinesGet(data, len);
    const int rows = len <= 4 ? 2 : 7;
    const uint32_t row = Pairs(l, 3, rows);
    return Pairs(l, 0, 3) << 16 | (row >> 8) << 8 | (row & 0xFF);
}

uint8_t* NAND_m_Ecc1Calculate(const uint8_t* data, uint8_t* out, uint32_t bytes) {
    for (uint32_t c = 0; c + kChunk <= bytes; c += kChunk, out += 2) {
        const hamming::Lines l = hamming::LinesGet(data + c, kChunk);
        uint32_t code = (l.odd & 0x7FF) | (l.even & 1u) << 12 | ((l.even >> 1) & 1u) << 13;
        code |= hamming::Parity32(code & 0x27FE) << 15;
        out[0] = uint8_t(code >> 8);
        out[1] = uint8_t(code);
    }
    return out;
}

uint32_t mphalnand_ECCCalculate(const uint8_t* data, uint32_t len) {
    const hamming::Lines l = hamming::LinesGet(data, len & ~3u);
    const uint32_t x = l.column;
    const uint32_t check = hamming::Parity32(x & 0xE3) | hamming::Parity32(x & 0x9A) << 1 |
                           hamming::Parity32(x & 0x57) << 2 | hamming::Parity32(x & 0x2D) << 3;
    return (l.odd >> 3) << 4 | check;
}

uint32_t calculate_ecc1(const uint8_t* data, uint32_t mask) { return WspHalf(data, mask, true); }
uint32_t calculate_ecc2(const uint8_t* data, uint32_t mask) { return WspHalf(data, mask, false); }

} // namespace ecc
