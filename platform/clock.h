// The simulated clock. Every bus cycle, device busy period and OSE delay advances it; a run
// reports it beside its wall time. On the real board the same calls would read the time base.
#pragma once
#include <atomic>
#include <cstdint>

namespace platform {

namespace detail {
// Read on every device busy check and advanced on every batch of bus time, so the accessors are
// inline. Atomic because OSE processes are threads that share the one clock.
inline std::atomic<uint64_t> g_sim_now_ns{0};
inline std::atomic<uint64_t> g_idle_ns{0};
} // namespace detail

inline uint64_t SimTimeNs() { return detail::g_sim_now_ns.load(std::memory_order_relaxed); }
inline void SimTimeAdvance(uint64_t ns) { detail::g_sim_now_ns.fetch_add(ns, std::memory_order_relaxed); }
inline void SimTimeReset() {
    detail::g_sim_now_ns.store(0, std::memory_order_relaxed);
    detail::g_idle_ns.store(0, std::memory_order_relaxed);
}

// The cost of one turn of an empty counting loop on the controller (the module's "n empty
// turns" between status polls). Calibration: the controller core runs at 40 MHz and a counting
// loop turn takes about four cycles, so 100 ns. With the engine's bus access this makes one
// status poll with 10 idle turns about 1.1 us, which is what lets the definitions' poll limits
// cover the device's busy times: 30 read polls ~33 us against tR 25 us, 750 program polls
// ~0.8 ms against tPROG 200-250 us, 500 reset polls ~0.5 ms against tRST 5 us, 30000 erase polls
// of 100 turns ~300 ms against tBERS 0.7-2 ms.
constexpr uint64_t kIdleTurnNs = 100;
// Spends n empty turns: the module calls this where the controller would spin.
void IdleTurns(uint32_t n);
// Simulated time spent in IdleTurns since the last SimTimeReset (where a run's time goes).
uint64_t IdleTurnsNs();

} // namespace platform
