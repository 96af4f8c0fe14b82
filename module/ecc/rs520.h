// RS(520, 512) parity over GF(2^10) for one 528-byte table sector (512 data + 16 spare bytes).
//
// Layout: each of the 512 data bytes is one field symbol (its upper two bits 0), data byte j the
// coefficient of x^(519 - j); the parity is the remainder r0 + r1 x + ... + r7 x^7 of that
// polynomial divided by the generator (x + alpha^1) .. (x + alpha^8). The eight 10-bit symbols
// are packed into 80 bits, r_k in bits 10k .. 10k + 9, and sent least significant bit first:
// parity byte m holds bits 8m .. 8m + 7. Nothing is complemented: an erased sector is no codeword.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "ecc/gf.h"

namespace ecc {

inline constexpr int kRs520ParityBytes = 10;
using Rs520Gen = std::array<uint32_t, 2 * RsTableCode::t + 1>;

// The parity of data[0..511] into out[0..9]; field is GF(2^10) and gen its Rs520Generator.
void Rs520Parity(const BinaryGaloisField& field, const Rs520Gen& gen, const uint8_t* data,
                 uint8_t* out);

} // namespace ecc
