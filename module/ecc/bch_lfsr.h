// Byte-wise systematic BCH remainder register shared by the BCH encoders.
//
// A register of D bits (bit k = coefficient of x^k) over N 64-bit words computes
// x^D m(x) mod g(x) for a message fed most significant coefficient first, eight coefficients
// per step: the step table holds v(x) x^D mod g(x) for every 8-bit feedback v. The tables are
// constant expressions, built by the compiler from the generator.
#pragma once
#include <array>
#include <cstdint>

namespace ecc::bch {

template <int D, int N>
struct Reg {
    static_assert(D >= 8 && D <= 64 * N);
    std::array<uint64_t, N> w{};

    constexpr bool Bit(int k) const { return (w[k / 64] >> (k % 64)) & 1u; }
    constexpr void Flip(int k) { w[k / 64] ^= uint64_t(1) << (k % 64); }
    // Bits pos .. pos + 7 as a byte (bits past D read as 0).
    constexpr unsigned Byte(int pos) const {
        const int q = pos / 64, r = pos % 64;
        uint64_t v = w[q] >> r;
        if (r > 56 && q + 1 < N) v |= w[q + 1] << (64 - r);
        return unsigned(v & 0xFFu);
    }
    constexpr void Xor(const Reg& o) {
        for (int i = 0; i < N; ++i) w[i] ^= o.w[i];
    }
    // Shift up by s places (1 to 8), dropping what passes degree D - 1.
    template <int S>
    constexpr void Shift() {
        for (int i = N - 1; i > 0; --i) w[i] = w[i] << S | w[i - 1] >> (64 - S);
        w[0] <<= S;
        constexpr int top = D - 64 * (N - 1);
        if constexpr (top < 64) w[N - 1] &= (uint64_t(1) << top) - 1;
    }
};

// g given without its leading term x^D, as words of bit coefficients.
template <int D, int N>
constexpr std::array<Reg<D, N>, 256> MakeStepTable(const Reg<D, N>& g_low) {
    std::array<Reg<D, N>, 256> t{};
    for (unsigned v = 0; v < 256; ++v) {
        Reg<D, N> r{};
        for (int b = 7; b >= 0; --b) {
            const bool f = ((v >> b) & 1u) != r.Bit(D - 1);
            r.template Shift<1>();
            if (f) r.Xor(g_low);
        }
        t[v] = r;
    }
    return t;
}

template <int D, int N>
struct Encoder {
    std::array<Reg<D, N>, 256> table;
    constexpr explicit Encoder(const Reg<D, N>& g_low) : table(MakeStepTable(g_low)) {}

    // Feeds eight message coefficients, the most significant in bit 7 of b.
    constexpr void Step(Reg<D, N>& r, unsigned b) const {
        const unsigned top = r.Byte(D - 8) ^ b;
        r.template Shift<8>();
        r.Xor(table[top]);
    }
};

constexpr unsigned char Reverse8(unsigned v) {
    v = ((v & 0xF0u) >> 4) | ((v & 0x0Fu) << 4);
    v = ((v & 0xCCu) >> 2) | ((v & 0x33u) << 2);
    v = ((v & 0xAAu) >> 1) | ((v & 0x55u) << 1);
    return static_cast<unsigned char>(v);
}

} // namespace ecc::bch
