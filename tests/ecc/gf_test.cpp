// BinaryGaloisField and the RS(520, 512) generator: the stated vectors, a brute-force
// multiplication by repeated doubling, and the field properties the table code relies on.
#include <gtest/gtest.h>

#include <stdexcept>

#include "ecc/gf.h"

namespace {

using ecc::BinaryGaloisField;

// a x b by shift-and-add with reduction after every doubling: shares nothing with Multiply.
uint32_t BruteMultiply(uint32_t a, uint32_t b, uint32_t poly, int m) {
    // Works from the top bit of a downwards: double r, reduce, then add b if the bit is set. poly
    // includes the x^m term, so the XOR clears the overflow bit and r stays below 2^m, provided b
    // does. For 2 x 512 with m = 10, r becomes 512, then 1024, and 1024 ^ 1033 = 9.
    uint32_t r = 0;
    for (int i = m - 1; i >= 0; --i) {
        r <<= 1;
        if (r >> m) r ^= poly;
        if ((a >> i) & 1u) r ^= b;
    }
    return r;
}

TEST(GaloisField, StatedVectors) {
    const BinaryGaloisField f(10);
    EXPECT_EQ(f.PrimitivePolynomial(), 1033u);
    EXPECT_EQ(f.PrimitiveElement(), 2u);
    EXPECT_EQ(f.FieldSize(), 1024u);
    EXPECT_EQ(f.Multiply(2, 512), 9u);
    // 513 x 2 = 1026 reduces to 1026 ^ 1033 = 11, and adding 513 once more gives 11 ^ 513 = 522.
    EXPECT_EQ(f.Multiply(513, 3), 522u);
    EXPECT_EQ(f.AlphaFromIndex(0), 1u);
    EXPECT_EQ(f.AlphaFromIndex(10), 9u);
    EXPECT_EQ(f.AlphaFromIndex(1023), 1u);
    // Both alpha^0 and alpha^1023 are 1, and Log answers with the higher exponent. Zero has no
    // logarithm, yet Log(0) returns 1, the same as Log(2), so the result alone does not reveal a
    // zero argument.
    EXPECT_EQ(f.Log(1), 1023);
    EXPECT_EQ(f.Log(2), 1);
    EXPECT_EQ(f.Log(0), 1);
    EXPECT_EQ(f.Antilog(0), 1u);
    EXPECT_EQ(f.Antilog(1023), 1u);
    EXPECT_EQ(f.Element(77), 77u);
}

TEST(GaloisField, OrderTable) {
    // Order is the index of the highest set bit. It is 0 for both 0 and 1, so it cannot tell them
    // apart.
    const struct {
        uint32_t x;
        int order;
    } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {1033, 10}, {0x80000000u, 31}, {0xFFFFFFFFu, 31}};
    for (const auto& c : cases) EXPECT_EQ(BinaryGaloisField::Order(c.x), c.order) << c.x;
}

TEST(GaloisField, MultiplyAgreesWithBruteForceOverGF1024) {
    const BinaryGaloisField f(10);
    // Steps of 7 keep this to 147 values of a against every b. That skips a = 1, which the
    // separate loop below covers.
    for (uint32_t a = 0; a < 1024; a += 7)
        for (uint32_t b = 0; b < 1024; ++b)
            ASSERT_EQ(f.Multiply(a, b), BruteMultiply(a, b, 1033, 10)) << a << " x " << b;
    for (uint32_t b = 0; b < 1024; ++b) ASSERT_EQ(f.Multiply(1, b), b);
}

TEST(GaloisField, EverySmallFieldIsPrimitive) {
    for (int m = BinaryGaloisField::kMinDegree; m <= BinaryGaloisField::kMaxDegree; ++m) {
        const BinaryGaloisField f(m);
        const uint32_t size = 1u << m;
        // The powers alpha^0 to alpha^(size - 2) must all differ, which shows that alpha generates
        // the field. Each is also checked as twice the one before, and Log must undo Antilog,
        // except that i = 0 expects size - 1.
        std::vector<bool> seen(size, false);
        for (uint32_t i = 0; i + 1 < size; ++i) {
            const uint32_t a = f.Antilog(i);
            ASSERT_LT(a, size);
            ASSERT_FALSE(seen[a]) << "m " << m << ": alpha^" << i << " repeats";
            seen[a] = true;
            ASSERT_EQ(a, BruteMultiply(i ? f.Antilog(i - 1) : 1u, i ? 2u : 1u, f.PrimitivePolynomial(), m));
            ASSERT_EQ(i ? uint32_t(f.Log(a)) : size - 1, i ? i : uint32_t(f.Log(1)));
        }
        EXPECT_EQ(f.AlphaFromIndex(int(size) - 1), 1u) << "m " << m;
    }
}

TEST(GaloisField, CopyKeepsEverything) {
    const BinaryGaloisField f(10);
    BinaryGaloisField g(f);
    for (uint32_t i = 0; i < 1024; ++i) {
        ASSERT_EQ(g.Antilog(i), f.Antilog(i));
        ASSERT_EQ(g.Log(i), f.Log(i));
    }
    // The target starts as a field of degree 3, so 2 x 512 = 9 comes out only if the assignment
    // replaces the degree, polynomial and tables together.
    BinaryGaloisField h(3);
    h = f;
    EXPECT_EQ(h.Multiply(2, 512), 9u);
}

// Degrees whose field does not fit the 1024-entry tables, and indices past the field, are
// refused instead of reaching past the tables; negative exponents count back from alpha^0.
TEST(GaloisField, RefusesWhatDoesNotFit) {
    for (int m : {-1, 0, 1, 11, 16, 17}) EXPECT_THROW(BinaryGaloisField{m}, std::invalid_argument) << m;
    const BinaryGaloisField f(10);
    EXPECT_THROW(f.Log(1024), std::out_of_range);
    EXPECT_THROW(f.Antilog(1024), std::out_of_range);
    EXPECT_THROW(f.Element(0xFFFFFFFFu), std::out_of_range);
    // The limit is the size of the field itself, not of the tables: 16 is refused in GF(16).
    const BinaryGaloisField small(4);
    EXPECT_THROW(small.Log(16), std::out_of_range);
    EXPECT_EQ(f.AlphaFromIndex(-1), f.AlphaFromIndex(1022));
    EXPECT_EQ(f.Multiply(f.AlphaFromIndex(-5), f.AlphaFromIndex(5)), 1u);
}

TEST(GaloisField, PrimitivePolynomialList) {
    // Bit i of an entry is the coefficient of x^i, so 1033 = 1024 + 8 + 1 stands for x^10 + x^3 +
    // 1. The list goes beyond the degrees the constructor accepts, and 0 marks a degree without an
    // entry.
    const uint32_t list[] = {0, 0, 7, 11, 19, 37, 67, 137, 285, 529, 1033, 2053, 4179, 8219, 17475, 32771, 69643};
    for (int m = 0; m <= 16; ++m) EXPECT_EQ(BinaryGaloisField::PolynomialOfDegree(m), list[m]) << m;
    EXPECT_EQ(BinaryGaloisField::PolynomialOfDegree(17), 0u);
}

TEST(Rs520Code, GeneratorCoefficients) {
    const BinaryGaloisField f(10);
    const auto g = ecc::Rs520Generator(f);
    const uint32_t expected[9] = {836, 587, 58, 928, 663, 323, 51, 510, 1};
    for (int j = 0; j < 9; ++j) EXPECT_EQ(g[size_t(j)], expected[j]) << "degree " << j;
    // The constant term is the product of the roots, alpha^(1 + 2 + ... + 8) = alpha^36; signs
    // vanish because addition is XOR.
    EXPECT_EQ(g[0], f.AlphaFromIndex(36));
    // Its roots are alpha^1 .. alpha^8.
    for (int i = 1; i <= 8; ++i) {
        const uint32_t x = f.AlphaFromIndex(i);
        uint32_t acc = 0;
        for (int j = 8; j >= 0; --j) acc = f.Multiply(acc, x) ^ g[size_t(j)];
        EXPECT_EQ(acc, 0u) << "alpha^" << i;
    }
    EXPECT_EQ(ecc::RsTableCode::n - ecc::RsTableCode::k, 2 * ecc::RsTableCode::t);
}

} // namespace
