// Position-XOR codes and small Hamming variants of table and information pages.
//
// Layouts written (Lk, Lk', P the line parities of ecc/hamming_lines.h):
//   CalculateECC_SpareArea: little-endian 16-bit XOR of (0xFFFF - p) over the set bits, then
//     little-endian 16-bit XOR of p: that is E (Lk') and O (Lk) over 16 position bits
//   tools_calculate_ecc: 24 bits [0 0 L2 L2' L1 L1' L0 L0'] [0 0 L9 L9' .. L7 L7']
//     [L6 L6' .. L3 L3'], not complemented; up to 4 bytes only the rows L3, L4 (others 0)
//   NAND_m_Ecc1Calculate: per 256 bytes a big-endian 16-bit code: bits 10..0 = L10..L0,
//     bit 12 = L0', bit 13 = L1', bit 15 = parity of bits 13 and 10..1, bits 14 and 11 = 0
//   mphalnand_ECCCalculate: (XOR of the indices of the odd bytes) << 4 | four check bits of
//     the XOR of all bytes
//   calculate_ecc1 / calculate_ecc2: one line parity (Lk / Lk' for mask 2^k) of 256 bytes
#pragma once
#include <cstdint>

namespace ecc {

// len bytes, whole groups of four only (trailing bytes are not read); out[0..3]. The code is
// complete for len up to 8192 (16 position bits); beyond, only position bits 0..15 are kept.
void CalculateECC_SpareArea(uint8_t* out, const uint8_t* data, uint32_t len);

// len bytes (128 or 4 in use, at most 128 for a complete code); the 24-bit value.
uint32_t tools_calculate_ecc(const uint8_t* data, uint8_t len);

// One code per whole 256-byte chunk of bytes, stored big-endian at out, out + 2, ...; returns
// the position after the last code written (out itself when bytes < 256).
uint8_t* NAND_m_Ecc1Calculate(const uint8_t* data, uint8_t* out, uint32_t bytes);

// len bytes, whole groups of four only; 14 bits for 528 bytes.
uint32_t mphalnand_ECCCalculate(const uint8_t* data, uint32_t len);

// Over the first 2048 bits (256 bytes): the parity of the bits whose position, counted in blocks
// of 2 x mask, falls in the second half (ecc1) or the first half (ecc2) of its block; Lk and Lk'
// for mask = 2^k. 0 when mask is 0 or 2 x mask exceeds 2048.
uint32_t calculate_ecc1(const uint8_t* data, uint32_t mask);
uint32_t calculate_ecc2(const uint8_t* data, uint32_t mask);

} // namespace ecc
