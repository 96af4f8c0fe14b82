// Shared set-up of the scheme tests: QMP partition parameters, a host that records the order of
// block selections, and a check that a scheme gives back all it took.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "bbm/scheme_bench.h"
#include "sim/host.h"

namespace schemes_test {

struct Part {
    uint32_t start;
    uint32_t end;
    uint32_t length;
};

// Partitions 1.. as given, the rest not in use (all 48 parameters present).
inline void QmpParamsSet(sim::Host& h, const std::vector<Part>& parts) {
    for (unsigned i = 0; i < 16; ++i) {
        const std::string n = "QMP Partition " + std::to_string(i + 1);
        const Part p = i < parts.size() ? parts[i] : Part{0xFFFFFFFFu, 0xFFFFFFFFu, 0};
        h.ParamSet(n + " Start", p.start);
        h.ParamSet(n + " End", p.end);
        h.ParamSet(n + " Length", p.length);
    }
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

} // namespace schemes_test
