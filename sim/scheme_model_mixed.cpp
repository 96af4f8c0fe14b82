// The mixed-style multiple-partition family (0x9C), from its rules:
// - up to 16 partitions "QMP Partition n Start/End/Length", in use when Start is given and Length
//   is neither 0 nor all ones; style from "... Style" (unless all ones), else bits 6-0 of
//   "... Attribute" (unless its low byte is 0xFF), else 1; the allowance from "... maxBB" (unless
//   all ones), else Attribute bits 31-16 (unless 0xFFFF), else End - Start (style 0),
//   End - Start - 1 or 0 (style 3), End - Start + 1 - Length (styles 1 and 2);
// - image block b belongs to the first partition in use whose [Start, End] holds it and whose data
//   range holds it: [Start, Start + Length) for styles 0, 1, 3; the last Length blocks for style 2;
// - style 0 and 3: block b itself, no data where the socket has it bad; style 1: the
//   (b - Start + 1)-th good block from Start; style 2: the (End - b + 1)-th good block counting
//   down from End;
// - a socket fails when a partition holds more bad blocks than its allowance (a bad block counts
//   in the first partition holding it), or when a skipping partition has fewer good blocks in
//   [Start, End] than data blocks;
// - style 2 and 3 blocks carry the socket's two-bit table in their first ceil(blocks / (4 * main
//   bytes)) pages: per 528-byte sector k of page p, data bytes = 0xFF with pairs 00 for the bad
//   blocks from p * 4 * main + 2048 k on, spare 6-15 the RS(520, 512) parity of the data, sector 0
//   spare 2-5 "Bbt0" at the device's last block and "1tbB" elsewhere, sector 1 spare 0 = 0x01.
#include <algorithm>
#include <cstdio>
#include <optional>

#include "ecc/rs520.h"
#include "sim/scheme_models.h"

namespace sim {
namespace {

constexpr uint32_t kAll = 0xFFFFFFFFu;
constexpr unsigned kParts = 16;

struct MPart {
    bool used = false;
    uint32_t start = kAll, end = kAll, length = 0, style = 1, maxbb = 0;
};

std::optional<uint32_t> Get(const std::map<std::string, uint32_t>& p, unsigned n, const char* field) {
    char name[48];
    std::snprintf(name, sizeof name, "QMP Partition %u %s", n, field);
    auto it = p.find(name);
    if (it == p.end()) return std::nullopt;
    return it->second;
}

std::array<MPart, kParts> PartsOf(const std::map<std::string, uint32_t>& p) {
    std::array<MPart, kParts> parts{};
    for (unsigned i = 0; i < kParts; ++i) {
        MPart& m = parts[i];
        m.start = Get(p, i + 1, "Start").value_or(kAll);
        m.end = Get(p, i + 1, "End").value_or(kAll);
        m.length = Get(p, i + 1, "Length").value_or(0);
        m.used = m.start != kAll && m.length != 0 && m.length != kAll;
        const auto attr = Get(p, i + 1, "Attribute");
        const auto style = Get(p, i + 1, "Style");
        if (style && *style != kAll)
            m.style = *style;
        else if (attr && (*attr & 0xFF) != 0xFF)
            m.style = *attr & 0x7F;
        const auto max = Get(p, i + 1, "maxBB");
        if (max && *max != kAll)
            m.maxbb = *max;
        else if (attr && (*attr >> 16) != 0xFFFF)
            m.maxbb = *attr >> 16;
        else if (m.style == 0)
            m.maxbb = m.end - m.start;
        else if (m.style == 3)
            m.maxbb = m.end == m.start ? 0 : m.end - m.start - 1;
        else
            m.maxbb = m.end - m.start + 1 - m.length;
    }
    return parts;
}

bool IsBad(const std::vector<uint32_t>& bad, uint64_t b) { return std::find(bad.begin(), bad.end(), b) != bad.end(); }

uint32_t BadIn(const std::vector<uint32_t>& bad, uint32_t lo, uint32_t hi) {
    return uint32_t(std::count_if(bad.begin(), bad.end(), [&](uint32_t b) { return b >= lo && b <= hi; }));
}

unsigned PartOf(const std::array<MPart, kParts>& parts, uint32_t b) {
    for (unsigned i = 0; i < kParts; ++i) {
        const MPart& m = parts[i];
        if (!m.used || b < m.start || b > m.end) continue;
        const bool data = m.style == 2 ? b > m.end - m.length : b - m.start < m.length;
        if (data) return i;
    }
    return kParts;
}

// The (k+1)-th good block counting down from top; past block 0: all ones.
uint64_t NthGoodDown(uint64_t top, uint64_t k, const std::vector<uint32_t>& bad) {
    for (int64_t b = int64_t(top); b >= 0; --b)
        if (!IsBad(bad, uint64_t(b)) && k-- == 0) return uint64_t(b);
    return kAll;
}

std::optional<uint64_t> PhysIn(const MPart& m, const std::vector<uint32_t>& bad, uint32_t b) {
    switch (m.style) {
    case 0:
    case 3: return IsBad(bad, b) ? std::nullopt : std::optional<uint64_t>(b);
    case 1: return ModelNthGood(m.start, b - m.start, bad);
    default: return NthGoodDown(m.end, m.end - b, bad);
    }
}

uint32_t TablePagesPerBlock(uint32_t devBlocks, uint32_t mainBytes) {
    return (devBlocks + 4 * mainBytes - 1) / (4 * mainBytes);
}

std::string MustFail(const std::array<MPart, kParts>& parts, const std::vector<uint32_t>& bad) {
    uint32_t count[kParts] = {};
    for (uint32_t b : bad)
        for (unsigned i = 0; i < kParts; ++i)
            if (parts[i].used && b >= parts[i].start && b <= parts[i].end) {
                ++count[i];
                break;
            }
    for (unsigned i = 0; i < kParts; ++i)
        if (parts[i].used && count[i] > parts[i].maxbb)
            return "partition " + std::to_string(i) + " holds " + std::to_string(count[i]) + " bad blocks, " +
                   std::to_string(parts[i].maxbb) + " allowed";
    for (unsigned i = 0; i < kParts; ++i) {
        const MPart& m = parts[i];
        if (!m.used || m.style == 0 || m.style == 3) continue;
        if (m.end - m.start + 1 - BadIn(bad, m.start, m.end) < m.length)
            return "partition " + std::to_string(i) + " has too few good blocks for its data";
    }
    return "";
}

} // namespace

std::optional<uint64_t> MixedPhys(const std::map<std::string, uint32_t>& params, uint32_t devBlocks,
                                  const std::vector<uint32_t>& bad, uint32_t logical) {
    (void)devBlocks;
    const auto parts = PartsOf(params);
    const unsigned i = PartOf(parts, logical);
    if (i == kParts) return std::nullopt;
    return PhysIn(parts[i], bad, logical);
}

bool MixedCarriesTable(const std::map<std::string, uint32_t>& params, uint32_t logical) {
    const auto parts = PartsOf(params);
    const unsigned i = PartOf(parts, logical);
    return i < kParts && (parts[i].style == 2 || parts[i].style == 3);
}

uint32_t MixedTablePages(uint32_t devBlocks, uint32_t mainBytes) { return TablePagesPerBlock(devBlocks, mainBytes); }

std::string MixedMustFail(const std::map<std::string, uint32_t>& params, const std::vector<uint32_t>& bad) {
    return MustFail(PartsOf(params), bad);
}

void MixedTablePage(std::vector<uint8_t>& bytes, const std::vector<uint32_t>& bad, uint32_t devBlocks, uint32_t e,
                    uint32_t page, uint32_t mainBytes) {
    static const ecc::BinaryGaloisField field(10);
    static const ecc::Rs520Gen gen = ecc::Rs520Generator(field);
    const char* sig = e == devBlocks - 1 ? "Bbt0" : "1tbB";
    for (unsigned k = 0; k < 4 && 514 + k < bytes.size(); ++k) bytes[514 + k] = uint8_t(sig[k]);
    for (uint32_t k = 0; k < bytes.size() / 528; ++k) {
        uint8_t* sector = bytes.data() + 528 * k;
        std::fill(sector, sector + 512, uint8_t(0xFF));
        if (k == 1) sector[512] = 0x01;
        const uint64_t q = uint64_t(page) * 4 * mainBytes + 2048 * k;
        for (uint32_t b : bad)
            if (b < devBlocks && b >= q && b < q + 2048) {
                const uint32_t at = b - uint32_t(q);
                sector[at / 4] = uint8_t(sector[at / 4] & ~(3u << (2 * (at % 4))));
            }
        ecc::Rs520Parity(field, gen, sector, sector + 518);
    }
}

} // namespace sim
