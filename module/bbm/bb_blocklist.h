// First-block bad-block lists: one page per socket that names the socket's listed bad blocks,
// written where the target's boot code or file system looks for it (page 0, the last page or
// every page of the first block). The schemes differ only in the frame around the entries, so
// one writer takes a descriptor:
//
//   head          fixed bytes at offset 0 (a signature or a device text), or none
//   count         n + bias, little-endian in count_bytes bytes at count_at; none for a list that
//                 ends at the first erased entry
//   entries       from entries_at, in list order (ascending): the low 16 bits of each block,
//                 little-endian in entry_bytes (2, or 4 as a 32-bit value), or with pairs a
//                 16-bit block followed by its 16-bit replacement
//   tail          fixed bytes right after the last entry, or none
//   the rest      0xFF from fill_from to the end of the page
//
// Policy: a list that does not fit the page, or whose count the field cannot hold, is refused
// when the scheme is set up (from "BB: max allowed", the most a socket's list can hold), before
// any device is written; nothing is cut or wrapped at write time.
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"

struct BlockListDesc {
    const uint8_t* head = nullptr;
    uint32_t head_bytes = 0;
    uint32_t count_at = 0;
    uint8_t count_bytes = 0;         // 0: no count field
    uint32_t count_bias = 0;         // the field holds n + bias
    uint32_t count_max = 0;          // the largest value the target reads from the field
    uint32_t entries_at = 0;
    uint8_t entry_bytes = 2;         // 2 or 4
    bool pairs = false;              // 16-bit block, then 16-bit replacement (entry_bytes 4)
    const uint8_t* tail = nullptr;
    uint32_t tail_bytes = 0;
    uint32_t fill_from = 0;          // 0xFF from here to the end of the page
};

// Bytes from the page start to the end of the tail for n entries.
uint64_t BlockListBytes(const BlockListDesc& d, uint32_t n);
// The most entries a page of `room` bytes and the count field hold.
uint32_t BlockListEntriesMax(const BlockListDesc& d, uint32_t room);

// Error 0x229 from `file` when a list of m.m_blk_bad_max entries would not fit `room` bytes.
void BlockListRoomCheck(const BadBlockMgr& m, const BlockListDesc& d, uint32_t room, const char* file);

// Socket s's page: its m_bb_listed[s] entries (their second words as replacements with pairs),
// each 16-bit value high byte first when highFirst. The caller has checked the room.
void BlockListWrite(const BadBlockMgr& m, const BlockListDesc& d, unsigned s, uint8_t* page, uint32_t room,
                    bool highFirst = false);

// A skip translation of socket s that ran past the device (phys >= m_dev_blocks), or any
// translation of a socket failed so before: the socket cannot hold the image, so it fails alone
// (event-log line, failure report READ at the logical block, switched off at the host) instead
// of ending the operation for every socket, and is addressed one to one from then on. Bit s of
// `failed` records it until the next power-up clears the mask. Returns the block to use.
uint32_t BlockListSkipPastEnd(BadBlockMgr& m, uint8_t& failed, unsigned s, uint32_t logical, uint32_t phys);
