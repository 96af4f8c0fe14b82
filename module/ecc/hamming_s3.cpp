// Three-byte Hamming code S3 of a 512-byte sector and its repacked variants:
//   S3     [L6 L6' L5 L5' L4 L4' L3 L3'] [L10 L10' .. L7 L7'] [L2 L2' L1 L1' L0 L0' L11 L11']
//   make_ecc_512: S3 with byte 0 bits 3..0 = L4' L4 L3' L3
//   PIA:   ~S3 followed by 1 ~P 1 ~P 0 0 0 0
//   XSR:   ~S3 of the line parities renumbered by a rotation of s places within 12 bits
#include "ecc/hamming_s3.h"

#include <algorithm>

#include "ecc/hamming_lines.h"

namespace ecc {
namespace {

constexpr size_t kSector = 512;
constexpr uint32_t kBits12 = 0xFFF;

// S3 from the pair word (bit 2k + 1 = Lk, bit 2k = Lk').
void S3Pack(uint32_t pairs, uint8_t x, uint8_t* out) {
    out[0] = uint8_t((pairs >> 6) ^ x);
    out[1] = uint8_t((pairs >> 14) ^ x);
    out[2] = uint8_t((pairs << 2 | ((pairs >> 22) & 3)) ^ x);
}

uint32_t Rotate12(uint32_t v, int s) {
    v &= kBits12;
    return ((v >> s) | (v << (12 - s))) & kBits12;
}

} // namespace

void EccGen3(const uint8_t* data, bool invert, uint8_t* out) {
    S3Pack(hamming::PairsGet(hamming::LinesGet(data, kSector)), invert ? 0xFF : 0x00, out);
}

void make_ecc_512(const uint8_t* data, uint8_t* out) {
    EccGen3(data, false, out);
    // Reverse the two bits of each of the low pairs of byte 0.
    const uint8_t lo = out[0] & 0x0F;
    out[0] = uint8_t((out[0] & 0xF0) | ((lo & 0x5) << 1) | ((lo >> 1) & 0x5));
}

namespace BBMgr_GBBM2_PIA_RFS121 {
void GetECC(const uint8_t* data, uint8_t* out) {
    const hamming::Lines l = hamming::LinesGet(data, kSector);
    S3Pack(hamming::PairsGet(l), 0xFF, out);
    out[3] = l.parity ? 0xA0 : 0xF0;
}
} // namespace BBMgr_GBBM2_PIA_RFS121

namespace BBMgr_ADI_XSR {
void GetECC(const uint8_t* data, uint8_t* out, uint32_t dev_word_size) {
    const int s = dev_word_size == 1 ? 2 : 3;
    hamming::Lines l = hamming::LinesGet(data, kSector);
    l.odd = Rotate12(l.odd, s);
    l.even = Rotate12(l.even, s);
    S3Pack(hamming::PairsGet(l), 0xFF, out);
}

void SwapEndianBuff(uint8_t* buf, uint32_t count, uint32_t type) {
    if (type != 2 && type != 4) return;
    for (uint32_t i = 0; i + type <= count; i += type) std::reverse(buf + i, buf + i + type);
}
} // namespace BBMgr_ADI_XSR

} // namespace ecc
