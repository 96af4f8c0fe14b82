// Throughput of the Hamming codecs, each over the unit it codes, beside a memcpy of the same
// buffer in the same run. Instructions per byte: run one benchmark under
//   valgrind --tool=callgrind bench_ecc_hamming --benchmark_filter=NAME --benchmark_min_time=0.01
// or perf stat -e instructions, and divide by the bytes processed.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "ecc/hamming_6byte.h"
#include "ecc/hamming_c3.h"
#include "ecc/hamming_posxor.h"
#include "ecc/hamming_s3.h"
#include "ecc/hamming_vec.h"
#include "sim/rng.h"

namespace {

// Measures Hamming encoders through one shared loop. Each benchmark function passes Run a unit
// size and a small lambda that adapts its codec to a common shape, input pointer then output
// pointer. Run makes the input once from a constant seed, calls the lambda per iteration and
// reports bytes per second. The memcpy benchmark has its own loop and gives a reference speed, and
// the registrations at the end fix the names used for filtering.
std::vector<uint8_t> Data(size_t n) {
    sim::SeededRng g(12345);
    std::vector<uint8_t> d(n);
    for (auto& x : d) x = uint8_t(g());
    return d;
}

// n is both the buffer's size and the byte count behind the rate, so a length written inside a
// lambda has to agree with it.
template <class F>
void Run(benchmark::State& st, size_t n, F f) {
    const std::vector<uint8_t> d = Data(n);
    // Shared by all the lambdas, which may write at most 32 bytes, and not cleared between
    // iterations.
    uint8_t out[32];
    for (auto _ : st) {
        f(d.data(), out);
        benchmark::DoNotOptimize(out);
        // Makes the compiler treat memory as read and changed here, so stores to out must be
        // completed and input loads cannot be carried over from one iteration to the next.
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(n));
}

// Does not go through Run, whose 32-byte output could not take a 512-byte copy.
void Memcpy512(benchmark::State& st) {
    const std::vector<uint8_t> d = Data(512);
    std::vector<uint8_t> o(512);
    for (auto _ : st) {
        std::memcpy(o.data(), d.data(), 512);
        benchmark::DoNotOptimize(o.data());
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * 512);
}
BENCHMARK(Memcpy512);

// The benchmark functions here often share their codec's name, so the ecc:: prefix matters:
// without it the lambda would name the benchmark function itself.
void EccGen3(benchmark::State& st) {
    Run(st, 512, [](const uint8_t* d, uint8_t* o) { ecc::EccGen3(d, true, o); });
}
void make_ecc_512(benchmark::State& st) {
    Run(st, 512, [](const uint8_t* d, uint8_t* o) { ecc::make_ecc_512(d, o); });
}
void PIA_GetECC(benchmark::State& st) {
    Run(st, 512, [](const uint8_t* d, uint8_t* o) { ecc::BBMgr_GBBM2_PIA_RFS121::GetECC(d, o); });
}
void XSR_GetECC(benchmark::State& st) {
    Run(st, 512, [](const uint8_t* d, uint8_t* o) { ecc::BBMgr_ADI_XSR::GetECC(d, o, 2); });
}
void Compute256(benchmark::State& st) {
    Run(st, 256, [](const uint8_t* d, uint8_t* o) { ecc::Compute256(d, o); });
}
void ECC_Monahans_2_3BByte(benchmark::State& st) {
    Run(st, 512, [](const uint8_t* d, uint8_t* o) { ecc::ECC_Monahans_2_3BByte(d, o); });
}
void DclEccGenerate(benchmark::State& st) {
    Run(st, 512, [](const uint8_t* d, uint8_t* o) {
        const uint32_t e = ecc::DclEccGenerate(d, 512);
        // A codec that returns its code has it copied into out, so that Run's DoNotOptimize covers
        // it as it does the others; memcpy needs no alignment of the byte buffer.
        std::memcpy(o, &e, 4);
    });
}
void make_ecc_512byte(benchmark::State& st) {
    Run(st, 512, [](const uint8_t* d, uint8_t* o) {
        const uint32_t e = ecc::make_ecc_512byte(d);
        std::memcpy(o, &e, 4);
    });
}
void GetECCVal(benchmark::State& st) {
    Run(st, 512, [](const uint8_t* d, uint8_t* o) { ecc::GetECCVal(d, o); });
}
void make_ecc_256_ECC2(benchmark::State& st) {
    // The output comes first in this call, the reverse of the lambda's own order;
    // CalculateECC_SpareArea is called the same way.
    Run(st, 256, [](const uint8_t* d, uint8_t* o) { ecc::make_ecc_256_ECC2(o, d); });
}
void ECC_Hamming_3BYTE(benchmark::State& st) {
    Run(st, 512, [](const uint8_t* d, uint8_t* o) { ecc::ECC_Hamming_3BYTE(d, o, 1); });
}
void ECC_Monahans_6BYTE(benchmark::State& st) {
    Run(st, 512, [](const uint8_t* d, uint8_t* o) { ecc::ECC_Monahans_6BYTE(d, o, 2); });
}
void CalculateECC_SpareArea(benchmark::State& st) {
    Run(st, 2048, [](const uint8_t* d, uint8_t* o) { ecc::CalculateECC_SpareArea(o, d, 2048); });
}
void NAND_m_Ecc1Calculate(benchmark::State& st) {
    Run(st, 256, [](const uint8_t* d, uint8_t* o) { ecc::NAND_m_Ecc1Calculate(d, o, 256); });
}
void mphalnand_ECCCalculate(benchmark::State& st) {
    Run(st, 528, [](const uint8_t* d, uint8_t* o) {
        const uint32_t e = ecc::mphalnand_ECCCalculate(d, 528);
        std::memcpy(o, &e, 4);
    });
}
void tools_calculate_ecc(benchmark::State& st) {
    Run(st, 128, [](const uint8_t* d, uint8_t* o) {
        const uint32_t e = ecc::tools_calculate_ecc(d, 128);
        std::memcpy(o, &e, 4);
    });
}
// The scheme's use: 22 calls per 256 bytes (masks 1 to 1024, both halves).
void calculate_ecc1_2_all_masks(benchmark::State& st) {
    Run(st, 256, [](const uint8_t* d, uint8_t* o) {
        uint32_t a = 0, b = 0;
        for (uint32_t k = 0; k <= 10; ++k) {
            // Each call's result lands at the bit of its mask's index: a result of 1 for mask 4 (k
            // = 2) sets bit 2 of a. The eleven masks fill bits 0 to 10 if each result is 0 or 1.
            a |= ecc::calculate_ecc1(d, 1u << k) << k;
            b |= ecc::calculate_ecc2(d, 1u << k) << k;
        }
        std::memcpy(o, &a, 4);
        // The second half goes after the first, so this scheme uses 8 bytes of out.
        std::memcpy(o + 4, &b, 4);
    });
}

BENCHMARK(EccGen3);
// The benchmark filter is a regular expression that matches part of a name, so make_ecc_512 also
// selects make_ecc_512byte. Use ^make_ecc_512$ when counting instructions for this one alone.
BENCHMARK(make_ecc_512);
BENCHMARK(PIA_GetECC);
BENCHMARK(XSR_GetECC);
BENCHMARK(Compute256);
BENCHMARK(ECC_Monahans_2_3BByte);
BENCHMARK(DclEccGenerate);
BENCHMARK(make_ecc_512byte);
BENCHMARK(GetECCVal);
BENCHMARK(make_ecc_256_ECC2);
BENCHMARK(ECC_Hamming_3BYTE);
BENCHMARK(ECC_Monahans_6BYTE);
BENCHMARK(CalculateECC_SpareArea);
BENCHMARK(NAND_m_Ecc1Calculate);
BENCHMARK(mphalnand_ECCCalculate);
BENCHMARK(tools_calculate_ecc);
BENCHMARK(calculate_ecc1_2_all_masks);

} // namespace
