// Six-byte interleaved code: the line parities of the even-numbered bits (column mask 0x55) and of
// the odd-numbered bits (0xAA), position bits 1..11 of each, interleaved even first.
#include "ecc/hamming_6byte.h"

#include "ecc/hamming_lines.h"

namespace ecc {
namespace {

constexpr size_t kSector = 512;

// Bits 1..11 of the two vectors interleaved: bit 2(k - 1) + c from vector c.
uint64_t Interleave11(uint32_t v0, uint32_t v1) {
    return hamming::Spread16((v0 >> 1) & 0x7FF) | uint64_t(hamming::Spread16((v1 >> 1) & 0x7FF)) << 1;
}

} // namespace

void ECC_Monahans_6BYTE(const uint8_t* data, uint8_t* out, uint8_t type) {
    hamming::Lines l0 = hamming::LinesGet(data, kSector, 0x55);
    hamming::Lines l1 = hamming::LinesGet(data, kSector, 0xAA);
    if (type != 1) {
        l0 = hamming::LineFlip(l0, 3);
        l1 = hamming::LineFlip(l1, 3);
    }
    const uint64_t v = Interleave11(l0.even, l1.even) | Interleave11(l0.odd, l1.odd) << 22;
    for (int i = 0; i < 6; ++i) out[i] = uint8_t(v >> (8 * i));
}

} // namespace ecc
