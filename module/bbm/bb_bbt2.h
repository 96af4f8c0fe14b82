// The two-bit bad-block table: two bits per physical block, four blocks to a stream byte, block
// 4k in bits 1-0 up to block 4k + 3 in bits 7-6; 11 good, 00 bad (writers make no other code,
// except where a layout marks its own table blocks 10). Pairs of block numbers past the device,
// and stream bytes past the last block, stay 1.
//
// On flash the stream fills the data bytes of consecutive sectors: stream byte n lies at page
// byte stride * (n / data) + n % data. The standard layout is 528-byte sectors of 512 data and 16
// spare bytes, the main copy signed "Bbt0" and the mirror "1tbB" in sector 0's spare bytes 0-3,
// version 0x01 in spare byte 4, every other byte 0xFF until the parity. A layout of whole pages
// (data = main bytes, stride = page bytes) spreads the stream over several pages of one buffer;
// a 16-bit word layout (swap16) stores each stream word most significant byte first, so stream
// byte n sits at n ^ 1. A layout may begin its stream at a block other than 0 (first): one page
// or sector of a longer table then holds the pairs of blocks first, first + 1, ...
//
// Policy: a copy is built only from one socket's own list; marking is an AND, so order and
// repeats do not matter; a listed block the layout cannot hold (past the device or past the
// stream's room) is never written outside the stream: BBT2StreamBuild answers false for it and
// the scheme refuses the geometry before that can happen.
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"

struct BBT2Layout {
    uint32_t data;      // stream bytes per sector (or per page)
    uint32_t stride;    // page bytes from one sector's first stream byte to the next one's
    uint32_t sectors;   // sectors (or pages) the stream may fill
    bool swap16;        // stream words stored most significant byte first
    uint32_t first = 0; // block whose pair is the stream's first
};

inline constexpr BBT2Layout kBBT2Standard = {512, 528, 1, false};   // one 528-byte sector
inline constexpr uint8_t kBBT2MainSig[4] = {0x42, 0x62, 0x74, 0x30};     // "Bbt0"
inline constexpr uint8_t kBBT2MirrorSig[4] = {0x31, 0x74, 0x62, 0x42};   // "1tbB"
inline constexpr uint8_t kBBT2Version = 0x01;

enum BBT2_CODE_E : uint8_t {
    BBT2_BAD = 0x0,
    BBT2_RESERVED = 0x2,   // "10": a layout's own table blocks
    BBT2_GOOD = 0x3,
};

// Blocks the layout holds, from block l.first on.
constexpr uint32_t BBT2Capacity(const BBT2Layout& l) { return l.data * l.sectors * 4; }
// True when block b's pair lies in the layout's stream.
constexpr bool BBT2Holds(const BBT2Layout& l, uint32_t b) {
    return b >= l.first && b - l.first < BBT2Capacity(l);
}
// Page-buffer bytes the layout spans.
constexpr uint32_t BBT2Span(const BBT2Layout& l) {
    return l.sectors == 0 ? 0 : l.stride * (l.sectors - 1) + l.data;
}
// Buffer byte of stream byte n.
constexpr uint32_t BBT2StreamPos(const BBT2Layout& l, uint32_t n) {
    const uint32_t at = l.stride * (n / l.data) + n % l.data;
    return l.swap16 ? at ^ 1u : at;
}
// The AND mask that clears block b's pair: 0xFC, 0xF3, 0xCF or 0x3F.
constexpr uint8_t BBT2ClearMask(uint32_t block) { return uint8_t(~(3u << (2 * (block % 4)))); }

// Sets block b's pair to code; false (nothing written) for a block the layout does not hold.
bool BBT2CodeSet(const BBT2Layout& l, uint8_t* buf, uint32_t block, BBT2_CODE_E code);
// Block b's code as it stands in buf; BBT2_GOOD for a block the layout does not hold.
uint8_t BBT2CodeGet(const BBT2Layout& l, const uint8_t* buf, uint32_t block);
// The stream of one socket: every stream byte 0xFF, then each listed block below devBlocks
// marked bad. False when a listed block lies past the device or the layout (not written).
bool BBT2StreamBuild(const BBT2Layout& l, uint8_t* buf, const BadBlockMgr::BadBlkTable* list,
                     uint32_t listed, uint32_t devBlocks);
// The 8-byte signature record at buf: signature, version, then 0xFF up to `len` bytes.
void BBT2SignatureWrite(uint8_t* buf, const uint8_t sig[4], uint32_t len);
// True when buf starts with the signature.
bool BBT2SignatureIs(const uint8_t* buf, const uint8_t sig[4]);
// Reader side: blocks below devBlocks whose code is not 11 go to `bad` (bit `socketBit` set);
// bad holds devBlocks bytes. Returns the number of such blocks.
uint32_t BBT2Decode(const BBT2Layout& l, const uint8_t* buf, uint32_t devBlocks, uint8_t* bad,
                    uint8_t socketBit);
