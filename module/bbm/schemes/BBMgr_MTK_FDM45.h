// "MTK NAND FDM 4.5": the MTK layout with reserved physical spans per partition ("Max blocks"),
// FOTA header pages in place of the partition list ("Feature set" bit 0 clear) and a second spare
// layout ("Version" 2).
#pragma once
#include <cstdint>

#include "bbm/schemes/BBMgr_MTK.h"

class BBMgr_MTK_FDM45 : public BBMgr_MtkLayout {
public:
    BBMgr_MTK_FDM45(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock, uint32_t maxBad,
                    uint32_t mainWords, uint32_t spareWords, FlashProgAPI* flashApi, uint8_t widthBits,
                    uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                    uint32_t dieImgEnd, uint32_t wholeMax, uint32_t markOffset);
    ~BBMgr_MTK_FDM45() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    uint32_t m_dwPartitionMRFlag[kParts] = {};
    uint32_t m_dwPartitionMaxblocks[kParts] = {};
    uint32_t m_version = 0;
    uint32_t m_feature_set = 0;

protected:
    void ParamsRead() override;
    uint32_t FsLogicalBlocks(unsigned n) const override { return m_dwPartitionMaxblocks[n]; }
    // Plain skip with feature set bit 0 set; else the reserved spans.
    uint8_t CodeAreaMap(unsigned s) override;

private:
    uint8_t SpanMap(unsigned s);
    uint8_t SpanCheck(unsigned s, unsigned first, unsigned end);
};
