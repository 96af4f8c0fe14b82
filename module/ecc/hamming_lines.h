// Line parities of a data buffer: the common ground of every Hamming code the schemes write.
//
// A data bit has the position p = 8 x byte index + bit (bit 0 least significant). Lk is the XOR
// of the data bits whose position has bit k set, Lk' the XOR of those whose position has it
// clear; P is the XOR of all bits, so Lk' = Lk ^ P. Every Hamming layout is a packing of these
// bits, so the codecs compute them once, a 32-bit word at a time, and only repack.
// Pure functions; the tables are constant and built at compile time.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace ecc::hamming {

// odd bit k = Lk, even bit k = Lk' (k = 0 to 31; past the buffer's position bits Lk = 0 and
// Lk' = P), parity = P, column = the XOR of all (masked) bytes.
struct Lines {
    uint32_t odd;
    uint32_t even;
    uint32_t parity;
    uint32_t column;
};

// The line parities of n bytes. column_mask is ANDed into every byte first, which selects the
// bit columns that take part (0x55: the even-numbered bits only).
Lines LinesGet(const uint8_t* data, size_t n, uint8_t column_mask = 0xFF);

// Exchanges the two bytes of every 16-bit pair of n bytes (n even) from src into dst.
void PairsSwap(const uint8_t* src, uint8_t* dst, size_t n);

// Entry n spreads the four bits of n to the even bit positions (bit r of n to bit 2r).
inline constexpr std::array<uint8_t, 16> merge = {0x00, 0x01, 0x04, 0x05, 0x10, 0x11, 0x14, 0x15,
                                                  0x40, 0x41, 0x44, 0x45, 0x50, 0x51, 0x54, 0x55};

// Bit r of v at bit 2r, for r = 0 to 15.
constexpr uint32_t Spread16(uint32_t v) {
    uint32_t s = 0;
    for (int n = 0; n < 4; ++n) s |= uint32_t(merge[(v >> (4 * n)) & 0xF]) << (8 * n);
    return s;
}

// The pairs (Lk, Lk') for k = 0 to 15 as one word: bit 2k + 1 = Lk, bit 2k = Lk'.
constexpr uint32_t PairsGet(const Lines& l) {
    return Spread16(l.even & 0xFFFF) | Spread16(l.odd & 0xFFFF) << 1;
}

// Exchanges Lk and Lk' (what flipping bit k of every position does).
constexpr Lines LineFlip(Lines l, int k) {
    const uint32_t m = uint32_t(1) << k;
    const uint32_t d = (l.odd ^ l.even) & m;
    l.odd ^= d;
    l.even ^= d;
    return l;
}

// Parity (0 or 1) of the bits of v.
constexpr uint32_t Parity32(uint32_t v) {
    v ^= v >> 16;
    v ^= v >> 8;
    v ^= v >> 4;
    return (0x6996u >> (v & 0xF)) & 1u;
}

inline uint32_t LoadLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace ecc::hamming
