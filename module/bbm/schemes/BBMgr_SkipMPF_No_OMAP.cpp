// "Skip with Partition style" (ID 0x95). The SMP partitions (up to 16, given in pages, each
// carrying Length blocks of image data from image block Start on), placed on each socket by the
// partition fill of scheme 0x42: logical block Start + t goes to the (t+1)-th block at or after
// Start that the socket does not list as bad; a partition with more bad blocks than its spare
// room fails the socket ("Not enough blocks in partition %d on DUT%d \n"). Nothing but the image
// is written; bad blocks are judged by their plain marks.
//
// Selection: the blocks after the data of partitions 2..n are deselected; partition 1 (tail
// included) and the blocks outside every partition keep the host's selection. Those outside have
// no block on any device: an image page there must be erased, one with data is refused.
// Partition 1's fill stops at its End, so its selected tail never lands on partition 2's blocks;
// a socket on which a tail block that holds data is left without a block fails with the
// "Not enough blocks" line. (The body is shared with 0x78: BBMgr_SkipMPF16.h.)
#include "bbm/schemes/BBMgr_SkipMPF16.h"

namespace {
constexpr SkipMPF16Desc kDesc = {"BBMgr_SkipMPF_No_OMAP", false};
} // namespace

class BBMgr_SkipMPF_No_OMAP final : public BBMgr_SkipMPF16 {
public:
    BBMgr_SkipMPF_No_OMAP(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock, uint32_t maxBad,
                          uint32_t mainWords, uint32_t spareWords, FlashProgAPI* flashApi, uint8_t widthBits,
                          uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                          uint32_t wholeMax, uint32_t markOffset)
        : BBMgr_SkipMPF16(devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords, spareWords, flashApi,
                          widthBits, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeMax, markOffset,
                          kDesc) {}

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return BBSchemeConstruct<BBMgr_SkipMPF_No_OMAP>(params);
    }
};

BB_SCHEME_MODULE(0x95, "Skip with Partition style", "BBMgr_SkipMPF_No_OMAP", BBMgr_SkipMPF_No_OMAP,
                 BBMgr_SkipMPF_No_OMAP::Construct)
