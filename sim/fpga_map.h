// Bus addresses of the simulated FPGA NAND engine: where the host says its registers and ports
// are. The engine decodes the same addresses.
#pragma once
#include <cstdint>

#include "platform/bus.h"

namespace sim {

using platform::BusAddr;

constexpr BusAddr kFpgaBase = 0xFA400000u;
// Register n sits at the start of its own 128 KB window: the 64 KB page of a register (its
// address with the low 16 bits cleared) and the 64 KB above it belong to that register alone,
// which is where the page state machine's registers and block RAM live beside the bus-control
// register (id 4).
constexpr uint32_t kFpgaRegShift = 17;
constexpr BusAddr FpgaRegAddr(uint32_t reg) { return kFpgaBase + (reg << kFpgaRegShift); }
constexpr uint32_t kFpgaRegCount = 0x20;
constexpr BusAddr kFpgaRegEnd = kFpgaBase + (kFpgaRegCount << kFpgaRegShift);

// Ports above the register pages.
constexpr BusAddr kAddrPort = kFpgaBase + 0x00400000u;         // address cycles, broadcast
constexpr BusAddr kGangSktPort = kFpgaBase + 0x00410000u;      // data, all enabled sockets
constexpr BusAddr kSingleSktPort = kFpgaBase + 0x00420000u;    // data, one socket
constexpr BusAddr kCompareDataReg = kFpgaBase + 0x00430000u;   // 16-bit compare-expected data
constexpr BusAddr kCompareMaskReg = kFpgaBase + 0x00440000u;   // 16-bit compare mask
static_assert(kFpgaRegEnd <= kAddrPort, "register windows run into the ports");

// The controller's free-running 16-bit counter (outside the FPGA; the engine answers it because
// it is the only device on the simulated bus).
constexpr BusAddr kFreeRunCounter = 0xFA20099Cu;

} // namespace sim
