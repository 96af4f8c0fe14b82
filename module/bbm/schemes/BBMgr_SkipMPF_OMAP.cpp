// "Skip with Partition style" (ID 0x78). The SMP partitions (up to 16, given in pages), placed on
// each socket by the partition fill of scheme 0x42: logical block Start + t goes to the (t+1)-th
// block at or after Start that the socket does not list as bad; a partition with more bad blocks
// than its spare room fails the socket ("Not enough blocks in partition %d on DUT%d \n"). Bad
// blocks are judged by their plain marks.
//
// Partition 1 is the boot partition: every one of its logical blocks Start..End-1 is selected
// and receives a copy of image block 0 (main and spare bytes of each page, read from the image
// once at initialisation into the host work space), so its good blocks hold End - Start copies
// and two bad blocks in it fail the socket. Its last logical block is deselected. The blocks
// after the data of partitions 2..n are deselected; the blocks outside every partition keep the
// host's selection and have no block on any device: an image page there must be erased, one with
// data is refused. (The body is shared with 0x95: BBMgr_SkipMPF16.h.)
#include "bbm/schemes/BBMgr_SkipMPF16.h"

namespace {
constexpr SkipMPF16Desc kDesc = {"BBMgr_SkipMPF_OMAP", true};
} // namespace

class BBMgr_SkipMPF_OMAP final : public BBMgr_SkipMPF16 {
public:
    BBMgr_SkipMPF_OMAP(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock, uint32_t maxBad,
                       uint32_t mainWords, uint32_t spareWords, FlashProgAPI* flashApi, uint8_t widthBits,
                       uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                       uint32_t wholeMax, uint32_t markOffset)
        : BBMgr_SkipMPF16(devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords, spareWords, flashApi,
                          widthBits, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeMax, markOffset,
                          kDesc) {}

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return BBSchemeConstruct<BBMgr_SkipMPF_OMAP>(params);
    }
};

BB_SCHEME_MODULE(0x78, "Skip with Partition style", "BBMgr_SkipMPF_OMAP", BBMgr_SkipMPF_OMAP,
                 BBMgr_SkipMPF_OMAP::Construct)
