// Bus addresses of the simulated FPGA NAND engine: where the host says its registers and ports
// are. The engine decodes the same addresses.
#pragma once
#include <cstdint>

#include "platform/bus.h"

namespace sim {

using platform::BusAddr;

constexpr BusAddr kFpgaBase = 0xFA400000u;
// Register n sits at the start of its own 64 KB page.
constexpr BusAddr FpgaRegAddr(uint32_t reg) { return kFpgaBase + (reg << 16); }
constexpr uint32_t kFpgaRegCount = 0x40;
constexpr BusAddr kFpgaRegEnd = kFpgaBase + (kFpgaRegCount << 16);

// Ports above the register pages.
constexpr BusAddr kAddrPort = kFpgaBase + 0x00400000u;         // address cycles, broadcast
constexpr BusAddr kGangSktPort = kFpgaBase + 0x00410000u;      // data, all enabled sockets
constexpr BusAddr kSingleSktPort = kFpgaBase + 0x00420000u;    // data, one socket
constexpr BusAddr kCompareDataReg = kFpgaBase + 0x00430000u;   // 16-bit compare-expected data
constexpr BusAddr kCompareMaskReg = kFpgaBase + 0x00440000u;   // 16-bit compare mask

} // namespace sim
