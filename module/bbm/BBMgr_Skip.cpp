// "Skip Bad Blocks" (ID 0x01): on each socket, logical block n is written to the n-th good
// physical block counted from block 0 (bad blocks taken from that socket's list), so the image
// is shifted past every bad block; bad blocks are left untouched and nothing is written besides
// the image. m_blk_bad_max blocks at the end of the device are kept in reserve for the shift.
#include "bbm/BBMgr_Skip.h"

#include "bbm/BBSchemeRegister.h"
#include "platform/debug.h"

namespace {
constexpr const char* kFile = "BBMgr_Skip";
} // namespace

BBMgr_Skip::BBMgr_Skip(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock,
                       uint32_t maxBad, uint32_t mainWords, uint32_t spareWords,
                       FlashProgAPI* flashApi, uint8_t widthBits, uint32_t dieAvailStart,
                       uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                       uint32_t wholeMax, uint32_t markOffset)
    : BadBlockMgr(devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords, spareWords, flashApi,
                  widthBits, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeMax,
                  markOffset) {}

BBMgr_Skip::~BBMgr_Skip() { platform::DebugPuts("BBMgr_Skip: dtor\n"); }

BadBlockMgr* BBMgr_Skip::Construct(BB_SCHEME_PARAMS* params) {
    return BBSchemeConstruct<BBMgr_Skip>(params);
}

uint32_t BBMgr_Skip::NumBlocksProgGet() {
    const uint32_t room = m_dev_blocks - m_blk_bad_max;
    return m_img_blocks < room ? m_img_blocks : room;
}

uint32_t BBMgr_Skip::NumBlocksReadGet() { return NumBlocksProgGet(); }

void BBMgr_Skip::BlockNumTranslate(uint32_t logical, uint32_t* phys) { BlockNumTranslate(logical, phys, 0); }

void BBMgr_Skip::BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t startBlock) {
    for (unsigned s = 0; s < kSockets; ++s) {
        phys[s] = SkipMapSocket(s, logical, startBlock);
        if (phys[s] >= m_dev_blocks) {
            ErrorRaise(kErrRange, __LINE__, kFile, nullptr);
            return;
        }
    }
}

BB_SCHEME_MODULE(0x01, "Skip Bad Blocks", "BBMgr_Skip", BBMgr_Skip, BBMgr_Skip::Construct)
