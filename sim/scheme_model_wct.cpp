// The MTK WCT layout (0xB2) as the campaign's row: the parameters and what the image carries (FS
// index table, block list, region headers with their candidate lists, the ex-header) read into
// the layout of sim/mtk_wct_model.h, whose placement and rebuilt pages judge every socket; the
// refusals and per-socket failures its rules give; random layouts across the feature formats 1,
// 2, 3 and 0, FMD4 and FMD5, with and without a U-Image and an FS area; and the image preparer
// that writes those structures for the drawn parameters.
#include "sim/scheme_models.h"

#include <algorithm>
#include <string>

#include "sim/mtk_wct_model.h"

namespace sim {
namespace {

using wct_model::kNone;

using mtk_model::GeoOf;

wct_model::Image ImageOf(const std::vector<uint8_t>* image) {
    wct_model::Image img;
    if (image != nullptr) img.data = image->data(), img.size = image->size();
    return img;
}

uint32_t Pick(SeededRng& rng, uint32_t lo, uint32_t hi) { return lo + rng.Below(hi - lo + 1); }

// Where the FMD5 candidates of region n lie: from the physical FS start, 24 blocks a region.
constexpr uint32_t kRegionStride = 24;

struct RegionShape {
    uint32_t remap, groups, candidates, data, rvd, table;
    bool mixed;   // groups drawn at random rather than in turn
};

// The regions that fill an FS partition of `size` blocks, the same for the same seed: the draw
// and the image preparer both take them from here.
std::vector<RegionShape> RegionsSplit(uint32_t size, uint64_t seed, uint32_t mainBytes, uint32_t pages) {
    SeededRng rng(seed);
    std::vector<RegionShape> out;
    for (uint32_t left = size; left >= 3;) {
        uint32_t blocks = left <= 8 ? left : Pick(rng, 3, 6);
        if (left - blocks < 3) blocks = left;
        RegionShape r{};
        r.remap = Pick(rng, 1, std::min(2u, blocks - 2));
        r.data = blocks - r.remap - 1;
        r.groups = Pick(rng, 1, 3);
        r.candidates = r.data + Pick(rng, 1, 9);
        r.rvd = std::min(r.candidates, r.data + rng.Below(2));
        const uint32_t least = std::max(16u, (2 * r.data + 15) / 16 * 16 + 16);
        const uint32_t tables[] = {least, mainBytes - 8, mainBytes + 16, pages * mainBytes};
        r.table = std::max(least, tables[rng.Below(4)]);
        r.mixed = rng.Below(4) == 0;
        // Now and then a reserve that ends one or two candidates above its start: the remap
        // block has few candidates left, or none.
        if (rng.Below(6) == 0) r.candidates = r.rvd + 1 + rng.Below(2);
        out.push_back(r);
        left -= blocks;
    }
    return out;
}

uint64_t RegionSeed(const wct_model::Layout& l) {
    const wct_model::Part fs = l.At(l.K());
    return SeededRng::Derive(uint64_t(fs.start) << 32 | l.FsP(), uint64_t(fs.size) << 32 | l.ex_addr);
}

} // namespace

void WctRowModel(const ModelInput& in, const std::vector<uint32_t>& bad, SocketModel& out) {
    const wct_model::Layout l = wct_model::LayoutRead(in.params);
    const wct_model::Geo g = GeoOf(*in.geometry);
    const wct_model::Image img = ImageOf(in.image);
    if (const std::string why = wct_model::Refusal(l, g, img); !why.empty()) {
        out.must_fail = "a parameter set the scheme refuses (" + why + ")";
        return;
    }
    const wct_model::Socket s = wct_model::Place(l, g, img, bad, in.bad_max);
    if (!s.image_error.empty()) {
        out.must_fail = "an image the power-up refuses (" + s.image_error + ")";
        return;
    }
    out.must_fail = s.fail;
    const std::vector<bool> sel = wct_model::Selected(l, g, img, in.image_blocks);
    for (uint32_t b = 0; b < in.image_blocks && b < g.blocks; ++b)
        if (sel[b] && s.map[b] != kNone) out.blocks.push_back({b, s.map[b]});
    // Called while the job's image lives (the campaign's judge, the tests).
    const std::vector<uint8_t>* image = in.image;
    out.page_expect = [l, g, s, image](uint32_t logical, uint32_t page, std::vector<uint8_t>& bytes) {
        bytes = wct_model::PageWant(l, g, s, ImageOf(image), bytes.data(), logical, page);
        return true;
    };
}

void WctRowDraw(const SchemeExample& row, SeededRng& rng, const NandGeometry& dg, ParamSet& out) {
    (void)row;
    static const char* const kShapes[] = {
        "plain", "plain, no FS", "plain, two regions", "FOTA", "FOTA, no FS", "ex-header FMD5", "ex-header FMD5",
        "ex-header FMD5, U-Image", "ex-header, no FS",
        "format 0", "ex-header FMD4 with an FS partition", "code area at the physical FS start",
        "ex-header ending at a page end", "ex-header in a header block",
        "no partitions", "too many partitions", "start past the device", "FMD5 in the plain format",
        "U-Image not last", "FS regions past the device", "ex-header past its block",
    };
    const std::string what = kShapes[rng() % std::size(kShapes)];
    auto has = [&](const char* w) { return what.find(w) != std::string::npos; };
    ParamSetKind kind = ParamSetKind::kValid;
    if (what == "format 0" || has("FMD4 with") || has("at the physical") || has("page end") ||
        has("header block"))
        kind = ParamSetKind::kBoundary;
    if (what == "no partitions" || has("too many") || has("past the device") || has("in the plain") || has("not last") ||
        has("past its block"))
        kind = ParamSetKind::kInvalid;
    const bool exFormat = has("ex-header") || what == "U-Image not last";
    const bool fota = has("FOTA");
    const uint32_t feature = what == "format 0" ? 0 : exFormat ? 1 : fota ? 2 : 3;
    const bool fmd5 = (exFormat && !has("no FS") && !has("FMD4")) || what == "FMD5 in the plain format";
    const bool fs = !has("no FS");
    const wct_model::Geo g = GeoOf(dg);

    // Code partitions, contiguous from H.
    std::vector<wct_model::Part> parts;
    const uint32_t H = Pick(rng, 1, 2);
    uint32_t at = H;
    auto add = [&](uint32_t size, uint32_t attr, uint32_t max) {
        parts.push_back({at, size, attr, max});
        at += size;
    };
    if (exFormat) {
        add(Pick(rng, 1, 2), 0, 0);
        add(Pick(rng, 2, 3), 0, 0);                    // the ex-header blocks
        add(Pick(rng, 1, 2), 0, 0);                    // the FOTA block
        add(Pick(rng, 1, 2), rng.Below(2) ? 8u : 0u, 0);
        const uint32_t s4 = Pick(rng, 1, 3);
        add(s4, rng.Below(2) ? 0x21u : 1u, rng.Below(2) ? s4 + rng.Below(3) : 0u);
        const bool uimage = has("U-Image");
        if (uimage || rng.Below(2)) add(Pick(rng, 1, 2), uimage ? 0x10u : 0u, 0);
        if (what == "U-Image not last") parts[1].attr |= 0x10;
    } else {
        const unsigned K = fota ? Pick(rng, 3, 6) : Pick(rng, 2, 4);
        for (unsigned i = 0; i < K; ++i) {
            const uint32_t size = Pick(rng, 1, 3);
            uint32_t attr = i == 1 ? rng.Below(3) : rng.Below(2);
            uint32_t max = fota && i >= 2 && rng.Below(2) ? size + rng.Below(3) : 0;
            add(size, attr, max);
        }
    }
    const uint32_t codeEnd = at;
    SchemeParams p;
    p.push_back({"Feature set", feature});
    p.push_back({"FMD Version", fmd5 ? 0x500u : rng.Below(2) ? 0x400u : 0u});
    p.push_back({"ECC Version", Pick(rng, 1, 2)});
    uint32_t imageBlocks = codeEnd + 1;
    std::vector<std::pair<uint32_t, uint32_t>> spans = {{0, codeEnd + 8}};
    if (exFormat) {
        const uint32_t ex0 = has("header block") ? 0 : parts[1].start;
        p.push_back({"Ex-Header Block", ex0 | (parts[1].start + 1) << 16});
        uint32_t addr = rng.Below(3) == 0 ? g.main - 64 : rng.Below(2) ? Pick(rng, 0, g.pages * g.main - 128) & ~3u : 0;
        if (has("page end")) addr = g.main * Pick(rng, 1, 3) - 128;
        if (has("past its block")) addr = g.pages * g.main - Pick(rng, 1, 127);
        p.push_back({"Ex-Header Addr", addr});
        if (fs) {
            const uint32_t fsStart = codeEnd + rng.Below(3);
            const uint32_t fsPhys = Pick(rng, 100, 600);
            uint32_t size = Pick(rng, 3, 16);
            parts.push_back({fsStart, size, 4, 0});
            p.push_back({"FielSystem Start Physical Block", fsPhys});
            if (fmd5) {
                p.push_back({"Map Table Offset", g.main});   // block 0 page 1
                spans.push_back({fsPhys, fsPhys + kRegionStride * (size / 3 + 1)});
            } else {
                spans.push_back({fsPhys, fsPhys + 12});
            }
            imageBlocks = fsStart + size + 1;
        }
    } else if (what == "FMD5 in the plain format") {
        p.push_back({"Map Table Offset", g.main});
    } else if (fs) {
        const uint32_t FsL = codeEnd + rng.Below(4), R = has("two regions") ? 2 : 1, L = has("two regions") ? Pick(rng, 3, 5) : Pick(rng, 1, 6);
        uint32_t FsP = FsL + Pick(rng, 4, 40);
        if (has("at the physical")) FsP = FsL - H + Pick(rng, 0, 2);
        if (what == "FS regions past the device") FsP = g.blocks - Pick(rng, 1, 255);
        p.push_back({"FielSystem Start Block", FsL});
        p.push_back({"FielSystem Start Physical Block", FsP});
        p.push_back({"FileSystem Physical number of Blocks", 256 * R});
        p.push_back({"Map Table Offset", (FsL + L + R) * g.BlockBytes()});
        imageBlocks = FsL + L + R + 1;
        if (FsP < g.blocks) spans.push_back({FsP, std::min(FsP + 12, g.blocks - 1)});
        if (R > 1 && FsP + 256 < g.blocks) spans.push_back({FsP + 256, std::min(FsP + 268, g.blocks - 1)});
    } else {
        p.push_back({"FielSystem Start Block", kNone});
    }
    if (has("start past the device")) parts.back().start = g.blocks + Pick(rng, 1, 8);
    uint32_t count = uint32_t(parts.size());
    if (what == "no partitions") count = 0;
    if (has("too many")) count = 17;
    p.push_back({"Max Partitions", count});
    for (unsigned i = 0; i < parts.size(); ++i) {
        const std::string n = "MTK Partition " + std::to_string(i) + " ";
        p.push_back({n + "Start", parts[i].start});
        p.push_back({n + "Size", parts[i].size});
        p.push_back({n + "Attribute", parts[i].attr});
        p.push_back({n + "Max Blks", parts[i].max});
    }
    out.kind = kind;
    out.what = what;
    out.params = std::move(p);
    out.image_blocks = std::min(imageBlocks, g.blocks);
    out.bad_span = std::move(spans);
}

void WctRowImage(const SchemeExample& row, const SchemeParams& params, const NandGeometry& dg, std::vector<uint8_t>& image) {
    (void)row;
    const std::map<std::string, uint32_t> pm(params.begin(), params.end());
    const wct_model::Layout l = wct_model::LayoutRead(pm);
    const wct_model::Geo g = GeoOf(dg);
    auto put = [&](uint64_t off, uint32_t v) {
        if (off + 4 <= image.size()) wct_model::Le32(image.data() + off, v);
    };
    if (l.Fmd5()) {
        // The block list: ascending, with a step after the first few entries.
        const uint64_t seed = SeededRng::Derive(l.mto, l.ex_addr);
        const uint32_t X = 6 + uint32_t(seed % 10), gap = 1 + uint32_t((seed >> 8) % 5);
        put(wct_model::Image::MainOnly(g, l.mto), 0);
        for (uint32_t i = 0; i < 400; ++i) put(wct_model::Image::MainOnly(g, uint64_t(l.mto) + 4 + 4ull * i), i < X ? i : i + gap);
    }
    if (l.Fmd5() && l.Fs()) {
        const wct_model::Part fs = l.At(l.K());
        const std::vector<RegionShape> shapes = RegionsSplit(fs.size, RegionSeed(l), g.main, g.pages);
        SeededRng rng(RegionSeed(l) + 1);
        const uint32_t fsPhys = l.FsP();
        uint32_t first = fs.start;
        for (uint32_t n = 0; n < shapes.size(); ++n) {
            const RegionShape& r = shapes[n];
            const uint64_t h = uint64_t(first) * g.BlockBytes();
            const uint32_t w[12] = {r.remap, r.groups, r.candidates, r.data, 0, r.rvd, r.rvd, r.table, 0, 0, 0, 0};
            for (int i = 0; i < 12; ++i) put(h + 4 * i, w[i]);
            const uint32_t base = fsPhys + kRegionStride * n;
            for (uint32_t k = 0; k < r.candidates; ++k)
                put(h + 48 + 4 * k, (base + k) << 8 | (r.mixed ? rng.Below(r.groups) : k % r.groups));
            first += r.remap + 1 + r.data;
        }
    } else if (l.Fs() && !l.Fmd5() && l.Format() != 1) {
        // The FS index table after the pattern blocks: the FS block count, then values that climb
        // past the first region's capacity when there are two regions.
        const uint32_t R = l.R(), L = uint32_t(l.mto / g.BlockBytes()) - l.FsL(g) - R;
        put(l.mto, L);
        for (uint32_t u = 0; u < L; ++u) put(uint64_t(l.mto) + 4 + 4ull * u, u * (R > 1 ? 100 : 1));
    }
}

} // namespace sim
