// Reed-Solomon parity over GF(2^9), p(x) = x^9 + x^4 + 1, generator (x - alpha^1) .. (x - alpha^8).
//
// Unit: 512 main bytes + 16 spare bytes; bytes 0..518 are protected, 519..527 hold the 9 parity
// bytes. Data and parity are stored complemented, so an erased unit is a codeword.
#pragma once
#include <array>
#include <cstdint>

namespace ecc {

// dec2gf[i] = alpha^i for i = 0..510, dec2gf[511] = 1.
extern const std::array<int32_t, 512> dec2gf;
// gf2dec[0] = 0 (the zero element), gf2dec[x] = exponent of x in 1..511 (the exponent of 1 is 511).
extern const std::array<int32_t, 512> gf2dec;

// Parity of the 519 protected bytes into out[7..15] of a 16-byte spare image; out[0..6] are
// left alone. The last symbol takes the 3 bits the 519 bytes leave. Returns 0.
int calc_ecc(const unsigned char* data, unsigned char* out);

// Packs the 2 x count parity symbols q (q[0] = q0, the highest-degree one) complemented into
// buf bytes 519 onward when flag is 0 (nothing written otherwise). Returns 0.
int calc_spare(char flag, int count, const unsigned int* q, unsigned char* buf);

// The same code over the 520 bytes from page + offset: the last symbol keeps all 9 bits, so
// the low 6 bits of byte 519 take part. Writes the 9 complemented parity bytes to out[0..8].
void ComputeNFC_ECC_IMX35(const unsigned char* page, unsigned char* out, int offset);

// The packer of ComputeNFC_ECC_IMX35: as calc_spare, into buf bytes 0 onward.
int calc_spare(int count, const unsigned int* q, unsigned char* buf);

} // namespace ecc
