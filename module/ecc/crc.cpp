// CRCs of table pages and headers: MSB-first CRC-32 (0x04C11DB7) without augmentation, the
// standard reflected CRC-32, the reflected 0x84088000 CRC with initial value 1 and CRC-16/MCRF4XX
// with the even/odd parity vectors of a 512-byte sector. Multi-byte words are read with explicit
// byte order, so the results do not depend on the controller's.
#include "ecc/crc.h"

namespace ecc {
namespace {

constexpr uint32_t kPolyMsb = 0x04C11DB7u;
constexpr uint32_t kPolyStd = 0xEDB88320u;
constexpr uint32_t kPolyHcc = 0x84088000u;
constexpr uint32_t kPolyCcitt = 0x8408u;

// Slicing tables: T[k][i] is the CRC contribution of byte i followed by k zero bytes, so
// sixteen bytes advance the register with sixteen independent look-ups.
constexpr int kSlices = 16;
using Slices = std::array<std::array<uint32_t, 256>, kSlices>;

constexpr Slices MakeReflected(uint32_t poly) {
    Slices t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i;
        for (int b = 0; b < 8; ++b) r = (r & 1u) ? (r >> 1) ^ poly : r >> 1;
        t[0][i] = r;
    }
    for (int k = 1; k < kSlices; ++k)
        for (int i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFFu];
    return t;
}

constexpr Slices MakeMsb(uint32_t poly) {
    Slices t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i << 24;
        for (int b = 0; b < 8; ++b) r = (r & 0x80000000u) ? (r << 1) ^ poly : r << 1;
        t[0][i] = r;
    }
    for (int k = 1; k < kSlices; ++k)
        for (int i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 24];
    return t;
}

// Long buffers run as kLanes independent registers over consecutive stretches of kLaneBytes,
// so the look-ups of one stretch do not wait for the register of the one before. The register
// is linear in its state: R(s, A B) = Z|B|(R(s, A)) ^ R(0, B), Z|B| the register run through
// |B| zero bytes. Zn is a linear map of 32 bits, kept as four 256-entry tables (one per state
// byte); Shift[j] is Z((kLanes - 1 - j) * kLaneBytes), which brings lane j to the block's end.
constexpr int kLanes = 4;
constexpr size_t kLaneBytes = 128;
constexpr size_t kBlockBytes = kLanes * kLaneBytes;
using ZeroShift = std::array<std::array<uint32_t, 256>, 4>;
using LaneShifts = std::array<ZeroShift, kLanes - 1>;

constexpr uint32_t ZeroByte(const Slices& t, bool reflected, uint32_t r) {
    return reflected ? (r >> 8) ^ t[0][r & 0xFFu] : (r << 8) ^ t[0][r >> 24];
}

constexpr ZeroShift MakeZeroShift(const Slices& t, bool reflected, size_t n) {
    std::array<uint32_t, 32> column{};
    for (int b = 0; b < 32; ++b) {
        uint32_t r = 1u << b;
        for (size_t i = 0; i < n; ++i) r = ZeroByte(t, reflected, r);
        column[size_t(b)] = r;
    }
    ZeroShift z{};
    for (int k = 0; k < 4; ++k)
        for (uint32_t v = 0; v < 256; ++v)
            for (int b = 0; b < 8; ++b)
                if (v & (1u << b)) z[size_t(k)][v] ^= column[size_t(8 * k + b)];
    return z;
}

constexpr LaneShifts MakeLaneShifts(const Slices& t, bool reflected) {
    LaneShifts s{};
    for (int j = 0; j + 1 < kLanes; ++j) s[size_t(j)] = MakeZeroShift(t, reflected, size_t(kLanes - 1 - j) * kLaneBytes);
    return s;
}

inline uint32_t Shift(const ZeroShift& z, uint32_t r) {
    return z[0][r & 0xFF] ^ z[1][(r >> 8) & 0xFF] ^ z[2][(r >> 16) & 0xFF] ^ z[3][r >> 24];
}

struct CrcTables {
    Slices slices;
    LaneShifts lanes;
};
constexpr CrcTables MakeTables(uint32_t poly, bool reflected) {
    CrcTables c{reflected ? MakeReflected(poly) : MakeMsb(poly), {}};
    c.lanes = MakeLaneShifts(c.slices, reflected);
    return c;
}

constexpr CrcTables kStd = MakeTables(kPolyStd, true);
constexpr CrcTables kMsb = MakeTables(kPolyMsb, false);
constexpr CrcTables kHcc = MakeTables(kPolyHcc, true);
constexpr CrcTables kCcitt = MakeTables(kPolyCcitt, true);

static_assert(kMsb.slices[0][1] == 0x04C11DB7u);
static_assert(kCcitt.slices[0][1] == 0x1189u && kCcitt.slices[0][2] == 0x2312u && kCcitt.slices[0][3] == 0x329Bu);
// One zero byte through the shift tables is one step of the byte table.
static_assert(MakeZeroShift(kStd.slices, true, 1)[0][0x80] == kStd.slices[0][0x80]);

inline uint32_t LoadLe32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint32_t LoadBe32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Eight bytes into a reflected register: R = R >> 8 ^ T[(R ^ b) & 0xFF], eight times at once.
inline uint32_t Step8Reflected(const Slices& t, uint32_t r, const unsigned char* p) {
    const uint32_t w0 = LoadLe32(p) ^ r, w1 = LoadLe32(p + 4);
    return t[7][w0 & 0xFF] ^ t[6][(w0 >> 8) & 0xFF] ^ t[5][(w0 >> 16) & 0xFF] ^ t[4][w0 >> 24] ^
           t[3][w1 & 0xFF] ^ t[2][(w1 >> 8) & 0xFF] ^ t[1][(w1 >> 16) & 0xFF] ^ t[0][w1 >> 24];
}

// Eight bytes into an MSB-first register: R = R << 8 ^ T[(R >> 24) ^ b], eight times at once.
inline uint32_t Step8Msb(const Slices& t, uint32_t r, const unsigned char* p) {
    const uint32_t w0 = LoadBe32(p) ^ r, w1 = LoadBe32(p + 4);
    return t[7][w0 >> 24] ^ t[6][(w0 >> 16) & 0xFF] ^ t[5][(w0 >> 8) & 0xFF] ^ t[4][w0 & 0xFF] ^
           t[3][w1 >> 24] ^ t[2][(w1 >> 16) & 0xFF] ^ t[1][(w1 >> 8) & 0xFF] ^ t[0][w1 & 0xFF];
}

// Whole blocks of kBlockBytes, the lanes advanced side by side; returns the register after them.
template <uint32_t (*Step8)(const Slices&, uint32_t, const unsigned char*)>
uint32_t RunBlocks(const CrcTables& c, uint32_t r, const unsigned char*& p, size_t& n) {
    for (; n >= kBlockBytes; n -= kBlockBytes, p += kBlockBytes) {
        uint32_t lane[kLanes] = {r};
        for (size_t i = 0; i < kLaneBytes; i += 8)
            for (int j = 0; j < kLanes; ++j) lane[j] = Step8(c.slices, lane[j], p + size_t(j) * kLaneBytes + i);
        r = lane[kLanes - 1];
        for (int j = 0; j + 1 < kLanes; ++j) r ^= Shift(c.lanes[size_t(j)], lane[j]);
    }
    return r;
}

// Register R = R >> 8 ^ T[(R ^ b) & 0xFF]; any width up to 32 bits.
uint32_t RunReflected(const CrcTables& c, uint32_t r, const unsigned char* p, size_t n) {
    r = RunBlocks<Step8Reflected>(c, r, p, n);
    const Slices& t = c.slices;
    for (; n >= 16; n -= 16, p += 16) {
        const uint32_t w0 = LoadLe32(p) ^ r, w1 = LoadLe32(p + 4), w2 = LoadLe32(p + 8),
                       w3 = LoadLe32(p + 12);
        r = t[15][w0 & 0xFF] ^ t[14][(w0 >> 8) & 0xFF] ^ t[13][(w0 >> 16) & 0xFF] ^ t[12][w0 >> 24] ^
            t[11][w1 & 0xFF] ^ t[10][(w1 >> 8) & 0xFF] ^ t[9][(w1 >> 16) & 0xFF] ^ t[8][w1 >> 24] ^
            t[7][w2 & 0xFF] ^ t[6][(w2 >> 8) & 0xFF] ^ t[5][(w2 >> 16) & 0xFF] ^ t[4][w2 >> 24] ^
            t[3][w3 & 0xFF] ^ t[2][(w3 >> 8) & 0xFF] ^ t[1][(w3 >> 16) & 0xFF] ^ t[0][w3 >> 24];
    }
    for (; n; --n, ++p) r = (r >> 8) ^ t[0][(r ^ *p) & 0xFF];
    return r;
}

// Register R = R << 8 ^ T[(R >> 24) ^ b]: the augmented MSB-first form.
uint32_t RunMsb(const CrcTables& c, uint32_t r, const unsigned char* p, size_t n) {
    r = RunBlocks<Step8Msb>(c, r, p, n);
    const Slices& t = c.slices;
    for (; n >= 16; n -= 16, p += 16) {
        const uint32_t w0 = LoadBe32(p) ^ r, w1 = LoadBe32(p + 4), w2 = LoadBe32(p + 8),
                       w3 = LoadBe32(p + 12);
        r = t[15][w0 >> 24] ^ t[14][(w0 >> 16) & 0xFF] ^ t[13][(w0 >> 8) & 0xFF] ^ t[12][w0 & 0xFF] ^
            t[11][w1 >> 24] ^ t[10][(w1 >> 16) & 0xFF] ^ t[9][(w1 >> 8) & 0xFF] ^ t[8][w1 & 0xFF] ^
            t[7][w2 >> 24] ^ t[6][(w2 >> 16) & 0xFF] ^ t[5][(w2 >> 8) & 0xFF] ^ t[4][w2 & 0xFF] ^
            t[3][w3 >> 24] ^ t[2][(w3 >> 16) & 0xFF] ^ t[1][(w3 >> 8) & 0xFF] ^ t[0][w3 & 0xFF];
    }
    for (; n; --n, ++p) r = (r << 8) ^ t[0][(r >> 24) ^ *p];
    return r;
}

constexpr std::array<uint8_t, 256> MakeParity() {
    std::array<uint8_t, 256> t{};
    for (int i = 1; i < 256; ++i) t[i] = uint8_t((i & 1) ^ t[i >> 1]);
    return t;
}
constexpr std::array<uint8_t, 256> kParity = MakeParity();

constexpr Crc16Table MakeCrc16() {
    Crc16Table t{};
    for (int i = 0; i < 256; ++i) t[i] = uint16_t(kCcitt.slices[0][i]);
    return t;
}

} // namespace

const Crc32Table crctab_msb = kMsb.slices[0];
const Crc32Table rgulCrc32Table = kStd.slices[0];
const Crc16Table crctbl = MakeCrc16();

void crc32_init(uint32_t* table) {
    for (int i = 0; i < 256; ++i) table[i] = kMsb.slices[0][i];
}

uint32_t Crc32Bzip2(const unsigned char* data, size_t n, uint32_t crc) {
    return ~RunMsb(kMsb, ~crc, data, n);
}

// Without augmentation the last four bytes never pass through the table: they stay XORed
// into the register, which is the CRC-32/BZIP2 of the bytes before them.
uint32_t calc_crc(const unsigned char* data, int n) {
    if (n <= 0) return 0;
    const size_t len = size_t(n);
    const size_t head = len > 4 ? len - 4 : 0;
    uint32_t tail = 0;
    for (size_t i = head; i < len; ++i) tail = tail << 8 | data[i];
    return Crc32Bzip2(data, head) ^ tail;
}

uint32_t Crc32Reflected(const unsigned char* data, size_t n, uint32_t crc) {
    return ~RunReflected(kStd, ~crc, data, n);
}

uint32_t CRC32Helper(uint32_t crc, unsigned char byte) {
    return (crc >> 8) ^ kHcc.slices[0][(crc ^ byte) & 0xFF];
}

uint32_t Crc32Hcc(const unsigned char* data, size_t n, uint32_t crc) {
    return RunReflected(kHcc, crc, data, n);
}

uint32_t CalculateECC_Page63_CRC32(unsigned char* out, const unsigned char* data, uint32_t len) {
    const uint32_t crc = data ? Crc32Hcc(data, len, 1) : 1u;
    if (out) {
        for (int i = 0; i < 4; ++i) out[i] = uint8_t(crc >> (8 * i));
    }
    return crc;
}

uint16_t Crc16Mcrf4xx(const unsigned char* data, size_t n, uint16_t crc) {
    return uint16_t(RunReflected(kCcitt, crc, data, n));
}

// Row parities: XORing the indices of the odd-parity words gives, per word-index bit, the parity
// of the odd words whose index has that bit set (byte-index bits 2..8). Byte-index bits 0 and 1
// and the column parities come from the XOR of all words.
void GenerateECCandCRC_512(const unsigned char* data, uint32_t* ecc, unsigned char* crc) {
    constexpr int kBytes = 512;
    uint32_t rows = 0, all = 0;
    for (uint32_t w = 0; w < kBytes / 4; ++w) {
        const uint32_t v = LoadLe32(data + 4 * w);
        all ^= v;
        const uint32_t f = v ^ (v >> 16);
        rows ^= (w << 2) & (0u - uint32_t(kParity[(f ^ (f >> 8)) & 0xFF]));
    }
    auto parity32 = [](uint32_t v) {
        v ^= v >> 16;
        return uint32_t(kParity[(v ^ (v >> 8)) & 0xFF]);
    };
    rows |= parity32(all & 0xFF00FF00u) | parity32(all & 0xFFFF0000u) << 1;
    const uint32_t column = (all ^ (all >> 8) ^ (all >> 16) ^ (all >> 24)) & 0xFF;
    const uint32_t total = kParity[column];
    const uint32_t odd = uint32_t(kParity[column & 0xAA]) | uint32_t(kParity[column & 0xCC]) << 1 |
                         uint32_t(kParity[column & 0xF0]) << 2 | rows << 3;
    const uint32_t even = odd ^ (total ? 0xFFFu : 0u);
    *ecc = even << 16 | odd;
    *crc = uint8_t(Crc16Mcrf4xx(data, kBytes));
}

} // namespace ecc
