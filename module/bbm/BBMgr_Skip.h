// "Skip Bad Blocks": on each socket, logical block n goes to the n-th good physical block, so the
// image is shifted past every bad block of that device. The base of the skip-derived schemes.
#pragma once
#include "bbm/BadBlockMgr.h"

class BBMgr_Skip : public BadBlockMgr {
public:
    BBMgr_Skip(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock, uint32_t maxBad,
               uint32_t mainWords, uint32_t spareWords, FlashProgAPI* flashApi, uint8_t widthBits,
               uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
               uint32_t dieImgEnd, uint32_t wholeMax, uint32_t markOffset);
    ~BBMgr_Skip() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // Keeps m_blk_bad_max blocks of the device in reserve for the skipped bad blocks.
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;
    // Skip mapping from block 0, through the three-argument slot.
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    // Skip mapping from startBlock; a result past the device raises 0x28 on any socket.
    virtual void BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t startBlock);
};
