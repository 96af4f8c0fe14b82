// The XOR remapping (0x56): the target sees the device through a window in which view block v
// lies at byte v x bb + S (bb: main bytes of a block; S 0x18000000 for a device of at most
// 128 MiB, 0x10000000 up to 256 MiB, else 0), the window address being the device's byte
// address with the bits of 0x1FC00000 inverted. The image and the QMP partitions are in view
// blocks: each socket's bad blocks, seen as view blocks, are skipped by the QMP partition rules,
// and each view block is written at its physical block.
#include <algorithm>

#include "sim/scheme_models.h"

namespace sim {
namespace {

constexpr uint64_t kXorBits = 0x1FC00000u;

struct XorView {
    uint64_t bb, start;
    explicit XorView(const NandGeometry& g) : bb(uint64_t(g.MainBytes()) * g.pages_per_block) {
        const uint64_t bytes = bb * g.blocks;
        start = bytes <= 0x8000000u ? 0x18000000u : bytes <= 0x10000000u ? 0x10000000u : 0;
    }
    uint64_t Phys(uint64_t v) const { return ((v * bb + start) ^ kXorBits) / bb; }
    uint64_t View(uint64_t p) const { return (((p * bb) ^ kXorBits) - start) / bb; }
};

} // namespace

void XorModel(const ModelInput& in, const std::vector<uint32_t>& bad, SocketModel& out) {
    const XorView x(*in.geometry);
    std::vector<uint32_t> views;
    for (uint32_t b : bad) views.push_back(uint32_t(x.View(b)));
    std::sort(views.begin(), views.end());
    SocketModel placed;
    FamilyPlacement(SchemeFamily::kQmp, in, views, placed);
    out.must_fail = placed.must_fail;
    for (const ModelBlock& b : placed.blocks)
        out.blocks.push_back({b.logical, b.physical < in.geometry->blocks ? x.Phys(b.physical) : b.physical});
}

// The QMP sets, their bad-block spans turned into physical blocks (a span within one run of
// 32 view blocks stays a run).
void XorDraw(const SchemeExample& row, SeededRng& rng, const NandGeometry& g, ParamSet& out) {
    out = FamilyParamSetDraw(SchemeFamily::kQmp, row, rng, g);
    const XorView x(g);
    std::vector<std::pair<uint32_t, uint32_t>> spans;
    for (const auto& [first, last] : out.bad_span)
        for (uint64_t v = first; v <= last && v < g.blocks;) {
            const uint64_t end = std::min<uint64_t>(last, v | 31);
            const uint64_t a = x.Phys(v), b = x.Phys(end);
            spans.push_back({uint32_t(std::min(a, b)), uint32_t(std::max(a, b))});
            v = end + 1;
        }
    out.bad_span = spans.empty() ? std::vector<std::pair<uint32_t, uint32_t>>{{1, 8}} : spans;
}

} // namespace sim
