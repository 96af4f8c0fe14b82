// Partition placement shared by the partition schemes: the per-socket translation table, the
// partition fill, the "Not enough blocks ..." report, and the QMP partition set (16 partitions
// given by "QMP Partition N Start/End/Length") with its table build and lookup.
//
// Policy: inside a partition [Start, End] logical block Start + t goes, on each socket, to the
// (t+1)-th block at or after Start that the socket does not list as bad, so every partition
// begins at the same physical block on every device. A partition whose bad blocks exceed its
// spare room (End - Start + 1 - Length) fails that socket and goes on filling past End. Logical
// blocks outside every partition map to no block (0xFFFFFFFF in the table): such a block gets no
// page data and is not read; it is handed out under its own number, never as 0xFFFFFFFF. The
// same holds on one socket for a block that a short partition pushed past the device.
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"
#include "bbm/schemes/BBMgr_Qualcomm.h"

inline constexpr uint32_t kBBPartNone = 0xFFFFFFFFu;   // partition not in use; map entry: no block
inline constexpr unsigned kBBQmpParts = 16;

// The wording of the "Not enough blocks" line; the numbers are the partition index from 0 and
// the socket shown as 4 - index.
enum BB_SHORT_TEXT_E {
    BB_SHORT_SKT = 0,         // "... on SKT %d \n"
    BB_SHORT_DUT = 1,         // "... on DUT%d \n"
    BB_SHORT_SKT_LOWER = 2,   // "... on skt %d \n"
};

// Posts the line for partition partIndex on socket s and fails the socket (READ, 1 << s,
// address 0, expected 1); returns the host's answer (0: stop).
uint8_t BBPartitionShortReport(BadBlockMgr& mgr, BB_SHORT_TEXT_E text, uint32_t partIndex, unsigned s);

// Listed bad blocks b of the list with lo <= b <= hi.
uint32_t BBPartitionBadCount(const BadBlockMgr::BadBlkTable* list, uint32_t listed, uint32_t lo,
                             uint32_t hi);

// The partition fill: out[t], t < count, = the (t+1)-th block at or after physStart not in the
// ascending list. A block listed twice is passed over like any other bad block.
void BBPartitionFill(const BadBlockMgr::BadBlkTable* list, uint32_t listed, uint32_t physStart,
                     uint32_t* out, uint32_t count);

// Per-socket translation tables: each null one gets `blocks` entries from the host, all set to
// no block. False when the host gave no memory for one of them.
bool BBMapTablesAlloc(FlashProgAPI* api, uint32_t* maps[BadBlockMgr::kSockets], uint32_t blocks);
void BBMapTablesFree(FlashProgAPI* api, uint32_t* maps[BadBlockMgr::kSockets]);

// Socket s's entry for a logical block: kBBPartNone for no table or a block past it.
uint32_t BBMapEntry(uint32_t* const maps[BadBlockMgr::kSockets], uint32_t devBlocks, unsigned s,
                    uint32_t logical);
// The tables' translation, a block without an entry on a socket under its own number there.
// False, phys untouched, for a logical block at or past the device or before the tables exist:
// the scheme raises 0x28 then.
bool BBMapTranslate(uint32_t* const maps[BadBlockMgr::kSockets], uint32_t devBlocks, uint32_t logical,
                    uint32_t* phys);
// True when an active socket has no block for this logical block: its pages are not read.
bool BBMapReadWithheld(uint32_t* const maps[BadBlockMgr::kSockets], uint32_t devBlocks, uint32_t logical);
// The page of a block through the tables: the base's page data (base(mode, ptrs)) where every
// socket has the block; else per socket, none where the socket has no block.
template <class BaseGet>
void BBMapPageData(uint32_t* const maps[BadBlockMgr::kSockets], uint32_t devBlocks, uint32_t block,
                   BadBlockMgr::DATA_MODE_E& mode, uint8_t** ptrs, const BaseGet& base) {
    constexpr unsigned kSockets = BadBlockMgr::kSockets;
    unsigned mapped = 0;
    for (unsigned s = 0; s < kSockets; ++s) mapped += BBMapEntry(maps, devBlocks, s, block) < devBlocks ? 1 : 0;
    if (mapped == kSockets) return base(mode, ptrs);
    uint8_t* data[kSockets] = {};
    BadBlockMgr::DATA_MODE_E gang = BadBlockMgr::DATA_MODE_GANG;
    if (mapped != 0) base(gang, data);
    mode = BadBlockMgr::DATA_MODE_SET;
    for (unsigned s = 0; s < kSockets; ++s) ptrs[s] = BBMapEntry(maps, devBlocks, s, block) < devBlocks ? data[s] : nullptr;
}

// The QMP partition set and its translation, shared by the QMP and GenericMPF schemes. Not a
// scheme of its own.
class BBMgr_QmpPartitions : public BBMgr_Qualcomm {
public:
    BBMgr_QmpPartitions(const char* module, BB_SHORT_TEXT_E shortText, uint32_t devBlocks,
                        uint32_t imageBlocks, uint32_t pagesPerBlock, uint32_t maxBad,
                        uint32_t mainWords, uint32_t spareWords, FlashProgAPI* flashApi,
                        uint8_t widthBits, uint32_t dieAvailStart, uint32_t dieImgStart,
                        uint32_t dieAvailEnd, uint32_t dieImgEnd, uint32_t wholeMax,
                        uint32_t markOffset);
    ~BBMgr_QmpPartitions() override;

    // The QMP translation: each socket's table entry; a logical block with no block on a
    // socket is handed out under its own number there. Logical blocks at or past the device, or
    // a translation before Initialize, raise 0x28.
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    using BBMgr_Skip::BlockNumTranslate;
    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    // The base checks; when they pass, the tables are rebuilt.
    int BadBlocksReadNotify() override;
    // No data for the sockets on which the block has no physical block.
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs,
                     ImagePageInfo& info) override;
    // Not read when the block has no physical block on an active socket.
    void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& dst, ImagePageInfo& info) override;
    int HasSpecialBBmark() override { return m_SpecialBBMark_p != nullptr ? 1 : 0; }
    uint16_t* GetSpecialBBmark() override { return m_SpecialBBMark_p; }

    void MapBlocks();
    bool IsPartitionUsed(uint32_t index) const {
        return index < kBBQmpParts && m_part_start[index] != kBBPartNone;
    }
    // The physical block of socket s for a logical block, kBBPartNone for none.
    uint32_t MapEntry(unsigned s, uint32_t logical) const;

    uint32_t m_part_start[kBBQmpParts] = {};
    uint32_t m_part_end[kBBQmpParts] = {};
    uint32_t m_part_length[kBBQmpParts] = {};
    uint32_t m_part_size[kBBQmpParts] = {};
    uint32_t m_part_bad_count[kSockets][kBBQmpParts] = {};
    uint16_t* m_SpecialBBMark_p = nullptr;
    uint32_t m_part_excluded[kBBQmpParts] = {};
    uint32_t* m_blk_map_p[kSockets] = {};
    const char* m_part_length_name[kBBQmpParts] = {};
    const char* m_part_start_name[kBBQmpParts] = {};
    const char* m_part_end_name[kBBQmpParts] = {};

protected:
    // Reads the 48 mandatory partition parameters; an End at or past the device (other than
    // 0xFFFFFFFF) raises 0x229 before the next partition is read.
    void PartitionParamsRead();
    // Refuses (0x229, naming the partition) partition i of a set the placement cannot hold:
    // Start above End, more data than blocks, or a Start at or below the End of the nearest
    // partition in use below it (out of order or overlapping).
    void PartitionCheck(unsigned i) const;
    // PartitionCheck for every partition in use; a set with none in use is refused too, since a
    // job under it would program nothing of its image.
    void PartitionSetCheck() const;
    void PartitionsInUseCheck() const;
    // The four translation tables; no host memory raises 0x229.
    void MapTablesAlloc();
    // Whether socket s has a physical block for the logical block.
    bool BlockMapped(unsigned s, uint32_t logical) const;

    const char* m_module;
    BB_SHORT_TEXT_E m_short_text;

private:
    void PartitionMap(unsigned s, unsigned i);
};
