// GF(2^m) field tables and RS(520, 512) generator: antilog[i] = alpha^i (alpha = x), log the
// inverse with log(1) = size - 1 and log(0) = 1 as a placeholder; the generator of the table
// code is (x + alpha^1) .. (x + alpha^8) over GF(2^10), p(x) = x^10 + x^3 + 1 (1033).
#include "ecc/gf.h"

#include <stdexcept>

namespace ecc {
namespace {

// Indexed by degree, so entry m has bit m as its leading term; the zeros at 0 and 1 mean no
// polynomial.
constexpr std::array<uint32_t, 17> kPrimitive = {0,    0,    7,     11,    19,    37,
                                                 67,   137,  285,   529,   1033,  2053,
                                                 4179, 8219, 17475, 32771, 69643};

} // namespace

uint32_t BinaryGaloisField::PolynomialOfDegree(int m) {
    return (m >= 0 && m < int(kPrimitive.size())) ? kPrimitive[size_t(m)] : 0u;
}

BinaryGaloisField::BinaryGaloisField(int m) : m_poly(PolynomialOfDegree(m)), m_alpha(2), m_size(0) {
    // Must precede the fills: 2^m entries for m above 10 would overrun the 1024-entry tables.
    if (m < kMinDegree || m > kMaxDegree)
        throw std::invalid_argument("BinaryGaloisField: degree outside 2..10");
    m_size = uint32_t(1) << m;
    for (int i = 0; i < kTableSize; ++i) m_elements[size_t(i)] = uint16_t(i);
    m_antilog[0] = 1;
    // Multiply needs only m_poly, already set, so it can build the tables. For m = 3 the powers
    // run 1, 2, 4, 3, 6, 7, 5, 1.
    for (uint32_t i = 1; i < m_size; ++i)
        m_antilog[i] = uint16_t(Multiply(m_antilog[i - 1], m_alpha));
    m_log[0] = 1;
    // The last pass meets alpha^(size - 1) = 1, which is why log(1) is size - 1 and not 0.
    for (uint32_t i = 1; i < m_size; ++i) m_log[m_antilog[i]] = int16_t(i);
}

int BinaryGaloisField::Order(uint32_t x) {
    // __builtin_clz is undefined for 0, hence the separate case.
    return x ? 31 - __builtin_clz(x) : 0;
}

uint32_t BinaryGaloisField::Multiply(uint32_t a, uint32_t b) const {
    uint64_t p = 0;
    for (int i = 0; i < 16; ++i)
        if ((a >> i) & 1u) p ^= uint64_t(b) << i;
    const int deg = Order(m_poly);
    // Going from the top down, each XOR clears bit i and changes only lower bits, which later
    // passes reduce.
    for (int i = 47; i >= deg; --i)
        if ((p >> i) & 1u) p ^= uint64_t(m_poly) << (i - deg);
    return uint32_t(p);
}

uint32_t BinaryGaloisField::AlphaFromIndex(int i) const {
    const int order = int(m_size) - 1;
    int r = i % order;
    // The remainder keeps the sign of i: in GF(2^10), i = -1 leaves -1, which becomes 1022.
    if (r < 0) r += order;
    return m_antilog[size_t(r)];
}

uint16_t BinaryGaloisField::Element(uint32_t i) const {
    if (i >= m_size) throw std::out_of_range("BinaryGaloisField: element index");
    return m_elements[i];
}

uint16_t BinaryGaloisField::Antilog(uint32_t i) const {
    if (i >= m_size) throw std::out_of_range("BinaryGaloisField: antilog index");
    return m_antilog[i];
}

int16_t BinaryGaloisField::Log(uint32_t x) const {
    if (x >= m_size) throw std::out_of_range("BinaryGaloisField: log of a non-element");
    return m_log[x];
}

std::array<uint32_t, 2 * RsTableCode::t + 1> Rs520Generator(const BinaryGaloisField& field) {
    constexpr int kRoots = 2 * RsTableCode::t;
    std::array<uint32_t, kRoots + 1> g{};
    g[0] = 1;
    for (int i = 1; i <= kRoots; ++i) {
        const uint32_t a = field.AlphaFromIndex(i);
        // Descending j keeps g[j - 1] at its value from the previous round. After i = 2 the
        // coefficients are 8, 6, 1, that is (x + 2)(x + 4).
        for (int j = i; j > 0; --j) g[size_t(j)] = g[size_t(j - 1)] ^ (g[size_t(j)] ? field.Multiply(a, g[size_t(j)]) : 0u);
        g[size_t(i)] = 1;
        // The loop stops at j = 1, so the constant term is set here as the product of the roots so
        // far.
        g[0] = field.AlphaFromIndex(i * (i + 1) / 2);
    }
    return g;
}

} // namespace ecc
