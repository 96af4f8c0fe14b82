// Six-byte interleaved Hamming code of a 512-byte sector: two Hamming codes, one over the
// even-numbered and one over the odd-numbered data bits, so that one error in each half can be
// corrected.
//
// Positions are word positions q = 16 x word + bit of the word over 256 big-endian 16-bit
// words; an 8-bit bus (type 1) exchanges the bytes of every pair first (then q = p), a 16-bit bus
// takes the words as they lie (q = p with bit 3 inverted). With c = q bit 0, Ak(c) / Bk(c) = XOR
// of the bits with q bit 0 = c and q bit k set / clear, k = 1..11. Layout: a 44-bit value V,
// little-endian in 6 bytes, nothing complemented:
//   V bit 2(k - 1) + c = Bk(c), V bit 22 + 2(k - 1) + c = Ak(c), V bits 44..47 = 0
#pragma once
#include <cstdint>

namespace ecc {

// 512 bytes in, out[0..5]; type 1 (8-bit bus) or 2 (16-bit bus; also any other value). The data
// is not changed.
void ECC_Monahans_6BYTE(const uint8_t* data, uint8_t* out, uint8_t type);

} // namespace ecc
