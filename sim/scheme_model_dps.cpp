// The DPS boot-table family (0x54, 0x86, 0xB1) over the rules of sim/dps_model.h. Each socket
// holds the image body skip-mapped from block 0 and the DPS area (the last four logical blocks)
// on its four highest good blocks, counted from the top:
//   0x54  P = min(device blocks, device blocks - budget); logical 0 .. P-5 the body, P-4 .. P-1
//         the area, page 0 of each area block its own image page rewritten for the socket;
//   0x86  the table block, logical D - 4, read from the image; body 0 .. R-1 (R = D - budget -
//         4), R .. D-5 no data; every area block's first 8 pages the socket's copy of the table
//         block's first 8 pages;
//   0xB1  as 0x86, with the body up to R (the host leaves R selected), 4-page copies, and page 0
//         of the block that the table's entries name as the bad-block table rebuilt per socket.
// The area blocks are the scheme's structures, checked page by page from the image; the
// bad-block table page is an image page the scheme rewrites. The table block short of the
// image, a missing signature, a page size the layout does not define, a bad-block table block
// past the device and (0x54) image data past P are refused at the set-up. Bad blocks drawn past
// the device are none the module lists, so no count or list holds them.
#include <algorithm>
#include <cstdio>
#include <string>

#include "sim/dps_model.h"
#include "sim/nand_device.h"
#include "sim/scheme_models.h"

namespace sim {
namespace {

using dps_model::Bad;

// The image variant the draw asks the image preparer for, under a name no scheme reads.
constexpr const char* kVariantName = "(image) DPS table";
enum Variant : uint32_t {
    kTableValid = 0,     // entries inside the device, a bad-block table pair for 0xB1
    kEntriesPast = 1,    // some entries name blocks the device does not have
    kNoSignature = 2,    // the table lacks B1 B1 0D 40
    kBbtUnsigned = 3,    // 0xB1: the bad-block table page lacks "BADT"
    kBbtPast = 4,        // 0xB1: the entries name a bad-block table block past the device
    kBbtBlock0 = 5,      // 0xB1: no entry of block 0 follows a nonzero one: block 0 holds it
};

struct Kind {
    bool mx = false;          // 0x86, 0xB1: the table block read once from the image
    bool mx51 = false;
    uint32_t S = 16;
    uint32_t main = 2048, spare = 64;
    uint32_t copyPages = 0;   // pages of each socket copy (0x54: page 0 of each block, its own)
    std::vector<uint32_t> sections;
};

Kind KindOf(uint32_t id) {
    Kind k;
    if (id == 0x86) {
        k.mx = true;
        k.copyPages = 8;
        k.sections = dps_model::Mx31Sections();
    } else if (id == 0xB1) {
        k.mx = k.mx51 = true;
        k.S = 26;
        k.main = 4096;
        k.spare = 224;
        k.copyPages = 4;
        k.sections = dps_model::Mx51Sections();
    }
    return k;
}

uint32_t ParamOf(const SchemeParams& p, const char* name, uint32_t fallback) {
    for (const auto& [n, v] : p)
        if (n == name) return v;
    return fallback;
}

size_t BlockBytes(const NandGeometry& g) { return size_t(g.pages_per_block) * g.PageBytes(); }
size_t PageAt(const NandGeometry& g, uint32_t block, uint32_t page) {
    return size_t(block) * BlockBytes(g) + size_t(page) * g.PageBytes();
}
// 0x54's logical blocks: the device's blocks less the budget (image blocks as the device has them).
uint32_t LogicalBlocks54(const NandGeometry& g, uint32_t budget) { return g.blocks > budget ? g.blocks - budget : 0; }

// Why the set-up refuses this job; "" when it does not.
std::string Refusal(const Kind& k, const ModelInput& in) {
    const NandGeometry& g = *in.geometry;
    if (g.MainBytes() != k.main || g.PageBytes() - g.MainBytes() != k.spare) return "a page size the layout does not define";
    if (!k.mx) {
        if (LogicalBlocks54(g, in.bad_max) < 4) return "no room for the DPS area";
        return in.image_blocks > LogicalBlocks54(g, in.bad_max) ? "an image with data past the blocks it programs" : "";
    }
    if (uint64_t(in.bad_max) + 4 > g.blocks) return "no room for the DPS area";
    const size_t table = PageAt(g, g.blocks - 4, 0), copy = size_t(k.copyPages) * g.PageBytes();
    if (in.image == nullptr) return "";
    if (in.image->size() < table + copy) return "an image short of its table block";
    const uint8_t* t = in.image->data() + table;
    if (!std::equal(dps_model::kSignature, dps_model::kSignature + 4, t)) return "a table without its signature";
    if (k.mx51 && dps_model::BbtBlockOf(t, k.S) >= g.blocks) return "a bad-block table block past the device";
    return "";
}

// The table the image preparer writes: entries 0..4 ascending body blocks, 5 and 6 empty, 7 a
// block of the DPS area, 8 one in the reserve, 9 the bad-block table block (block 0 follows),
// the rest of block 0 save 15, a block near the top. Variants move some of them.
dps_model::Table TableOf(const NandGeometry& g, uint32_t budget, uint32_t variant, uint32_t bbt,
                         SeededRng& rng) {
    const uint32_t D = g.blocks, R = D > budget + 4 ? D - budget - 4 : 1;
    dps_model::Table t;
    t.signature = variant != kNoSignature;
    t.field52 = 1 + rng.Below(R);
    uint32_t b = 1;
    for (unsigned j = 0; j < 5; ++j) t.block[j] = b += 1 + rng.Below(3);
    t.block[5] = 1 + rng.Below(D - 1);
    t.block[6] = 1 + rng.Below(D - 1);
    t.block[7] = D - 1 - rng.Below(4);
    t.block[8] = R + rng.Below(budget + 1);
    t.block[9] = bbt;
    t.block[15] = D - 1 - rng.Below(8);
    for (unsigned j = 0; j < 16; ++j) t.type[j] = j == 5 || j == 6 || (j > 9 && j < 15) ? 0xFF : j;
    if (variant == kEntriesPast) {
        t.block[2] = D + rng.Below(8);
        t.block[8] = 0xFFFFFFF0u + rng.Below(16);
        t.field52 = D + rng.Below(4);
    }
    if (variant == kBbtPast) t.block[9] = D + rng.Below(100);
    if (variant == kBbtBlock0)
        for (unsigned j = 9; j < 15; ++j) t.block[j] = 1 + rng.Below(D - 1);
    return t;
}

// The socket's area blocks and what each must hold, page by page.
struct AreaBlock {
    uint32_t logical, physical;
};

std::string PageDiff(const NandDevice& dev, uint32_t block, uint32_t page, const uint8_t* want, const char* what) {
    const std::vector<uint8_t> got = dev.PageGet(dev.Row(block, page));
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i]) {
            char t[80];
            std::snprintf(t, sizeof t, " byte %zu: device 0x%02X, model 0x%02X", i, unsigned(got[i]), unsigned(want[i]));
            return std::string(what) + " in physical block " + std::to_string(block) + " page " + std::to_string(page) + t;
        }
    return "";
}

} // namespace

void DpsRowModel(const ModelInput& in, const std::vector<uint32_t>& drawn, SocketModel& out) {
    const NandGeometry& g = *in.geometry;
    const Kind k = KindOf(in.row->id);
    // A bad block past the device is none the module can list: the counts and lists the tables
    // carry are of the device's own.
    Bad bad;
    for (uint32_t b : drawn)
        if (b < g.blocks) bad.push_back(b);
    if (const std::string why = Refusal(k, in); !why.empty()) {
        out.must_fail = "the set-up refuses " + why;
        return;
    }
    const uint32_t D = g.blocks, ppb = g.pages_per_block, img = in.image_blocks;
    const uint32_t R = D - in.bad_max - 4;
    const uint32_t P = k.mx ? D : LogicalBlocks54(g, in.bad_max);
    // Body blocks programmed with image data: 0x54 below P - 4, 0x86 below R, 0xB1 up to R.
    const uint32_t body = !k.mx ? P - 4 : k.mx51 ? R + 1 : R;
    for (uint32_t i = 0; i < body && i < img; ++i) out.blocks.push_back({i, ModelNthGood(0, i, bad)});
    std::vector<AreaBlock> area;
    for (uint32_t kk = 4; kk >= 1; --kk) {
        const uint32_t logical = P - kk;
        if (logical >= img) continue;
        const uint32_t phys = dps_model::FromTop(bad, D, kk);
        if (phys == dps_model::kNone) {
            out.must_fail = "no room for the DPS area";
            return;
        }
        area.push_back({logical, phys});
        out.structure_blocks.push_back(phys);
    }
    if (in.image == nullptr) return;
    const std::vector<uint8_t>& image = *in.image;
    const size_t pb = g.PageBytes();
    std::vector<uint8_t> copy;
    if (k.mx) {
        const dps_model::MxLayout l{k.mx51, D, in.bad_max, k.S, k.sections};
        copy = dps_model::MxCopyExpected(l, image.data() + PageAt(g, D - 4, 0), size_t(k.copyPages) * pb, bad);
    }
    out.structures = [=, &image](const NandDevice& dev) -> std::string {
        for (const AreaBlock& a : area)
            for (uint32_t pg = 0; pg < ppb; ++pg) {
                const uint8_t* from = image.data() + PageAt(g, a.logical, pg);
                std::vector<uint8_t> want(from, from + pb);
                const char* what = "DPS-area image page";
                if (k.mx && pg < k.copyPages) {
                    want.assign(copy.begin() + ptrdiff_t(pg * pb), copy.begin() + ptrdiff_t((pg + 1) * pb));
                    what = "the socket's copy of the table block";
                } else if (!k.mx && pg == 0) {
                    want = dps_model::Table54Expected(from, bad, D);
                    what = "the rewritten DPS table page";
                }
                if (std::string why = PageDiff(dev, a.physical, pg, want.data(), what); !why.empty())
                    return "logical block " + std::to_string(a.logical) + ": " + why;
            }
        return "";
    };
    if (!k.mx51) return;
    // The bad-block table page: only where the block is one the body programs.
    const uint32_t bbt = dps_model::BbtBlockOf(image.data() + PageAt(g, D - 4, 0), k.S);
    if (bbt >= body || bbt >= img || bad.empty()) return;
    if (!dps_model::BbtSigned(image.data() + PageAt(g, bbt, 0))) {
        out.must_fail = "its bad-block table page lacks \"BADT\"";
        return;
    }
    if (bad.size() > (524 - 8) / 4) {
        out.must_fail = "more bad blocks than the bad-block table page lists";
        return;
    }
    out.page_expect = [bbt, bad](uint32_t logical, uint32_t page, std::vector<uint8_t>& bytes) {
        if (logical == bbt && page == 0) bytes = dps_model::BbtPageExpected(bytes.data(), bytes.size(), bad);
        return true;
    };
}

// Images: the whole device (0x54: up to P and past it), the DPS area cut short, no area at all;
// invalid: an image short of the table block, a table without its signature, a bad-block table
// page without "BADT" or past the device. Entries past the device and 0xB1's table in block 0 are
// boundaries.
void DpsRowDraw(const SchemeExample& row, SeededRng& rng, const NandGeometry& g, ParamSet& out) {
    const Kind k = KindOf(row.id);
    const uint32_t budget = ParamOf(row.params, "BB: max allowed", 4);
    const uint32_t D = g.blocks;
    const uint32_t P = k.mx ? D : LogicalBlocks54(g, budget);
    const uint32_t R = D - budget - 4;
    out.params = row.params;
    out.kind = ParamSetKind::kValid;
    out.what = "valid, the whole image";
    out.image_blocks = P;
    uint32_t variant = kTableValid;
    switch (rng.Below(10)) {
    case 0:
        out.kind = ParamSetKind::kBoundary;
        out.what = "entries past the device";
        variant = kEntriesPast;
        break;
    case 1:
        out.kind = k.mx ? ParamSetKind::kInvalid : ParamSetKind::kValid;
        out.what = "a table without its signature";
        variant = kNoSignature;
        break;
    case 2:
        out.kind = ParamSetKind::kBoundary;
        out.what = "the DPS area cut short";
        out.image_blocks = P - 1 - rng.Below(3);
        break;
    case 3:
        if (k.mx) {
            out.kind = ParamSetKind::kInvalid;
            out.what = "an image short of its table block";
            out.image_blocks = D - 4 - rng.Below(D - 4);
        } else {
            out.what = "valid, an image that stops below the DPS area";
            out.image_blocks = 1 + rng.Below(P - 4);
        }
        break;
    case 4:
        if (k.mx51) {
            out.kind = ParamSetKind::kInvalid;
            out.what = "a bad-block table page without \"BADT\"";
            variant = kBbtUnsigned;
        } else if (!k.mx) {
            // Image data past P is data the scheme would not program: refused at the set-up.
            out.kind = ParamSetKind::kInvalid;
            out.what = "an image longer than P";
            out.image_blocks = P + 1 + rng.Below(D - P);
        }
        break;
    case 5:
        if (k.mx51) {
            out.kind = ParamSetKind::kInvalid;
            out.what = "a bad-block table block past the device";
            variant = kBbtPast;
        }
        break;
    case 6:
        if (k.mx51) {
            out.kind = ParamSetKind::kBoundary;
            out.what = "no entry of block 0: the bad-block table in block 0";
            variant = kBbtBlock0;
        }
        break;
    default: break;
    }
    out.params.push_back({kVariantName, variant});
    const uint32_t top = std::min(out.image_blocks, P);
    out.bad_span = {{1, std::min(top + 4, D - 1)}, {D - 8, D - 1}};
    if (k.mx) out.bad_span.push_back({R - 4, R + 1});
}

void DpsRowImage(const SchemeExample& row, const SchemeParams& params, const NandGeometry& g, std::vector<uint8_t>& image) {
    const Kind k = KindOf(row.id);
    const uint32_t budget = ParamOf(params, "BB: max allowed", 4);
    const uint32_t variant = ParamOf(params, kVariantName, kTableValid);
    const uint32_t D = g.blocks;
    if (D < budget + 8) return;
    SeededRng rng(image.size() ^ (uint64_t(row.id) << 32) ^ variant);
    const uint32_t R = D - budget - 4;
    // 0xB1's bad-block table block: a body block, its page 0 signed.
    const uint32_t bbt = variant == kBbtBlock0 ? 0 : 2 + rng.Below(R - 2);
    const dps_model::Table t = TableOf(g, budget, variant, bbt, rng);
    auto write = [&](uint32_t block) {
        const size_t at = PageAt(g, block, 0);
        if (at + g.PageBytes() <= image.size()) dps_model::TableWrite(&image[at], k.S, t);
    };
    if (k.mx) write(D - 4);
    else
        for (uint32_t kk = 1; kk <= 4; ++kk) write(LogicalBlocks54(g, budget) - kk);
    if (!k.mx51) return;
    const size_t at = PageAt(g, bbt, 0);
    if (at + 4 <= image.size() && variant != kBbtUnsigned)
        std::copy(dps_model::kBbtSignature, dps_model::kBbtSignature + 4, image.begin() + ptrdiff_t(at));
}

} // namespace sim
