// Reed-Solomon parity over GF(2^9) for 528-byte units (512 main + 16 spare bytes).
//
// Layout: the 519 protected bytes are complemented and read as one little-endian bit stream;
// symbol s_n is stream bits 9n..9n+8 (bit 9n least significant), s_0 the highest-degree data
// symbol, 462 symbols with a 3-bit last one. The 8 parity symbols q7..q0 continue the stream,
// each least significant bit first, complemented, in unit bytes 519..527: an erased unit
// (all 0xFF) is a codeword. The IMX35 form reads 520 bytes and keeps the last symbol whole.
#include "ecc/rs.h"

namespace ecc {
namespace {

constexpr unsigned kPoly9 = 0x211u;
constexpr int kOrder = 511;
constexpr int kRoots = 8;
constexpr int kSymbols = 462;
constexpr int kParityBytes = 9;

constexpr std::array<int32_t, 512> MakeDec2gf() {
    std::array<int32_t, 512> t{};
    unsigned a = 1;
    for (int i = 0; i < kOrder; ++i, a = (a << 1) ^ ((a & 0x100u) ? kPoly9 : 0u)) t[i] = int32_t(a);
    t[kOrder] = 1;
    return t;
}
constexpr std::array<int32_t, 512> kDec2gf = MakeDec2gf();

constexpr std::array<int32_t, 512> MakeGf2dec() {
    std::array<int32_t, 512> t{};
    for (int i = 1; i <= kOrder; ++i) t[kDec2gf[i % kOrder]] = i;
    t[1] = kOrder;
    return t;
}
constexpr std::array<int32_t, 512> kGf2dec = MakeGf2dec();
static_assert(kGf2dec[2] == 1 && kGf2dec[3] == 130 && kGf2dec[5] == 260 && kGf2dec[8] == 3);

constexpr unsigned Mul9(unsigned a, unsigned b) {
    if (a == 0 || b == 0) return 0;
    return unsigned(kDec2gf[(kGf2dec[a] + kGf2dec[b]) % kOrder]);
}

// g(x) = prod (x + alpha^i), i = 1..8; g[j] = coefficient of x^j, g[8] = 1.
constexpr std::array<unsigned, kRoots + 1> MakeGenerator() {
    std::array<unsigned, kRoots + 1> g{};
    g[0] = 1;
    for (int i = 1; i <= kRoots; ++i) {
        const unsigned a = unsigned(kDec2gf[i]);
        for (int j = i; j > 0; --j) g[j] = g[j - 1] ^ Mul9(a, g[j]);
        g[0] = Mul9(a, g[0]);
    }
    return g;
}
constexpr std::array<unsigned, kRoots + 1> kGen = MakeGenerator();

constexpr bool GeneratorExponents(std::array<int, kRoots> e) {
    for (int j = 0; j < kRoots; ++j)
        if (kGf2dec[kGen[j]] != e[j]) return false;
    return kGen[kRoots] == 1;
}
static_assert(GeneratorExponents({36, 427, 227, 130, 112, 121, 209, 400}));

// Remainder register q0..q7 as four 16-bit lanes in each of two words: lane j of word h is
// q(4h + j). The step table holds f x g(x) without its leading term, so a whole step is one
// shift and two XORs.
struct Parity {
    uint64_t lo = 0, hi = 0;
    unsigned Q(int j) const { return unsigned(((j < 4 ? lo : hi) >> (16 * (j % 4))) & 0x1FFu); }
};

struct StepTable {
    std::array<Parity, 512> t{};
};
constexpr StepTable MakeStep() {
    StepTable s{};
    for (unsigned f = 0; f < 512; ++f)
        for (int j = 0; j < kRoots; ++j) {
            const uint64_t v = uint64_t(Mul9(f, kGen[j])) << (16 * (j % 4));
            (j < 4 ? s.t[f].lo : s.t[f].hi) ^= v;
        }
    return s;
}
constexpr StepTable kStep = MakeStep();

inline void Step(Parity& p, unsigned s) {
    const unsigned f = s ^ p.Q(7);
    p.hi = (p.hi << 16) | (p.lo >> 48);
    p.lo <<= 16;
    p.lo ^= kStep.t[f].lo;
    p.hi ^= kStep.t[f].hi;
}

// Symbols of the complemented little-endian stream of bytes; the last symbol takes last_bits.
Parity Encode(const unsigned char* data, int bytes, int last_bits) {
    Parity p;
    uint32_t acc = 0;
    int have = 0, i = 0;
    for (int n = 0; n < kSymbols; ++n) {
        const int need = n + 1 < kSymbols ? 9 : last_bits;
        while (have < need && i < bytes) {
            acc |= uint32_t(static_cast<unsigned char>(~data[i++])) << have;
            have += 8;
        }
        Step(p, acc & ((1u << need) - 1u));
        acc >>= need;
        have -= need;
    }
    return p;
}

// Complemented parity stream q7, q6, .. q0, each LSB first, into bytes bytes from out.
void PackComplemented(const unsigned int* q, int symbols, unsigned char* out) {
    uint32_t acc = 0;
    int have = 0, o = 0;
    for (int n = symbols - 1; n >= 0; --n) {
        acc |= (q[n] & 0x1FFu) << have;
        for (have += 9; have >= 8; have -= 8, acc >>= 8) out[o++] = static_cast<unsigned char>(~acc);
    }
    if (have > 0) out[o] = static_cast<unsigned char>(~acc);
}

void PutParity(const Parity& p, unsigned char* out) {
    unsigned int q[kRoots];
    for (int j = 0; j < kRoots; ++j) q[j] = p.Q(j);
    PackComplemented(q, kRoots, out);
}

} // namespace

const std::array<int32_t, 512> dec2gf = kDec2gf;
const std::array<int32_t, 512> gf2dec = kGf2dec;

int calc_ecc(const unsigned char* data, unsigned char* out) {
    constexpr int kProtected = 519;
    PutParity(Encode(data, kProtected, 3), out + 16 - kParityBytes);
    return 0;
}

int calc_spare(int count, const unsigned int* q, unsigned char* buf) {
    if (count > 0) PackComplemented(q, 2 * count, buf);
    return 0;
}

int calc_spare(char flag, int count, const unsigned int* q, unsigned char* buf) {
    constexpr int kParityAt = 519;
    if (flag == 0) calc_spare(count, q, buf + kParityAt);
    return 0;
}

void ComputeNFC_ECC_IMX35(const unsigned char* page, unsigned char* out, int offset) {
    constexpr int kRead = 520;
    PutParity(Encode(page + offset, kRead, 9), out);
}

} // namespace ecc
