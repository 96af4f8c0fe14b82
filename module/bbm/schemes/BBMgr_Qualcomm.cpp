// "Qualcomm MSM6100 style" (ID 0x06): on each socket logical block n goes to the n-th good
// physical block counted from block 0, min(image blocks, device blocks - budget) blocks; nothing
// but the image is written. The partition schemes derive from this class.
#include "bbm/schemes/BBMgr_Qualcomm.h"

#include "bbm/BBSchemeRegister.h"
#include "platform/debug.h"

BBMgr_Qualcomm::BBMgr_Qualcomm(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock,
                               uint32_t maxBad, uint32_t mainWords, uint32_t spareWords,
                               FlashProgAPI* flashApi, uint8_t widthBits, uint32_t dieAvailStart,
                               uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                               uint32_t wholeMax, uint32_t markOffset)
    : BBMgr_Skip(devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords, spareWords, flashApi,
                 widthBits, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeMax,
                 markOffset) {}

BBMgr_Qualcomm::~BBMgr_Qualcomm() { platform::DebugPuts("BBMgr_Qualcomm: dtor\n"); }

BadBlockMgr* BBMgr_Qualcomm::Construct(BB_SCHEME_PARAMS* params) {
    return BBSchemeConstruct<BBMgr_Qualcomm>(params);
}

void BBMgr_Qualcomm::NewImageDataNotify() {}

BB_SCHEME_MODULE(0x06, "Qualcomm MSM6100 style", "BBMgr_Qualcomm", BBMgr_Qualcomm,
                 BBMgr_Qualcomm::Construct)
