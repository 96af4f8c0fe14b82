// "AMAX GBBM v2.2" (ID 0x70): the SMD version 2.2 control blocks (layout and policy in
// BBMgr_GBBM22.h), with the records built once more when page 0 of logical block 0 is asked for,
// at the start of each programming pass. A socket whose map does not fit is reported once per
// power-up, and a stop the host asked for at power-up stands.
#include "bbm/schemes/BBMgr_GBBM22.h"

namespace {
constexpr Gbbm22Names kNames = {"BBMgr_GBBM22_AMAX", "BBMgr_GBBM22_AMAX::ctor\n",
                                "BBMgr_GBBM22_AMAX: dtor\n", true};
} // namespace

class BBMgr_GBBM22_AMAX final : public BBMgr_GBBM22 {
public:
    BBMgr_GBBM22_AMAX(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock, uint32_t maxBad,
                                uint32_t mainWords, uint32_t spareWords, FlashProgAPI* flashApi, uint8_t widthBits,
                                uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                                uint32_t dieImgEnd, uint32_t wholeMax, uint32_t markOffset)
        : BBMgr_GBBM22(devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords, spareWords, flashApi, widthBits,
                       dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeMax, markOffset, kNames) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgr_GBBM22_AMAX>(p); }
};

BB_SCHEME_MODULE(0x70, "AMAX GBBM v2.2", "BBMgr_GBBM22_AMAX", BBMgr_GBBM22_AMAX,
                 BBMgr_GBBM22_AMAX::Construct)
