// The controller board below the module: the PowerPC special-purpose registers and the
// internal register block of the MPC850-class processor (memory controller base and option
// registers of the chip selects), through which the FPGA's chip select and wait states are found.
//
// In this build the registers are a model kept here, which tests and the simulator set up; the
// default is a board whose FPGA sits on chip select 3.
#pragma once
#include <cstdint>

namespace platform {

constexpr unsigned kSprImmr = 638;           // internal memory map register
constexpr uint32_t kMemCtlBase = 0x100;      // BR0 within the internal register block
constexpr uint32_t BoardBrOffset(unsigned cs) { return kMemCtlBase + 8 * cs; }
constexpr uint32_t BoardOrOffset(unsigned cs) { return kMemCtlBase + 8 * cs + 4; }

uint32_t BoardSprRead(unsigned spr);
uint32_t BoardRead32(uint32_t addr);
void BoardWrite32(uint32_t addr, uint32_t value);

// The model of the board's registers.
struct BoardModel {
    uint32_t immr;        // SPR 638; its upper 16 bits are the internal register block's base
    uint32_t br[8];       // chip-select base registers
    uint32_t orr[8];      // chip-select option registers (wait states in bits 4-7)
};
BoardModel& Board();
// FPGA on chip select 3 at 0xFA400000, 3 wait states; nothing on chip select 0.
void BoardReset();

} // namespace platform
