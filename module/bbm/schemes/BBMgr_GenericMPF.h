// "Generic Multiple Partition": the QMP placement with a strict block selection (exactly the
// partitions' data ranges) and a fixed small-page mark table. Base of further partition schemes.
#pragma once
#include "bbm/bb_partition.h"

class BBMgr_GenericMPF : public BBMgr_QmpPartitions {
public:
    BBMgr_GenericMPF(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock,
                     uint32_t maxBad, uint32_t mainWords, uint32_t spareWords,
                     FlashProgAPI* flashApi, uint8_t widthBits, uint32_t dieAvailStart,
                     uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                     uint32_t wholeMax, uint32_t markOffset);
    ~BBMgr_GenericMPF() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // Parameters, the block selection, the translation tables and the mark table.
    void Initialize() override;
    // The mark table is announced for pages of at most 512 main words, and only while it exists.
    int HasSpecialBBmark() override;

protected:
    // Names the module in errors (derived schemes).
    BBMgr_GenericMPF(const char* module, uint32_t devBlocks, uint32_t imageBlocks,
                     uint32_t pagesPerBlock, uint32_t maxBad, uint32_t mainWords,
                     uint32_t spareWords, FlashProgAPI* flashApi, uint8_t widthBits,
                     uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                     uint32_t dieImgEnd, uint32_t wholeMax, uint32_t markOffset);
    // Deselects every block, then selects the data range of each partition in use, checking its
    // Start and Start + Length against the device on the way.
    void BlocksSelect();
};
