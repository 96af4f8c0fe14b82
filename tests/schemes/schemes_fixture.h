// Shared set-up of the scheme tests: QMP partition parameters and each scheme's example
// parameters (from the simulator's table of scheme examples), a host that records the order of
// block selections, and a check that a scheme gives back all it took.
#pragma once
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bbm/scheme_bench.h"
#include "sim/host.h"
#include "sim/programmer.h"
#include "sim/scheme_examples.h"

namespace schemes_test {

struct Part {
    uint32_t start;
    uint32_t end;
    uint32_t length;
};

// Partitions 1.. as given, the rest not in use (all 48 parameters present).
inline void QmpParamsSet(sim::Host& h, const std::vector<Part>& parts) {
    std::vector<std::array<uint32_t, 3>> given;
    for (const Part& p : parts) given.push_back({p.start, p.end, p.length});
    for (const auto& [name, value] : sim::QmpPartitionParams(given)) h.ParamSet(name, value);
}

// The handling type and the example parameters of scheme `id` (its row in the table).
inline void ExampleParamsSet(sim::Host& h, uint32_t id) {
    h.ParamSet("Bad block handling type", id);
    if (const sim::SchemeExample* row = sim::SchemeExampleFind(id))
        for (const auto& [name, value] : row->params) h.ParamSet(name, value);
}

// One block-selection call as the host saw it; notify marks a BlockFlagsNotify.
struct FlagEvent {
    int kind;
    uint32_t block;
    int on;
    bool notify;
    bool operator==(const FlagEvent&) const = default;
};

class RecordingHost : public sim::Host {
public:
    void BlockFlagSet(int kind, uint32_t block, int on) override {
        events.push_back({kind, block, on, false});
        sim::Host::BlockFlagSet(kind, block, on);
    }
    void BlockFlagsNotify() override {
        events.push_back({0, 0, 0, true});
        sim::Host::BlockFlagsNotify();
    }
    std::vector<FlagEvent> events;
};

// Points a bench at another host: the scheme is built against it and reports to it.
inline void BenchHostUse(bbm_bench::SchemeBench& b, sim::Host& h) {
    b.params.pFlashApi = &h;
    LM_Phapi::LMRegisterAPI(&h);
}

// Program selection of blocks [0, n) on host h: 1 selected.
inline std::vector<int> Selection(sim::Host& h, uint32_t n) {
    std::vector<int> out(n);
    for (uint32_t b = 0; b < n; ++b) out[b] = h.BlockFlagGet(1, b);
    return out;
}

// A whole job on the simulated programmer (the compiled-in device) under scheme `id`: an image
// of random main bytes from `seed` with erased spare areas, factory bad blocks per socket, and
// the device bytes to check against the image afterwards.
struct JobRig {
    sim::Programmer prog;
    std::vector<uint8_t> image;
    sim::NandGeometry g = sim::NandGeometryCompiled();

    JobRig(uint32_t id, uint32_t imageBlocks, uint32_t seed = 0x2545F491u,
           const sim::NandGeometry& geometry = sim::NandGeometryCompiled())
        : prog(geometry), g(geometry) {
        prog.host().ParamSet("Bad block handling type", id);
        image.assign(size_t(imageBlocks) * g.pages_per_block * g.PageBytes(), 0xFF);
        uint32_t x = seed;
        for (size_t at = 0; at < image.size(); at += g.PageBytes())
            for (uint32_t k = 0; k < g.MainBytes(); ++k) {
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                image[at + k] = uint8_t(x >> 24);
            }
        prog.host().ImageSet(image);
    }
    void Bad(unsigned s, const std::vector<uint32_t>& blocks, std::vector<uint32_t> markBytes = {}) {
        sim::NandFaults f;
        f.bad_blocks.insert(blocks.begin(), blocks.end());
        f.mark_bytes = std::move(markBytes);
        prog.FaultsSet(s, f);
    }
    sim::JobResult Run() {
        sim::JobPlan job;
        job.ops = {sim::JobOp::kErase, sim::JobOp::kProgram, sim::JobOp::kVerify};
        return prog.JobRun(job);
    }
    // Every page of physical block phys on socket s equals image block `logical`.
    bool Holds(unsigned s, uint32_t phys, uint32_t logical) {
        for (uint32_t pg = 0; pg < g.pages_per_block; ++pg) {
            const auto page = prog.Device(s).PageGet(prog.Device(s).Row(phys, pg));
            const size_t from = (size_t(logical) * g.pages_per_block + pg) * g.PageBytes();
            if (!std::equal(page.begin(), page.end(), image.begin() + ptrdiff_t(from))) return false;
        }
        return true;
    }
    bool Erased(unsigned s, uint32_t phys) {
        for (uint32_t pg = 0; pg < g.pages_per_block; ++pg)
            if (!prog.Device(s).PageErased(prog.Device(s).Row(phys, pg))) return false;
        return true;
    }
};

// After a power-up with socket index 3's blocks 28 to 30 bad on a 32-block device: logical 28 maps
// to block 31 there, and logical 29 runs past the device, which raises 0x28 with no text from
// module `file` even once that socket is switched off.
inline void SkipPastTheDeviceCheck(bbm_bench::SchemeBench& b, const std::string& file) {
    b.host.SktStatePreset(1, 4);   // socket index 3 switched off afterwards
    bbm_bench::Phys p{};
    ASSERT_FALSE(b.TranslateRun(28, p));
    EXPECT_EQ(p[3], 31u);
    auto e = b.TranslateRun(29, p);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 0x28u);
    EXPECT_EQ(e->file, file);
    EXPECT_TRUE(e->text.empty());
}

// The (t+1)-th block at or after first that is not in bad.
inline uint32_t NthGood(uint32_t first, uint32_t t, const std::vector<uint32_t>& bad) {
    return uint32_t(sim::ModelNthGood(first, t, bad));
}

} // namespace schemes_test
