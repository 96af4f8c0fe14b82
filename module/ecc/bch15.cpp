// Boot-ROM BCH parity over GF(2^15), p(x) = x^15 + x + 1, t = 16.
//
// Layout written: 30 parity bytes for a 2080-byte page (2048 main + 32 spare bytes). Message
// bit k of byte j is the coefficient of x^(16879 - 8j - k) (byte 0 bit 0 highest); the parity
// is message(x) mod g(x) with g the product of (x + alpha^r) over the cyclotomic cosets of
// 1, 3, .. 31; out[j] bit 7 - t holds the coefficient of x^(8j + t), so out[0] bit 7 is the
// constant term. The generator and its step table are built by the compiler, so there is no
// first-call construction and nothing that can fail at run time.
#include <array>

#include "ecc/bch.h"
#include "ecc/bch_lfsr.h"

namespace ecc {
namespace {

constexpr unsigned kPoly15 = 0x8003u;
constexpr int kDegree = 240;
constexpr int kPageBytes = 2080;
constexpr int kParityBytes = 30;

using Reg240 = bch::Reg<kDegree, 4>;

constexpr unsigned Mul15(unsigned a, unsigned b) {
    unsigned p = 0;
    for (int i = 0; i < 15; ++i)
        if ((b >> i) & 1u) p ^= a << i;
    for (int i = 28; i >= 15; --i)
        if ((p >> i) & 1u) p ^= kPoly15 << (i - 15);
    return p;
}

constexpr unsigned Pow15(unsigned e) {
    unsigned r = 1, a = 2;
    for (; e; e >>= 1, a = Mul15(a, a))
        if (e & 1u) r = Mul15(r, a);
    return r;
}

// g(x) as 241 GF(2^15) coefficients, index = degree.
constexpr std::array<unsigned, kDegree + 1> MakeGenerator() {
    std::array<unsigned, kDegree + 1> g{};
    g[0] = 1;
    int deg = 0;
    for (unsigned j = 1; j < 32; j += 2) {
        // The coset of j: alpha^(j 2^s), each a square of the one before.
        unsigned a = Pow15(j);
        for (int s = 0; s < 15; ++s, a = Mul15(a, a)) {
            for (int k = deg + 1; k > 0; --k) g[k] = g[k - 1] ^ Mul15(a, g[k]);
            g[0] = Mul15(a, g[0]);
            ++deg;
        }
    }
    return g;
}

constexpr std::array<unsigned, kDegree + 1> kGen = MakeGenerator();

constexpr bool Binary(const std::array<unsigned, kDegree + 1>& g) {
    for (unsigned c : g)
        if (c > 1) return false;
    return g[kDegree] == 1;
}
static_assert(Binary(kGen), "the boot-ROM generator must have binary coefficients");

constexpr Reg240 LowTerms() {
    Reg240 r{};
    for (int k = 0; k < kDegree; ++k)
        if (kGen[k]) r.Flip(k);
    return r;
}

constexpr bch::Encoder<kDegree, 4> kEnc240(LowTerms());

} // namespace

void CalBootRomEcc(const unsigned char* data, unsigned char* out) {
    Reg240 r{};
    for (int j = 0; j < kPageBytes; ++j) kEnc240.Step(r, bch::Reverse8(data[j]));
    for (int j = 0; j < kParityBytes; ++j) out[j] = bch::Reverse8(r.Byte(8 * j));
}

} // namespace ecc
