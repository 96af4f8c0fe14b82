// Throughput of the CRC, checksum, BCH and Reed-Solomon codecs, beside zlib's crc32 (with the
// speed ratio of the two in one benchmark) and libfec's integer Reed-Solomon encoder where the
// host has them. Each benchmark reports bytes
// per second and, where the kernel lets a process count its own instructions, instructions per
// byte ("instr/B").
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "ecc/bch.h"
#include "ecc/checksum.h"
#include "ecc/crc.h"
#include "ecc/rs.h"
#include "sim/rng.h"

#ifdef NANDALG_HAVE_ZLIB
#include <zlib.h>
#endif
#ifdef NANDALG_HAVE_LIBFEC
extern "C" {
#include <fec.h>
}
#endif

#if defined(__linux__)
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

// Times the codecs over pseudo-random buffers made from a constant seed, so each run codes the
// same bytes. A benchmark builds its input, then hands Run a closure that does one encode; Run
// wraps the timing loop in an InstructionCounter and reports both rates. The comparison with zlib
// keeps its own loop, because it has to time two codecs apart within one iteration. Results go
// through DoNotOptimize so that the compiler cannot drop the work being measured.
std::vector<unsigned char> Data(size_t n) {
    sim::SeededRng gen(1);
    std::vector<unsigned char> d(n);
    for (auto& v : d) v = static_cast<unsigned char>(gen());
    return d;
}

// Counts retired user-mode instructions of this thread; inert where perf events are refused.
class InstructionCounter {
public:
    InstructionCounter() {
#if defined(__linux__)
        perf_event_attr a{};
        a.type = PERF_TYPE_HARDWARE;
        a.size = sizeof(a);
        a.config = PERF_COUNT_HW_INSTRUCTIONS;
        // Opened stopped, then reset and enabled below, so that setting the event up stays out of
        // the count.
        a.disabled = 1;
        a.exclude_kernel = 1;
        a.exclude_hv = 1;
        // Pid 0 with CPU -1 follows the calling thread on whichever CPU it runs; work on other
        // threads would not be counted. A refusal gives a negative descriptor, which the later
        // calls test for.
        m_fd = int(syscall(SYS_perf_event_open, &a, 0, -1, -1, 0));
        if (m_fd >= 0) {
            ioctl(m_fd, PERF_EVENT_IOC_RESET, 0);
            ioctl(m_fd, PERF_EVENT_IOC_ENABLE, 0);
        }
#endif
    }
    ~InstructionCounter() {
#if defined(__linux__)
        if (m_fd >= 0) close(m_fd);
#endif
    }
    // Instructions per byte into the state's counters, when counted.
    void Report(benchmark::State& state, size_t bytes_per_iteration) {
#if defined(__linux__)
        // With no read_format set, the kernel returns one 64-bit count, so a full read is exactly
        // 8 bytes. After a failed read "instr/B" is left out of the report rather than shown as
        // zero.
        long long count = 0;
        if (m_fd >= 0 && read(m_fd, &count, sizeof(count)) == sizeof(count) && state.iterations() > 0)
            state.counters["instr/B"] =
                double(count) / (double(state.iterations()) * double(bytes_per_iteration));
#else
        (void)state;
        (void)bytes_per_iteration;
#endif
    }

private:
    int m_fd = -1;
};

// bytes must be what one call of f codes, since both rates are computed from it: 2048000
// instructions over 1000 iterations of 2048 bytes give 1.0 instr/B.
template <typename F>
void Run(benchmark::State& state, size_t bytes, F&& f) {
    // Built after the caller has made its data, so the filling is not counted. The loop's own
    // instructions are, which weighs most on short inputs such as the 56-byte checksum.
    InstructionCounter counter;
    for (auto _ : state) f();
    counter.Report(state, bytes);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_Crc32Reflected(benchmark::State& state) {
    const auto d = Data(size_t(state.range(0)));
    Run(state, d.size(), [&] { benchmark::DoNotOptimize(ecc::Crc32Reflected(d.data(), d.size())); });
}
BENCHMARK(BM_Crc32Reflected)->Arg(2048)->Arg(65536);

#ifdef NANDALG_HAVE_ZLIB
void BM_Crc32Zlib(benchmark::State& state) {
    const auto d = Data(size_t(state.range(0)));
    Run(state, d.size(), [&] { benchmark::DoNotOptimize(crc32(0L, d.data(), uInt(d.size()))); });
}
BENCHMARK(BM_Crc32Zlib)->Arg(2048)->Arg(65536);

// Both CRC-32s on the same buffer in turn, batch by batch, so the ratio holds however the
// machine's speed drifts during the run: "zlib/ours" above 1 means ours is faster.
void BM_Crc32ReflectedOverZlib(benchmark::State& state) {
    const auto d = Data(size_t(state.range(0)));
    // Many calls between clock readings keep the cost of reading the clock small beside the work:
    // at 2048 bytes each timed stretch covers 131072 bytes.
    constexpr int kBatch = 64;
    using Clock = std::chrono::steady_clock;
    Clock::duration ours{}, theirs{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(ecc::Crc32Reflected(d.data(), d.size()));
        const auto t1 = Clock::now();
        for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(crc32(0L, d.data(), uInt(d.size())));
        const auto t2 = Clock::now();
        ours += t1 - t0;
        theirs += t2 - t1;
    }
    // Both sums cover the same number of calls on the same bytes, so the clock's unit cancels: 300
    // ticks for zlib against 200 for ours gives 1.5.
    state.counters["zlib/ours"] = double(theirs.count()) / double(ours.count());
    // The factor 2 counts both codecs, so the bytes per second here blend the two speeds. One
    // iteration at 2048 bytes counts as 262144 bytes.
    state.SetBytesProcessed(int64_t(state.iterations()) * 2 * kBatch * int64_t(d.size()));
}
BENCHMARK(BM_Crc32ReflectedOverZlib)->Arg(2048)->Arg(65536);
#endif

void BM_CalcCrc(benchmark::State& state) {
    const auto d = Data(size_t(state.range(0)));
    Run(state, d.size(), [&] { benchmark::DoNotOptimize(ecc::calc_crc(d.data(), int(d.size()))); });
}
BENCHMARK(BM_CalcCrc)->Arg(2048)->Arg(65536);

void BM_Crc32Hcc(benchmark::State& state) {
    const auto d = Data(2040);
    Run(state, d.size(), [&] { benchmark::DoNotOptimize(ecc::Crc32Hcc(d.data(), d.size())); });
}
BENCHMARK(BM_Crc32Hcc);

void BM_GenerateECCandCRC_512(benchmark::State& state) {
    const auto d = Data(512);
    uint32_t e = 0;
    unsigned char c = 0;
    Run(state, d.size(), [&] {
        ecc::GenerateECCandCRC_512(d.data(), &e, &c);
        benchmark::DoNotOptimize(e);
        benchmark::DoNotOptimize(c);
    });
}
BENCHMARK(BM_GenerateECCandCRC_512);

void BM_ChecksumI4(benchmark::State& state) {
    const auto d = Data(56);
    Run(state, d.size(), [&] { benchmark::DoNotOptimize(ecc::CalculateChecksumI4(d.data(), 56)); });
}
BENCHMARK(BM_ChecksumI4);

// Encode is a template argument, so its call target is fixed at compile time. kBytes sizes the
// input as well as the rate, so it must cover all that Encode reads, and Encode may write at most
// the 32 bytes of out.
template <void (*Encode)(const unsigned char*, unsigned char*), size_t kBytes>
void BM_Bch(benchmark::State& state) {
    const auto d = Data(kBytes);
    unsigned char out[32];
    Run(state, kBytes, [&] {
        Encode(d.data(), out);
        benchmark::DoNotOptimize(out);
    });
}
BENCHMARK(BM_Bch<ecc::ECC_Skip_MX51_14BYTE, 524>)->Name("BM_Bch_MX51_14BYTE");
BENCHMARK(BM_Bch<ecc::ECC_Skip_iMX51_8BYTE, 520>)->Name("BM_Bch_iMX51_8BYTE");
BENCHMARK(BM_Bch<ecc::CalBootRomEcc, 2080>)->Name("BM_Bch_CalBootRomEcc");

void BM_Bch_enc_reg(benchmark::State& state) {
    const auto d = Data(512);
    unsigned char out[7];
    Run(state, d.size(), [&] {
        ecc::enc_reg(512, d.data(), out);
        benchmark::DoNotOptimize(out);
    });
}
BENCHMARK(BM_Bch_enc_reg);

void BM_Bch_Ecc_13B(benchmark::State& state) {
    auto d = Data(515);
    unsigned char out[13];
    Run(state, d.size(), [&] {
        ecc::Ecc_13B_BCH(d.data(), out, 515);
        benchmark::DoNotOptimize(out);
    });
}
BENCHMARK(BM_Bch_Ecc_13B);

void BM_Rs_calc_ecc(benchmark::State& state) {
    const auto d = Data(519);
    unsigned char spare[16];
    Run(state, d.size(), [&] {
        ecc::calc_ecc(d.data(), spare);
        benchmark::DoNotOptimize(spare);
    });
}
BENCHMARK(BM_Rs_calc_ecc);

#ifdef NANDALG_HAVE_LIBFEC
// libfec's encoder on the same 462 symbols, already split: the unpacking is not counted.
void BM_Rs_libfec(benchmark::State& state) {
    // Nine-bit symbols make a full block of 511, of which 8 are parity. The last argument pads the
    // unused 41 data symbols, shortening the code to the 462 that 519 bytes need (4152 bits; 461
    // symbols would hold only 4149).
    void* rs = init_rs_int(9, 0x211, 1, 1, 8, 511 - 8 - 462);
    const auto d = Data(462 * 2);
    unsigned int symbols[462], parity[8];
    // Two bytes make one symbol, low byte first, and the mask keeps it within nine bits, the range
    // of the field: bytes 0x34, 0x03 give 0x334, then 0x134.
    for (int i = 0; i < 462; ++i) symbols[i] = (d[size_t(2 * i)] | unsigned(d[size_t(2 * i + 1)]) << 8) & 0x1FF;
    // Reports 519 bytes, not the 924 of the unpacked source, so the rates compare directly with
    // BM_Rs_calc_ecc.
    Run(state, 519, [&] {
        encode_rs_int(rs, symbols, parity);
        benchmark::DoNotOptimize(parity);
    });
    free_rs_int(rs);
}
BENCHMARK(BM_Rs_libfec);
#endif

} // namespace
