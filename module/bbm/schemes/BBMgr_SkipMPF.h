// "Skip with Partition style": the SMP partition skip, the reference of the SMP family. The
// variants derive from it, name their own module and partition count, and reuse MapBlocks.
#pragma once
#include "bbm/BBMgr_Skip.h"
#include "bbm/bb_partition.h"

class BBMgr_SkipMPF : public BBPartitioned<BBMgr_Skip, kBBSmpParts> {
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
    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    int HasSpecialBBmark() override { return m_SpecialBBMark_p != nullptr ? 1 : 0; }
    uint16_t* GetSpecialBBmark() override { return m_SpecialBBMark_p; }

    uint32_t m_part_num = 0;
    uint16_t* m_SpecialBBMark_p = nullptr;
    uint32_t m_part_tail[kBBSmpParts] = {};
    const char* m_part_num_name = nullptr;

protected:
    // A variant: its module name (errors, the destructor's line) and how many partitions it
    // takes (at most kBBSmpParts).
    BBMgr_SkipMPF(const char* module, unsigned maxParts, uint32_t devBlocks,
                  uint32_t imageBlocks, uint32_t pagesPerBlock, uint32_t maxBad,
                  uint32_t mainWords, uint32_t spareWords, FlashProgAPI* flashApi,
                  uint8_t widthBits, uint32_t dieAvailStart, uint32_t dieImgStart,
                  uint32_t dieAvailEnd, uint32_t dieImgEnd, uint32_t wholeMax,
                  uint32_t markOffset);

    // Initialize after the base's: the partitions, the selection (tail exclusion, gap walk, one
    // notification), the tables and the mark table.
    void SmpSetUp();
    // "SMP Partition Number" and partitions 1..n, converted from pages to blocks; each one is
    // checked before the next is read, and nothing is selected until all have passed.
    void PartitionParamsRead();
    // Deselects the blocks after each partition's data, partitions n..lowest+1 (1-based),
    // highest block first.
    void TailExclude(unsigned lowest);
    // Deselects every block before, between and after the partitions.
    void GapWalk();
    // The standard 64-entry mark table, once; none when the host has no memory for it.
    void MarkTableBuild();
    // Whether the block lies in one of partitions 1..n.
    bool InPartition(uint32_t block) const;
    // For schemes that keep the host's selection outside the partitions: such a block has no
    // block on any device, so its image page must be erased; one that holds data is refused
    // (0x229) rather than dropped while the job passes.
    void OutsideBlockCheck(uint32_t block, uint32_t page, ImagePageInfo& info);

    unsigned m_part_max;

private:
    uint32_t PagesToBlocks(uint32_t pages) const { return pages / m_pages_per_blk; }
    // Blocks that hold `pages` pages of data from page `start` on.
    uint32_t DataBlocks(uint32_t start, uint32_t pages) const;
};
