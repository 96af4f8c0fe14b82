// Cost of the FPGA engine and its driver on the simulated programmer: a page programmed through
// the gang port element by element, the same page moved by the state machine, and the power-on
// self-tests of an accelerated build (about sixteen million bus accesses), each with the
// simulated time it stands for beside the wall time.
#include <benchmark/benchmark.h>

#include <vector>

#include "hardware/LM_Phapi.h"
#include "hardware/NANDAPI.h"
#include "platform/board.h"
#include "platform/clock.h"
#include "sim/programmer.h"

namespace {

struct Bench {
    Bench() {
        platform::BoardReset();
        theLM_Phapi.StateReset();
        LM_Phapi::LMRegisterAPI(&pg.host());
        api = NANDHardwareAPI::CreateObj();
        const sim::NandGeometry& g = pg.Device(0).Geometry();
        page.assign(g.PageBytes(), 0x5A);
        NAND_API_PARMS p{g.PageWords(), g.col_cycles + g.row_cycles, 8 * g.bus_bytes, 0, 1, 0};
        pg.host().RunOp([&] {
            api->Initialize(&pg.host(), false);
            api->InitPins(8, 10, 0xBB, 0xBC, 0xBD);
            api->SM_InitNandParameters(&p);
            api->SM_Clear();
            api->SM_SetSwitchMask();
        });
    }
    ~Bench() {
        pg.host().RunOp([&] { NANDHardwareAPI::DeleteObj(api); });
        LM_Phapi::LMRegisterAPI(nullptr);
        theLM_Phapi.StateReset();
    }
    sim::Programmer pg;
    NANDHardwareAPI* api = nullptr;
    std::vector<uint8_t> page;
};

void SimTimeCounter(benchmark::State& state, uint64_t t0) {
    state.counters["sim_us_per_iter"] = benchmark::Counter(
        double(platform::SimTimeNs() - t0) / 1000.0 / double(state.iterations()));
}

// One page programmed on the register path: command, per-socket address cycles, the page
// through the gang port, confirm, status polled until ready.
void BM_GangPageProgram(benchmark::State& state) {
    Bench b;
    uint32_t row = 0;
    auto cmd = [&](uint8_t c) {
        b.api->SetCLE(true);
        platform::BusWrite16(b.pg.host().GangSktBaseAddrGet(), c);
        b.api->SetCLE(false);
    };
    uint64_t t0 = platform::SimTimeNs();
    for (auto _ : state) {
        cmd(0x80);
        const uint8_t bytes[4] = {0, 0, uint8_t(row), uint8_t(row >> 8)};
        for (uint8_t v : bytes) {
            const uint16_t a[4] = {v, v, v, v};
            b.api->AddrWriteSet(a);
        }
        row = (row + 1) % b.pg.Device(0).Geometry().Pages();
        b.api->DataWriteBuff8(b.page.data(), uint32_t(b.page.size()));
        cmd(0x10);
        cmd(0x70);
        platform::BusWrite16(b.pg.host().CompareMaskAddrGet(), uint16_t(~0x40));
        platform::BusWrite16(b.pg.host().CompareDataAddrGet(), 0x40);
        for (int i = 0; i < 100000 && platform::BusRead16(b.pg.host().GangSktBaseAddrGet()) != 0; ++i) {
        }
    }
    SimTimeCounter(state, t0);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.page.size()) * 4);
}
BENCHMARK(BM_GangPageProgram);

void BM_StateMachinePageProgram(benchmark::State& state) {
    Bench b;
    const uint32_t addr[5] = {0, 0, 0, 0, 0};
    uint32_t row = 0;
    uint64_t t0 = platform::SimTimeNs();
    for (auto _ : state) {
        uint32_t a[5] = {addr[0], addr[1], (row & 0xFF) * 0x01010101u, ((row >> 8) & 0xFF) * 0x01010101u, 0};
        row = (row + 1) % b.pg.Device(0).Geometry().Pages();
        b.api->SM_SetNandAddr(a, false);
        b.api->CopyData2BRAM(b.page.data(), false, uint32_t(b.page.size()));
        b.api->SM_DataWriteBuff8(uint32_t(b.page.size()), false);
        benchmark::DoNotOptimize(b.api->SM_ProgData_GetResult());
    }
    SimTimeCounter(state, t0);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.page.size()) * 4);
}
BENCHMARK(BM_StateMachinePageProgram);

void BM_SelfTests(benchmark::State& state) {
    Bench b;
    uint64_t t0 = platform::SimTimeNs();
    for (auto _ : state) b.pg.host().RunOp([&] { b.api->FPGARegisterTest(); });
    SimTimeCounter(state, t0);
}
BENCHMARK(BM_SelfTests)->Unit(benchmark::kMillisecond);

// The self-tests' inner loop on its own: aligned 32-bit block-RAM words written and read back
// through the bus, page RAM and upper page RAM interleaved.
void BM_BramWordPass(benchmark::State& state) {
    Bench b;
    const platform::BusAddr page = (b.pg.host().FPGARegAddrGet(4) & 0xFFFF0000u) + 0x10000u;
    const platform::BusAddr upper = page + 0x4000u;
    constexpr uint32_t kWords = 0x2000 / 4;
    uint32_t seed = 0;
    for (auto _ : state) {
        for (uint32_t k = 0; k < kWords; ++k) {
            platform::BusWrite32(page + 4 * k, k * seed);
            platform::BusWrite32(upper + 4 * k, k * (seed + 1));
        }
        uint32_t sum = 0;
        for (uint32_t k = 0; k < kWords; ++k) sum += platform::BusRead32(page + 4 * k) ^ platform::BusRead32(upper + 4 * k);
        benchmark::DoNotOptimize(sum);
        ++seed;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 4 * kWords);
}
BENCHMARK(BM_BramWordPass);

} // namespace
