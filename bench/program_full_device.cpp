// Program and verify of the whole compiled-in device on four sockets, through the loaded module
// and the job runner, in state-machine mode (accelerated engine) and on the register path
// (standard engine). Each run prints its wall time, the simulated device time of the Program and
// Verify steps, the floor of that time and the ratio, and where the simulated time went:
//   floor of Program = pages x (tPROG + page words x tWC)
//   floor of Verify  = pages x (tR + page words x tRC)
//   bus      = bus accesses through the controller x the engine's cost of one access
//   sm busy  = time the state machine ran its transfers (its device cycles at tWC / tRC and the
//              devices' busy periods it waited for)
//   overlap  = bus time that fell inside a running transfer (the copy of the next page, polls)
//   idle turns = the controller spinning between status polls (the busy waits of the register
//              path; their poll reads are in bus)
//   delays   = the host's timed waits (Delay1 / Delay2)
//   rest     = sim - (bus + sm busy - overlap + idle turns + delays): what none of these covers
// Run it once (it takes seconds): bench_program_full_device --benchmark_min_time=1x
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "hardware/LM_Phapi.h"
#include "platform/board.h"
#include "platform/clock.h"
#include "sim/programmer.h"
#include "sim/rng.h"

namespace {

std::vector<uint8_t> FullImage(const sim::NandGeometry& g) {
    std::vector<uint8_t> image(g.DumpBytes(), 0xFF);
    sim::SeededRng rng(1);
    // Main bytes from a seed; spare bytes left erased, so the image carries no bad-block marks.
    for (uint64_t p = 0; p < g.Pages(); ++p) {
        uint8_t* page = image.data() + p * g.PageBytes();
        for (uint32_t k = 0; k < g.MainBytes(); ++k) page[k] = uint8_t(rng());
    }
    return image;
}

// The engine's own counters read as each step begins and ends: bus accesses, state-machine
// transfers, the machine's busy time and the accesses that overlapped it, per step. Reading them
// at the step boundaries keeps the measurement off the bus path it measures.
// The idle turns and the host's delays are read the same way.
struct EngineCounts {
    uint64_t accesses = 0, sm_ns = 0, overlap = 0, idle_ns = 0, delay_ns = 0;
    static EngineCounts Of(sim::FpgaEngine& e, const sim::Host& host) {
        e.SmRunning();   // a transfer that has ended is accounted before it is read
        uint64_t delays = 0;
        for (const auto& d : host.Delays())
            delays += uint64_t(d.count) * (d.which == 1 ? sim::Host::kDelay1UnitNs : sim::Host::kDelay2UnitNs);
        return {e.BusAccesses(), e.SmBusyNs(), e.SmOverlapAccesses(), platform::IdleTurnsNs(), delays};
    }
    EngineCounts operator-(const EngineCounts& o) const {
        return {accesses - o.accesses, sm_ns - o.sm_ns, overlap - o.overlap, idle_ns - o.idle_ns,
                delay_ns - o.delay_ns};
    }
};

class StepCounter {
public:
    StepCounter(sim::FpgaEngine& engine, const sim::Host& host) : m_engine(engine), m_host(host) {}
    void OnStep(const std::string& name, const sim::JobStep* ended) {
        const int step = name == "Program" ? 0 : name == "Verify" ? 1 : -1;
        if (step < 0) return;
        if (ended == nullptr) m_begin = EngineCounts::Of(m_engine, m_host);
        else counts[step] = EngineCounts::Of(m_engine, m_host) - m_begin;
    }
    // [0] Program, [1] Verify.
    EngineCounts counts[2];

private:
    sim::FpgaEngine& m_engine;
    const sim::Host& m_host;
    EngineCounts m_begin;
};

struct StepFigures {
    double sim_s = 0, floor_s = 0, bus_s = 0, sm_s = 0, overlap_s = 0, idle_s = 0, delay_s = 0;
};

void Print(const char* mode, const char* step, const StepFigures& f) {
    const double rest = f.sim_s - (f.bus_s + f.sm_s - f.overlap_s + f.idle_s + f.delay_s);
    std::printf("%-14s %-8s sim %8.3f s  floor %8.3f s  ratio %5.3f  | bus %7.3f s  sm busy %7.3f s  "
                "overlap %7.3f s  idle turns %7.3f s  delays %7.3f s  rest %7.3f s\n",
                mode, step, f.sim_s, f.floor_s, f.sim_s / f.floor_s, f.bus_s, f.sm_s, f.overlap_s, f.idle_s,
                f.delay_s, rest);
}

void RunFullDevice(benchmark::State& state, const sim::FpgaBuild& build, const char* mode) {
    const sim::NandGeometry g = sim::NandGeometryCompiled();
    const std::vector<uint8_t> image = FullImage(g);
    const double pages = double(g.Pages());
    const double progFloor = pages * double(g.timings.prog_busy + uint64_t(g.PageWords()) * g.timings.write_cycle) / 1e9;
    const double readFloor = pages * double(g.timings.read_busy + uint64_t(g.PageWords()) * g.timings.read_cycle) / 1e9;
    for (auto _ : state) {
        platform::BoardReset();
        theLM_Phapi.StateReset();
        platform::SimTimeReset();
        sim::Programmer pg(g, build);
        pg.host().ParamSet("Bad block handling type", 0);
        pg.host().ImageSet(image);
        sim::JobPlan plan;
        plan.ops = {sim::JobOp::kProgram, sim::JobOp::kVerify};
        StepCounter counter(pg.engine(), pg.host());
        plan.on_step = [&](const std::string& name, const sim::JobStep* ended) { counter.OnStep(name, ended); };
        const auto wall0 = std::chrono::steady_clock::now();
        const sim::JobResult r = pg.JobRun(plan);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        const sim::JobStep* prog = r.Step("Program");
        const sim::JobStep* ver = r.Step("Verify");
        if (!r.completed || prog == nullptr || ver == nullptr || !prog->Passed() || !ver->Passed()) {
            state.SkipWithError("the full-device job did not pass");
            return;
        }
        StepFigures pf, vf;
        pf.sim_s = double(prog->sim_ns) / 1e9;
        vf.sim_s = double(ver->sim_ns) / 1e9;
        pf.floor_s = progFloor;
        vf.floor_s = readFloor;
        const double accessS = double(sim::FpgaEngine::kBusAccessNs) / 1e9;
        pf.bus_s = double(counter.counts[0].accesses) * accessS;
        vf.bus_s = double(counter.counts[1].accesses) * accessS;
        pf.sm_s = double(counter.counts[0].sm_ns) / 1e9;
        vf.sm_s = double(counter.counts[1].sm_ns) / 1e9;
        pf.overlap_s = double(counter.counts[0].overlap) * accessS;
        vf.overlap_s = double(counter.counts[1].overlap) * accessS;
        pf.idle_s = double(counter.counts[0].idle_ns) / 1e9;
        vf.idle_s = double(counter.counts[1].idle_ns) / 1e9;
        pf.delay_s = double(counter.counts[0].delay_ns) / 1e9;
        vf.delay_s = double(counter.counts[1].delay_ns) / 1e9;
        std::printf("%s: wall %.2f s for the whole job (%.2f s Program, %.2f s Verify), simulated %.3f s\n", mode,
                    wall, double(prog->wall_ns) / 1e9, double(ver->wall_ns) / 1e9, double(r.sim_ns) / 1e9);
        Print(mode, "Program", pf);
        Print(mode, "Verify", vf);
        state.counters["wall_s"] = wall;
        state.counters["prog_sim_s"] = pf.sim_s;
        state.counters["prog_ratio"] = pf.sim_s / pf.floor_s;
        state.counters["verify_sim_s"] = vf.sim_s;
        state.counters["verify_ratio"] = vf.sim_s / vf.floor_s;
        LM_Phapi::LMRegisterAPI(nullptr);
        theLM_Phapi.StateReset();
    }
}

void BM_FullDeviceStateMachine(benchmark::State& state) { RunFullDevice(state, sim::kFpgaAccelRev6, "state machine"); }
void BM_FullDeviceRegisterPath(benchmark::State& state) { RunFullDevice(state, sim::kFpgaStandard, "register path"); }
BENCHMARK(BM_FullDeviceStateMachine)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FullDeviceRegisterPath)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
