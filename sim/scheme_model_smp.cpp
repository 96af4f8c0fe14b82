// The SMP variants (0xD7, 0x78, 0x95), from their rules:
// - partitions 1..n ("SMP Partition Number", at most 28 for 0xD7, 16 for 0x78 and 0x95), each
//   given in pages: Start and End rounded down to their blocks, Length counted in blocks from
//   the Start page's place in its block (a partition starting inside a block keeps its last
//   page); refused: n above the maximum, an End at or past the device, Start above End, more
//   data than blocks, a Start at or below the End of the partition before; 0x78 and 0x95 refuse
//   a set without partitions;
// - inside partition i, logical block Start + t goes to the (t+1)-th good block at or after
//   Start; a partition whose data do not fit up to its End fails the socket ("Not enough blocks
//   in partition i", i from 0);
// - 0xD7: in a partition that holds the special range ["SWP: Special Range Start Block",
//   "SWP: Special Range End Block"] (default 509..3708) whole, the range's logical blocks go two
//   at a time onto the next pair of consecutive good blocks at the cursor; nothing is placed past
//   the partition's End; a range of an odd number of blocks is refused; only the partitions'
//   data blocks are programmed;
// - 0x78: partition 1 is the boot partition: its logical blocks Start..End-1 each hold a copy of
//   image block 0 (main and spare bytes), on the same fill, two bad blocks in it fail the socket;
//   partitions 2..n program their data blocks;
// - 0x95: partition 1 programs all its blocks, the tail with its own image bytes, never past
//   its End; a tail block that holds data and has no block left fails the socket; partitions
//   2..n program their data blocks;
// - 0x78 and 0x95 keep the host's selection outside the partitions (below partition 1 for 0x78
//   its blocks take the boot copies and have nowhere to go): such a block has no block on any
//   device, and an image holding data there is refused.
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "sim/nand_device.h"
#include "sim/scheme_models.h"

namespace sim {
namespace {

constexpr uint32_t kV21 = 0xD7, kOmap = 0x78, kNoOmap = 0x95;
constexpr uint32_t kRangeStart = 509, kRangeEnd = 3708;
constexpr const char* kRangeStartName = "SWP: Special Range Start Block";
constexpr const char* kRangeEndName = "SWP: Special Range End Block";

bool Listed(const std::vector<uint32_t>& bad, uint64_t b) { return std::find(bad.begin(), bad.end(), b) != bad.end(); }

std::optional<uint32_t> Get(const std::map<std::string, uint32_t>& p, const std::string& n) {
    const auto it = p.find(n);
    if (it == p.end()) return std::nullopt;
    return it->second;
}

// Whether any byte of image block b's pages differs from 0xFF; false past the image.
bool BlockHoldsData(const std::vector<uint8_t>* image, const NandGeometry& g, uint64_t b) {
    if (image == nullptr) return true;   // unknown: the random images hold data everywhere
    const size_t bytes = size_t(g.pages_per_block) * g.PageBytes();
    const uint64_t from = b * bytes;
    if (from >= image->size()) return false;
    const auto first = image->begin() + ptrdiff_t(from);
    const auto last = image->begin() + ptrdiff_t(std::min<uint64_t>(from + bytes, image->size()));
    return std::any_of(first, last, [](uint8_t x) { return x != 0xFF; });
}

} // namespace

uint32_t SmpMaxPartitions(uint32_t id) { return id == kV21 ? 28 : 16; }

SmpLayout SmpLayoutOf(uint32_t id, const std::map<std::string, uint32_t>& params, const NandGeometry& g) {
    SmpLayout l;
    const uint64_t ppb = g.pages_per_block;
    if (id == kV21) {
        l.special_start = Get(params, kRangeStartName).value_or(kRangeStart);
        l.special_end = Get(params, kRangeEndName).value_or(kRangeEnd);
        if (((l.special_end - l.special_start + 1) & 1u) != 0)
            return l.refused = "The special Range must have even number of blocks!", l;
    }
    const auto n = Get(params, "SMP Partition Number");
    if (!n) return l.refused = "Missing parameter: SMP Partition Number", l;
    if (*n > SmpMaxPartitions(id))
        return l.refused = "SMP Partition Number " + std::to_string(*n) + " exceeds " + std::to_string(SmpMaxPartitions(id)) + ".", l;
    for (uint32_t i = 0; i < *n; ++i) {
        const std::string name = "SMP Partition " + std::to_string(i + 1) + " ";
        const auto start = Get(params, name + "Start"), end = Get(params, name + "End"), length = Get(params, name + "Length");
        if (!start || !end || !length) return l.refused = "Missing parameter: " + name + "...", l;
        SmpPart p;
        p.start = *start / ppb;
        p.end = *end / ppb;
        p.length = *length == 0 ? 0 : (*start % ppb + *length - 1) / ppb + 1;
        if (p.end >= g.blocks) return l.refused = "Partition End Address exceeds device size.", l;
        if (p.start > p.end) return l.refused = name + "Start lies above its End.", l;
        if (p.length > p.end - p.start + 1) return l.refused = name + "Length exceeds the partition.", l;
        if (i > 0 && p.start <= l.parts.back().end)
            return l.refused = name + "Start does not lie above partition " + std::to_string(i) + "'s End.", l;
        l.parts.push_back(p);
    }
    if (l.parts.empty() && id == kOmap) return l.refused = "SMP Partition Number 0: there is no boot partition.", l;
    if (l.parts.empty() && id == kNoOmap) return l.refused = "No partition in use: nothing of the image would be programmed.", l;
    if (id == kOmap) l.parts[0].length = l.parts[0].end - l.parts[0].start;
    return l;
}

std::map<uint32_t, uint64_t> SmpV21Fill(uint64_t first, uint64_t last, uint64_t ss, uint64_t se,
                                        const std::vector<uint32_t>& bad) {
    std::map<uint32_t, uint64_t> out;
    const bool pairs = first <= ss && se <= last && ss <= se;
    uint64_t phys = first;
    for (uint64_t k = first; k <= last;) {
        if (!pairs || k < ss || k > se) {
            while (Listed(bad, phys)) ++phys;
            if (phys <= last || !pairs) out[uint32_t(k)] = phys;
            ++k, ++phys;
        } else {
            while (Listed(bad, phys) || Listed(bad, phys + 1)) phys += 2;
            for (unsigned h = 0; h < 2; ++h, ++k, ++phys)
                if (phys <= last) out[uint32_t(k)] = phys;
        }
    }
    return out;
}

std::map<uint32_t, uint64_t> SmpPartitionFill(uint32_t id, const SmpLayout& l, size_t i, const std::vector<uint32_t>& bad) {
    const SmpPart& p = l.parts[i];
    if (id == kV21) return SmpV21Fill(p.start, p.end, l.special_start, l.special_end, bad);
    std::map<uint32_t, uint64_t> out;
    uint64_t phys = p.start;
    for (uint64_t k = p.start; k <= p.end; ++k, ++phys) {
        while (Listed(bad, phys)) ++phys;
        if (id == kNoOmap && i == 0 && phys > p.end) break;   // partition 1 stops at its End
        out[uint32_t(k)] = phys;
    }
    return out;
}

void SmpVariantModel(const ModelInput& in, const std::vector<uint32_t>& bad, SocketModel& out) {
    const uint32_t id = in.row->id;
    const NandGeometry& g = *in.geometry;
    const SmpLayout l = SmpLayoutOf(id, in.params, g);
    if (!l.refused.empty()) {
        out.must_fail = l.refused;
        return;
    }
    auto fail = [&](const std::string& why) {
        if (out.must_fail.empty()) out.must_fail = why;
    };
    auto put = [&](uint64_t logical, uint64_t phys) {
        if (logical < in.image_blocks) out.blocks.push_back({uint32_t(logical), phys});
    };
    for (size_t i = 0; i < l.parts.size(); ++i) {
        const SmpPart& p = l.parts[i];
        const std::string shortText = "Not enough blocks in partition " + std::to_string(i);
        const std::map<uint32_t, uint64_t> fill = SmpPartitionFill(id, l, i, bad);
        // The data, whatever the image's size: the scheme counts the partition, not the image.
        for (uint64_t k = p.start; k < p.start + p.length; ++k) {
            const auto at = fill.find(uint32_t(k));
            if (at == fill.end() || at->second > p.end) fail(shortText);
            if (at != fill.end()) put(k, at->second);
        }
        if (id != kNoOmap || i != 0) continue;
        for (uint64_t k = p.start + p.length; k <= p.end; ++k) {
            const auto at = fill.find(uint32_t(k));
            if (at != fill.end()) put(k, at->second);
            else if (k < in.image_blocks && BlockHoldsData(in.image, g, k)) fail(shortText + " (its tail)");
        }
    }
    if (id != kV21)
        for (uint64_t k = l.parts[0].end + 1; k < std::min<uint64_t>(in.image_blocks, g.blocks); ++k)
            if (!l.InPartition(k) && BlockHoldsData(in.image, g, k))
                fail("image block " + std::to_string(k) + " lies outside every partition and holds data");
    if (id == kNoOmap)
        for (uint64_t k = 0; k < std::min<uint64_t>(l.parts[0].start, in.image_blocks); ++k)
            if (BlockHoldsData(in.image, g, k))
                fail("image block " + std::to_string(k) + " lies outside every partition and holds data");
    if (id != kOmap || in.image == nullptr) return;
    // The boot partition's blocks hold image block 0, main and spare bytes, page by page.
    const SmpPart boot = l.parts[0];
    const size_t pageBytes = g.PageBytes();
    std::vector<uint8_t> block0(size_t(g.pages_per_block) * pageBytes, 0xFF);
    std::copy_n(in.image->begin(), std::min(block0.size(), in.image->size()), block0.begin());
    out.page_expect = [boot, block0, pageBytes](uint32_t logical, uint32_t page, std::vector<uint8_t>& bytes) {
        if (logical >= boot.start && logical < boot.end)
            bytes.assign(block0.begin() + ptrdiff_t(page * pageBytes), block0.begin() + ptrdiff_t((page + 1) * pageBytes));
        return true;
    };
    // The copies themselves, counted on the device from the boot partition's Start: its good
    // blocks take the image's logical blocks Start..End-1 in order, so each of the first ones
    // holds image block 0, every page, main and spare bytes.
    const uint64_t copies = std::min<uint64_t>(boot.end, in.image_blocks) > boot.start
                                ? std::min<uint64_t>(boot.end, in.image_blocks) - boot.start
                                : 0;
    out.structures = [boot, block0, pageBytes, copies, bad](const NandDevice& dev) -> std::string {
        uint64_t held = 0;
        for (uint64_t b = boot.start; b <= boot.end && held < copies; ++b) {
            if (Listed(bad, b)) continue;
            for (uint32_t pg = 0; pg < dev.Geometry().pages_per_block; ++pg) {
                const std::vector<uint8_t> got = dev.PageGet(dev.Row(uint32_t(b), pg));
                if (!std::equal(got.begin(), got.end(), block0.begin() + ptrdiff_t(pg * pageBytes)))
                    return "boot copy " + std::to_string(held + 1) + " of image block 0 (physical block " +
                           std::to_string(b) + " page " + std::to_string(pg) + ") differs from image block 0";
            }
            ++held;
        }
        if (held < copies)
            return "the boot partition holds " + std::to_string(held) + " copies of image block 0, not " + std::to_string(copies);
        return "";
    };
}

bool SmpLayout::InPartition(uint64_t b) const {
    return std::any_of(parts.begin(), parts.end(), [b](const SmpPart& p) { return b >= p.start && b <= p.end; });
}

namespace {

using Part = std::array<uint32_t, 3>;   // start, end (blocks), data blocks

uint32_t Draw(SeededRng& rng, uint32_t lo, uint32_t hi) { return lo + uint32_t(rng() % (uint64_t(hi) - lo + 1)); }

// The parameter's slot in the set, null when the set does not give it (a set that gives fewer
// partitions than its count).
uint32_t* ParamFind(SchemeParams& params, const std::string& n) {
    for (auto& [name, value] : params)
        if (name == n) return &value;
    return nullptr;
}
uint32_t ParamOr0(SchemeParams& params, const std::string& n) {
    const uint32_t* v = ParamFind(params, n);
    return v != nullptr ? *v : 0;
}

// A set of as many partitions as the scheme takes, two to four blocks each, back to back or one
// block apart.
void FullSetDraw(SeededRng& rng, const NandGeometry& g, uint32_t max, ParamSet& out) {
    const uint32_t ppb = g.pages_per_block;
    out.kind = ParamSetKind::kBoundary;
    out.what = "as many partitions as it takes";
    out.params = {{"SMP Partition Number", max}};
    out.bad_span.clear();
    uint32_t at = 0, top = 1;
    for (uint32_t i = 0; i < max; ++i) {
        const uint32_t size = Draw(rng, 2, 4), data = Draw(rng, 1, size);
        const std::string n = "SMP Partition " + std::to_string(i + 1) + " ";
        out.params.push_back({n + "Start", at * ppb});
        out.params.push_back({n + "End", (at + size - 1) * ppb + Draw(rng, 0, ppb - 1)});
        out.params.push_back({n + "Length", data * ppb - Draw(rng, 0, ppb - 1)});
        if (at + data <= 32) top = at + data;
        out.bad_span.push_back({std::max(at, 1u), at + size - 1});
        at += size + Draw(rng, 0, 1);
    }
    out.image_blocks = top;
}

// Starts moved into their blocks, each Length cut so that its data still reach the same last
// block: the last page then lies in a block that rounding the Length alone would leave out.
void StartsInsideBlocks(SeededRng& rng, const NandGeometry& g, ParamSet& out) {
    const uint32_t ppb = g.pages_per_block;
    if (ppb < 2) return;
    const uint32_t n = out.params.empty() ? 0 : out.params[0].second;
    for (uint32_t i = 1; i <= std::min(n, 28u); ++i) {
        const std::string name = "SMP Partition " + std::to_string(i) + " ";
        uint32_t* startAt = ParamFind(out.params, name + "Start");
        uint32_t* lengthAt = ParamFind(out.params, name + "Length");
        if (startAt == nullptr || lengthAt == nullptr) continue;
        uint32_t& start = *startAt;
        uint32_t& length = *lengthAt;
        if (start % ppb != 0 || start > 0xFFFFFFFFu - ppb) continue;
        const uint32_t off = Draw(rng, 1, ppb - 1);
        const uint64_t blocks = (uint64_t(length) + ppb - 1) / ppb;
        start += off;
        if (blocks == 0 || blocks > 0xFFFFFFu) continue;
        const int64_t cut = int64_t(blocks * ppb) - off - Draw(rng, 0, ppb - 1);
        length = uint32_t(std::max<int64_t>(cut, 1));
    }
    out.what += ", starts inside their blocks";
}

// V21's special range against one of the set's partitions.
void SpecialRangeDraw(SeededRng& rng, const NandGeometry& g, ParamSet& out) {
    const uint32_t ppb = g.pages_per_block;
    const uint32_t n = out.params.empty() ? 0 : out.params[0].second;
    std::vector<std::pair<uint32_t, uint32_t>> parts;   // partitions of two blocks or more on the device
    for (uint32_t i = 1; i <= std::min(n, 28u); ++i) {
        const std::string name = "SMP Partition " + std::to_string(i) + " ";
        const uint32_t s = ParamOr0(out.params, name + "Start") / ppb, e = ParamOr0(out.params, name + "End") / ppb;
        if (s < e && e < g.blocks) parts.push_back({s, e});
    }
    struct Shape {
        ParamSetKind kind;
        const char* what;
    };
    static const Shape kShapes[] = {
        {ParamSetKind::kValid, "the default special range"},
        {ParamSetKind::kValid, "a special range inside a partition"},
        {ParamSetKind::kValid, "a special range inside a partition"},
        {ParamSetKind::kBoundary, "a special range over the whole partition"},
        {ParamSetKind::kBoundary, "a special pair at the partition's End"},
        {ParamSetKind::kBoundary, "an empty special range"},
        {ParamSetKind::kValid, "a special range across a partition's Start"},
        {ParamSetKind::kValid, "a special range past the device"},
        {ParamSetKind::kInvalid, "a special range of an odd number of blocks"},
    };
    const Shape& shape = kShapes[parts.empty() ? (rng() % 2 ? 0 : 7) : rng() % std::size(kShapes)];
    const std::string what = shape.what;
    const auto [s, e] = parts.empty() ? std::pair<uint32_t, uint32_t>{0, 0} : parts[rng() % parts.size()];
    uint32_t ss = 0, se = 0;
    if (what == "the default special range") {
        out.what += ", " + what;
        return;
    } else if (what == "a special range inside a partition") {
        ss = Draw(rng, s, e - 1);
        se = ss + 2 * Draw(rng, 1, (e - ss + 1) / 2) - 1;
    } else if (what == "a special range over the whole partition") {
        ss = (e - s + 1) % 2 ? s + 1 : s;
        se = e;
    } else if (what == "a special pair at the partition's End") {
        ss = e - 1;
        se = e;
    } else if (what == "an empty special range") {
        ss = Draw(rng, s, e);
        se = ss - 1;
    } else if (what == "a special range across a partition's Start") {
        ss = s == 0 ? e : s - 1;   // or across its End
        se = ss + 2 * Draw(rng, 1, 3) - 1;
    } else if (what == "a special range past the device") {
        ss = g.blocks + Draw(rng, 0, 8);
        se = ss + 2 * Draw(rng, 1, 4) - 1;
    } else {
        ss = Draw(rng, s, e);
        se = ss + 2 * Draw(rng, 0, 3);
    }
    out.params.push_back({kRangeStartName, ss});
    out.params.push_back({kRangeEndName, se});
    out.what += ", " + what;
    if (shape.kind == ParamSetKind::kInvalid) out.kind = ParamSetKind::kInvalid;
    else if (shape.kind == ParamSetKind::kBoundary && out.kind == ParamSetKind::kValid) out.kind = ParamSetKind::kBoundary;
    if (ss < g.blocks && ss <= se) out.bad_span.push_back({std::max(ss, 1u), uint32_t(std::min<uint64_t>(uint64_t(se) + 4, g.blocks - 1))});
}

uint64_t ParamsHash(const SchemeParams& params) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (const auto& [n, v] : params) {
        for (char c : n) h = (h ^ uint8_t(c)) * 0x100000001B3ull;
        h = (h ^ v) * 0x100000001B3ull;
    }
    return h;
}

} // namespace

void SmpVariantDraw(const SchemeExample& row, SeededRng& rng, const NandGeometry& g, ParamSet& out) {
    const uint32_t max = SmpMaxPartitions(row.id);
    if (rng() % 10 == 0) FullSetDraw(rng, g, max, out);
    else out = FamilyParamSetDraw(SchemeFamily::kSmp, row, rng, g);
    // 0xD7 takes "SMP Partition Number" 0 as 0x42 does (everything deselected, nothing written,
    // every socket passed), where the campaign holds that a set without data must not pass: that
    // set is not drawn for it, and the count past its maximum is drawn in its place.
    if (row.id == kV21 && out.what == "none in use") out.what = "more partitions than it takes";
    if (out.what == "more partitions than it takes") out.params[0].second = max + Draw(rng, 1, 4);
    if (rng() % 4 == 0) StartsInsideBlocks(rng, g, out);
    if (row.id == kV21) SpecialRangeDraw(rng, g, out);
    if (row.id != kOmap || out.params.empty() || out.params[0].second == 0) return;
    // The boot partition fails a socket on its second bad block: worth some bad blocks.
    const uint32_t s = ParamOr0(out.params, "SMP Partition 1 Start") / g.pages_per_block;
    const uint32_t e = ParamOr0(out.params, "SMP Partition 1 End") / g.pages_per_block;
    if (s < e && e < g.blocks) out.bad_span.push_back({std::max(s, 1u), e});
}

// 0x78 and 0x95 keep the host's selection outside the partitions, where the image must be
// erased; 0x95's partition 1 tail is erased in half the sets, so that a tail block pushed out
// fails the socket only when it holds data.
void SmpVariantImage(const SchemeExample& row, const SchemeParams& params, const NandGeometry& g, std::vector<uint8_t>& image) {
    if (row.id != kOmap && row.id != kNoOmap) return;
    std::map<std::string, uint32_t> byName(params.begin(), params.end());
    const SmpLayout l = SmpLayoutOf(row.id, byName, g);
    if (!l.refused.empty()) return;
    const size_t blockBytes = size_t(g.pages_per_block) * g.PageBytes();
    const uint64_t blocks = image.size() / blockBytes;
    const SmpPart& first = l.parts[0];
    const bool tailErased = row.id == kNoOmap && (ParamsHash(params) & 1) != 0;
    for (uint64_t k = 0; k < blocks; ++k) {
        const bool outside = !l.InPartition(k) && (row.id == kNoOmap || k > first.end);
        const bool tail = tailErased && k >= first.start + first.length && k <= first.end;
        if (outside || tail) std::memset(&image[size_t(k) * blockBytes], 0xFF, blockBytes);
    }
}

} // namespace sim
