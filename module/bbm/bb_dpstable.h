// The DPS boot table that the DPS boot-image schemes rewrite for each device, and the placement
// of the DPS area (the image's last four logical blocks) on each device's highest good blocks.
//
// Page layout: sections of 512 data bytes, each followed by S spare bytes (S = 16 on 2048 + 64
// pages, 26 on 4096 + 224 pages). The table lies in page 0 of a DPS-area block, every field a
// 32-bit little-endian word:
//   0  signature B1 B1 0D 40        40 bytes 02 00 00 CB        52 a block number
//   56 1      60 1                  68 bad-block count of the device
//   16 entries from table offset 96, 48 bytes apart: type at +4 (0xFF: empty), block at +8. An
//   entry whose table offset is past 512 lies S bytes further in the page (past the first spare).
// A block number from the image is only ever replaced by a block inside the device: a value the
// device does not have, or one whose translation would leave the device, is kept as the image
// has it.
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"

inline constexpr uint32_t kDpsAreaBlocks = 4;
inline constexpr unsigned kDpsEntries = 16;
inline constexpr uint32_t kDpsSectionData = 512;
inline constexpr uint32_t kDpsFieldSignature = 0;
inline constexpr uint32_t kDpsFieldMagic = 40;
inline constexpr uint32_t kDpsFieldBlock = 52;
inline constexpr uint32_t kDpsField56 = 56;
inline constexpr uint32_t kDpsField60 = 60;
inline constexpr uint32_t kDpsFieldBadCount = 68;
inline constexpr uint32_t kDpsEntryEmpty = 0xFF;
inline constexpr uint8_t kDpsSignature[4] = {0xB1, 0xB1, 0x0D, 0x40};
inline constexpr uint8_t kDpsMagic[4] = {0x02, 0x00, 0x00, 0xCB};

inline uint32_t DpsLoad32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void DpsStore32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Page offset of entry j's first byte, with the section shift of S spare bytes.
inline uint32_t DpsEntryOffset(unsigned j, uint32_t sectionSpare) {
    const uint32_t t = 96 + 48 * j;
    return t > kDpsSectionData ? t + sectionSpare : t;
}
inline uint32_t DpsEntryTypeOffset(unsigned j, uint32_t s) { return DpsEntryOffset(j, s) + 4; }
inline uint32_t DpsEntryBlockOffset(unsigned j, uint32_t s) { return DpsEntryOffset(j, s) + 8; }
// Bytes a page must hold for the whole table.
inline uint32_t DpsTableEnd(uint32_t sectionSpare) { return DpsEntryBlockOffset(kDpsEntries - 1, sectionSpare) + 4; }

// One socket's bad-block list (ascending) and the device it lies on.
struct DpsBadList {
    const BadBlockMgr::BadBlkTable* list;
    uint32_t listed;
    uint32_t devBlocks;
};
DpsBadList DpsBadListOf(const BadBlockMgr& mgr, unsigned s);

// Forward skip: every listed block at or below the running value moves it one block up (the skip
// mapping from block 0). False, out untouched, when the result is not a block of the device.
bool DpsSkipUp(const DpsBadList& b, uint32_t v, uint32_t& out);
// out[i] = the (i+1)-th good block from block 0, for i < count. False when that runs past the
// device (the entries from there on are left as they are).
bool DpsFillUp(const DpsBadList& b, uint32_t* out, uint32_t count);
// Downward skip: every listed block at or above the running value, taken from the highest, moves
// it one block down. False, out untouched, when v is no block of the device or the walk would
// pass below block floor.
bool DpsSkipDown(const DpsBadList& b, uint32_t v, uint32_t floor, uint32_t& out);
// The k-th good block from the top (k = 1: the highest), not below floor. False when the socket
// has no such block.
inline bool DpsTopDown(const DpsBadList& b, uint32_t k, uint32_t floor, uint32_t& out) {
    return k >= 1 && k <= b.devBlocks && DpsSkipDown(b, b.devBlocks - k, floor, out);
}

// The ECC that one scheme writes over a rewritten section: bytes 0.. of the section in, the code
// bytes written into the same section.
enum DPS_ECC_E {
    DPS_ECC_WORD256,   // 24-bit Hamming over 256 16-bit words at 518..520, low byte first
    DPS_ECC_MX31,      // 24-bit Hamming of 0..511 at 518..520 and the 3-byte code of 512..514 at 521..522
    DPS_ECC_MX51,      // 14 bytes of BCH parity of 0..523 at 524..537
};
// Bytes of a section that the code reads and writes: the section must hold this many.
uint32_t DpsEccSpan(DPS_ECC_E kind);
void DpsSectionEcc(DPS_ECC_E kind, uint8_t* section);
