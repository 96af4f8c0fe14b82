#include "platform/clock.h"

namespace platform {

void IdleTurns(uint32_t n) { SimTimeAdvance(uint64_t(n) * kIdleTurnNs); }

} // namespace platform
