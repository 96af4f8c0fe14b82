// Systematic BCH parity encoders.
//
// GF(2^13), p(x) = x^13 + x^4 + x^3 + x + 1: generators g104 (t = 8), g52 (t = 4) and
// g53 = (x + 1) g52. GF(2^15), p(x) = x^15 + x + 1: a degree-240 generator (t = 16). Each encoder
// computes R(x) = x^d m(x) mod g(x) with its own message bit order, inversion and parity
// packing, written at the head of each function below. Inputs are never changed; no heap and no
// state between calls.
#pragma once
#include <cstdint>

namespace ecc {

// 524 bytes in. Message: bytes 1, 0, 3, 2, ... each MSB first, complemented; g104. Writes 16
// bytes: V = (~R) << 24 | 0xFF << 16 as eight 16-bit words from the most significant, each low
// byte first (so out[12] = 0xFF, out[14] = out[15] = 0). All-0xFF data gives 14 x FF, 00 00.
void ECC_Skip_MX51_14BYTE(const unsigned char* data, unsigned char* out);

// 520 bytes in, same message order and inversion, g52. Writes 8 bytes: V = (~R) << 12 | 0xFFF
// as four 16-bit words from the most significant, each low byte first.
void ECC_Skip_iMX51_8BYTE(const unsigned char* data, unsigned char* out);

// len bytes in order, MSB first, not complemented, g53. Writes exactly 7 bytes: R most
// significant coefficient first from out[0] bit 7; out[6] bits 2..0 are 0.
void enc_reg(int len, const unsigned char* data, unsigned char* out);

// The byte step of enc_reg: value(x) x^53 mod g53 as the top 53 bits of the 7 outputs.
void enc_mult(unsigned char value, unsigned char* o0, unsigned char* o1, unsigned char* o2,
              unsigned char* o3, unsigned char* o4, unsigned char* o5, unsigned char* o6);

// len bytes (515 in use), g104, not complemented. Message: the first 512 bytes (or len rounded
// down to even when shorter) as pairs exchanged, then the remaining bytes last to first; each
// byte LSB first. Writes 13 bytes: out[k] bit t = R_(8k+t).
void Ecc_13B_BCH(const unsigned char* data, unsigned char* out, int len);

// 2080 bytes in, GF(2^15) degree-240 generator. Message: bit k of byte j is the coefficient of
// x^(16879 - 8j - k). Writes 30 bytes: out[j] bit 7 - t = remainder coefficient of x^(8j + t).
void CalBootRomEcc(const unsigned char* data, unsigned char* out);

} // namespace ecc
