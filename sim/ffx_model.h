// The FlashFX schemes as the rules place them, written apart from the module: the reserve's
// allocation (bottom-up and top-down), the map page bytes, the "dBBM5.00" header with its
// reserved area, and the spare codes the variants add (from the codecs). Byte images are in the
// programmer's order (16-bit words exchanged on a 16-bit bus). Defined in
// sim/scheme_model_ffx.cpp, with the campaign rows' models (sim/scheme_models.h).
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sim::ffx_model {

struct Shape {
    uint32_t blocks;        // D
    uint32_t pages;         // pages per block
    uint32_t main_bytes;    // B
    uint32_t spare_bytes;
    bool wide;              // 16-bit bus
};

// One socket's reserve as the rules leave it.
struct Reserve {
    std::string fail;                       // why the socket cannot be served; "" when it can
    std::vector<uint32_t> entries;          // map entry k for block T - k (M entries at least)
    uint32_t lo = 0;                        // copy 0's block; copy 1 at lo + 1
    std::map<uint32_t, uint32_t> repl;      // replaced block -> its replacement
};

// The count checks of the FlashFX family: n bad blocks against the reserve and the map page.
std::string CountCheck(const Shape& g, uint32_t M, size_t n);
// Bottom-up: bad reserve blocks, the first free entry pair, replacements from T downward.
Reserve BottomUp(const Shape& g, uint32_t M, const std::vector<uint32_t>& bad);
// Top-down from T: the map pair, then one block per main-area bad block at or above fsStart.
// relative: entries (b - fsStart) with odd parity in bit 31.
Reserve TopDown(const Shape& g, uint32_t M, const std::vector<uint32_t>& bad, uint32_t fsStart, bool relative);

uint32_t OddParity32(uint32_t v, int bit);
uint16_t OddParity16(uint16_t v, int bit);

// A map page copy (main and spare) of the standard header (D - M, the block-size code, M) or of
// the file-system header of the X-Loader scheme (fsStart > 0).
std::vector<uint8_t> MapPage(const Shape& g, uint32_t M, const Reserve& r, unsigned copy, uint32_t fsStart = 0);

// ---- FlashFX Pro 3.3 ----
struct Header33 {
    std::string fail;
    uint32_t h = 0, g = 0;
    std::map<uint32_t, uint32_t> repl;      // every listed block -> its replacement (itself in the reserve)
};
Header33 Allocate33(const Shape& s, uint32_t M, uint32_t imageBlocks, const std::vector<uint32_t>& bad);
// The H = 4(M + 2) + 48 header bytes (programmer's order).
std::vector<uint8_t> Header33Bytes(const Shape& s, uint32_t M, uint32_t serial, const Header33& a);
// The reflected CRC-32 (polynomial 0xEDB88320, initial and final complement), bit by bit.
uint32_t Crc32(const uint8_t* data, size_t n);

// ---- spare codes ----
inline constexpr uint32_t kV3 = 0x4C, kV41 = 0xD2, kOmap = 0xD4, kMv = 0x8E, kTi = 0x8D, kV33 = 0xCE, kBcm = 0xD0;

// Programmer's order <-> target order on a 16-bit bus.
std::vector<uint8_t> Exchanged(std::vector<uint8_t> p, bool wide);
// A map page with the variant's spare bytes: 0xD2 the status byte at `status` and the sector
// codes at ecc1 and ecc2, 0xD4 spare byte 3 cleared, 0x8E the 6-byte codes from spare byte 40.
std::vector<uint8_t> MapSpare(uint32_t id, const Shape& g, std::vector<uint8_t> page, uint32_t ecc1 = 12,
                              uint32_t ecc2 = 8, uint32_t status = 7);
// A header page of 0xD0: marker, status byte, sector codes from pos and the marker's code.
std::vector<uint8_t> BcmSpare(const Shape& g, std::vector<uint8_t> page, uint32_t pos);

} // namespace sim::ffx_model
