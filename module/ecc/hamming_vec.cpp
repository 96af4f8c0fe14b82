// Parity-vector packings of the line parities (see ecc/hamming_vec.h for each layout). The pair
// word of ecc/hamming_lines.h holds (Lk, Lk') at bits 2k + 1, 2k, so M24 is that word's low 24
// bits rotated by one byte. Word-position forms: for big-endian 16-bit words, q = p with bit 3
// inverted, so taking the words as they lie exchanges L3 and L3'; exchanging the bytes of each
// pair first gives q = p.
#include "ecc/hamming_vec.h"

#include "ecc/hamming_lines.h"

namespace ecc {
namespace {

constexpr size_t kSector = 512;
constexpr uint32_t kBits12 = 0xFFF, kBits11 = 0x7FF, kBits6 = 0x3F;

uint32_t M24(const hamming::Lines& l) {
    const uint32_t p = hamming::PairsGet(l) & 0xFFFFFF;
    return ~((p & 0xFF) << 16 | p >> 8) & 0xFFFFFF;
}

} // namespace

uint32_t make_ecc_512byte(const uint8_t* data) {
    return M24(hamming::LinesGet(data, kSector));
}

uint32_t make_ecc_3byte(const uint8_t* data) {
    const uint32_t p = hamming::PairsGet(hamming::LinesGet(data, 3));
    return ~((p & 0xFF) << 2 | ((p >> 8) & 3)) & 0x3FF;
}

void parity_code(uint8_t value, uint32_t* out) {
    for (int b = 0; b < 8; ++b) out[b] = (value >> b) & 1u;
    out[8] = hamming::Parity32(value);
}

uint32_t make_ecc_256word(const uint8_t* data) {
    return M24(hamming::LineFlip(hamming::LinesGet(data, kSector), 3));
}

void GetECCVal(const uint8_t* data, uint8_t* out) {
    const hamming::Lines l = hamming::LinesGet(data, kSector);
    const uint32_t e = l.even & kBits12, o = l.odd & kBits12;
    out[0] = uint8_t(e);
    out[1] = uint8_t(e >> 8);
    out[2] = uint8_t(o);
    out[3] = uint8_t(o >> 8);
}

void make_ecc_256_ECC2(uint8_t* out, const uint8_t* data) {
    const hamming::Lines l = hamming::LinesGet(data, 256);
    const uint32_t v = (~l.even & kBits11) << 12 | (~l.odd & kBits11);
    out[0] = uint8_t(v >> 16);
    out[1] = uint8_t(v >> 8);
    out[2] = uint8_t(v);
}

void make_ecc_8_ECC2(uint8_t* out, const uint8_t* data) {
    const hamming::Lines l = hamming::LinesGet(data, 8);
    out[0] = uint8_t((l.parity ? 0x00 : 0x40) | (~l.even & kBits6));
    out[1] = uint8_t(0x40 | (~l.odd & kBits6));
}

uint32_t NANDCalcSwEcc(const uint8_t* data, uint32_t count) {
    const hamming::Lines l = hamming::LinesGet(data, count);
    return (l.even & kBits12) << 12 | (l.odd & kBits12);
}

void ECC_Hamming_3BYTE(const uint8_t* data, uint8_t* out, uint8_t type) {
    hamming::Lines l = hamming::LinesGet(data, kSector);
    if (type != 1) l = hamming::LineFlip(l, 3);
    const uint32_t e = l.even & kBits12, o = l.odd & kBits12;
    out[0] = uint8_t(e);
    out[1] = uint8_t(o);
    out[2] = uint8_t((o >> 8) << 4 | (e >> 8));
}

} // namespace ecc
