// BCH parity over GF(2^13), p(x) = x^13 + x^4 + x^3 + x + 1.
//
// Generators (bit i = coefficient of x^i): g104 = 0x115F914E07B0C138741C5C4FB23 (alpha^1 ..
// alpha^16, t = 8), g52 = 0x14523043AB86AB (alpha^1 .. alpha^8, t = 4), g53 = (x + 1) g52.
// Layouts written:
//  - i.MX51 14-byte form: 524 bytes, pairs exchanged, MSB first, data and parity complemented,
//    16 bytes of 16-bit words low byte first, 0xFF at byte 12, zeros at 14 and 15;
//  - i.MX51 8-byte form: 520 bytes, the same order, g52, 0xFF at byte 6 and 0xF in byte 7's low
//    nibble, so an erased sector carries an erased parity;
//  - 7-byte form: bytes in order MSB first, g53, parity MSB first, not complemented;
//  - 13-byte form: pairs exchanged over the first 512 bytes, the rest reversed, LSB first, g104,
//    parity little-endian, not complemented.
#include <string_view>

#include "ecc/bch.h"
#include "ecc/bch_lfsr.h"

namespace ecc {
namespace {

using bch::Encoder;
using bch::Reg;
using bch::Reverse8;

using Reg104 = Reg<104, 2>;
using Reg52 = Reg<52, 1>;
using Reg53 = Reg<53, 1>;

// Generators without their leading term.
constexpr Reg104 kG104{{0x0C138741C5C4FB23ull, 0x15F914E07Bull}};
constexpr Reg52 kG52{{0x14523043AB86ABull & ~(1ull << 52)}};
constexpr Reg53 kG53{{0x3CF650C4FC8BFDull & ~(1ull << 53)}};

// The schemes' own text forms of the generators: character i = coefficient of x^i.
constexpr std::string_view kG104Text =
    "110001001101111100100011101000111000001011100001110010000011000011011110000001110010100010011111101010001";
constexpr std::string_view kG52Text = "11010101011000011101010111000010000011000100101000101";

template <int D, int N>
constexpr bool SameAsText(const Reg<D, N>& g, std::string_view text) {
    if (text.size() != size_t(D) + 1 || text[D] != '1') return false;
    for (int i = 0; i < D; ++i)
        if ((text[i] == '1') != g.Bit(i)) return false;
    return true;
}
static_assert(SameAsText(kG104, kG104Text));
static_assert(SameAsText(kG52, kG52Text));
static_assert((0x14523043AB86ABull << 1 ^ 0x14523043AB86ABull) == 0x3CF650C4FC8BFDull);

constexpr Encoder<104, 2> kEnc104(kG104);
constexpr Encoder<52, 1> kEnc52(kG52);
constexpr Encoder<53, 1> kEnc53(kG53);

// Pairs exchanged, MSB first, complemented: the i.MX51 controller's view of a sector.
template <int D, int N>
Reg<D, N> SwappedComplemented(const Encoder<D, N>& enc, const unsigned char* data, int len) {
    Reg<D, N> r{};
    for (int i = 0; i < len; ++i) enc.Step(r, data[i ^ 1] ^ 0xFFu);
    return r;
}

// A value of 16 * words bits (64-bit limbs, least significant first) as 16-bit words from the
// most significant one down, each low byte first.
void PutWordsLowByteFirst(const uint64_t* v, int words, unsigned char* out) {
    for (int q = 0; q < words; ++q) {
        const int bit = 16 * (words - 1 - q);
        const unsigned w = unsigned(v[bit / 64] >> (bit % 64)) & 0xFFFFu;
        out[2 * q] = static_cast<unsigned char>(w);
        out[2 * q + 1] = static_cast<unsigned char>(w >> 8);
    }
}

// 53 register bits, most significant first, into the top of seven bytes.
void Put53(uint64_t r, unsigned char* const* out) {
    const uint64_t w = r << 3;
    for (int j = 0; j < 7; ++j) *out[j] = static_cast<unsigned char>(w >> (48 - 8 * j));
}

} // namespace

void ECC_Skip_MX51_14BYTE(const unsigned char* data, unsigned char* out) {
    constexpr int kLen = 524;
    const Reg104 r = SwappedComplemented(kEnc104, data, kLen);
    const uint64_t lo = ~r.w[0], hi = ~r.w[1] & ((1ull << 40) - 1);
    const uint64_t v[2] = {lo << 24 | 0xFFull << 16, hi << 24 | lo >> 40};
    PutWordsLowByteFirst(v, 8, out);
}

void ECC_Skip_iMX51_8BYTE(const unsigned char* data, unsigned char* out) {
    constexpr int kLen = 520;
    const Reg52 r = SwappedComplemented(kEnc52, data, kLen);
    const uint64_t v[1] = {(~r.w[0] & ((1ull << 52) - 1)) << 12 | 0xFFFu};
    PutWordsLowByteFirst(v, 4, out);
}

void enc_reg(int len, const unsigned char* data, unsigned char* out) {
    Reg53 r{};
    for (int i = 0; i < len; ++i) kEnc53.Step(r, data[i]);
    unsigned char* const o[7] = {out, out + 1, out + 2, out + 3, out + 4, out + 5, out + 6};
    Put53(r.w[0], o);
}

void enc_mult(unsigned char value, unsigned char* o0, unsigned char* o1, unsigned char* o2,
              unsigned char* o3, unsigned char* o4, unsigned char* o5, unsigned char* o6) {
    unsigned char* const o[7] = {o0, o1, o2, o3, o4, o5, o6};
    Put53(kEnc53.table[value].w[0], o);
}

void Ecc_13B_BCH(const unsigned char* data, unsigned char* out, int len) {
    constexpr int kSwapped = 512;
    const int n = len > 0 ? len : 0;
    const int pairs = (n < kSwapped ? n : kSwapped) & ~1;
    Reg104 r{};
    for (int i = 0; i < pairs; ++i) kEnc104.Step(r, Reverse8(data[i ^ 1]));
    for (int i = n - 1; i >= pairs; --i) kEnc104.Step(r, Reverse8(data[i]));
    for (int k = 0; k < 13; ++k) out[k] = static_cast<unsigned char>(r.Byte(8 * k));
}

} // namespace ecc
