// The ICERA family (0x98), from its rules:
// - H = "ICERA: Header Copies" (4), F = "ICERA: Filesystem Start Block" (16), boot copies of
//   "ICERA: Boot Code Blocks" (1) blocks, "ICERA: Boot Code Copies" (4) of them; P = min(image
//   blocks, device blocks - "BB: max allowed");
// - blocks 0 .. H - 1 in place; H .. F - 1 skipping bad blocks from H, the last F - H - copies x
//   blocks of them (the pad) carry no data; from F on up to five partitions, the first from F,
//   the others from "ICERA: Filesystem 2nd .. 5th Partition Start Block" when that lies above the
//   one before and below P, each of "... 1st .. 5th Partition Blocks" blocks (when nonzero and
//   below what is left to P), skipping from its start; blocks in none carry no data;
// - a socket fails with more bad blocks in the header area than "ICERA: Max BB in Header Area",
//   in the boot area than the pad, or in a partition's data blocks plus its gap to the next
//   partition (the last one: "BB: max allowed") than that gap;
// - page 0 of header block a: the image page with 16-19 device blocks, 20-23 a, 24-39 the socket's
//   blocks of boot copies 0-3 (skip from H), 0-3 the folded checksum of bytes 4-59; page 1: main
//   bytes 0 with bit b % 8 of byte b / 8 set per bad block, spare bytes 0xFF; both with the 16-bit
//   code of each 528-byte unit little-endian at main + 8 + 16 j, units in order.
#include <algorithm>
#include <iterator>

#include "ecc/checksum.h"
#include "ecc/hamming_posxor.h"
#include "sim/scheme_models.h"

namespace sim {
namespace {

uint32_t DrawIn(SeededRng& rng, uint32_t lo, uint32_t hi) { return lo + uint32_t(rng() % (hi - lo + 1)); }

void Put32(std::vector<uint8_t>& p, size_t at, uint32_t v) {
    for (unsigned i = 0; i < 4; ++i) p[at + i] = uint8_t(v >> (8 * i));
}

uint32_t Param(const std::map<std::string, uint32_t>& p, const char* name, uint32_t def) {
    auto it = p.find(name);
    return it == p.end() ? def : it->second;
}

bool IsBad(const std::vector<uint32_t>& bad, uint64_t b) { return std::find(bad.begin(), bad.end(), b) != bad.end(); }

void UnitCodes(std::vector<uint8_t>& page, uint32_t mainBytes) {
    for (size_t j = 0; j < page.size() / 528; ++j) {
        const size_t at = mainBytes + 8 + 16 * j;
        page[at] = page[at + 1] = 0;
        const uint32_t code = ecc::mphalnand_ECCCalculate(page.data() + 528 * j, 528);
        page[at] = uint8_t(code);
        page[at + 1] = uint8_t(code >> 8);
    }
}

} // namespace

IceraLayout IceraLayoutOf(const std::map<std::string, uint32_t>& p, uint32_t imageBlocks, uint32_t devBlocks,
                          uint32_t badMax) {
    IceraLayout l;
    l.headers = Param(p, "ICERA: Header Copies", 4);
    l.boot_blocks = Param(p, "ICERA: Boot Code Blocks", 1);
    l.boot_copies = Param(p, "ICERA: Boot Code Copies", 4);
    l.fs_start = Param(p, "ICERA: Filesystem Start Block", 16);
    l.header_bad = Param(p, "ICERA: Max BB in Header Area", 0);
    l.P = std::min(imageBlocks, devBlocks - badMax);
    static const char* const kStart[5] = {nullptr, "ICERA: Filesystem 2nd Partition Start Block",
                                          "ICERA: Filesystem 3rd Partition Start Block",
                                          "ICERA: Filesystem 4th Partition Start Block",
                                          "ICERA: Filesystem 5th Partition Start Block"};
    static const char* const kBlocks[5] = {"ICERA: Filesystem 1st Partition Blocks", "ICERA: Filesystem 2nd Partition Blocks",
                                           "ICERA: Filesystem 3rd Partition Blocks", "ICERA: Filesystem 4th Partition Blocks",
                                           "ICERA: Filesystem 5th Partition Blocks"};
    for (unsigned j = 0; j < 5; ++j) {
        uint32_t start = j == 0 ? l.fs_start : l.P;
        if (j > 0) {
            const uint32_t v = Param(p, kStart[j], 0);
            if (p.count(kStart[j]) && v > l.start[j - 1] && v < l.P) start = v;
        }
        uint32_t blocks = start < l.P ? l.P - start : 0;
        const uint32_t v = Param(p, kBlocks[j], 0);
        if (p.count(kBlocks[j]) && v != 0 && v < blocks) blocks = v;
        l.start[j] = start;
        l.blocks[j] = blocks;
    }
    for (unsigned j = 0; j < 5; ++j) {
        l.spare[j] = badMax;
        if (!l.Used(j)) continue;
        uint64_t next = UINT64_MAX;
        for (unsigned k = 0; k < 5; ++k)
            if (l.start[k] < l.P && l.start[k] > l.start[j]) {
                next = l.start[k];
                break;
            }
        if (next != UINT64_MAX) l.spare[j] = uint32_t(next - l.start[j] - l.blocks[j]);
    }
    l.pad = l.fs_start - l.headers - l.boot_blocks * l.boot_copies;
    return l;
}

int IceraLayout::PartOf(uint32_t b) const {
    for (unsigned j = 0; j < 5; ++j)
        if (Used(j) && b >= start[j] && b - start[j] < blocks[j]) return int(j);
    return -1;
}

std::optional<uint64_t> IceraPhys(const IceraLayout& l, const std::vector<uint32_t>& bad, uint32_t b) {
    if (b >= l.P) return std::nullopt;
    if (b < l.headers) return IsBad(bad, b) && l.header_bad != 0 ? std::nullopt : std::optional<uint64_t>(b);
    if (b < l.fs_start) {
        if (b >= l.fs_start - l.pad) return std::nullopt;
        return ModelNthGood(l.headers, b - l.headers, bad);
    }
    const int j = l.PartOf(b);
    if (j < 0) return std::nullopt;
    return ModelNthGood(l.start[j], b - l.start[j], bad);
}

std::string IceraMustFail(const IceraLayout& l, const std::vector<uint32_t>& bad) {
    uint32_t header = 0, boot = 0, part[5] = {};
    for (uint32_t b : bad) {
        if (b < l.headers) ++header;
        if (b >= l.headers && b < l.fs_start) ++boot;
        for (unsigned j = 0; j < 5; ++j)
            if (l.Used(j) && b >= l.start[j] && uint64_t(b) < uint64_t(l.start[j]) + l.blocks[j] + l.spare[j]) ++part[j];
    }
    if (header > l.header_bad) return "too many bad blocks in the header area";
    if (boot > l.pad) return "too many bad blocks in the boot-code area";
    for (unsigned j = 0; j < 5; ++j)
        if (l.Used(j) && part[j] > l.spare[j]) return "too many bad blocks in file-system partition " + std::to_string(j);
    return "";
}

void IceraHeaderPage(std::vector<uint8_t>& page, const IceraLayout& l, const std::vector<uint32_t>& bad,
                     uint32_t devBlocks, uint32_t copy, uint32_t mainBytes) {
    Put32(page, 16, devBlocks);
    Put32(page, 20, copy);
    for (uint32_t c = 0; c < 4; ++c)
        Put32(page, 24 + 4 * c, uint32_t(ModelNthGood(l.headers, uint64_t(c) * l.boot_blocks, bad)));
    Put32(page, 0, ecc::CalculateChecksumI4(page.data() + 4, 56));
    UnitCodes(page, mainBytes);
}

void IceraBitmapPage(std::vector<uint8_t>& page, const std::vector<uint32_t>& bad, uint32_t devBlocks,
                     uint32_t mainBytes) {
    std::fill(page.begin(), page.begin() + mainBytes, uint8_t(0));
    std::fill(page.begin() + mainBytes, page.end(), uint8_t(0xFF));
    for (uint32_t b : bad)
        if (b < devBlocks) page[b / 8] = uint8_t(page[b / 8] | (1u << (b % 8)));
    UnitCodes(page, mainBytes);
}

void IceraModel(const ModelInput& in, const std::vector<uint32_t>& bad, SocketModel& out) {
    const NandGeometry& g = *in.geometry;
    const IceraLayout l = IceraLayoutOf(in.params, g.blocks, g.blocks, in.bad_max);
    out.must_fail = IceraMustFail(l, bad);
    for (uint32_t b = 0; b < in.image_blocks; ++b)
        if (const auto phys = IceraPhys(l, bad, b)) out.blocks.push_back({b, *phys});
    const uint32_t dev = g.blocks, mainBytes = g.MainBytes();
    out.page_expect = [l, bad, dev, mainBytes](uint32_t logical, uint32_t page, std::vector<uint8_t>& bytes) {
        if (logical >= l.headers) return true;
        if (page == 0) IceraHeaderPage(bytes, l, bad, dev, logical, mainBytes);
        if (page == 1) IceraBitmapPage(bytes, bad, dev, mainBytes);
        return true;
    };
}

void IceraDraw(const SchemeExample&, SeededRng& rng, const NandGeometry& g, ParamSet& out) {
    struct Shape {
        ParamSetKind kind;
        const char* what;
    };
    static const Shape kShapes[] = {
        {ParamSetKind::kValid, "valid"},
        {ParamSetKind::kValid, "valid, two partitions"},
        {ParamSetKind::kBoundary, "no boot pad"},
        {ParamSetKind::kBoundary, "largest header allowance"},
        {ParamSetKind::kBoundary, "partitions back to back"},
        {ParamSetKind::kInvalid, "header allowance of every copy but one"},
        {ParamSetKind::kInvalid, "no header copy"},
        {ParamSetKind::kInvalid, "file system inside the boot area"},
        {ParamSetKind::kInvalid, "partitions overlapping"},
    };
    const Shape& shape = kShapes[rng() % std::size(kShapes)];
    out.kind = shape.kind;
    out.what = shape.what;
    const std::string what = shape.what;
    uint32_t H = DrawIn(rng, 2, 6), allow = DrawIn(rng, 0, H - 2);
    const uint32_t bb = DrawIn(rng, 1, 3), copies = DrawIn(rng, 1, 5);
    uint32_t pad = DrawIn(rng, 0, 4);
    if (what == "no boot pad") pad = 0;
    if (what == "largest header allowance") allow = H - 2;
    uint32_t F = H + bb * copies + pad;
    const uint32_t p1 = DrawIn(rng, 2, 10);
    uint32_t p2start = F + p1 + DrawIn(rng, 1, 4);
    const bool two = what != "valid" && what != "no boot pad" && what != "largest header allowance";
    if (what == "partitions back to back") p2start = F + p1;
    if (what == "partitions overlapping") p2start = F + p1 - DrawIn(rng, 1, p1 - 1);
    if (what == "header allowance of every copy but one") allow = H - 1;
    if (what == "no header copy") H = 0;
    if (what == "file system inside the boot area") F = H + bb * copies - DrawIn(rng, 1, 2);
    out.params = {{"ICERA: Header Copies", H}, {"ICERA: Max BB in Header Area", allow},
                  {"ICERA: Boot Code Blocks", bb}, {"ICERA: Boot Code Copies", copies},
                  {"ICERA: Filesystem Start Block", F}, {"ICERA: Filesystem 1st Partition Blocks", p1}};
    if (two) {
        out.params.push_back({"ICERA: Filesystem 2nd Partition Start Block", p2start});
        out.params.push_back({"ICERA: Filesystem 2nd Partition Blocks", DrawIn(rng, 2, 8)});
    }
    out.image_blocks = std::min<uint32_t>(p2start + 10, 48);
    out.bad_span = {{1, std::min(out.image_blocks + 4, g.blocks - 1)}};
}

} // namespace sim
