// The MTK layouts (0x63, 0x9D) as the campaign's rows: the parameters and the image's FS index
// table read into the layout of sim/mtk_model.h, whose placement and rebuilt pages (boot header,
// partition list or FOTA pages, block maps, pattern pages, spare codes) judge every socket; the
// refusals and per-socket failures the layout's rules give; random layouts; and the image's FS
// index table, which the scheme reads to place each FS block.
#include "sim/scheme_models.h"

#include <algorithm>
#include <string>

#include "sim/mtk_model.h"

namespace sim {
namespace {

using mtk_model::kNone;

uint32_t Value(const std::map<std::string, uint32_t>& p, const std::string& name, uint32_t dflt) {
    auto it = p.find(name);
    return it == p.end() ? dflt : it->second;
}

bool Fdm45(uint32_t id) { return id == 0x9D; }

mtk_model::Layout LayoutRead(uint32_t id, const std::map<std::string, uint32_t>& params) {
    mtk_model::Layout l;
    l.fdm45 = Fdm45(id);
    for (unsigned n = 1; n <= 16; ++n) {
        const std::string p = "MTK Partition " + std::to_string(n) + " ";
        mtk_model::Part part;
        part.start = Value(params, p + "Start", kNone);
        part.size = Value(params, p + "Size", 0);
        part.code = Value(params, p + "CodeFlag", 1);
        part.flag = Value(params, p + (l.fdm45 ? "MRFlag" : "MFlag"), 0);
        if (l.fdm45) part.max = Value(params, p + "Max blocks", 0);
        l.parts.push_back(part);
    }
    if (l.fdm45) {
        l.version = Value(params, "Version", 1);
        l.feature = Value(params, "Feature set", 1);
    }
    return l;
}

using mtk_model::GeoOf;

// The step between the FS index values the image preparer writes: with two regions or more the
// values climb past the first region's capacity, so that FS blocks move region to region.
uint32_t IndexStep(const mtk_model::Layout& l) { return l.R() > 1 ? 100 : 1; }

// Why the scheme refuses the layout at Initialize, "" when it takes it.
std::string Refusal(const mtk_model::Layout& l, const mtk_model::Geo& g) {
    for (const mtk_model::Part& p : l.parts)
        if (p.start != kNone && p.start > g.blocks) return "Partition Address exceeds device size.";
    if (l.FsIndex() == 16) return "No MTK partition has CodeFlag 0 (the FS partition).";
    if (!l.Fs()) return "";
    if (uint64_t(l.L()) > 244ull * l.R()) return "the FS blocks exceed the usable blocks of the FS regions";
    if (uint64_t(l.F(g)) + 256ull * l.R() > g.blocks) return "MTK FS partition regions exceed device size.";
    return "";
}

} // namespace

void MtkRowModel(const ModelInput& in, const std::vector<uint32_t>& bad, SocketModel& out) {
    const mtk_model::Layout l = LayoutRead(in.row->id, in.params);
    const mtk_model::Geo g = GeoOf(*in.geometry);
    if (const std::string why = Refusal(l, g); !why.empty()) {
        out.must_fail = "a parameter set the scheme refuses (" + why + ")";
        return;
    }
    const uint32_t F = l.F(g), L = l.L(), R = l.R();
    auto fail = [&](const std::string& why) {
        if (out.must_fail.empty()) out.must_fail = why;
    };
    // The FS index values, as the image carries them; an entry past the image is an image error.
    std::vector<uint32_t> index(L, 0);
    const size_t table = size_t(F + L + R) * g.BlockBytes();
    for (uint32_t u = 0; u < L; ++u) {
        if (in.image == nullptr || table + 4ull * u + 4 > in.image->size()) {
            fail("the FS index table lies past the image");
            break;
        }
        index[u] = mtk_model::Le32Of(in.image->data() + table + 4 * u);
    }
    const mtk_model::Socket sock = mtk_model::Place(l, g, bad, index);

    // The budget of the FS area: 244 usable blocks per region, the FS blocks taken out.
    if (R != 0) {
        const uint32_t count = uint32_t(std::count_if(bad.begin(), bad.end(), [&](uint32_t b) { return b >= F && b < F + 256 * R; }));
        if (count > 244 * R - L) fail("too many bad blocks in the FS area");
    }
    // The code area: every used code partition's block below F placed, and no block below the end
    // of the last used one pushed into the FS area.
    uint64_t end = F;
    bool any = false;
    for (unsigned n = 0; n < l.CodeParts(); ++n) {
        const mtk_model::Part p = l.At(n);
        if (p.start == kNone) continue;
        const uint64_t stop = uint64_t(p.start) + p.size;
        end = any && end > stop ? end : stop;
        any = true;
        for (uint64_t b = p.start; b < stop && b < F; ++b)
            if (sock.map[b] == kNone) fail("a code partition block has no block below the FS start");
    }
    for (uint32_t u : sock.pushed)
        if (u < end) fail("the code area does not fit below the FS start");
    // Every FS block's index value within the FS capacity.
    int64_t cap = 0;
    for (uint32_t k = 0; k < R; ++k) cap += 244 - int64_t(sock.region_bad[k]);
    for (uint32_t u = 0; u < L; ++u)
        if (int64_t(index[u]) >= cap) fail("an FS index value exceeds the FS capacity");

    for (uint32_t b = 0; b < in.image_blocks && b < g.blocks; ++b) {
        if (!mtk_model::Programmed(l, g, b) || sock.map[b] == kNone) continue;
        out.blocks.push_back({b, sock.map[b]});
    }
    out.page_expect = [l, g, sock](uint32_t logical, uint32_t page, std::vector<uint8_t>& bytes) {
        bytes = mtk_model::PageWant(l, g, sock, bytes.data(), logical, page);
        return true;
    };
}

namespace {

uint32_t Pick(SeededRng& rng, uint32_t lo, uint32_t hi) { return lo + uint32_t(rng() % (hi - lo + 1)); }

struct DrawPart {
    uint32_t start, size, code, flag, max;
};

} // namespace

void MtkRowDraw(const SchemeExample& row, SeededRng& rng, const NandGeometry& g, ParamSet& out) {
    const bool fdm45 = Fdm45(row.id);
    static const char* const kShapes[] = {
        "valid", "valid", "valid, two regions", "valid, FOTA span",
        "no FS blocks", "no room above the code area", "FS index past the first region",
        "no FS partition", "FS start past the device", "FS regions past the device", "FS blocks without a region",
    };
    const std::string what = kShapes[rng() % std::size(kShapes)];
    ParamSetKind k = ParamSetKind::kValid;
    std::vector<DrawPart> parts;
    uint32_t at = 0;
    const unsigned code = Pick(rng, 2, 3);
    for (unsigned n = 0; n < code; ++n) {
        const uint32_t size = Pick(rng, 1, 3);
        parts.push_back({at, size, 1, n == 1 ? Pick(rng, 0, 1) : 0u, 0});
        at += size;
    }
    uint32_t F = at + Pick(rng, 2, 5), L = Pick(rng, 1, 6), size = 256;
    if (what == "valid, two regions") {
        size = 512;
        L = Pick(rng, 1, 3);
    } else if (what == "valid, FOTA span") {
        if (fdm45 && code == 3) parts[2].max = parts[2].size + Pick(rng, 0, 2);
        F += 2;
    } else if (what == "no FS blocks") {
        L = 0;
        k = ParamSetKind::kBoundary;
    } else if (what == "no room above the code area") {
        F = at;
        k = ParamSetKind::kBoundary;
    } else if (what == "FS index past the first region") {
        size = 512;
        L = Pick(rng, 4, 6);   // values up to 500: past 488 less the bad blocks on some sockets
        k = ParamSetKind::kBoundary;
    } else if (what == "no FS partition") {
        k = ParamSetKind::kInvalid;
    } else if (what == "FS start past the device") {
        F = g.blocks + Pick(rng, 1, 8);
        k = ParamSetKind::kInvalid;
    } else if (what == "FS regions past the device") {
        F = g.blocks - Pick(rng, 1, 255);
        k = ParamSetKind::kInvalid;
    } else if (what == "FS blocks without a region") {
        size = Pick(rng, 0, 255);
        k = ParamSetKind::kInvalid;
    }
    if (what != "no FS partition") parts.push_back({F, size, 0, fdm45 ? 0 : L, fdm45 ? L : 0});
    out.kind = k;
    out.what = what;
    for (unsigned i = 0; i < 16; ++i) {
        const std::string n = "MTK Partition " + std::to_string(i + 1);
        const DrawPart p = i < parts.size() ? parts[i] : DrawPart{kNone, 0, 1, 0, 0};
        out.params.push_back({n + " Start", p.start});
        out.params.push_back({n + " Size", p.size});
        out.params.push_back({n + " CodeFlag", p.code});
        out.params.push_back({n + (fdm45 ? " MRFlag" : " MFlag"), p.flag});
        if (fdm45) out.params.push_back({n + " Max blocks", p.max});
    }
    if (fdm45) out.params.insert(out.params.end(), {{"Version", Pick(rng, 1, 2)}, {"Feature set", Pick(rng, 0, 1)}});
    const uint32_t R = size >> 8;
    out.image_blocks = k == ParamSetKind::kInvalid ? at + 4 : F + L + R + 1;
    out.bad_span.push_back({1, std::max(at + 3, 2u)});
    if (F < g.blocks) out.bad_span.push_back({F, std::min(F + 12, g.blocks - 1)});
    if (R > 1) out.bad_span.push_back({F + 256, F + 268});
}

void MtkRowImage(const SchemeExample& row, const SchemeParams& params, const NandGeometry& dg, std::vector<uint8_t>& image) {
    const std::map<std::string, uint32_t> p(params.begin(), params.end());
    const mtk_model::Layout l = LayoutRead(row.id, p);
    const mtk_model::Geo g = GeoOf(dg);
    if (!l.Fs()) return;
    const uint64_t table = uint64_t(l.F(g) + l.L() + l.R()) * g.BlockBytes();
    for (uint32_t u = 0; u < l.L() && table + 4ull * u + 4 <= image.size(); ++u)
        mtk_model::Le32(image.data() + table + 4 * u, u * IndexStep(l));
}

} // namespace sim
