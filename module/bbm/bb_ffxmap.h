// The FlashFX map page and its reserve allocation.
//
// Policy: the top M blocks of every device are a reserve (D - M .. T, T = D - 1). Two good reserve
// blocks hold the map (copy 0 in the lower, copy 1 in the upper); each bad main-area block of a
// socket is replaced, on that socket only, by a good reserve block. Two allocations exist:
//  - bottom-up (the reference): bad reserve blocks are entered first, the map takes the first
//    free adjacent entry pair i, i + 1 (i + 1 < M), replacements then count down from T (or from
//    below the map) past every entry already in use;
//  - top-down: one pass from T downward takes, in this order, the map pair (a bad block at the
//    upper position gives up one block, at the lower one the pair), then one block per listed
//    block, passing bad blocks; entry k always describes block T - k.
// Neither allocation leaves the reserve: a socket whose map or replacements would fall below
// D - M fails alone and keeps no replacement.
//
// Map page (page 0 of each map block), target byte order (little-endian fields):
//   0   8  DB C0 95 77 7A 5C F7 2C
//   8   4  main-area block count, odd parity in bit 31      16  4  the same again
//   12  2  block-size code, odd parity in bit 15            20  2  the same again
//   14  2  copy flag: 0000 copy 0, FFFF copy 1              22  2  page size: 512 or 2048
//   24  2  FF FF   26 2  reserve size, odd parity in bit 15   28 2  the same   30 2  FF FF
//   32 + 4k  entry k, describing block T - k, for k < N = (B - 32) / 4:
//      FFFFFFFF free, 7FFFFFFE bad reserve block, 7FFFFFFF map block, 80000000 + b replaces b
//   B ..     spare: 0xFF unless the scheme writes codes there.
// On a 16-bit bus the two bytes of every 16-bit word stand exchanged in the page handed out.
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"

inline constexpr uint32_t kFfxEntryFree = 0xFFFFFFFFu;
inline constexpr uint32_t kFfxEntryBad = 0x7FFFFFFEu;
inline constexpr uint32_t kFfxEntryMap = 0x7FFFFFFFu;
inline constexpr uint32_t kFfxEntryRepl = 0x80000000u;
inline constexpr uint32_t kFfxMapHeaderBytes = 32;

// Sets or clears bit position of value so that the whole word has an odd number of one bits
// (odd 1) or an even number (any other odd). False, value untouched, for a position outside
// the word.
bool InsertParityBit(uint16_t& value, int odd, int position);
bool InsertParityBit(uint32_t& value, int odd, int position);

// The header fields where the schemes differ, as stored before parity: the main-area block
// count and the reserve size get their parity bit from the composer; the block-size field is
// stored as given (its parity included).
struct FfxMapHeader {
    uint32_t main_blocks;
    uint16_t block_field;
    uint16_t reserve;
};

// Entries a map page of B main bytes holds: (B - 32) / 4.
constexpr uint32_t FfxMapEntries(uint32_t mainBytes) {
    return mainBytes > kFfxMapHeaderBytes ? (mainBytes - kFfxMapHeaderBytes) / 4 : 0;
}
// The block-size field: log2 of the block's main bytes for 32 KiB to 2 MiB, with its parity bit;
// any other size: the low 16 bits of the byte count, bit 15 set for odd parity over all 32 bits.
uint16_t FfxBlockSizeField(uint32_t blockBytes);

// Writes one copy of the map page over the whole page (main and spare) in the programmer's byte
// order: header, the first FfxMapEntries(B) entries of map, 0xFF over the spare.
void FfxMapCompose(const BadBlockMgr& m, const FfxMapHeader& h, const uint32_t* map, unsigned copy, uint8_t* page);

// Why a socket's allocation failed: no map pair in the reserve, or the replacements ran out of it
// (bottom-up, top-down).
enum class FfxAllocFail : uint8_t { kNone, kNoMapPair, kBottomUpFull, kTopDownFull };

// The replacement of each listed block is written into the list's second word; map (`entries`
// words, host order, at least the reserve's M) is filled with 0xFFFFFFFF and receives every entry. lo: the block of copy 0 (copy 1 lies at lo + 1).
struct FfxAlloc {
    uint32_t lo = 0;
    FfxAllocFail fail = FfxAllocFail::kNone;
};

// Bottom-up allocation of socket s (the reference BlockMapGenerate); each bad reserve block is
// named in the event log. fromTop: replacements count down from T, else from below the map.
FfxAlloc FfxBottomUpAllocate(BadBlockMgr& m, unsigned s, uint32_t reserve, uint32_t* map, uint32_t entries,
                             bool fromTop);

// Top-down allocation of socket s. Listed blocks below skipBelow get no replacement and no entry
// (another rule places them); with relativeTo set, a replacement entry is (b - skipBelow) with odd
// parity in bit 31 instead of 0x80000000 + b.
FfxAlloc FfxTopDownAllocate(BadBlockMgr& m, unsigned s, uint32_t reserve, uint32_t* map, uint32_t entries,
                            uint32_t skipBelow, bool relativeTo);

// The replacement of block b on socket s when it is listed below limit, else b.
uint32_t FfxReplacementOf(const BadBlockMgr& m, unsigned s, uint32_t b, uint32_t limit);

// Posts the event-log line of a failed allocation and fails socket s; false when the host asked
// to stop.
bool FfxAllocFailReport(BadBlockMgr& m, unsigned s, FfxAllocFail why);
