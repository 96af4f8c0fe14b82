// Folded 16-bit header checksum.
//
// Layout read: whole groups of four bytes b0 b1 b2 b3; each adds (b1 << 16) + (b0 << 8) + b2 to
// a 32-bit sum (b3 does not count). The sum is folded once by OR-ing its upper half into the
// lower one, and the result is its complement, so the upper 16 bits of a result are always 1.
#pragma once
#include <cstdint>

namespace ecc {

// n bytes, of which only whole groups of four count; n <= 0 reads nothing.
uint32_t CalculateChecksumI4(const unsigned char* data, int n);

} // namespace ecc
