// Hamming codes packed as even and odd parity vectors, or as pairs in other orders.
//
// O is the vector whose bit k is Lk, E the vector whose bit k is Lk' (n position bits: 12 for
// 512 bytes, 11 for 256, 6 for 8). Layouts written:
//   M24 (512 B, 24 bits from bit 23): ~[L3 L3' L2 L2' L1 L1' L0 L0' L11 L11' .. L4 L4']
//   3-byte M10 (bits 9..0): ~[L3 L3' L2 L2' L1 L1' L0 L0' L4 L4']
//   GetECCVal: E little-endian 16, O little-endian 16 (bits 15..12 zero), not complemented
//   ECC2 of 256 B: 24-bit big-endian 0 ~E(11) 0 ~O(11); ECC2 of 8 B: [0 ~P ~E(6)] [0 1 ~O(6)]
//   NANDCalcSwEcc: (E << 12) | O, not complemented
//   ECC_Hamming_3BYTE: [E 7..0] [O 7..0] [O 11..8, E 11..8] over 16-bit word positions
#pragma once
#include <cstdint>

namespace ecc {

// M24 of 512 bytes; bits 31..24 are 0.
uint32_t make_ecc_512byte(const uint8_t* data);
// The same code over 3 bytes (positions 0..23): bits 9..0 = ~[L3 L3' .. L0 L0' L4 L4'].
uint32_t make_ecc_3byte(const uint8_t* data);
// out[0..7] = bits 0..7 of value, out[8] = its parity.
void parity_code(uint8_t value, uint32_t* out);

// M24 of 512 bytes taken with the two bytes of every 16-bit pair exchanged (M24 with L3 and L3'
// exchanged). The data is given as the bytes of the 256 words in buffer order.
uint32_t make_ecc_256word(const uint8_t* data);

// 512 bytes: out[0..1] = E, out[2..3] = O, each little-endian.
void GetECCVal(const uint8_t* data, uint8_t* out);

// 256 bytes: out[0..2] = the 24-bit big-endian value 0, ~E (bits 22..12), 0, ~O (bits 10..0).
void make_ecc_256_ECC2(uint8_t* out, const uint8_t* data);
// 8 bytes: out[0] = [0 ~P ~L5' .. ~L0'], out[1] = [0 1 ~L5 .. ~L0].
void make_ecc_8_ECC2(uint8_t* out, const uint8_t* data);

// count bytes (at most 512 make a Hamming code): (E << 12) | O with 12-bit vectors.
uint32_t NANDCalcSwEcc(const uint8_t* data, uint32_t count);

// 512 bytes as 256 big-endian 16-bit words, positions q = 16 x word + bit of the word. type 1
// (8-bit bus) exchanges the bytes of every pair first; any other type (2: 16-bit bus) takes the
// words as they lie. out[0] = E 7..0, out[1] = O 7..0, out[2] = O 11..8 << 4 | E 11..8, over q.
void ECC_Hamming_3BYTE(const uint8_t* data, uint8_t* out, uint8_t type);

} // namespace ecc
