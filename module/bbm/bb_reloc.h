// Relocation reserve with per-socket replacement blocks, and the "NR" relocation table.
//
// Policy: a reserve of R blocks ends just below the reserve end T (blocks T-R .. T-1). Each
// listed bad block of a socket, taken lowest first, is given the next good block counting down
// from T-1 (the lowest bad block gets the highest good block below T), or, counting upward, the
// next good block from the reserve start S. Block 0 is never a replacement, and a replacement
// never lies outside the device: a socket for which none can be found, or with more than R bad
// blocks, fails alone and is then addressed one to one. Program selection is off for the top R
// blocks of the device whatever T is. Logical blocks: min(image blocks, device blocks - R).
//
// "NR" table page (page P-1 of block 0, one per socket), c = the socket's listed bad blocks:
//   bytes 0-1      4E 52 ("NR")               16-bit bus: 52 4E
//   bytes 2-3      c                          low byte first (16-bit bus: high byte first)
//   4 + 4k         bad block k, 16 bits       same byte order as c
//   6 + 4k         its replacement, 16 bits;  FF FF when the bad block lies at or above T - R
//   4 + 4c ..      0xFF up to byte 3 + 4R, then the image's bytes of that page to the end of
//                  the page (spare included), over which the scheme writes its spare code.
#pragma once
#include <cstdint>
#include <cstring>

#include "bbm/BadBlockMgr.h"

// Where the schemes differ: the reserve's size and bounds and the direction of the count.
struct RelocDesc {
    uint32_t reserved;   // R
    uint32_t end;        // T, the block just above the reserve
    uint32_t start;      // S, where an upward count begins
    bool downward;
};

// One scheme's per-socket replacement arrays and table pages, and the sockets they serve.
struct RelocSockets {
    uint32_t* repl[BadBlockMgr::kSockets];
    uint8_t* page[BadBlockMgr::kSockets];
    uint8_t served;   // bit s: socket s passed the count check and has its replacements
};

inline constexpr uint32_t kRelocNrHeader = 4;
inline constexpr uint32_t kRelocNrEntry = 4;

// Bytes the "NR" table takes before the image's bytes resume.
constexpr uint32_t RelocNrBytes(uint32_t reserved) { return kRelocNrHeader + kRelocNrEntry * reserved; }

// min(image blocks, device blocks - R).
uint32_t RelocNumBlocks(const BadBlockMgr& m, uint32_t reserved);

// Program selection off for the top R blocks, then the replacement arrays and table pages of
// every socket that lacks them (error 0x229 "No Enough memory allocated\n" on a null answer).
void RelocReserveSetUp(BadBlockMgr& m, RelocSockets& r, uint32_t reserved, const char* file);
// Gives the buffers back to the host and clears the pointers.
void RelocRelease(FlashProgAPI* host, RelocSockets& r);

// Replacement of each of the c listed blocks (ascending) by the rule of d, into out[0..c-1].
// False when the rule runs out of blocks: below block 1 downward, past the device upward.
bool RelocReplace(const BadBlockMgr::BadBlkTable* list, uint32_t c, const RelocDesc& d,
                  uint32_t devBlocks, uint32_t* out);

// After the base checks: every socket with more than R bad blocks, or whose replacements run
// out, is reported and failed; the others get their replacements (also kept in the list's
// second word). Returns 1 when the host asked to stop, else 0.
int RelocNotify(BadBlockMgr& m, RelocSockets& r, const RelocDesc& d);

// phys[s] for every socket: the replacement of a listed logical block on a served socket, the
// logical block itself otherwise; error 0x28 without text for a block past the device.
void RelocTranslate(const BadBlockMgr& m, const RelocSockets& r, uint32_t logical, uint32_t* phys,
                    const char* file);

// Writes socket s's "NR" table over the first RelocNrBytes(R) bytes of page (the rest is left).
void RelocNrBuild(const BadBlockMgr& m, const RelocSockets& r, unsigned s, const RelocDesc& d, uint8_t* page);

// RelocNotify, then the "NR" table of every socket it serves.
int RelocNotifyNr(BadBlockMgr& m, RelocSockets& r, const RelocDesc& d);

// The table page of block 0 for every socket, over the image page the base handed out in
// ptrs[0]: a served socket gets its table page with the image's bytes after the table and then
// code(page) over it; any other socket the image page. Leaves the mode to the caller.
template <class Code>
void RelocNrPagesHand(const BadBlockMgr& m, RelocSockets& r, uint32_t reserved, uint8_t** ptrs, Code code) {
    uint8_t* image = ptrs[0];
    const uint32_t head = RelocNrBytes(reserved);
    for (unsigned s = 0; s < BadBlockMgr::kSockets; ++s) {
        ptrs[s] = image;
        if ((r.served & (1u << s)) == 0 || image == nullptr) continue;
        std::memcpy(r.page[s] + head, image + head, m.m_page_sz_bytes - head);
        code(r.page[s]);
        ptrs[s] = r.page[s];
    }
}
