// Device definitions for the simulator and the tests beside the one compiled into the module.
// They use the module's own records, so a simulated device built from one of them and an
// algorithm given the same records agree on geometry, ID bytes and timings.
#pragma once
#include "algorithm/DeviceDef.h"

namespace sim {

// The definition compiled into the module (its own AlgoCreate uses the same records).
const DEVICE_DEFINITION& CompiledDefinition();
// A 16-bit device for tests: 2048 blocks of 64 pages of 512 + 16 bus words (1024 + 32 bytes),
// large-page command set, three row bytes, bad-block mark by bus-width default.
const DEVICE_DEFINITION& TestDefinitionX16();
// A device of more than 4 GB for the memory benchmark: the compiled-in device's pages, pins and
// timings with 29696 blocks (4013948928 bytes, the most whole blocks of 1024 that the 32-bit
// size and sector records hold), three row bytes, ID 0x2C 0xD7.
const DEVICE_DEFINITION& TestDefinitionBig();

} // namespace sim
