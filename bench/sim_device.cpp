// Throughput of the simulated NAND device against a plain memcpy of the same bytes, so that a
// run shows whether the device model would be the bottleneck of a full-device job. Pages go
// through the port the way the engine's page transfers use it (command, address cycles, one
// block of data cycles); the full-device case programs every page of the compiled-in device in
// four sockets and reports the simulated device time beside the wall time.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/clock.h"
#include "sim/nand_device.h"

namespace {

void Addr(sim::NandDevice& d, uint32_t row) {
    const auto& g = d.Geometry();
    for (uint32_t i = 0; i < g.col_cycles; ++i) d.Address(0);
    for (uint32_t i = 0; i < g.row_cycles; ++i) d.Address(uint8_t(row >> (8 * i)));
}

void WaitReady(sim::NandDevice& d) {
    uint64_t until = d.BusyUntilNs();
    uint64_t now = platform::SimTimeNs();
    if (until > now) platform::SimTimeAdvance(until - now);
}

void PageProgram(sim::NandDevice& d, uint32_t row, const std::vector<uint16_t>& words) {
    d.Command(0x80);
    Addr(d, row);
    d.DataWriteBlock(words.data(), words.size());
    d.Command(0x10);
}

void PageRead(sim::NandDevice& d, uint32_t row, std::vector<uint16_t>& words) {
    d.Command(0x00);
    Addr(d, row);
    d.Command(0x30);
    WaitReady(d);
    d.DataReadBlock(words.data(), words.size());
}

std::vector<uint16_t> Words(const sim::NandGeometry& g) {
    std::vector<uint16_t> w(g.PageWords());
    for (size_t i = 0; i < w.size(); ++i) w[i] = uint16_t((i * 37) & 0xFF);
    return w;
}

// One socket: program a page and read it back, over the whole device in turn.
void BM_DeviceProgramRead(benchmark::State& state) {
    sim::NandDevice dev(sim::NandGeometryCompiled());
    auto words = Words(dev.Geometry());
    std::vector<uint16_t> back(words.size());
    uint32_t row = 0, rows = dev.Geometry().Pages();
    for (auto _ : state) {
        PageProgram(dev, row, words);
        WaitReady(dev);
        PageRead(dev, row, back);
        benchmark::DoNotOptimize(back.data());
        if (++row == rows) {
            row = 0;
            dev.EraseAll();
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 2 * int64_t(dev.Geometry().PageBytes()));
}
BENCHMARK(BM_DeviceProgramRead);

// The same bytes moved twice with memcpy: the floor to compare against.
void BM_MemcpyReference(benchmark::State& state) {
    sim::NandGeometry g = sim::NandGeometryCompiled();
    std::vector<uint8_t> a(g.PageBytes(), 0x5A), b(g.PageBytes()), c(g.PageBytes());
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::ClobberMemory();
        std::memcpy(c.data(), b.data(), b.size());
        benchmark::DoNotOptimize(c.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 2 * int64_t(g.PageBytes()));
}
BENCHMARK(BM_MemcpyReference);

// Every page of four compiled-in devices, programmed as a gang: the same cycles to each socket.
void BM_FullDeviceFourSockets(benchmark::State& state) {
    sim::NandGeometry g = sim::NandGeometryCompiled();
    auto words = Words(g);
    for (auto _ : state) {
        std::array<std::unique_ptr<sim::NandDevice>, 4> devs;
        for (auto& d : devs) d = std::make_unique<sim::NandDevice>(g);
        uint64_t t0 = platform::SimTimeNs();
        for (uint32_t row = 0; row < g.Pages(); ++row) {
            for (auto& d : devs) PageProgram(*d, row, words);
            WaitReady(*devs[0]);
        }
        state.counters["sim_s"] = double(platform::SimTimeNs() - t0) / 1e9;
        benchmark::DoNotOptimize(devs[3]->PagesStored());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 4 * int64_t(g.DumpBytes()));
}
BENCHMARK(BM_FullDeviceFourSockets)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
