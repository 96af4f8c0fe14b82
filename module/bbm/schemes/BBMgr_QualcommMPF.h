// "Qualcomm Multiple Partition style": the reference QMP scheme. Base of the QMP variants.
#pragma once
#include "bbm/bb_partition.h"

class BBMgr_QualcommMPF : public BBMgr_QmpPartitions {
public:
    BBMgr_QualcommMPF(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock,
                      uint32_t maxBad, uint32_t mainWords, uint32_t spareWords,
                      FlashProgAPI* flashApi, uint8_t widthBits, uint32_t dieAvailStart,
                      uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                      uint32_t wholeMax, uint32_t markOffset);
    ~BBMgr_QualcommMPF() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // Parameters, the exclusion walk, the translation tables and the standard mark table.
    void Initialize() override;

protected:
    // Names the module in errors and picks the "Not enough blocks" wording (variants).
    BBMgr_QualcommMPF(const char* module, BB_SHORT_TEXT_E shortText, uint32_t devBlocks,
                      uint32_t imageBlocks, uint32_t pagesPerBlock, uint32_t maxBad,
                      uint32_t mainWords, uint32_t spareWords, FlashProgAPI* flashApi,
                      uint8_t widthBits, uint32_t dieAvailStart, uint32_t dieImgStart,
                      uint32_t dieAvailEnd, uint32_t dieImgEnd, uint32_t wholeMax,
                      uint32_t markOffset);
};
