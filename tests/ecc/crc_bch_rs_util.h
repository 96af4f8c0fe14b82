// Shared helpers of the CRC, BCH, Reed-Solomon and field tests: hexadecimal vectors and seeded
// random buffers that replay exactly (sim::SeededRng gives the same stream on every platform).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/rng.h"

namespace ecctest {

using Bytes = std::vector<unsigned char>;

// "34 C6 10" or "34c610" -> bytes.
inline Bytes FromHex(const std::string& text) {
    Bytes out;
    std::string digits;
    for (char c : text)
        if (c != ' ') digits += c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return out;
}

inline std::string ToHex(const unsigned char* p, size_t n) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        if (i) s += ' ';
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}
inline std::string ToHex(const Bytes& b) { return ToHex(b.data(), b.size()); }

inline Bytes Random(uint32_t seed, size_t n) {
    sim::SeededRng gen(seed);
    Bytes b(n);
    for (auto& v : b) v = static_cast<unsigned char>(gen() & 0xFF);
    return b;
}

// A buffer of n bytes: head bytes as given, the rest filled with fill.
inline Bytes Pattern(const Bytes& head, size_t n, unsigned char fill) {
    Bytes b(n, fill);
    for (size_t i = 0; i < head.size() && i < n; ++i) b[i] = head[i];
    return b;
}

} // namespace ecctest
