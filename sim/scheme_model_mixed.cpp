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
#include <iterator>
#include <map>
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

void MixedModel(const ModelInput& in, const std::vector<uint32_t>& bad, SocketModel& out) {
    const auto parts = PartsOf(in.params);
    const NandGeometry& g = *in.geometry;
    out.must_fail = MustFail(parts, bad);
    std::vector<uint32_t> tableBlocks;   // logical blocks whose first pages carry the table
    for (uint32_t b = 0; b < in.image_blocks; ++b) {
        const unsigned i = PartOf(parts, b);
        if (i == kParts) continue;
        const auto phys = PhysIn(parts[i], bad, b);
        if (!phys) continue;
        out.blocks.push_back({b, *phys});
        if (parts[i].style == 2 || parts[i].style == 3) tableBlocks.push_back(b);
    }
    if (tableBlocks.empty()) return;
    const uint32_t perBlock = TablePagesPerBlock(g.blocks, g.MainBytes());
    const uint32_t dev = g.blocks, mainBytes = g.MainBytes();
    out.page_expect = [parts, bad, tableBlocks, perBlock, dev, mainBytes](uint32_t logical, uint32_t page,
                                                                         std::vector<uint8_t>& bytes) {
        if (page >= perBlock || !std::binary_search(tableBlocks.begin(), tableBlocks.end(), logical)) return true;
        MixedTablePage(bytes, bad, dev, logical, page, mainBytes);
        return true;
    };
}


namespace {

uint32_t DrawIn(SeededRng& rng, uint32_t lo, uint32_t hi) { return lo + uint32_t(rng() % (hi - lo + 1)); }

struct DrawPart {
    uint32_t start, end, length, style;
};

} // namespace

void MixedDraw(const SchemeExample&, SeededRng& rng, const NandGeometry& g, ParamSet& out) {
    struct Shape {
        ParamSetKind kind;
        const char* what;
    };
    static const Shape kShapes[] = {
        {ParamSetKind::kValid, "valid"},
        {ParamSetKind::kValid, "valid, styles in the Attribute"},
        {ParamSetKind::kValid, "fixed partitions sharing blocks"},
        {ParamSetKind::kBoundary, "data filling the partition"},
        {ParamSetKind::kBoundary, "last partition ending at the last device block"},
        {ParamSetKind::kBoundary, "no bad block allowed"},
        {ParamSetKind::kInvalid, "length past end"},
        {ParamSetKind::kInvalid, "none in use"},
        {ParamSetKind::kInvalid, "end past the device"},
        {ParamSetKind::kInvalid, "end missing"},
        {ParamSetKind::kInvalid, "start above end"},
        {ParamSetKind::kInvalid, "style outside 0-3"},
        {ParamSetKind::kInvalid, "skipping partitions overlapping"},
        {ParamSetKind::kInvalid, "NO PADDING below another partition"},
    };
    const Shape& shape = kShapes[rng() % std::size(kShapes)];
    out.kind = shape.kind;
    out.what = shape.what;
    const std::string what = shape.what;
    std::vector<DrawPart> parts;
    uint32_t at = DrawIn(rng, 0, 2);
    const unsigned n = DrawIn(rng, 1, 4);
    for (unsigned i = 0; i < n; ++i) {
        const uint32_t size = DrawIn(rng, 3, 8);
        parts.push_back({at, at + size - 1, DrawIn(rng, 1, size), DrawIn(rng, 0, 3)});
        at += size + DrawIn(rng, 0, 2);
    }
    std::map<std::string, uint32_t> extra;   // parameters beyond Start, End, Length and Style
    auto name = [](size_t i, const char* field) { return "QMP Partition " + std::to_string(i + 1) + " " + field; };
    bool attribute = false;
    if (what == "valid, styles in the Attribute") {
        attribute = true;
    } else if (what == "fixed partitions sharing blocks") {
        if (parts.size() < 2) parts.push_back({at, at + 4, 3, 0});
        parts[0].style = 0;
        parts[1].style = 3;
        parts[1].start = parts[0].end - DrawIn(rng, 0, std::min(2u, parts[0].end - parts[0].start));
        parts[1].length = std::min(parts[1].length, parts[1].end - parts[1].start + 1);
    } else if (what == "data filling the partition") {
        for (DrawPart& p : parts) p.length = p.end - p.start + 1;
    } else if (what == "last partition ending at the last device block") {
        parts.back().end = g.blocks - 1;
        parts.back().style = 1;   // its data stays low, in the image
    } else if (what == "no bad block allowed") {
        for (size_t i = 0; i < parts.size(); ++i) extra[name(i, "maxBB")] = 0;
    } else if (what == "length past end") {
        DrawPart& p = parts[rng() % parts.size()];
        p.length = p.end - p.start + 1 + DrawIn(rng, 1, 10);
    } else if (what == "none in use") {
        for (DrawPart& p : parts) p.length = 0;
    } else if (what == "end past the device") {
        parts.back().end = g.blocks + DrawIn(rng, 0, 8);
    } else if (what == "end missing") {
        parts.back().end = kAll;
    } else if (what == "start above end") {
        DrawPart& p = parts[rng() % parts.size()];
        std::swap(p.start, p.end);
        p.length = 1;
    } else if (what == "style outside 0-3") {
        parts[rng() % parts.size()].style = DrawIn(rng, 4, 0x7E);
    } else if (what == "skipping partitions overlapping") {
        if (parts.size() < 2) parts.push_back({at, at + 4, 3, 1});
        parts[0].style = 1;
        parts[1].start = parts[0].end - DrawIn(rng, 0, std::min(2u, parts[0].end - parts[0].start));
        parts[1].length = std::min(parts[1].length, parts[1].end - parts[1].start + 1);
    } else if (what == "NO PADDING below another partition") {
        if (parts.size() < 2) parts.push_back({at, at + 4, 3, 1});
        parts[0].length = std::min(parts[0].length, parts[0].end - parts[0].start);
        attribute = true;
    }
    // A socket bad at every fixed data block passes with nothing written; a skipping partition
    // keeps a set that the rules allow from giving some socket no image block at all.
    if (out.kind != ParamSetKind::kInvalid &&
        std::none_of(parts.begin(), parts.end(), [](const DrawPart& p) { return p.style == 1 || p.style == 2; })) {
        uint32_t above = 0;
        for (const DrawPart& p : parts)
            if (p.end < g.blocks) above = std::max(above, p.end + 1);
        parts.push_back({above, above + 3, 2, 1});
    }
    uint64_t top = 1;
    for (size_t i = 0; i < parts.size(); ++i) {
        const DrawPart& p = parts[i];
        out.params.push_back({name(i, "Start"), p.start});
        out.params.push_back({name(i, "End"), p.end});
        out.params.push_back({name(i, "Length"), p.length});
        if (attribute) {
            const uint32_t noPad = what == "NO PADDING below another partition" && i == 0 ? 0x80 : 0;
            const uint32_t max = rng() % 2 ? 0xFFFFu : DrawIn(rng, 0, 4);
            out.params.push_back({name(i, "Attribute"), max << 16 | noPad | (p.style & 0x7F)});
        } else {
            out.params.push_back({name(i, "Style"), p.style});
        }
        if (p.start < 64 && p.end != kAll) top = std::max<uint64_t>(top, std::min<uint64_t>(uint64_t(p.end) + 1, p.start + 24));
        if (p.start < g.blocks)
            out.bad_span.push_back({std::max(p.start, 1u), uint32_t(std::min<uint64_t>({p.end, uint64_t(p.start) + 12, g.blocks - 1}))});
    }
    for (const auto& [k, v] : extra) out.params.push_back({k, v});
    if (out.bad_span.empty()) out.bad_span.push_back({1, 8});
    out.image_blocks = uint32_t(std::min<uint64_t>(top, 40));
}

} // namespace sim
