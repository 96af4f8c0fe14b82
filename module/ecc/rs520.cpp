// RS(520, 512) table-sector parity over GF(2^10); layout in rs520.h.
#include "ecc/rs520.h"

namespace ecc {

void Rs520Parity(const BinaryGaloisField& field, const Rs520Gen& gen, const uint8_t* data,
                 uint8_t* out) {
    constexpr int kRoots = 2 * RsTableCode::t;
    const uint32_t order = field.FieldSize() - 1;
    // Products with the generator through the log tables: the coefficients' logs once.
    int32_t genLog[kRoots];
    // A log of -1 marks a zero coefficient, which has no logarithm; the inner loop then takes the
    // product as 0.
    for (int j = 0; j < kRoots; ++j) genLog[j] = gen[std::size_t(j)] ? field.Log(gen[std::size_t(j)]) : -1;
    uint32_t r[kRoots] = {};
    for (int j = 0; j < RsTableCode::k; ++j) {
        const uint32_t f = (data[j] ^ r[kRoots - 1]) & (field.FieldSize() - 1);
        const int32_t fl = f ? field.Log(f) : -1;
        // Runs from the top down, so r[i - 1] still holds its value from before this step.
        for (int i = kRoots - 1; i >= 0; --i) {
            const uint32_t below = i > 0 ? r[i - 1] : 0u;
            const uint32_t p = (fl < 0 || genLog[i] < 0) ? 0u : field.Antilog(uint32_t(fl + genLog[i]) % order);
            r[i] = below ^ p;
        }
    }
    for (int m = 0; m < kRs520ParityBytes; ++m) out[m] = 0;
    // Bit n is bit n % 10 of r[n / 10] and goes to bit n % 8 of byte n / 8: bit 23 is bit 3 of
    // r[2] and lands in bit 7 of byte 2.
    for (int bit = 0; bit < 10 * kRoots; ++bit)
        if ((r[bit / 10] >> (bit % 10)) & 1u) out[bit / 8] = uint8_t(out[bit / 8] | (1u << (bit % 8)));
}

} // namespace ecc
