// "GBBM v2.2 for SMD Image Format" (ID 0x5F): the version 2.2 control blocks with partition
// record, four-sector maps and EPIA record; layout and policy in BBMgr_GBBM22.h.
#include "bbm/schemes/BBMgr_GBBM22.h"

namespace {
constexpr Gbbm22Names kNames = {"BBMgr_GBBM22_SMDImageFormat", "BBMgr_GBBM22_SMDImageFormat::ctor\n",
                                "BBMgr_GBBM22_SMDImageFormat: dtor\n", false};
} // namespace

class BBMgr_GBBM22_SMDImageFormat final : public BBMgr_GBBM22 {
public:
    BBMgr_GBBM22_SMDImageFormat(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock, uint32_t maxBad,
                                uint32_t mainWords, uint32_t spareWords, FlashProgAPI* flashApi, uint8_t widthBits,
                                uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                                uint32_t dieImgEnd, uint32_t wholeMax, uint32_t markOffset)
        : BBMgr_GBBM22(devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords, spareWords, flashApi, widthBits,
                       dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeMax, markOffset, kNames) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgr_GBBM22_SMDImageFormat>(p); }
};

BB_SCHEME_MODULE(0x5F, "GBBM v2.2 for SMD Image Format", "BBMgr_GBBM22_SMDImageFormat", BBMgr_GBBM22_SMDImageFormat,
                 BBMgr_GBBM22_SMDImageFormat::Construct)
