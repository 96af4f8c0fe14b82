// "None": every image block goes to the device block of the same number on every socket;
// bad blocks are programmed over and never fail a socket.
#pragma once
#include "bbm/BadBlockMgr.h"

class BBMgr_None : public BadBlockMgr {
public:
    BBMgr_None(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock, uint32_t maxBad,
               uint32_t mainWords, uint32_t spareWords, FlashProgAPI* flashApi, uint8_t widthBits,
               uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
               uint32_t dieImgEnd, uint32_t wholeMax, uint32_t markOffset);
    ~BBMgr_None() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;
    int BadBlocksReadNotify() override;
};
