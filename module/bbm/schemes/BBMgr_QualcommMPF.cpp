// "Qualcomm Multiple Partition style" (ID 0x1A). Up to 16 partitions [Start, End], the first
// Length blocks of each carrying image data from image block Start on; Start 0xFFFFFFFF marks a
// partition not in use.
//
// Placement: on each socket, logical block Start + t goes to the (t+1)-th good block at or after
// Start, so each partition begins at the same block on every device; a partition with more bad
// blocks than End - Start + 1 - Length fails the socket ("Not enough blocks in partition %d on
// SKT %d \n") and fills on past End. Image blocks outside the data ranges are deselected for
// programming once, at initialisation. Bad blocks are judged by the standard special mark table,
// one entry per spare byte. Nothing but the image is written.
//
// Refused at initialisation: partitions out of order or overlapping, Start above End, Length
// above End - Start + 1, and a set with no partition in use.
#include "bbm/schemes/BBMgr_QualcommMPF.h"

#include "bbm/BBSchemeRegister.h"
#include "bbm/bb_marktable.h"
#include "platform/debug.h"

namespace {
constexpr const char* kFile = "BBMgr_QualcommMPF";
} // namespace

BBMgr_QualcommMPF::BBMgr_QualcommMPF(uint32_t devBlocks, uint32_t imageBlocks,
                                     uint32_t pagesPerBlock, uint32_t maxBad, uint32_t mainWords,
                                     uint32_t spareWords, FlashProgAPI* flashApi, uint8_t widthBits,
                                     uint32_t dieAvailStart, uint32_t dieImgStart,
                                     uint32_t dieAvailEnd, uint32_t dieImgEnd, uint32_t wholeMax,
                                     uint32_t markOffset)
    : BBMgr_QualcommMPF(kFile, BB_SHORT_SKT, devBlocks, imageBlocks, pagesPerBlock, maxBad,
                        mainWords, spareWords, flashApi, widthBits, dieAvailStart, dieImgStart,
                        dieAvailEnd, dieImgEnd, wholeMax, markOffset) {}

BBMgr_QualcommMPF::BBMgr_QualcommMPF(const char* module, BB_SHORT_TEXT_E shortText,
                                     uint32_t devBlocks, uint32_t imageBlocks,
                                     uint32_t pagesPerBlock, uint32_t maxBad, uint32_t mainWords,
                                     uint32_t spareWords, FlashProgAPI* flashApi, uint8_t widthBits,
                                     uint32_t dieAvailStart, uint32_t dieImgStart,
                                     uint32_t dieAvailEnd, uint32_t dieImgEnd, uint32_t wholeMax,
                                     uint32_t markOffset)
    : BBMgr_QmpPartitions(module, shortText, devBlocks, imageBlocks, pagesPerBlock, maxBad,
                          mainWords, spareWords, flashApi, widthBits, dieAvailStart, dieImgStart,
                          dieAvailEnd, dieImgEnd, wholeMax, markOffset) {}

BBMgr_QualcommMPF::~BBMgr_QualcommMPF() { platform::DebugPuts("BBMgr_QualcommMPF: dtor\n"); }

BadBlockMgr* BBMgr_QualcommMPF::Construct(BB_SCHEME_PARAMS* params) {
    return BBSchemeConstruct<BBMgr_QualcommMPF>(params);
}

void BBMgr_QualcommMPF::Initialize() {
    BadBlockMgr::Initialize();
    PartitionParamsRead();
    PartitionSetCheck();
    ExclusionWalk();
    MapTablesAlloc();
    if (m_SpecialBBMark_p == nullptr)
        m_SpecialBBMark_p = BBMarkTableStdBuild(*this, {m_spare_size * m_dev_word_size}, m_module);
}

BB_SCHEME_MODULE(0x1A, "Qualcomm Multiple Partition style", "BBMgr_QualcommMPF", BBMgr_QualcommMPF,
                 BBMgr_QualcommMPF::Construct)
