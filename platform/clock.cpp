#include "platform/clock.h"

#include <atomic>

namespace platform {
namespace {
std::atomic<uint64_t> g_now_ns{0};
}

uint64_t SimTimeNs() { return g_now_ns.load(std::memory_order_relaxed); }
void SimTimeAdvance(uint64_t ns) { g_now_ns.fetch_add(ns, std::memory_order_relaxed); }
void SimTimeReset() { g_now_ns.store(0, std::memory_order_relaxed); }
void IdleTurns(uint32_t n) { SimTimeAdvance(uint64_t(n) * kIdleTurnNs); }

} // namespace platform
