// The simulated clock. Every bus cycle, device busy period and OSE delay advances it; a run
// reports it beside its wall time. On the real board the same calls would read the time base.
#pragma once
#include <cstdint>

namespace platform {

uint64_t SimTimeNs();
void SimTimeAdvance(uint64_t ns);
void SimTimeReset();

} // namespace platform
