// The boot-area and first-block list rules, written from the schemes' descriptions:
//   PAN (0x7F, 0xA9): the boot area's bad data blocks take the good blocks below N from the top;
//   File System (0x0B): every listed block takes the next good block of the top reserve, and the
//     pairs lie in page 0 of block 0 from byte 8;
//   HCC EFFS (0xA6), PalmOne (0x27): plain skip, with the information page in the last page and
//     the table page in page 15 of image block 0;
//   Mode4/Mode5 (0x35, 0x48): image block k on the good block with index k + offset + 1, the list
//     page in every page of the first good block when the image reaches the list block.
#include "sim/scheme_models.h"

#include "sim/nand_device.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "ecc/hamming_posxor.h"

namespace sim {

namespace {

// A linear search, so the list may stand in any order; ModelPanMap and the page builders take the
// caller's list unsorted.
bool Listed(const std::vector<uint32_t>& bad, uint32_t b) { return std::find(bad.begin(), bad.end(), b) != bad.end(); }

void Le(std::vector<uint8_t>& p, size_t at, uint64_t v, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i) p[at + i] = uint8_t(v >> (8 * i));
}

} // namespace

// The pair is N, the blocks in the boot area, and R, the reserve at its top. With 1024 and 32 the
// data blocks are 0 to 991 and the reserve is 992 to 1023. Other geometries give nullopt, which
// ModelPanRow turns into a failure.
std::optional<std::pair<uint32_t, uint32_t>> ModelPanArea(uint32_t pageWords, uint32_t pagesPerBlock) {
    if (pageWords == 512 && pagesPerBlock == 32) return std::make_pair(1024u, 32u);
    if (pageWords == 2048 && pagesPerBlock == 64) return std::make_pair(512u, 32u);
    if (pageWords == 4096 && pagesPerBlock == 64) return std::make_pair(256u, 16u);
    return std::nullopt;
}

// The map covers the N - R data blocks, so R must not exceed N. `next` runs on from one bad block
// to the next, so no replacement is given twice. With N 1024, R 32 and blocks 5, 7 and 1023 bad,
// block 5 skips 1023 and takes 1022, and block 7 takes 1021.
std::optional<std::vector<uint32_t>> ModelPanMap(uint32_t N, uint32_t R, const std::vector<uint32_t>& bad) {
    std::vector<uint32_t> map(N - R);
    uint32_t next = N;   // the good blocks below N, from the top
    for (uint32_t j = 0; j < N - R; ++j) {
        map[j] = j;
        if (!Listed(bad, j)) continue;
        do {
            // Tested before the decrement, so that a list holding every block below N ends the
            // search instead of wrapping `next`.
            if (next == 0) return std::nullopt;
            --next;
        } while (Listed(bad, next));
        // A good block below N - R is a data block with its own contents, so reaching one means
        // the reserve is used up.
        if (next < N - R) return std::nullopt;
        map[j] = next;
    }
    return map;
}

// Replacements go out in ascending order of the bad blocks, hence the sorted copy. Bad blocks
// inside the reserve get a pair too and use up a replacement: with start 1020 and blocks 3 and
// 1020 bad, the pairs are 3 to 1021 and 1020 to 1022.
std::vector<std::pair<uint32_t, uint32_t>> ModelFsPairs(uint32_t start, const std::vector<uint32_t>& bad) {
    std::vector<uint32_t> sorted = bad;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::pair<uint32_t, uint32_t>> out;
    uint64_t next = start;
    for (uint32_t b : sorted) {
        while (Listed(sorted, uint32_t(next))) ++next;
        out.push_back({b, uint32_t(next)});
        ++next;
    }
    return out;
}

// Keeps the image's first 8 bytes and drops the rest of its page for the pairs and 0xFF fill. Each
// pair takes 4 bytes, bad block first. The pair 3 to 1021 (0x03FD) reads 00 03 03 FD with
// highFirst and 03 00 FD 03 without. The page must hold 8 bytes plus 4 for each pair.
std::vector<uint8_t> ModelFsMapPage(const std::vector<uint8_t>& imagePage,
                                    const std::vector<std::pair<uint32_t, uint32_t>>& pairs, bool highFirst) {
    std::vector<uint8_t> p(imagePage.size(), 0xFF);
    std::copy_n(imagePage.begin(), 8, p.begin());
    auto put16 = [&](size_t at, uint32_t v) {
        p[at + (highFirst ? 1 : 0)] = uint8_t(v);
        p[at + (highFirst ? 0 : 1)] = uint8_t(v >> 8);
    };
    for (size_t i = 0; i < pairs.size(); ++i) {
        put16(8 + 4 * i, pairs[i].first & 0xFFFF);
        put16(10 + 4 * i, pairs[i].second & 0xFFFF);
    }
    return p;
}

std::vector<uint8_t> ModelModeListPage(bool mode5, const std::vector<uint32_t>& bad, uint32_t bytes) {
    std::vector<uint8_t> p(bytes, 0xFF);
    const char* text = mode5 ? "NAND002GMODE5" : "NAND128MMODE4";
    // Both texts are 13 characters long; the copy leaves out the terminator, which the next line
    // writes. Bytes 14 and 15 stay 0xFF.
    std::memcpy(p.data(), text, 13);
    p[13] = 0x00;
    const size_t n = bad.size(), at = mode5 ? 20 : 19;
    // The stored count is one more than the number of listed blocks, so an empty list writes 1.
    // The count is one byte wide in mode 4 and two in mode 5, which moves the list from byte 19 to
    // byte 20. For blocks 5 and 300, mode 5 has 03 00 00 00 05 00 2C 01 from byte 16, mode 4 03 00
    // 00 05 00 2C 01.
    Le(p, 16, n + 1, mode5 ? 2 : 1);
    p[mode5 ? 18 : 17] = 0x00;
    p[mode5 ? 19 : 18] = 0x00;
    for (size_t i = 0; i < n; ++i) Le(p, at + 2 * i, bad[i] & 0xFFFF, 2);
    return p;
}

// Works bit by bit, shifting right and taking each byte from its lowest bit up. The register
// starts at 1 and is returned without a final inversion, so no data at all gives 1.
uint32_t ModelCrcHcc(const uint8_t* data, size_t n) {
    uint32_t r = 1;
    for (size_t i = 0; i < n; ++i)
        for (int k = 0; k < 8; ++k) {
            const uint32_t bit = (data[i] >> k) & 1u;
            r = ((r ^ bit) & 1u) ? (r >> 1) ^ 0x84088000u : r >> 1;
        }
    return r;
}

// The first four bytes are loaded inverted, high byte first, so n must be at least 4. The later
// bits enter at the bottom of the register, highest first, and no zero bits follow the data. The
// result therefore differs from the usual CRC-32 over the same bytes, and a stock table routine
// cannot simply take its place.
uint32_t ModelCrcPalm(const uint8_t* data, size_t n) {
    uint32_t r = ~(uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3]);
    for (size_t i = 4; i < n; ++i)
        for (int k = 7; k >= 0; --k) {
            // The top bit has to be read before the shift pushes it out; it decides whether the
            // polynomial is applied.
            const bool top = (r & 0x80000000u) != 0;
            r = (r << 1) | ((data[i] >> k) & 1u);
            if (top) r ^= 0x04C11DB7u;
        }
    return ~r;
}

// The order of the steps matters. The count and list must stand before the checksum, which runs
// over bytes 8 to 2047 with the 0xFF fill included, and the checksum must stand at byte 4 before
// the ECC call takes all 2048 main bytes. The closing signature ends at byte 2059, so the page
// needs at least 2060 bytes.
std::vector<uint8_t> ModelHccInfoPage(const std::vector<uint32_t>& bad, uint32_t bytes) {
    std::vector<uint8_t> p(bytes, 0xFF);
    const uint8_t head[4] = {0x42, 0x23, 0x1A, 0xBB}, sign[4] = {0x53, 0x74, 0x98, 0x78};
    std::copy_n(head, 4, p.begin());
    Le(p, 8, bad.size(), 2);
    for (size_t i = 0; i < bad.size(); ++i) Le(p, 10 + 2 * i, bad[i] & 0xFFFF, 2);
    Le(p, 4, ModelCrcHcc(p.data() + 8, 2040), 4);
    ecc::CalculateECC_SpareArea(p.data() + 2052, p.data(), 2048);
    std::copy_n(sign, 4, p.begin() + 2056);
    return p;
}

// The tail follows the last entry directly, so its place moves with the list: two bad blocks fill
// bytes 8 to 15 and put it at 16. Entries are four bytes wide but carry 16 bits of block number.
std::vector<uint8_t> ModelPalmTablePage(const std::vector<uint32_t>& bad, uint32_t mainBytes, uint32_t spareBytes) {
    std::vector<uint8_t> p(size_t(mainBytes) + spareBytes, 0xFF);
    const uint8_t head[4] = {0xCE, 0xFA, 0xAD, 0xBA}, tail[4] = {0xAF, 0xDE, 0xFE, 0xCA};
    std::copy_n(head, 4, p.begin());
    Le(p, 4, bad.size(), 4);
    for (size_t i = 0; i < bad.size(); ++i) Le(p, 8 + 4 * i, bad[i] & 0xFFFF, 4);
    std::copy_n(tail, 4, p.begin() + long(8 + 4 * bad.size()));
    // Comes last because the CRC covers the whole main area, fill included. It lies in the spare
    // area, one byte further in when the main area is 2048 bytes.
    Le(p, mainBytes + (mainBytes == 2048 ? 1 : 0), ModelCrcPalm(p.data(), mainBytes), 4);
    return p;
}

// ---------------------------------------------------------------------------------------------
// The rows.

namespace {

constexpr uint32_t kRoom = 4;   // blocks above a data range worth making bad
constexpr uint32_t kPanCfg = 0xA9, kMode5 = 0x48;
// These strings are lookup keys: the draw functions store values under them and the models read
// them back through ParamOr, which falls back silently on a name it does not find.
constexpr const char* kAllowance = "# of Allowable Bad Blocks in Boot Area";
constexpr const char* kOffset = "device blocks offset";

uint64_t ParamOr(const ModelInput& in, const char* name, uint64_t fallback) {
    const auto it = in.params.find(name);
    return it == in.params.end() ? fallback : it->second;
}

// Keeps the first reason when several rules fail, so the order of the checks in a row decides what
// is reported. The caller carries on unless it returns itself.
void FailOnce(SocketModel& out, const std::string& why) {
    if (out.must_fail.empty()) out.must_fail = why;
}

// The bad blocks the module can list: those on the device.
std::vector<uint32_t> OnDevice(const ModelInput& in, const std::vector<uint32_t>& bad) {
    // The order of the list is kept; ModelFsRow counts on that when it looks for block 0 in the
    // first entry.
    std::vector<uint32_t> out;
    for (uint32_t b : bad)
        if (b < in.geometry->blocks) out.push_back(b);
    return out;
}

// Both ends are included and hi must not be below lo. The span is computed in 64 bits because the
// full 32-bit range would otherwise wrap to a divisor of 0.
uint32_t Draw(SeededRng& rng, uint32_t lo, uint32_t hi) { return lo + uint32_t(rng() % (uint64_t(hi) - lo + 1)); }

// Image block k on the (k + first + 1)-th good block; a block past the device cannot be held.
void SkipPut(const ModelInput& in, const std::vector<uint32_t>& bad, SocketModel& out, uint32_t count, uint64_t first) {
    for (uint32_t k = 0; k < count; ++k) {
        const uint64_t phys = ModelNthGood(0, k + first, bad);
        if (phys >= in.geometry->blocks) FailOnce(out, "its good blocks run out before image block " + std::to_string(k));
        // The pair is recorded even after a failure, so `blocks` gets `count` entries either way.
        out.blocks.push_back({k, phys});
    }
}

// A page check: the device's page equals `want`.
std::string PageCheck(const NandDevice& dev, uint32_t block, uint32_t page, const std::vector<uint8_t>& want,
                      const char* what) {
    const std::vector<uint8_t> got = dev.PageGet(dev.Row(block, page));
    if (got == want) return "";
    // When one page is merely shorter, the loop stops at its end and that index is reported.
    size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
    return std::string(what) + " in block " + std::to_string(block) + " page " + std::to_string(page) + " differs at byte " +
           std::to_string(i);
}

} // namespace

// The two schemes count differently. 0xA9 sets the bad blocks below N against its allowance, R by
// default; the other sets every bad block on the device against R, so 33 bad blocks above N
// already fail it when R is 32.
void ModelPanRow(const ModelInput& in, const std::vector<uint32_t>& listed, SocketModel& out) {
    const std::vector<uint32_t> bad = OnDevice(in, listed);
    const NandGeometry& g = *in.geometry;
    const auto area = ModelPanArea(g.main_words, g.pages_per_block);
    if (!area || area->first > g.blocks) return FailOnce(out, "the page geometry has no boot storage area");
    const auto [N, R] = *area;
    if (in.row->id == kPanCfg) {
        const uint64_t allowed = ParamOr(in, kAllowance, R);
        // The init-capture copies N because a structured binding cannot be captured by name before
        // C++20.
        const auto inArea = uint64_t(std::count_if(bad.begin(), bad.end(), [n = N](uint32_t b) { return b < n; }));
        if (inArea > allowed)
            FailOnce(out, std::to_string(inArea) + " bad blocks in the boot storage area, " + std::to_string(allowed) + " allowed");
    } else if (bad.size() > R) {
        FailOnce(out, "more bad blocks than the boot area's reserve");
    }
    const auto map = ModelPanMap(N, R, bad);
    if (!map) FailOnce(out, "the boot area's reserve holds too few good blocks");
    // Image blocks from N - R up get no expected place. Without a map the data blocks are entered
    // at their own numbers, beside the failure already set.
    const uint32_t n = std::min(in.image_blocks, N - R);
    for (uint32_t k = 0; k < n; ++k) out.blocks.push_back({k, map ? (*map)[k] : k});
}

void ModelFsRow(const ModelInput& in, const std::vector<uint32_t>& listed, SocketModel& out) {
    const std::vector<uint32_t> bad = OnDevice(in, listed);
    const NandGeometry& g = *in.geometry;
    // The reserve is the top bad_max blocks, and image blocks that would fall into it are left out
    // below.
    const uint32_t start = g.blocks - in.bad_max;
    const auto pairs = ModelFsPairs(start, bad);
    if (!bad.empty() && bad[0] == 0) FailOnce(out, "block 0, which holds the map, is bad");
    for (uint32_t k = 0; k < std::min(in.image_blocks, start); ++k) {
        uint32_t phys = k;
        for (const auto& [b, to] : pairs)
            if (b == k) phys = to;
        out.blocks.push_back({k, phys});
    }
    const bool highFirst = g.bus_bytes == 2;   // the host's image word order flag is 0
    // The pairs are captured by value, since the callback outlives this function. `bytes` comes in
    // as the image's page, and the map page is built from it to keep those first 8 bytes.
    out.page_expect = [pairs, highFirst](uint32_t logical, uint32_t page, std::vector<uint8_t>& bytes) {
        if (logical == 0 && page == 0) bytes = ModelFsMapPage(bytes, pairs, highFirst);
        return true;
    };
}

void ModelHccRow(const ModelInput& in, const std::vector<uint32_t>& listed, SocketModel& out) {
    const std::vector<uint32_t> bad = OnDevice(in, listed);
    const NandGeometry& g = *in.geometry;
    // The 12 spare bytes are what ModelHccInfoPage fills: its signature ends 12 bytes past the
    // 2048 main bytes.
    if (g.MainBytes() != 2048 || g.SpareBytes() < 12) return FailOnce(out, "the page has no room for the information page");
    SkipPut(in, bad, out, in.image_blocks, 0);
    const uint32_t last = g.pages_per_block - 1, bytes = g.PageBytes();
    out.page_expect = [bad, last, bytes](uint32_t logical, uint32_t page, std::vector<uint8_t>& b) {
        if (logical == 0 && page == last) b = ModelHccInfoPage(bad, bytes);
        return true;
    };
}

void ModelPalmRow(const ModelInput& in, const std::vector<uint32_t>& listed, SocketModel& out) {
    const std::vector<uint32_t> bad = OnDevice(in, listed);
    const NandGeometry& g = *in.geometry;
    if (std::count_if(bad.begin(), bad.end(), [](uint32_t b) { return b < 4; }) > 2)
        FailOnce(out, "more than two bad blocks among blocks 0 to 3");
    SkipPut(in, bad, out, in.image_blocks, 0);
    const uint32_t mainBytes = g.MainBytes(), spareBytes = g.SpareBytes();
    out.page_expect = [bad, mainBytes, spareBytes](uint32_t logical, uint32_t page, std::vector<uint8_t>& b) {
        if (logical == 0 && page == 15) b = ModelPalmTablePage(bad, mainBytes, spareBytes);
        return true;
    };
}

void ModelModeRow(const ModelInput& in, const std::vector<uint32_t>& listed, SocketModel& out) {
    const std::vector<uint32_t> bad = OnDevice(in, listed);
    const NandGeometry& g = *in.geometry;
    const bool mode5 = in.row->id == kMode5;
    const uint64_t off = ParamOr(in, kOffset, 0), dev = g.blocks;
    // The sum is taken in 64 bits, so an offset near the top of the 32-bit range is refused here
    // rather than wrapping to a small number.
    if (off + in.bad_max >= dev) return FailOnce(out, "the offset leaves no block for the image");
    const uint64_t c = dev - off - in.bad_max, a = off == 0 ? 1 : 0, img = dev;   // the module's image blocks
    // n counts the image blocks handled, the list block included when the offset is 0. As c cannot
    // exceed dev, both forms come to c + a here; they would differ for an img below c. With 1024
    // blocks and bad_max 4, offset 0 gives 1020 + 1 = 1021 and offset 100 gives 920.
    const uint64_t n = mode5 ? (img < c ? img : c + a) : std::min(img, c) + a;
    const bool list = off == 0 && n != 0;
    const uint64_t data = std::min<uint64_t>(in.image_blocks, list ? n - 1 : n);
    // Starting one good block late leaves the first good block to the list: at offset 0 image
    // block 0 goes to the second good block.
    SkipPut(in, bad, out, uint32_t(data), off + 1);
    // The list is expected once the image has n blocks. In the 1021 example an image of 1020
    // blocks returns here and one of 1021 goes on.
    if (!list || n - 1 >= in.image_blocks) return;
    const uint32_t at = uint32_t(ModelNthGood(0, 0, bad));
    out.structure_blocks = {at};
    const std::vector<uint8_t> page = ModelModeListPage(mode5, bad, g.PageBytes());
    const uint32_t pages = g.pages_per_block;
    out.structures = [at, page, pages](const NandDevice& d) -> std::string {
        for (uint32_t pg = 0; pg < pages; ++pg)
            if (std::string why = PageCheck(d, at, pg, page, "the bad-block list page"); !why.empty()) return why;
        return "";
    };
}

// Image sizes and bad blocks where the scheme puts things; PAN's allowance (0xA9) from none to
// the area and past it.
void DrawPanRow(const SchemeExample& row, SeededRng& rng, const NandGeometry& g, ParamSet& out) {
    const auto area = ModelPanArea(g.main_words, g.pages_per_block);
    const uint32_t N = area ? area->first : g.blocks, R = area ? area->second : 0;
    out.image_blocks = Draw(rng, 1, row.image_blocks);
    // The spans cover the data range, the reserve and the blocks just above the boot area. Bad
    // blocks in the last count against R for 0x7F but not against the allowance of 0xA9.
    out.bad_span = {{1, out.image_blocks + kRoom}, {N - R, N - 1}, {N, std::min(N + 8, g.blocks - 1)}};
    out.kind = ParamSetKind::kValid;
    out.what = "valid";
    if (row.id != kPanCfg) return;
    const uint32_t choice = Draw(rng, 0, 4);
    // Drawn whatever the choice, so each 0xA9 set takes the same number of values from the
    // generator.
    uint32_t allowed = Draw(rng, 0, 6);
    if (choice == 3) {
        allowed = N;
        out.kind = ParamSetKind::kBoundary;
        out.what = "an allowance of the whole boot area";
    } else if (choice == 4) {
        allowed = N + 1;
        out.kind = ParamSetKind::kInvalid;
        out.what = "an allowance past the boot area";
    }
    out.params = {{kAllowance, allowed}};
}

// "device blocks offset": 0 (the list written), a valid offset, the last one that leaves a block,
// and offsets that leave none or wrap.
void DrawModeRow(const SchemeExample& row, SeededRng& rng, const NandGeometry& g, ParamSet& out) {
    constexpr uint32_t kBudget = 4;   // the campaign's "BB: max allowed"
    // Matches the refusal in ModelModeRow for a bad_max of 4: with 1024 blocks, 1019 leaves one
    // block and 1020 leaves none.
    const uint32_t most = g.blocks - kBudget - 1;   // the largest offset that leaves a block
    const uint32_t choice = Draw(rng, 0, 5);
    uint32_t off = 0;
    out.kind = ParamSetKind::kValid;
    out.what = "valid";
    if (choice == 2) off = Draw(rng, 1, most - 1);
    if (choice == 3) {
        off = most;
        out.kind = ParamSetKind::kBoundary;
        out.what = "the largest offset";
    }
    if (choice >= 4) {
        off = choice == 4 ? most + 1 : 0xFFFFFFF0u;
        out.kind = ParamSetKind::kInvalid;
        out.what = choice == 4 ? "an offset that leaves no block" : "an offset that wraps";
    }
    // For offsets past `most` the subtraction would give 0 or wrap, so 1 stands in and the image
    // still has a block.
    const uint64_t c = off > most ? 1 : g.blocks - off - kBudget;
    // Offset 0: up to the list block (the row's image reaches it); otherwise the blocks it programs.
    const uint32_t upTo = uint32_t(std::min<uint64_t>(off == 0 ? c + 1 : c, row.image_blocks));
    out.image_blocks = choice == 1 ? Draw(rng, 1, upTo) : upTo;
    out.params = {{kOffset, off}};
    // Widened to 64 bits before adding, so that the wrapping offset is cut to the last block
    // instead of landing low.
    out.bad_span = {{1, uint32_t(std::min<uint64_t>(uint64_t(out.image_blocks) + off + kRoom, g.blocks - 1))}};
}

// Image sizes, with bad blocks where the scheme's rules act: the top reserve (0x0B) and the first
// four blocks (0x27).
void DrawListRow(const SchemeExample& row, SeededRng& rng, const NandGeometry& g, ParamSet& out) {
    constexpr uint32_t kBudget = 4;
    const bool one = rng() % 5 == 0;
    out.image_blocks = one ? 1 : Draw(rng, 2, row.image_blocks);
    out.kind = one ? ParamSetKind::kBoundary : ParamSetKind::kValid;
    out.what = one ? "a one-block image" : "valid";
    out.bad_span = {{1, out.image_blocks + kRoom}};
    // Bad blocks here are passed over as replacements and need replacements themselves, which
    // exercises both sides of ModelFsPairs.
    if (row.id == 0x0B) out.bad_span.push_back({g.blocks - kBudget, g.blocks - 1});
    // Block 0 is not in the span, so ModelPalmRow's limit of two is passed when blocks 1, 2 and 3
    // are all bad.
    if (row.id == 0x27) out.bad_span.push_back({1, 3});
}

} // namespace sim
