// The PocketMory VFL context, its marker page and the spare layout both pages carry.
//
// On flash, per bank (block numbers relative to the bank), every multi-byte field little-endian:
//   context page (page 0 of the context block), 2012 bytes then 0x00 to the end of the main area:
//     0 bank number (4) | 4 block list: 65 x 16 bits, entry e < 10 = Start_7 / f + e, the rest
//     0xFFFF | 134 0 (2) | 136 0xFFFFFFFF (4) | 140 context slot (4) | 144 bad-block count (2) |
//     146, 148 0 (2 each) | 150 unit count (2): count, or count - count / 2 for block pairs |
//     152 reserve map: 800 x 16 bits, entry n for reserve block Start_6 + n | 1752 bad-group
//     bitmap, 256 bytes: bit 7 - (g % 8) of byte g / 8 is 0 when group g = b / 8 holds a bad
//     block of area 4 or of Start_7 .. the bank's end | 2008 four area-5 candidate states
//     (0 good, 1 bad, 0xFF not visited)
//   marker page (page 126 of the bank's first block): the four candidate states, then 0xFF
//   spare of both, 2048-byte main: FF 00 FF FF FF FF FF FF, page type (0xFF marker, 0x00
//     context), 7 x 0xFF, then per 512-byte sector a 7-byte 53-bit BCH parity (ecc::enc_reg) and
//     0x00, the parity of spare bytes 4..47 (padded to 512 with 0xFF) and 0x00, and a copy of
//     those 8 bytes; a 4096-byte main has 8 sectors from spare byte 24 and the spare parity at
//     88; other main sizes carry the first four spare bytes only.
//
// Policy: a bad reserve block stays 0xFFFF in the reserve map and is never a replacement: the
// bad blocks of area 4 and of area 7 (in ascending order, area 4 first) take the good reserve
// blocks in ascending order, and a bad block left without one is reported back as such. Area-5
// candidate k stands for blocks Start_5 + 2k and + 2k + 1 (the blocks visited in steps of f);
// it is bad when a visited block of it is bad, and the context goes into its first block.
// Every write stays inside the 2012 bytes: the caller keeps the areas within the format's limits.
#pragma once
#include <cstdint>

inline constexpr uint32_t kVflCxtBytes = 2012;
inline constexpr uint32_t kVflReserveMax = 800;     // entries of the reserve map
inline constexpr uint32_t kVflBitmapBlocks = 16384;   // blocks the bad-group bitmap covers
inline constexpr uint32_t kVflCandidates = 4;
inline constexpr uint32_t kVflCandidateSpan = 8;      // area-5 blocks the candidates stand for
inline constexpr uint32_t kVflMarkerPage = 126;
inline constexpr uint32_t kVflCxtSlotAt = 140;
inline constexpr uint32_t kVflStatusAt = 2008;

// One bank's areas, bank-relative; index k - 1 for area k.
struct VflAreas {
    uint32_t start[7];
    uint32_t len[7];
    uint32_t pair;          // f: 1, or 2 for block pairs
    uint32_t bank_blocks;   // S
};

// Bad-block question for bank-relative block b.
typedef bool (*VflBadFn)(const void* ctx, uint32_t b);

// Builds the context of bank `bank` into cxt[0..2011]. Returns the number of bad data blocks
// of areas 4 and 7 that found no good reserve block (0 when all are replaced).
uint32_t VflCxtBuild(uint8_t* cxt, uint32_t bank, const VflAreas& a, VflBadFn bad, const void* ctx);
// The reserve block (bank-relative) that replaces bad block b, or b itself when none does.
uint32_t VflReplacement(const uint8_t* cxt, const VflAreas& a, uint32_t b);
// The first good candidate, or kVflCandidates when none is.
uint32_t VflCandidateGood(const uint8_t* cxt);
void VflCxtSlotSet(uint8_t* cxt, uint32_t slot);

// Page images in page[0 .. main + spare): the context page and the marker page.
void VflCxtPageMake(const uint8_t* cxt, uint8_t* page, uint32_t mainBytes, uint32_t spareBytes);
void VflMarkerPageMake(const uint8_t* cxt, uint8_t* page, uint32_t mainBytes, uint32_t spareBytes);
// The spare bytes the layout writes for a main area of mainBytes (64, 104, or 4).
uint32_t VflSpareNeed(uint32_t mainBytes);
// Fills spare (already 0xFF) for the page whose main bytes are at page; type 0 marker, 1 context.
void VflSpareMake(const uint8_t* page, uint8_t* spare, uint32_t mainBytes, int type);
