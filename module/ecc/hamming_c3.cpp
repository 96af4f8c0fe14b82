// C3 codes: [~pairs 10..7] [~pairs 6..3] [~pairs 2..0, 1 1], pair k = (Lk, Lk'), computed from
// the line parities of each 256-byte unit. The swapped-halves form takes each half with bit 0 of
// the byte index flipped, which exchanges L3 and L3'.
#include "ecc/hamming_c3.h"

#include "ecc/hamming_lines.h"

namespace ecc {
namespace {

constexpr size_t kHalf = 256;

void C3Pack(const hamming::Lines& l, uint8_t* out) {
    const uint32_t e = ~hamming::PairsGet(l);
    out[0] = uint8_t(e >> 14);
    out[1] = uint8_t(e >> 6);
    out[2] = uint8_t(e << 2 | 3);
}

} // namespace

void Compute256(const uint8_t* data, uint8_t* out) {
    C3Pack(hamming::LinesGet(data, kHalf), out);
}

void ECC_Monahans_2_3BByte(const uint8_t* data, uint8_t* out) {
    for (int h = 0; h < 2; ++h)
        C3Pack(hamming::LineFlip(hamming::LinesGet(data + h * kHalf, kHalf), 3), out + 3 * h);
}

uint32_t DclEccGenerate(const uint8_t* data, uint32_t count) {
    return ~hamming::PairsGet(hamming::LinesGet(data, count));
}

} // namespace ecc
