// "Qualcomm Multiple Partition style" (ID 0x1A). Up to 16 partitions [Start, End], the first
// Length blocks of each carrying image data from image block Start on; Start 0xFFFFFFFF marks a
// partition not in use.
//
// Placement: on each socket, logical block Start + t goes to the (t+1)-th good block at or after
// Start, so each partition begins at the same block on every device; a partition with more bad
// blocks than End - Start + 1 - Length fails the socket ("Not enough blocks in partition %d on
// SKT %d \n") and fills on past End. Image blocks outside the data ranges are deselected for
// programming once, at initialisation. Bad blocks are judged by the standard special mark table,
// one entry per spare byte.
#include "bbm/schemes/BBMgr_QualcommMPF.h"

#include "bbm/BBSchemeRegister.h"
#include "bbm/bb_marktable.h"
#include "platform/debug.h"

namespace {
constexpr const char* kFile = "BBMgr_QualcommMPF";
constexpr int kProgram = 1;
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

uint32_t BBMgr_QualcommMPF::DeselectDown(uint32_t hi, uint32_t lo) {
    // Nothing past the device is an image block: a Start far beyond it must not mean billions of
    // host calls.
    if (hi > m_dev_blocks) hi = m_dev_blocks;
    if (hi <= lo) return 0;
    for (uint32_t b = hi; b > lo; --b) m_flashapi_p->BlockFlagSet(kProgram, b - 1, 0);
    return hi - lo;
}

// From partition 16 down: the tail after the last partition in use, then the gap before each
// partition in use, highest block first; one notification per partition. A gap is measured from
// the data of the nearest partition in use below, so that a partition left out of use in the
// middle of the set never costs another partition its data.
void BBMgr_QualcommMPF::ExclusionWalk() {
    const uint32_t devBlocks = m_dev_blocks;
    int last = -1;
    for (unsigned i = 0; i < kBBQmpParts; ++i)
        if (IsPartitionUsed(i)) last = int(i);
    for (unsigned i = kBBQmpParts; i-- > 0;) {
        m_part_excluded[i] = 0;
        if (!IsPartitionUsed(i)) {
            if (i > 0 && int(i) - 1 == last) m_part_excluded[i] = DeselectDown(devBlocks, DataEnd(i - 1));
        } else {
            if (i == kBBQmpParts - 1 && DataEnd(i) != devBlocks) DeselectDown(devBlocks, DataEnd(i));
            m_part_excluded[i] = DeselectDown(m_part_start[i], DataEndBelow(i));
        }
        m_flashapi_p->BlockFlagsNotify();
    }
}

uint32_t BBMgr_QualcommMPF::DataEnd(unsigned i) const {
    const uint64_t end = uint64_t(m_part_start[i]) + m_part_length[i];
    return end < m_dev_blocks ? uint32_t(end) : m_dev_blocks;
}

uint32_t BBMgr_QualcommMPF::DataEndBelow(unsigned i) const {
    while (i-- > 0)
        if (IsPartitionUsed(i)) return DataEnd(i);
    return 0;
}

BB_SCHEME_MODULE(0x1A, "Qualcomm Multiple Partition style", "BBMgr_QualcommMPF", BBMgr_QualcommMPF,
                 BBMgr_QualcommMPF::Construct)
