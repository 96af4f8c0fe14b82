// Three-byte Hamming code of a 512-byte sector (1-bit correcting, 2-bit detecting), byte-parity
// family.
//
// Layout S3, bits 7..0 of each byte (Lk, Lk' the line parities of ecc/hamming_lines.h):
//   byte 0  L6  L6'  L5 L5'  L4 L4'  L3  L3'
//   byte 1  L10 L10' L9 L9'  L8 L8'  L7  L7'
//   byte 2  L2  L2'  L1 L1'  L0 L0'  L11 L11'
// ~S3 is the same complemented, the form target software ECC expects (erased data gives
// FF FF FF). The calling scheme decides where in the spare area the bytes go; nothing here keeps
// a result between calls (each writes to the caller's buffer).
#pragma once
#include <cstdint>

namespace ecc {

// S3 (invert false) or ~S3 (invert true) of 512 bytes to out[0..2].
void EccGen3(const uint8_t* data, bool invert, uint8_t* out);

// S3 of 512 bytes, not complemented, except that byte 0 bits 3..0 are L4' L4 L3' L3 (each pair
// reversed), to out[0..2].
void make_ecc_512(const uint8_t* data, uint8_t* out);

namespace BBMgr_GBBM2_PIA_RFS121 {
// ~S3 of 512 bytes to out[0..2]; out[3] = 0xF0 for even total parity, 0xA0 for odd
// (bits 7..4 = 1 ~P 1 ~P).
void GetECC(const uint8_t* data, uint8_t* out);
} // namespace BBMgr_GBBM2_PIA_RFS121

namespace BBMgr_ADI_XSR {
// ~S3 of 512 bytes read as little-endian 32-bit words, with every Lk replaced by
// L((k + s) mod 12): s = 2 for a device word size of 1, s = 3 for any other. out[0..2]; the data
// is not changed.
void GetECC(const uint8_t* data, uint8_t* out, uint32_t dev_word_size);

// In place over count bytes: type 2 exchanges the bytes of every 16-bit pair, type 4 reverses
// every group of four; any other type leaves the buffer alone. Bytes after the last whole pair or
// group are left as they are.
void SwapEndianBuff(uint8_t* buf, uint32_t count, uint32_t type);
} // namespace BBMgr_ADI_XSR

} // namespace ecc
