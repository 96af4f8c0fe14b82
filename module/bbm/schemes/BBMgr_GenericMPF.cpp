// "Generic Multiple Partition" (ID 0x74). The QMP partitions "QMP Partition N Start/End/Length"
// (Start 0xFFFFFFFF: not in use), placed as QMP does: on each socket logical block Start + t goes
// to the (t+1)-th good block at or after Start; a partition with more bad blocks than its spare
// room fails the socket ("Not enough blocks in partition %d on DUT%d \n") and fills on past End.
//
// Selection: the host's program selection is exactly the union of [Start, Start + Length) of the
// partitions in use. Refused at initialisation, besides a Start or Start + Length outside the
// device: partitions out of order or overlapping, Start above End, Length above End - Start + 1,
// and a set with no partition in use. Mark table (small pages only, up to 512 main words):
//   8-bit bus  3, 0, 0, 0, 0, 3, 15   (spare bytes 0 and 5)
//   16-bit bus 1, 0, 0, 0, 0, 1, 15   (spare words 0 and 5)
#include <iterator>

#include "bbm/schemes/BBMgr_GenericMPF.h"

#include "bbm/BBSchemeRegister.h"
#include "bbm/bb_marktable.h"
#include "platform/debug.h"

namespace {
constexpr const char* kFile = "BBMgr_GenericMPF";
constexpr int kProgram = 1;
constexpr uint32_t kTableEntries = 9;   // 18 bytes, the first seven codes used
constexpr uint32_t kSmallPageWords = 512;
} // namespace

BBMgr_GenericMPF::BBMgr_GenericMPF(uint32_t devBlocks, uint32_t imageBlocks,
                                   uint32_t pagesPerBlock, uint32_t maxBad, uint32_t mainWords,
                                   uint32_t spareWords, FlashProgAPI* flashApi, uint8_t widthBits,
                                   uint32_t dieAvailStart, uint32_t dieImgStart,
                                   uint32_t dieAvailEnd, uint32_t dieImgEnd, uint32_t wholeMax,
                                   uint32_t markOffset)
    : BBMgr_GenericMPF(kFile, devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords,
                       spareWords, flashApi, widthBits, dieAvailStart, dieImgStart, dieAvailEnd,
                       dieImgEnd, wholeMax, markOffset) {}

BBMgr_GenericMPF::BBMgr_GenericMPF(const char* module, uint32_t devBlocks, uint32_t imageBlocks,
                                   uint32_t pagesPerBlock, uint32_t maxBad, uint32_t mainWords,
                                   uint32_t spareWords, FlashProgAPI* flashApi, uint8_t widthBits,
                                   uint32_t dieAvailStart, uint32_t dieImgStart,
                                   uint32_t dieAvailEnd, uint32_t dieImgEnd, uint32_t wholeMax,
                                   uint32_t markOffset)
    : BBMgr_QmpPartitions(module, BB_SHORT_DUT, devBlocks, imageBlocks, pagesPerBlock, maxBad,
                          mainWords, spareWords, flashApi, widthBits, dieAvailStart, dieImgStart,
                          dieAvailEnd, dieImgEnd, wholeMax, markOffset) {}

BBMgr_GenericMPF::~BBMgr_GenericMPF() { platform::DebugPuts("BBMgr_GenericMPF: dtor\n"); }

BadBlockMgr* BBMgr_GenericMPF::Construct(BB_SCHEME_PARAMS* params) {
    return BBSchemeConstruct<BBMgr_GenericMPF>(params);
}

void BBMgr_GenericMPF::Initialize() {
    BadBlockMgr::Initialize();
    PartitionParamsRead();
    BlocksSelect();
    MapTablesAlloc();
    if (m_SpecialBBMark_p != nullptr) return;
    BBMarkWidthCheck(*this, m_module, __LINE__);
    const uint16_t c = m_dev_word_size == 1 ? uint16_t(BBMARK_CODE_LOW_AND) : uint16_t(BBMARK_CODE_WORD_AND);
    const uint16_t codes[] = {c, 0, 0, 0, 0, c, BBMARK_CODE_END};
    m_SpecialBBMark_p = BBMarkTableFixedBuild(m_flashapi_p, kTableEntries, codes, std::size(codes));
}

void BBMgr_GenericMPF::BlocksSelect() {
    for (uint32_t b = 0; b < m_dev_blocks; ++b) m_flashapi_p->BlockFlagSet(kProgram, b, 0);
    const int64_t devBlocks = m_dev_blocks;
    for (unsigned i = 0; i < kBBQmpParts; ++i) {
        if (!IsPartitionUsed(i)) continue;
        const int32_t start = int32_t(m_part_start[i]);
        const int32_t end = int32_t(m_part_start[i] + m_part_length[i]);
        if (start < 0 || start > devBlocks) {
            ErrorRaise(kErrConfig, __LINE__, m_module, "Partition Start Address is invalid value.");
            return;
        }
        if (end < 0 || end > devBlocks) {
            ErrorRaise(kErrConfig, __LINE__, m_module, "Partition Length is invalid value.");
            return;
        }
        PartitionCheck(i);
        for (int32_t b = start; b < end; ++b) m_flashapi_p->BlockFlagSet(kProgram, uint32_t(b), 1);
    }
    PartitionsInUseCheck();
}

int BBMgr_GenericMPF::HasSpecialBBmark() {
    return m_page_size <= kSmallPageWords && m_SpecialBBMark_p != nullptr ? 1 : 0;
}

BB_SCHEME_MODULE(0x74, "Generic Multiple Partition", "BBMgr_GenericMPF", BBMgr_GenericMPF,
                 BBMgr_GenericMPF::Construct)
