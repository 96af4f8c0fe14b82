// Arithmetic in GF(2^m) for m = 2..10, and the parameters of the RS(520, 512) table code.
//
// A field value: its primitive polynomial (bit i = coefficient of x^i), primitive element 2,
// size 2^m, and 1024-entry element, antilog and log tables. antilog[0] = 1 and
// antilog[size - 1] = 1 again; the log of 1 is size - 1, and log[0] = 1 stands for the zero
// element, which has no logarithm (callers test for zero first). Copyable; nothing on the heap.
// The table code over GF(2^10): n = 520, k = 512, t = 4, generator (x + alpha^1) .. (x + alpha^8).
#pragma once
#include <array>
#include <cstdint>

namespace ecc {

class BinaryGaloisField {
public:
    static constexpr int kTableSize = 1024;
    static constexpr int kMinDegree = 2;
    static constexpr int kMaxDegree = 10;

    // Picks the primitive polynomial of degree m; m outside 2..10 does not fit the tables and
    // throws std::invalid_argument.
    explicit BinaryGaloisField(int m);
    BinaryGaloisField(const BinaryGaloisField&) = default;
    BinaryGaloisField& operator=(const BinaryGaloisField&) = default;

    // Carry-less product over the low 16 bits of a, reduced modulo the primitive polynomial.
    uint32_t Multiply(uint32_t a, uint32_t b) const;
    // alpha^i = antilog[i mod (size - 1)]; a negative i counts back from alpha^0.
    uint32_t AlphaFromIndex(int i) const;
    // Index of the highest set bit (degree over GF(2)); Order(0) = 0.
    static int Order(uint32_t x);

    uint32_t PrimitivePolynomial() const { return m_poly; }
    uint32_t PrimitiveElement() const { return m_alpha; }
    uint32_t FieldSize() const { return m_size; }
    // Table reads; an index at or past the field size throws std::out_of_range, so a value read
    // back from a device never reaches past the tables.
    uint16_t Element(uint32_t i) const;
    uint16_t Antilog(uint32_t i) const;
    int16_t Log(uint32_t x) const;

    // Primitive polynomial of degree m (0 for m = 0 and 1, and past the list).
    static uint32_t PolynomialOfDegree(int m);

private:
    uint32_t m_poly;
    uint32_t m_alpha;
    uint32_t m_size;
    std::array<uint16_t, kTableSize> m_elements{};
    std::array<uint16_t, kTableSize> m_antilog{};
    std::array<int16_t, kTableSize> m_log{};
};

// The RS(520, 512) table code over GF(2^10).
struct RsTableCode {
    static constexpr int n = 520;
    static constexpr int k = 512;
    static constexpr int t = 4;
    static constexpr int kFieldDegree = 10;
};

// Generator coefficients from degree 0 to 8, built as the scheme builds them: g = 1, then for
// i = 1..8 multiply by (x + alpha^i), constant term alpha^(i(i+1)/2). The field must be GF(2^10).
std::array<uint32_t, 2 * RsTableCode::t + 1> Rs520Generator(const BinaryGaloisField& field);

} // namespace ecc
