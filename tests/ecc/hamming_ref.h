// Reference models for the Hamming codec tests, written bit by bit from the definitions and
// sharing no code with the codecs.
#pragma once
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "sim/rng.h"

namespace hamref {

using Bytes = std::vector<uint8_t>;

// Line parities by definition: L[k] over the set bits whose position has bit k set, Lp[k] over
// those with bit k clear, P over all. pos maps a bit's byte position p to the position the code
// counts (word positions, renumbered positions).
struct Ref {
    int L[32] = {};
    int Lp[32] = {};
    int P = 0;
};

template <class Pos>
Ref RefGet(const uint8_t* d, size_t n, Pos pos) {
    Ref r;
    for (size_t p = 0; p < 8 * n; ++p) {
        if (!((d[p / 8] >> (p % 8)) & 1)) continue;
        const uint32_t q = pos(uint32_t(p));
        r.P ^= 1;
        for (int k = 0; k < 32; ++k) ((q >> k) & 1 ? r.L[k] : r.Lp[k]) ^= 1;
    }
    return r;
}
inline Ref RefGet(const uint8_t* d, size_t n) {
    return RefGet(d, n, [](uint32_t p) { return p; });
}
inline Ref RefGet(const Bytes& d) { return RefGet(d.data(), d.size()); }

// One bit of a layout, as the layout tables list them.
struct T {
    enum Kind { kL, kLp, kP, kOne, kZero } kind;
    int k = 0;
};
inline T L(int k) { return {T::kL, k}; }
inline T Lp(int k) { return {T::kLp, k}; }
inline const T P{T::kP, 0};
inline const T One{T::kOne, 0};
inline const T Zero{T::kZero, 0};

inline int BitOf(const Ref& r, const T& t) {
    switch (t.kind) {
    case T::kL: return r.L[t.k];
    case T::kLp: return r.Lp[t.k];
    case T::kP: return r.P;
    case T::kOne: return 1;
    case T::kZero: return 0;
    }
    return 0;
}

// A value from its bits listed most significant first, each complemented when inv is set.
inline uint64_t Pack(const Ref& r, std::initializer_list<T> msb_first, bool inv = false) {
    uint64_t v = 0;
    for (const T& t : msb_first) v = v << 1 | uint64_t(BitOf(r, t) ^ (inv ? 1 : 0));
    return v;
}

inline Bytes BigEndian(uint64_t v, int nbytes) {
    Bytes b(static_cast<size_t>(nbytes));
    for (int i = 0; i < nbytes; ++i) b[size_t(i)] = uint8_t(v >> (8 * (nbytes - 1 - i)));
    return b;
}

inline std::string Hex(const Bytes& b) {
    std::string s;
    char t[4];
    for (uint8_t x : b) {
        std::snprintf(t, sizeof t, "%02X ", x);
        s += t;
    }
    return s;
}

inline Bytes Fill(size_t n, uint8_t v) { return Bytes(n, v); }
inline Bytes OneBit(size_t n, uint32_t p) {
    Bytes b(n, 0);
    b[p / 8] = uint8_t(1u << (p % 8));
    return b;
}
inline Bytes Head(size_t n, std::initializer_list<uint8_t> head) {
    Bytes b(n, 0);
    size_t i = 0;
    for (uint8_t x : head) b[i++] = x;
    return b;
}
// Seeded random data; the seed is in the failure message of every caller.
inline Bytes Random(size_t n, uint32_t seed) {
    sim::SeededRng g(seed);
    Bytes b(n);
    for (auto& x : b) x = uint8_t(g());
    return b;
}

// Data patterns every codec is checked over: erased, zero, every single bit, random buffers.
struct Pattern {
    std::string name;
    Bytes data;
};
inline std::vector<Pattern> Patterns(size_t n, int randoms = 40) {
    std::vector<Pattern> v;
    v.push_back({"zeros", Fill(n, 0)});
    v.push_back({"erased", Fill(n, 0xFF)});
    for (uint32_t p = 0; p < 8 * n; ++p) v.push_back({"bit " + std::to_string(p), OneBit(n, p)});
    for (int s = 1; s <= randoms; ++s)
        v.push_back({"random seed " + std::to_string(s), Random(n, uint32_t(s))});
    return v;
}

// Exchanges the two bytes of every 16-bit pair.
inline Bytes PairSwapped(Bytes b) {
    for (size_t i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
    return b;
}

} // namespace hamref
