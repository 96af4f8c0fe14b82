// The GBBM control-block rows (0x21, 0x1C, 0xAC, 0x5F, 0x70): placement and control pages from the rules of
// sim/gbbm_model.h, and their random parameter sets.
#include <algorithm>
#include <string>

#include "sim/gbbm_model.h"
#include "sim/nand_device.h"
#include "sim/scheme_models.h"

namespace sim {

namespace {

namespace gm = gbbm_model;

// A parameter absent from the set reads as dflt, so with the default of 0 a caller can't tell a
// missing value from a stored zero.
uint32_t Param(const ModelInput& in, const char* name, uint32_t dflt = 0) {
    const auto it = in.params.find(name);
    return it == in.params.end() ? dflt : it->second;
}

// XSR's and PIA's partitions: up to the first one with a parameter missing, in blocks when asked;
// PIA counts a partial block at the end of a length as a block.
std::vector<gm::Layout::Part> XsrParts(const ModelInput& in, const NandGeometry& g) {
    const bool up = in.row->id == 0x4D;
    std::vector<gm::Layout::Part> out;
    const bool bytes = Param(in, "Partition Table Format start size") != 0;
    // The divisor is one block's main bytes when the table is in bytes, and 1 when it is already
    // in blocks, so the same division serves both. With 64 pages of 2048 bytes it is 131072.
    const uint32_t div = bytes ? g.pages_per_block * g.MainBytes() : 1;
    for (uint32_t i = 1; i <= 31; ++i) {
        const std::string k = "Partition " + std::to_string(i) + " ";
        const char* names[4] = {"ID", "Attribute", "Start", "Length"};
        uint32_t v[4];
        bool all = true;
        for (unsigned j = 0; j < 4; ++j) {
            const auto it = in.params.find(k + names[j]);
            if (it == in.params.end()) all = false;
            else v[j] = it->second;
        }
        // v may be partly unset here, so the loop must end before it is read. A gap ends the list:
        // with "Partition 2 Start" absent, partition 3 is dropped even if it is complete.
        if (!all) break;
        // Start is rounded down for both ids; Length is rounded up for id 0x4D alone. With blocks
        // of 131072 bytes a length of 131073 gives 2 there and 1 otherwise. The sum is made in 64
        // bits because v[3] + div - 1 can pass 32 bits.
        out.push_back({v[0], v[1], v[2] / div, up ? uint32_t((uint64_t(v[3]) + div - 1) / div) : v[3] / div});
    }
    return out;
}

// Borrowed pointers, handed to ImagePageOf through its untyped ctx; both objects must outlive the
// calls that read through it.
struct ImageCtx {
    const std::vector<uint8_t>* image;
    const NandGeometry* g;
};
std::vector<uint8_t> ImagePageOf(const void* ctx, uint32_t block, uint32_t page) {
    const auto* c = static_cast<const ImageCtx*>(ctx);
    const size_t bytes = c->g->PageBytes();
    const size_t at = (size_t(block) * c->g->pages_per_block + page) * bytes;
    // Past the image's end, or with no image, the page reads as erased; a partial last page keeps
    // 0xFF after its copied bytes.
    std::vector<uint8_t> out(bytes, 0xFF);
    if (c->image != nullptr && at < c->image->size())
        std::copy_n(c->image->begin() + long(at), std::min(bytes, c->image->size() - at), out.begin());
    return out;
}

} // namespace

void GbbmRowModel(const ModelInput& in, const std::vector<uint32_t>& bad, SocketModel& out) {
    const NandGeometry& g = *in.geometry;
    gm::Layout l;
    l.scheme = gm::SchemeOfId(in.row->id);
    l.dev_blocks = g.blocks;
    l.pages_per_block = g.pages_per_block;
    l.main_bytes = g.MainBytes();
    l.spare_bytes = g.PageBytes() - g.MainBytes();
    l.width = g.bus_bytes * 8;
    l.exchanged = false;
    for (const auto& [n, v] : in.params) gm::ParamTake(l, n, v);
    if (l.scheme == gm::Scheme::kXsr || l.scheme == gm::Scheme::kPia) l.parts = XsrParts(in, g);
    if (l.scheme == gm::Scheme::kSmd) gm::SmdPartsTake(l);
    out.budget = false;   // the RBA sets the maximum, not "BB: max allowed"
    const gm::Socket s = gm::SocketModel(l, bad);
    out.must_fail = s.must_fail;
    // A refused set leaves with its reason, no expected blocks and no structure check.
    if (!s.must_fail.empty()) return;
    const uint32_t read = l.ReadBlocks();
    const uint32_t data = std::min(read, in.image_blocks);
    for (uint32_t i = 0; i < data; ++i) {
        // For XSR the image blocks from boot_blocks up to 7 get no expected place: with
        // boot_blocks 3, blocks 3 to 7 are passed over and block 8 follows block 2.
        if (l.scheme == gm::Scheme::kXsr && i >= l.boot_blocks && i < 8) continue;
        out.blocks.push_back({i, gm::PhysOf(l, s, i)});
    }
    // Control blocks the image's window reaches are programmed; they are the scheme's structures.
    const uint32_t reached = in.image_blocks > read ? std::min(in.image_blocks - read, l.Controls()) : 0;
    // Image blocks beyond the read blocks stand for control blocks in order. With 1000 read
    // blocks, 6 control blocks and an image of 1003 blocks, k takes 0, 1 and 2.
    for (uint32_t k = 0; k < reached; ++k) out.structure_blocks.push_back(s.ctrl[k]);
    const std::vector<uint8_t>* image = in.image;
    // The check can run after this function returns, so layout, placement and geometry are copied
    // into it; image stays a bare pointer, and its vector must still exist then. The result is
    // empty when every page matches, else it names the first mismatch.
    out.structures = [l, s, reached, image, g](const NandDevice& dev) -> std::string {
        const ImageCtx ctx{image, &g};
        for (uint32_t k = 0; k < reached; ++k)
            for (uint32_t pg = 0; pg < l.pages_per_block; ++pg) {
                const auto want = gm::ControlPage(l, s, k, pg, ImagePageOf, &ctx);
                if (dev.PageGet(dev.Row(s.ctrl[k], pg)) != want)
                    return "control block " + std::to_string(k) + " (block " + std::to_string(s.ctrl[k]) + ") page " +
                           std::to_string(pg) + " does not hold its record";
            }
        return "";
    };
}

namespace {

// The SMD partition list and EPIA values; now and then more entries than the record holds.
void SmdDraw(SeededRng& rng, uint32_t dev, ParamSet& out) {
    // The kind is tested first, so a set already marked boundary or invalid keeps its meaning and
    // takes no random number here.
    const bool over = out.kind == ParamSetKind::kValid && rng.Below(8) == 0;
    const uint32_t n = over ? 32 : rng.Below(5);
    if (over) {
        out.kind = ParamSetKind::kInvalid;
        out.what = "more partition entries than the record holds";
    }
    out.params.push_back({"NumOfPartEntry", n});
    for (uint32_t i = 1; i <= n; ++i) {
        const std::string k = "Partition " + std::to_string(i) + " ";
        out.params.push_back({k + "ID", rng.Below(0x10000)});
        out.params.push_back({k + "Attribute", rng.Below(4)});
        out.params.push_back({k + "Start", rng.Below(dev)});
        out.params.push_back({k + "Length", 1 + rng.Below(dev)});
    }
    out.params.push_back({"EPIAID", rng.Below(0x10000)});
    out.params.push_back({"EPIASize", rng.Below(0x100000)});
}

// Partitions up to the first missing one (XSR, PIA), in bytes or blocks.
void PartsDraw(SeededRng& rng, const NandGeometry& g, ParamSet& out) {
    const uint32_t dev = g.blocks;
    const uint32_t parts = rng.Below(4);
    const bool bytes = rng.Below(2) != 0;
    const uint32_t unit = bytes ? g.pages_per_block * g.MainBytes() : 1;
    for (uint32_t i = 1; i <= parts; ++i) {
        const std::string k = "Partition " + std::to_string(i) + " ";
        out.params.push_back({k + "ID", rng.Below(0x100)});
        out.params.push_back({k + "Attribute", rng.Below(4)});
        out.params.push_back({k + "Start", (8 + rng.Below(dev / 2)) * unit});
        // In byte mode a part of a block is added, so that the two roundings in XsrParts can give
        // different lengths.
        out.params.push_back({k + "Length", (1 + rng.Below(dev / 2)) * unit + (bytes ? rng.Below(unit) : 0)});
    }
    out.params.push_back({"Partition Table Format start size", bytes ? 1u : 0u});
}

} // namespace

void GbbmRowDraw(const SchemeExample& row, SeededRng& rng, const NandGeometry& g, ParamSet& out) {
    const bool xsr = row.id == 0xAC;
    const bool smd = gm::SchemeOfId(row.id) == gm::Scheme::kSmd;
    const bool pia = row.id == 0x4D;
    const uint32_t controls = xsr || smd || pia ? 6 : 3;
    const uint32_t dev = g.blocks;
    const uint32_t pick = rng.Below(10);
    uint32_t amount = controls + 1 + rng.Below(xsr ? 20 : 30);
    // The RBA ends with the device, so start + amount equals dev. A case below that changes amount
    // has to work out start again.
    uint32_t start = dev - amount;
    // The image's first block (UBA start) or, for XSR, the unlocked start.
    const uint32_t span = std::min<uint32_t>(xsr ? start - 9 : 40, start - 1);
    // The span is at most start - 1, which keeps uba at 1 or above and below the RBA.
    uint32_t uba = xsr ? 0 : start - 1 - rng.Below(span);
    uint32_t unlocked = xsr ? 8 + rng.Below(start - 8) : uba + rng.Below(start - uba);
    uint32_t boot = rng.Below(8);
    out.kind = ParamSetKind::kValid;
    out.what = "areas in order";
    // The picks below 6 keep the valid set drawn above; the other four each bend it into one
    // boundary or invalid case.
    if (pick == 6) {
        out.kind = ParamSetKind::kBoundary;
        out.what = "an RBA of the control blocks alone";
        amount = controls;
        start = dev - amount;
        uba = xsr ? 0 : std::min(uba, start - 1);
        unlocked = xsr ? std::min(std::max<uint32_t>(unlocked, 8), start - 1) : std::min(std::max(unlocked, uba), start - 1);
    } else if (pick == 7) {
        out.kind = ParamSetKind::kBoundary;
        out.what = xsr ? "an empty locked area" : "an empty locked area, one block before the RBA";
        unlocked = xsr ? 8 : uba;
        if (!xsr) uba = unlocked = start - 1;
    } else if (pick == 8) {
        out.kind = ParamSetKind::kInvalid;
        out.what = "an RBA that does not end at the device's end";
        // The amount stays as it was, so the RBA now ends one block early, at dev - 1 instead of
        // dev.
        start -= 1;
    } else if (pick == 9) {
        out.kind = ParamSetKind::kInvalid;
        out.what = rng.Below(2) ? "second partition in the RBA" : "RBA smaller than the control blocks";
        // The first letter of the text just drawn selects the case, so rewording either text can
        // change which branch runs.
        if (out.what[0] == 's') unlocked = start + rng.Below(amount);
        else {
            amount = controls - 1;
            start = dev - amount;
        }
    }
    out.params.clear();
    out.params.push_back({"RBA area: Start block", start});
    out.params.push_back({"RBA area: Number of blocks", amount});
    out.params.push_back({"Unlocked area: Start block", unlocked});
    if (xsr) {
        out.params.push_back({"BootCode SizeBlock", boot});
        PartsDraw(rng, g, out);
        out.image_blocks = dev - amount + controls;
        out.bad_span = {{1, dev - 1}};
    } else {
        out.params.push_back({"UBA area: Start block", uba});
        if (!smd && !pia) {
            out.params.push_back({"OS: Start block", unlocked});
            out.params.push_back({"OS: Number of blocks", start > unlocked ? start - unlocked : 0});
        }
        if (row.id == 0x1C) out.params.push_back({"LPCB location in image file", rng.Below(3) == 0 ? 3 + rng.Below(5) : 0});
        // This has to follow the choice of kind, since SmdDraw may turn a valid set into an
        // invalid one.
        if (smd) SmdDraw(rng, dev, out);
        if (pia) PartsDraw(rng, g, out);
        const uint64_t read = uint64_t(dev) - uba - std::min<uint64_t>(amount, dev);
        // The image holds the blocks from uba to the RBA plus the control blocks, so the model has
        // control pages to check. With dev 1024, uba 980, amount 20 and 3 controls it is 24 + 3 =
        // 27 blocks.
        out.image_blocks = uint32_t(std::min<uint64_t>(read + controls, dev));
        // Bad blocks start a little below uba, but block 0 stays out of the span.
        out.bad_span = {{uba > 8 ? uba - 8 : 1, dev - 1}};
    }
    if (out.image_blocks == 0) out.image_blocks = 1;
}

} // namespace sim
