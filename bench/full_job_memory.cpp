// Memory of a whole four-socket job: Erase, Program, Verify and Read of an image that fills the
// device, no bad-block scheme (every block holds image), the read-back compared with the image as it comes (as the command
// line does). Prints the process's peak resident memory over the image's bytes, and each
// step's wall time over Program's.
//
//   bench_full_job_memory                     the compiled-in device, through the loaded module
//   bench_full_job_memory --device=big        a device of more than 4 GB (sim::TestDefinitionBig),
//                                             the algorithm made from its records; minutes
//   --window-blocks=N                         image windows of N blocks (default: one window)
//
// Peak memory is the kernel's high-water mark of the whole process, so run one job per process.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FlashAlg64.h"
#include "algorithm/stdnand.h"
#include "hardware/LM_Phapi.h"
#include "platform/board.h"
#include "platform/clock.h"
#include "sim/device_defs.h"
#include "sim/programmer.h"

namespace {

bool g_big = false;
uint32_t g_window_blocks = 0;

double PeakRssBytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) * 1024.0;   // kilobytes on Linux
}

// Main bytes from a seed, spare bytes erased (the image carries no bad-block marks); eight bytes
// per step, so that a 4 GB image is made in seconds.
std::vector<uint8_t> FullImage(const sim::NandGeometry& g) {
    std::vector<uint8_t> image(g.DumpBytes(), 0xFF);
    uint64_t x = 1;
    for (uint64_t p = 0; p < g.Pages(); ++p) {
        uint8_t* page = image.data() + p * g.PageBytes();
        for (uint32_t k = 0; k < g.MainBytes(); k += 8) {
            x += 0x9E3779B97F4A7C15ull;
            uint64_t z = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            z ^= z >> 31;
            for (uint32_t b = 0; b < 8 && k + b < g.MainBytes(); ++b) page[k + b] = uint8_t(z >> (8 * b));
        }
    }
    return image;
}

// The job on the big device: its own records, the algorithm handed the host as the handshake
// would (the loaded module serves the compiled-in device only).
sim::JobResult RunOnRecords(sim::Host& host, const DEVICE_DEFINITION& def, const sim::JobPlan& job) {
    StdNand* alg = StdNand::CreateObj(def.pDevParms, def.pDevPins, def.pDevSectors, def.pNandParams, 0, 0, 0, 0, 0,
                                      false);
    if (alg == nullptr) return {};
    KVAlgorithm* algo = static_cast<FlashAlg*>(alg);
    algo->ProgApiPtrSet(&host);
    sim::JobRunner runner(host, algo, [algo] {
        KVAlgorithm::AlgorithmDestruct(algo);
        return true;
    });
    return runner.Run(job);
}

void BM_FullJobMemory(benchmark::State& state) {
    const DEVICE_DEFINITION& def = g_big ? sim::TestDefinitionBig() : sim::CompiledDefinition();
    const sim::NandGeometry g = sim::NandGeometryFrom(def);
    for (auto _ : state) {
        platform::BoardReset();
        theLM_Phapi.StateReset();
        platform::SimTimeReset();
        const double rss0 = PeakRssBytes();
        sim::Programmer pg(g, sim::kFpgaAccelRev6);
        pg.host().ParamSet("Bad block handling type", 0);
        pg.host().ImageSet(FullImage(g));
        const std::vector<uint8_t>& image = pg.host().Image();
        const double imageBytes = double(image.size());
        uint64_t readAt = 0, readDiffer = 0;
        sim::JobPlan job;
        job.ops = {sim::JobOp::kErase, sim::JobOp::kProgram, sim::JobOp::kVerify, sim::JobOp::kRead};
        job.window_blocks = g_window_blocks;
        job.read_sink = [&](const uint8_t* data, size_t n) {
            const size_t same = readAt < image.size() ? std::min<size_t>(n, image.size() - readAt) : 0;
            if (same != 0 && std::memcmp(data, image.data() + readAt, same) != 0) ++readDiffer;
            readAt += n;
        };
        const sim::JobResult r = g_big ? RunOnRecords(pg.host(), def, job) : pg.JobRun(job);
        const double peak = PeakRssBytes();
        bool passed = r.completed && readDiffer == 0 && readAt >= image.size();
        for (unsigned s = 0; s < 4; ++s) passed = passed && r.socket_passed[s];
        if (!passed) {
            for (const sim::JobStep& st : r.steps)
                std::printf("  %s: result %d, failed sockets 0x%X%s\n", st.name.c_str(), st.result, st.failed_mask,
                            st.error ? (", error: " + st.error->text).c_str() : "");
            std::printf("  read %llu bytes, %llu windows differ\n", (unsigned long long)readAt,
                        (unsigned long long)readDiffer);
            state.SkipWithError("the full-device job did not pass");
            return;
        }
        size_t shared = 0, stored = 0;
        for (unsigned s = 0; s < 4; ++s) {
            shared += pg.Device(s).PagesShared();
            stored += pg.Device(s).PagesStored();
        }
        const sim::JobStep* prog = r.Step("Program");
        std::printf("%s, %u sockets, image %.0f bytes in %s: peak resident %.0f bytes = %.3f bytes per image byte "
                    "(%.3f before the job); device pages shared %zu of %zu\n",
                    def.pszName, 4u, imageBytes,
                    g_window_blocks ? (std::to_string(g_window_blocks) + "-block windows").c_str() : "one window",
                    peak, peak / imageBytes, rss0 / imageBytes, shared, stored);
        for (const char* name : {"Erase", "Program", "Verify", "Read"}) {
            const sim::JobStep* st = r.Step(name);
            std::printf("  %-8s wall %7.2f s = %5.2f x Program's   simulated %8.3f s\n", name, double(st->wall_ns) / 1e9,
                        double(st->wall_ns) / double(prog->wall_ns), double(st->sim_ns) / 1e9);
        }
        state.counters["peak_B_per_image_B"] = peak / imageBytes;
        state.counters["read_over_program_wall"] = double(r.Step("Read")->wall_ns) / double(prog->wall_ns);
        LM_Phapi::LMRegisterAPI(nullptr);
        theLM_Phapi.StateReset();
    }
}
BENCHMARK(BM_FullJobMemory)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

// Our own flags first; the rest go to the benchmark library.
int main(int argc, char** argv) {
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--device=big") g_big = true;
        else if (a == "--device=compiled") g_big = false;
        else if (a.rfind("--window-blocks=", 0) == 0) g_window_blocks = uint32_t(std::strtoul(a.c_str() + 16, nullptr, 10));
        else rest.push_back(argv[i]);
    }
    int n = int(rest.size());
    benchmark::Initialize(&n, rest.data());
    if (benchmark::ReportUnrecognizedArguments(n, rest.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
