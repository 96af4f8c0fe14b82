/*
 * Books idle turns twice, in the idle total and on the simulated clock.
 */
#include "platform/clock.h"

namespace platform {

void IdleTurns(uint32_t n) {
    // Widened first: 32-bit nanoseconds would overflow beyond about 42.9 million turns.
    const uint64_t ns = uint64_t(n) * kIdleTurnNs;
    detail::g_idle_ns.fetch_add(ns, std::memory_order_relaxed);
    SimTimeAdvance(ns);
}

uint64_t IdleTurnsNs() { return detail::g_idle_ns.load(std::memory_order_relaxed); }

} // namespace platform
