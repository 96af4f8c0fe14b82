/*
 * Keeps one register model and serves 32-bit accesses to its memory controller registers by
 * address. The model fills itself with the default board on first use, and BoardReset restores
 * that state.
 */
#include "platform/board.h"

namespace platform {
namespace {
BoardModel g_board;
bool g_board_set = false;

BoardModel& Model() {
    // BoardReset writes g_board directly; going through Model would recurse, as the flag is still
    // false.
    if (!g_board_set) BoardReset();
    return g_board;
}

// Maps an address in the internal register block to the register it names, or null.
uint32_t* RegisterAt(uint32_t addr) {
    BoardModel& b = Model();
    uint32_t base = b.immr & 0xFFFF0000u;
    if (addr < base + kMemCtlBase || addr >= base + kMemCtlBase + 64 || (addr & 3) != 0) return nullptr;
    // With the default base, 0xFF000118 gives index 6, even, so br[3]; 0xFF00011C gives 7, odd, so
    // orr[3].
    uint32_t idx = (addr - base - kMemCtlBase) / 4;
    return (idx & 1) ? &b.orr[idx / 2] : &b.br[idx / 2];
}
} // namespace

void BoardReset() {
    g_board = BoardModel{};
    g_board.immr = 0xFF000000u;
    g_board.br[0] = 0xFE000001u;      // boot flash
    g_board.orr[0] = 0xFF800040u;
    g_board.br[3] = 0xFA400001u;      // the FPGA
    g_board.orr[3] = 0xFFFF0030u;
    g_board_set = true;
}

BoardModel& Board() { return Model(); }

uint32_t BoardSprRead(unsigned spr) { return spr == kSprImmr ? Model().immr : 0; }

uint32_t BoardRead32(uint32_t addr) {
    uint32_t* reg = RegisterAt(addr);
    return reg ? *reg : 0xFFFFFFFFu;
}

void BoardWrite32(uint32_t addr, uint32_t value) {
    if (uint32_t* reg = RegisterAt(addr)) *reg = value;
}

} // namespace platform
