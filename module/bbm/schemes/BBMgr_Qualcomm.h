// "Qualcomm MSM6100 style": the skip placement of "Skip Bad Blocks" under its own name, and the
// base class of the partition family (QMP, EFS, MTK and their variants).
#pragma once
#include "bbm/BBMgr_Skip.h"

class BBMgr_Qualcomm : public BBMgr_Skip {
public:
    BBMgr_Qualcomm(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock,
                   uint32_t maxBad, uint32_t mainWords, uint32_t spareWords, FlashProgAPI* flashApi,
                   uint8_t widthBits, uint32_t dieAvailStart, uint32_t dieImgStart,
                   uint32_t dieAvailEnd, uint32_t dieImgEnd, uint32_t wholeMax, uint32_t markOffset);
    ~BBMgr_Qualcomm() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void NewImageDataNotify() override;
};
