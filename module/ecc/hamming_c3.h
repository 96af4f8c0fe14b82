// Hamming codes of 256-byte units in column-parity order.
//
// Layout C3 of 256 bytes, all bits complemented (bits 7..0):
//   byte 0  ~[L10 L10' L9 L9' L8 L8' L7 L7']
//   byte 1  ~[L6  L6'  L5 L5' L4 L4' L3 L3']
//   byte 2  ~[L2  L2'  L1 L1' L0 L0'] 1 1
// Erased or zero data gives FF FF FF. A 512-byte sector on a controller that stores it as two
// byte-swapped 256-byte halves carries the C3 of each half, 6 bytes.
#pragma once
#include <cstdint>

namespace ecc {

// C3 of 256 bytes to out[0..2].
void Compute256(const uint8_t* data, uint8_t* out);

// 512 bytes: out[0..2] = C3 of bytes 0..255 and out[3..5] = C3 of bytes 256..511, each half
// taken with the two bytes of every 16-bit pair exchanged. The data is not changed.
void ECC_Monahans_2_3BByte(const uint8_t* data, uint8_t* out);

// The code of count bytes (256 or 512 in use) as one word, complemented: bit 2k + 1 = ~Lk,
// bit 2k = ~Lk' for k = 0 to 15 (past the buffer's position bits that is 1 and ~P). The caller
// packs it; E >> 14, E >> 6 and (E << 2) | 3 are the C3 bytes.
uint32_t DclEccGenerate(const uint8_t* data, uint32_t count);

} // namespace ecc
