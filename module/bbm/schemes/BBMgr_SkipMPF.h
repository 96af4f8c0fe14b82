// "Skip with Partition style": the SMP partition skip, the reference of the SMP family. The
// variants derive from it, name their own module and partition count, and reuse MapBlocks.
#pragma once
#include "bbm/BBMgr_Skip.h"
#include "bbm/bb_partition.h"

inline constexpr unsigned kBBSmpParts = 28;

class BBMgr_SkipMPF : public BBMgr_Skip {
public:
    BBMgr_SkipMPF(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock,
                  uint32_t maxBad, uint32_t mainWords, uint32_t spareWords,
                  FlashProgAPI* flashApi, uint8_t widthBits, uint32_t dieAvailStart,
                  uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                  uint32_t wholeMax, uint32_t markOffset);
    // Writes "<module>: dtor\n", so a variant's line names the variant and is written once.
    ~BBMgr_SkipMPF() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // Parameters, the host's program selection, the translation tables, the mark table.
    void Initialize() override;
    // Each socket's table entry; a logical block with no block on a socket is handed out under
    // its own number there. A logical block at or past the device, or a translation before the
    // tables exist, raises 0x28.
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

    // The partition fill of every socket from its bad-block list.
    void MapBlocks();
    bool IsPartitionUsed(uint32_t index) const {
        return index < kBBSmpParts && m_part_start[index] != kBBPartNone;
    }
    // The physical block of socket s for a logical block, kBBPartNone for none.
    uint32_t MapEntry(unsigned s, uint32_t logical) const;

    uint32_t m_part_start[kBBSmpParts] = {};
    uint32_t m_part_end[kBBSmpParts] = {};
    uint32_t m_part_length[kBBSmpParts] = {};
    uint32_t m_part_size[kBBSmpParts] = {};
    uint32_t m_part_bad_count[kSockets][kBBSmpParts] = {};
    uint32_t m_part_num = 0;
    uint16_t* m_SpecialBBMark_p = nullptr;
    uint32_t m_part_tail[kBBSmpParts] = {};
    uint32_t* m_blk_map_p[kSockets] = {};
    const char* m_part_num_name = nullptr;
    const char* m_part_start_name[kBBSmpParts] = {};
    const char* m_part_end_name[kBBSmpParts] = {};
    const char* m_part_length_name[kBBSmpParts] = {};

protected:
    // A variant: its module name (errors, the destructor's line) and how many partitions it
    // takes (at most kBBSmpParts).
    BBMgr_SkipMPF(const char* module, unsigned maxParts, uint32_t devBlocks,
                  uint32_t imageBlocks, uint32_t pagesPerBlock, uint32_t maxBad,
                  uint32_t mainWords, uint32_t spareWords, FlashProgAPI* flashApi,
                  uint8_t widthBits, uint32_t dieAvailStart, uint32_t dieImgStart,
                  uint32_t dieAvailEnd, uint32_t dieImgEnd, uint32_t wholeMax,
                  uint32_t markOffset);

    // "SMP Partition Number" and partitions 1..n, converted from pages to blocks; each one is
    // checked before the next is read, and nothing is selected until all have passed.
    void PartitionParamsRead();
    // Deselects the blocks after each partition's data, partitions n..lowest+1 (1-based),
    // highest block first.
    void TailExclude(unsigned lowest);
    // Deselects every block before, between and after the partitions.
    void GapWalk();
    // The four translation tables; no host memory raises 0x229.
    void MapTablesAlloc();
    // The standard 64-entry mark table, once; none when the host has no memory for it.
    void MarkTableBuild();
    // Step of the fill for partition i on socket s; the table is already all-ones.
    virtual void PartitionFill(unsigned s, unsigned i);
    // Whether socket s has a physical block for the logical block.
    bool BlockMapped(unsigned s, uint32_t logical) const;

    const char* m_module;
    unsigned m_part_max;

private:
    void PartitionMap(unsigned s, unsigned i);
    void PartitionCheck(unsigned i);
    uint32_t PagesToBlocks(uint32_t pages, bool roundUp) const;
};
