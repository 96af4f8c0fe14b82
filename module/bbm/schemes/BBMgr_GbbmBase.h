// What the GBBM-family schemes (version 2, its UPCB and PIA forms, XSR and version 2.2) have in
// common over the control-block component of bb_gbbm.h: the image at fixed blocks from the UBA
// start with bad blocks replaced from the RBA, the control blocks as the logical blocks after the
// last image block read, and their page counts. A scheme gives its layout, its file name for
// errors, and whether Read covers the control blocks too.
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"
#include "bbm/bb_gbbm.h"

class BBMgr_GbbmBase : public BadBlockMgr {
public:
    BBMgr_GbbmBase(const GbbmDesc& desc, const char* file, bool readsControls, uint32_t devBlocks,
                   uint32_t imageBlocks, uint32_t pagesPerBlock, uint32_t maxBad, uint32_t mainWords,
                   uint32_t spareWords, FlashProgAPI* flashApi, uint8_t widthBits, uint32_t dieAvailStart,
                   uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd, uint32_t wholeMax,
                   uint32_t markOffset)
        : BadBlockMgr(devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords, spareWords, flashApi, widthBits,
                      dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeMax, markOffset),
          m_gbbm_desc(desc), m_gbbm_file(file), m_reads_controls(readsControls) {}

    void BlockNumTranslate(uint32_t block, uint32_t* phys) override {
        GbbmTranslate(*this, m_gbbm, m_gbbm_desc, block, phys, m_gbbm_file);
    }
    uint32_t NumBlocksProgGet() override { return m_gbbm.m_read_blocks + m_gbbm_desc.controls; }
    uint32_t NumBlocksReadGet() override { return m_gbbm.m_read_blocks + (m_reads_controls ? m_gbbm_desc.controls : 0); }
    uint32_t NumWordsProgPerPageGet(uint32_t block, uint32_t) override { return GbbmWordsProg(*this, m_gbbm, block); }
    uint32_t NumWordsReadPerPageGet(uint32_t, uint32_t) override { return GbbmWordsRead(*this); }
    void NewImageDataNotify() override {}

    virtual int CalculateReplacementBlks() { return GbbmReplacementCalc(*this, m_gbbm, m_gbbm_desc, m_gbbm_file); }

    const GbbmDesc& m_gbbm_desc;
    const char* m_gbbm_file;
    bool m_reads_controls;
    GbbmState m_gbbm;
    GbbmParams m_params;
};
