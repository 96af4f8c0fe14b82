// "None" (ID 0x00): no bad-block handling. Image block n is written to device block n on every
// socket, bad or not; nothing is written besides the image. The bad blocks are still listed and
// summarised for the operator, but never fail a socket. "Bad Block Marker Offset" = 1 moves the
// mark byte StdNand reads to offset 48 of the spare area of 2048-word pages.
#include "bbm/BBMgr_None.h"

#include "bbm/BBSchemeRegister.h"
#include "platform/debug.h"

namespace {
constexpr const char* kFile = "BBMgr_None";
constexpr uint32_t kMarkOffsetLargePage = 48;
constexpr uint32_t kLargePageWords = 2048;
} // namespace

BBMgr_None::BBMgr_None(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock,
                       uint32_t maxBad, uint32_t mainWords, uint32_t spareWords,
                       FlashProgAPI* flashApi, uint8_t widthBits, uint32_t dieAvailStart,
                       uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                       uint32_t wholeMax, uint32_t markOffset)
    : BadBlockMgr(devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords, spareWords, flashApi,
                  widthBits, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeMax,
                  markOffset) {
    uint32_t option = 0;
    if (m_flashapi_p->SFValueGet("Bad Block Marker Offset", &option) == 0 || option != 1) return;
    if (m_page_size == kLargePageWords)
        m_bbmark_offset = kMarkOffsetLargePage;
    else
        ErrorRaise(kErrConfig, __LINE__, kFile, "Invalid setting for \"BB Marker Offset\"");
}

BBMgr_None::~BBMgr_None() { platform::DebugPuts("BBMgr_None: dtor\n"); }

BadBlockMgr* BBMgr_None::Construct(BB_SCHEME_PARAMS* params) {
    return BBSchemeConstruct<BBMgr_None>(params);
}

void BBMgr_None::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    for (unsigned s = 0; s < kSockets; ++s) phys[s] = logical;
}

uint32_t BBMgr_None::NumBlocksProgGet() { return m_img_blocks < m_dev_blocks ? m_img_blocks : m_dev_blocks; }

uint32_t BBMgr_None::NumBlocksReadGet() { return m_img_blocks; }

int BBMgr_None::BadBlocksReadNotify() { return 0; }

BB_SCHEME_MODULE(0x00, "None", "BBMgr_None", BBMgr_None, BBMgr_None::Construct)
