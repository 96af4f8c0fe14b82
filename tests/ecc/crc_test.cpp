// CRCs and the folded checksum: the stated vectors, a plain bitwise model of each CRC (so the
// sliced tables are checked on the controller's build too), and where the host has them zlib's
// crc32 and the crcmod catalogue as independent references.
#include <gtest/gtest.h>

#include "test_tmp.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "ecc/checksum.h"
#include "ecc/crc.h"
#include "crc_bch_rs_util.h"

#ifdef NANDALG_HAVE_ZLIB
#include <zlib.h>
#endif

namespace {

using ecctest::Bytes;
using ecctest::FromHex;
using ecctest::Pattern;
using ecctest::Random;

// Nine characters with no terminating zero, the customary check string for CRC catalogues, so the
// expected values below can be compared with published ones.
const Bytes kDigits = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
const Bytes kAbc = {'a', 'b', 'c'};

// Bitwise models, written from the definitions and independent of the module's tables.
uint32_t ModelReflected(const Bytes& d, uint32_t poly, uint32_t init) {
    // The register comes back raw, with no final inversion. Callers that need CRC-32 complement
    // the result themselves, while the Hcc and Mcrf4xx comparisons use it as it is.
    uint32_t r = init;
    for (unsigned char byte : d)
        for (int k = 0; k < 8; ++k) {
            const uint32_t bit = (byte >> k) & 1u;
            // Bits enter at the low end, least significant first. Right shifts bring in only
            // zeros, so with a 16-bit poly and init such as 0x8408 and 0xFFFF the value never
            // outgrows 16 bits and one model serves both widths.
            r = ((r ^ bit) & 1u) ? (r >> 1) ^ poly : r >> 1;
        }
    return r;
}

// The non-augmented register exactly as the PalmOne table page computes it, bit by bit.
uint32_t ModelCalcCrc(const Bytes& d) {
    // Needs at least four bytes, because the first four are loaded straight into the register,
    // complemented. With exactly four the loop does not run and the second complement restores
    // them: 61 62 63 64 gives 0x61626364.
    uint32_t r = ~(uint32_t(d[0]) << 24 | uint32_t(d[1]) << 16 | uint32_t(d[2]) << 8 | d[3]);
    for (size_t i = 4; i < d.size(); ++i) {
        // Eight shifts of the outgoing top byte compute what a table lookup would return, so no
        // table of the module is involved.
        uint32_t top = r >> 24, t = top << 24;
        for (int b = 0; b < 8; ++b) t = (t & 0x80000000u) ? (t << 1) ^ 0x04C11DB7u : t << 1;
        // The new byte enters at the bottom and reaches the top only after four more steps. The
        // last four bytes are therefore merely XORed into the result and never divided.
        r = t ^ ((r << 8) | d[i]);
    }
    return ~r;
}

uint32_t ModelBzip2(const Bytes& d) {
    uint32_t r = 0xFFFFFFFFu;
    for (unsigned char byte : d) {
        // Here the byte meets the top of the register at once, unlike in ModelCalcCrc, so no
        // trailing zero bytes are needed to flush it through. Empty input returns ~0xFFFFFFFF = 0.
        r ^= uint32_t(byte) << 24;
        for (int b = 0; b < 8; ++b) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
    }
    return ~r;
}

TEST(CrcTables, FirstEntriesAndMsbTableCopy) {
    EXPECT_EQ(ecc::crctab_msb[0], 0u);
    EXPECT_EQ(ecc::crctab_msb[1], 0x04C11DB7u);
    EXPECT_EQ(ecc::crctbl[0], 0x0000);
    EXPECT_EQ(ecc::crctbl[1], 0x1189);
    EXPECT_EQ(ecc::crctbl[2], 0x2312);
    EXPECT_EQ(ecc::crctbl[3], 0x329B);
    EXPECT_EQ(ecc::rgulCrc32Table[1], 0x77073096u);
    EXPECT_EQ(ecc::rgulCrc32Table[255], 0x2D02EF8Du);
    // Starting from zeros makes an entry that crc32_init leaves unwritten show up as a mismatch,
    // except entry 0, whose right value is 0.
    uint32_t table[256] = {};
    ecc::crc32_init(table);
    for (int i = 0; i < 256; ++i) {
        // Entry i is the register after i, placed in the top byte, has been shifted out. For i =
        // 1, seven shifts give 0x80000000 and the eighth leaves the polynomial 0x04C11DB7.
        uint32_t r = uint32_t(i) << 24;
        for (int b = 0; b < 8; ++b) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
        ASSERT_EQ(table[i], r) << "entry " << i;
    }
}

struct CalcCrcCase {
    const char* name;
    Bytes data;
    uint32_t expected;
};

TEST(CalcCrc, StatedVectors) {
    Bytes digits_zeros = kDigits;
    // The four zeros push the last digit through the register, so the expected value equals the
    // Crc32Bzip2 check value of the nine digits alone.
    digits_zeros.insert(digits_zeros.end(), 4, 0);
    const CalcCrcCase cases[] = {
        {"digits then four zeros", digits_zeros, 0xFC891918u},
        {"16 zero bytes", Bytes(16, 0), 0xF663ABDEu},
        {"four bytes abcd", {0x61, 0x62, 0x63, 0x64}, 0x61626364u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ecc::calc_crc(c.data.data(), int(c.data.size())), c.expected) << c.name;
}

TEST(CalcCrc, EqualsRegisterModelAndBzip2Relation) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        // Lengths stay within 4 to 303. The lower bound matters: ModelCalcCrc reads d[0] to d[3],
        // and the head below is cut at d.end() - 4.
        const size_t n = 4 + (seed * 37) % 300;
        const Bytes d = Random(seed, n);
        const uint32_t got = ecc::calc_crc(d.data(), int(n));
        ASSERT_EQ(got, ModelCalcCrc(d)) << "seed " << seed << " n " << n;
        const Bytes head(d.begin(), d.end() - 4);
        const uint32_t tail = uint32_t(d[n - 4]) << 24 | uint32_t(d[n - 3]) << 16 |
                              uint32_t(d[n - 2]) << 8 | d[n - 1];
        // calc_crc equals the bzip2 CRC of all but the last four bytes, XORed with those four read
        // as a big-endian word. This checks the result by a second route besides the register
        // model.
        ASSERT_EQ(got, ModelBzip2(head) ^ tail) << "seed " << seed;
    }
}

// A length below four would make the register load read past the buffer; only the bytes that
// are there count, and the result stays the bytes themselves as for four bytes.
TEST(CalcCrc, ShortBuffersReadOnlyWhatTheyHave) {
    const unsigned char three[3] = {0x12, 0x34, 0x56};
    // Short input is right-aligned: one byte 0x12 gives 0x12, not 0x12000000. Zero and negative
    // lengths give 0.
    EXPECT_EQ(ecc::calc_crc(three, 3), 0x123456u);
    EXPECT_EQ(ecc::calc_crc(three, 1), 0x12u);
    EXPECT_EQ(ecc::calc_crc(three, 0), 0u);
    EXPECT_EQ(ecc::calc_crc(three, -5), 0u);
}

TEST(Crc32Bzip2, CheckValueAndChaining) {
    EXPECT_EQ(ecc::Crc32Bzip2(kDigits.data(), kDigits.size()), 0xFC891918u);
    const Bytes d = Random(7, 1000);
    const uint32_t whole = ecc::Crc32Bzip2(d.data(), d.size());
    EXPECT_EQ(whole, ModelBzip2(d));
    // The third argument is the finished CRC of the preceding bytes, not the raw register, so the
    // function has to undo the final complement before going on. The pieces 333 + 667 make up the
    // whole 1000 bytes.
    EXPECT_EQ(ecc::Crc32Bzip2(d.data() + 333, 667, ecc::Crc32Bzip2(d.data(), 333)), whole);
}

TEST(Crc32Reflected, CheckValueModelAndUnalignedStarts) {
    EXPECT_EQ(ecc::Crc32Reflected(kDigits.data(), kDigits.size()), 0xCBF43926u);
    EXPECT_EQ(ecc::Crc32Reflected(nullptr, 0), 0u);
    const Bytes d = Random(11, 2100);
    // Twenty consecutive starts cover all offsets modulo 16, and the lengths sit on both sides of
    // 16. The furthest read ends at 19 + 2048 = 2067, inside the 2100 bytes.
    for (size_t start = 0; start < 20; ++start)
        for (size_t n : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(17), size_t(2048)}) {
            const Bytes part(d.begin() + long(start), d.begin() + long(start + n));
            ASSERT_EQ(ecc::Crc32Reflected(d.data() + start, n),
                      ~ModelReflected(part, 0xEDB88320u, 0xFFFFFFFFu))
                << "start " << start << " n " << n;
        }
}

// Long buffers run as independent registers over stretches that are joined at the end; every
// CRC must still equal its bitwise model at lengths around whole joins and from cuts anywhere.
struct LongCrc {
    const char* name;
    uint32_t (*run)(const Bytes& d, size_t from, size_t to, uint32_t crc);   // continued from crc
    // Value that stands for "nothing processed yet". It is 0 for the two CRCs that return a
    // complemented register, and the initial register itself, 1 or 0xFFFF, for the two that return
    // it raw.
    uint32_t start;
    uint32_t (*model)(const Bytes& d);
};
const LongCrc kLongCrcs[] = {
    {"Crc32Reflected",
     [](const Bytes& d, size_t a, size_t b, uint32_t c) { return ecc::Crc32Reflected(d.data() + a, b - a, c); }, 0,
     [](const Bytes& d) { return ~ModelReflected(d, 0xEDB88320u, 0xFFFFFFFFu); }},
    {"Crc32Bzip2",
     [](const Bytes& d, size_t a, size_t b, uint32_t c) { return ecc::Crc32Bzip2(d.data() + a, b - a, c); }, 0,
     [](const Bytes& d) { return ModelBzip2(d); }},
    {"Crc32Hcc", [](const Bytes& d, size_t a, size_t b, uint32_t c) { return ecc::Crc32Hcc(d.data() + a, b - a, c); },
     1, [](const Bytes& d) { return ModelReflected(d, 0x84088000u, 1); }},
    {"Crc16Mcrf4xx",
     [](const Bytes& d, size_t a, size_t b, uint32_t c) {
         // Narrowing the running value loses nothing, since it is either 0xFFFF or an earlier
         // 16-bit result. Widening the return value lets this CRC share the table's signature.
         return uint32_t(ecc::Crc16Mcrf4xx(d.data() + a, b - a, uint16_t(c)));
     },
     0xFFFF, [](const Bytes& d) { return ModelReflected(d, 0x8408u, 0xFFFFu); }},
};

TEST(CrcLong, EveryCrcEqualsItsModelAroundJoinsAndFromAnyCut) {
    // Sized for the longest length, 2348, at the largest start, 3. Raising either list below means
    // enlarging this buffer too.
    const Bytes all = Random(29, 4 * 512 + 300 + 3);
    for (const LongCrc& c : kLongCrcs) {
        SCOPED_TRACE(c.name);
        for (size_t n : {size_t(127), size_t(511), size_t(512), size_t(513), size_t(1024), size_t(1543),
                         size_t(2048), size_t(2048 + 300)}) {
            for (size_t start : {size_t(0), size_t(1), size_t(3)}) {
                const Bytes d(all.begin() + long(start), all.begin() + long(start + n));
                const uint32_t want = c.model(d);
                ASSERT_EQ(c.run(d, 0, n, c.start), want) << "n " << n << " start " << start;
                for (size_t cut : {size_t(1), size_t(128), size_t(300), n / 2, n - 1}) {
                    // For n = 127 the cuts 128 and 300 lie beyond the end, where the unsigned
                    // length n - cut would wrap to a huge value.
                    if (cut >= n) continue;
                    ASSERT_EQ(c.run(d, cut, n, c.run(d, 0, cut, c.start)), want) << "n " << n << " cut " << cut;
                }
            }
        }
    }
}

TEST(HccCrc, StatedVectorsAndStoredLittleEndian) {
    struct Case {
        Bytes data;
        uint32_t value;
        Bytes stored;
    } cases[] = {
        {kDigits, 0x04FC6C0Au, FromHex("0A 6C FC 04")},
        {kAbc, 0x03794644u, FromHex("44 46 79 03")},
        {{}, 1u, FromHex("01 00 00 00")},
    };
    for (const auto& c : cases) {
        // The 0xEE filler exposes output bytes that were not written.
        unsigned char out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        EXPECT_EQ(ecc::CalculateECC_Page63_CRC32(out, c.data.data(), uint32_t(c.data.size())), c.value);
        EXPECT_EQ(Bytes(out, out + 4), c.stored);
    }
    unsigned char out[4] = {};
    // With null data the length of 100 is disregarded and the result is that of empty input: the
    // initial register 1, still stored to out.
    EXPECT_EQ(ecc::CalculateECC_Page63_CRC32(out, nullptr, 100), 1u);
    EXPECT_EQ(Bytes(out, out + 4), FromHex("01 00 00 00"));
}

TEST(HccCrc, ByteStepAndBlockAgreeWithBitwiseModel) {
    const Bytes d = Random(3, 2040);
    uint32_t r = 1;
    for (unsigned char b : d) r = ecc::CRC32Helper(r, b);
    EXPECT_EQ(r, ModelReflected(d, 0x84088000u, 1u));
    EXPECT_EQ(ecc::Crc32Hcc(d.data(), d.size()), r);
    // A null output pointer is accepted too; the CRC is then only returned.
    EXPECT_EQ(ecc::CalculateECC_Page63_CRC32(nullptr, d.data(), uint32_t(d.size())), r);
}

TEST(Crc16Mcrf4xx, CheckValueAndModel) {
    EXPECT_EQ(ecc::Crc16Mcrf4xx(kDigits.data(), kDigits.size()), 0x6F91);
    const Bytes d = Random(5, 777);
    EXPECT_EQ(ecc::Crc16Mcrf4xx(d.data(), d.size()), ModelReflected(d, 0x8408u, 0xFFFFu));
}

// Even and odd parity vectors straight from their definition: Lk is the parity of the data
// bits whose position p = 8 x byte + bit has bit k set, Lk' of those with it clear.
uint32_t ModelParityVectors(const Bytes& d) {
    uint32_t odd = 0, even = 0;
    for (uint32_t p = 0; p < 8 * d.size(); ++p) {
        if (!((d[p / 8] >> (p % 8)) & 1u)) continue;
        // Twelve bits suffice because 512 bytes hold 4096 bit positions.
        for (int k = 0; k < 12; ++k) {
            if ((p >> k) & 1u) odd ^= 1u << k;
            else even ^= 1u << k;
        }
    }
    // The odd half is the XOR of all set positions, and the even half equals it when the number of
    // set bits is even. For "abc" the three bytes contribute 3, 10 and 2, which XOR to 11, and ten
    // bits are set, so the result is 0x000B000B.
    return even << 16 | odd;
}

TEST(GenerateECCandCRC512, StatedVectors) {
    struct Case {
        const char* name;
        Bytes data;
        uint32_t ecc;
        unsigned char crc;
        uint16_t crc16;
    } cases[] = {
        {"all 0xFF", Bytes(512, 0xFF), 0x00000000u, 0x96, 0xA996},
        {"abc then zeros", Pattern(kAbc, 512, 0), 0x000B000Bu, 0x01, 0x6401},
    };
    for (const auto& c : cases) {
        // A non-zero start proves that the result is assigned rather than XORed into the old
        // value; the all-0xFF sector expects plain 0.
        uint32_t ecc = 0xDEADBEEF;
        unsigned char crc = 0;
        ecc::GenerateECCandCRC_512(c.data.data(), &ecc, &crc);
        EXPECT_EQ(ecc, c.ecc) << c.name;
        EXPECT_EQ(crc, c.crc) << c.name;
        // The one-byte crc is the low byte of this 16-bit CRC: 0xA996 gives 0x96, and 0x6401 gives
        // 0x01.
        EXPECT_EQ(ecc::Crc16Mcrf4xx(c.data.data(), 512), c.crc16) << c.name;
    }
}

TEST(GenerateECCandCRC512, RandomSectorsAgainstDefinitions) {
    for (uint32_t seed = 100; seed < 120; ++seed) {
        const Bytes d = Random(seed, 512);
        uint32_t ecc = 0;
        unsigned char crc = 0;
        ecc::GenerateECCandCRC_512(d.data(), &ecc, &crc);
        ASSERT_EQ(ecc, ModelParityVectors(d)) << "seed " << seed;
        ASSERT_EQ(crc, ModelReflected(d, 0x8408u, 0xFFFFu) & 0xFF) << "seed " << seed;
    }
    // One flipped bit changes exactly the pairs of its position.
    Bytes d(512, 0);
    d[0x155] = 0x08;
    uint32_t ecc = 0;
    unsigned char crc = 0;
    ecc::GenerateECCandCRC_512(d.data(), &ecc, &crc);
    // The position is 0x155 * 8 + 3 = 0xAAB. With a single set bit the odd half is the position
    // itself and the even half its 12-bit complement, 0x554.
    const uint32_t p = 0x155 * 8 + 3;
    EXPECT_EQ(ecc & 0xFFF, p);
    EXPECT_EQ(ecc >> 16, ~p & 0xFFF);
}

TEST(ChecksumI4, StatedVectorsAndPartialGroups) {
    Bytes abcd;
    // Fourteen groups make 56 bytes. A group counts as byte 1, byte 0, byte 2 from high to low,
    // here 0x626163. The sum is 0x0561536A, its halves OR to 0x576B, and the complement is
    // 0xFFFFA894.
    for (int i = 0; i < 14; ++i) abcd.insert(abcd.end(), {0x61, 0x62, 0x63, 0x64});
    struct Case {
        const char* name;
        Bytes data;
        int n;
        uint32_t expected;
    } cases[] = {
        {"56 zeros", Bytes(56, 0), 56, 0xFFFFFFFFu},
        {"56 x FF", Bytes(56, 0xFF), 56, 0xFFFF0000u},
        {"14 x abcd", abcd, 56, 0xFFFFA894u},
        {"byte 3 does not count", FromHex("00 00 00 FF"), 4, 0xFFFFFFFFu},
        // 0x020103 folded by OR: 0x0103 | 0x02 = 0x0103; the two bytes after the group are left.
        {"partial group ignored", FromHex("01 02 03 04 05 06"), 6, 0xFFFFFEFCu},
        // A sum that reaches bit 16: 0x01FFFF + 0x000001 = 0x020000, folded to 0x0002.
        {"fold by OR", FromHex("FF 01 FF 00 00 00 01 00"), 8, 0xFFFFFFFDu},
        {"n = 0", Bytes(4, 0x55), 0, 0xFFFFFFFFu},
        {"negative n", Bytes(4, 0x55), -4, 0xFFFFFFFFu},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ecc::CalculateChecksumI4(c.data.data(), c.n), c.expected) << c.name;
}

#ifdef NANDALG_HAVE_ZLIB
TEST(Crc32Reflected, MatchesZlibOnRandomBuffers) {
    for (uint32_t seed = 1; seed <= 64; ++seed) {
        const size_t n = (seed * 977) % 5000;
        // The extra byte lets the data begin one past the start of the allocation, so the
        // comparison with zlib also covers an unaligned address.
        const Bytes d = Random(seed, n + 1);
        const uint32_t ours = ecc::Crc32Reflected(d.data() + 1, n);
        const uint32_t zlib = uint32_t(crc32(0L, d.data() + 1, uInt(n)));
        ASSERT_EQ(ours, zlib) << "seed " << seed << " n " << n;
        // Taking n - n / 2 for the second part keeps the last byte of odd lengths: 977 splits into
        // 488 and 489.
        ASSERT_EQ(ecc::Crc32Reflected(d.data() + 1 + n / 2, n - n / 2,
                                      ecc::Crc32Reflected(d.data() + 1, n / 2)),
                  zlib)
            << "chained, seed " << seed;
    }
}
#endif

#ifdef NANDALG_CRC_ORACLE_SCRIPT
// Runs the crcmod catalogue script over seeded buffers and compares every value.
TEST(CrcCatalogue, MatchesCrcmodDefinitions) {
    const char* pythons[] = {"/usr/bin/python3", "python3"};
    std::string python;
    for (const char* p : pythons) {
        // The exit status is 0 only if the interpreter starts and the import succeeds, so one
        // probe tests for both.
        const std::string probe = std::string(p) + " -c 'import crcmod' >/dev/null 2>&1";
        if (std::system(probe.c_str()) == 0) {
            python = p;
            break;
        }
    }
    // GTEST_SKIP returns from the test, so nothing below runs with an empty interpreter name.
    if (python.empty()) GTEST_SKIP() << "python3 with crcmod not installed";

    const std::string in = UniqueTempDir() + "crc_oracle_in.txt";
    std::vector<Bytes> buffers;
    for (uint32_t seed = 1; seed <= 24; ++seed) buffers.push_back(Random(seed, (seed * 131) % 2100));
    buffers.push_back(kDigits);
    {
        // The stream lives in its own block so that it is flushed and closed before the script
        // opens the file.
        std::ofstream f(in);
        for (const auto& b : buffers) {
            std::string hex = ecctest::ToHex(b);
            // ToHex separates bytes with spaces; without them a buffer is one unbroken run of
            // digits on its line.
            std::erase(hex, ' ');
            f << hex << "\n";
        }
    }
    // The macro must expand to a string literal, as it is joined to its neighbours by literal
    // concatenation.
    const std::string cmd = python + " " NANDALG_CRC_ORACLE_SCRIPT " " + in;
    FILE* pipe = popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    for (size_t i = 0; i < buffers.size(); ++i) {
        unsigned bzip2 = 0, mcrf = 0, hcc = 0;
        // The script's values are read in the order bzip2, mcrf, hcc, one triple per buffer in the
        // order written. A short or malformed reply makes the count differ from 3.
        ASSERT_EQ(fscanf(pipe, "%x %x %x", &bzip2, &mcrf, &hcc), 3) << "line " << i;
        const Bytes& b = buffers[i];
        EXPECT_EQ(ecc::Crc32Bzip2(b.data(), b.size()), bzip2) << "buffer " << i;
        EXPECT_EQ(ecc::Crc16Mcrf4xx(b.data(), b.size()), mcrf) << "buffer " << i;
        EXPECT_EQ(ecc::Crc32Hcc(b.data(), b.size()), hcc) << "buffer " << i;
        if (b.size() >= 4) {
            // calc_crc of the buffer with four zero bytes appended is the catalogue's CRC.
            Bytes z = b;
            z.insert(z.end(), 4, 0);
            EXPECT_EQ(ecc::calc_crc(z.data(), int(z.size())), bzip2) << "buffer " << i;
        }
    }
    // pclose waits for the script and returns its status, so a failure after the last value was
    // printed is still noticed.
    EXPECT_EQ(pclose(pipe), 0);
}
#endif

} // namespace
