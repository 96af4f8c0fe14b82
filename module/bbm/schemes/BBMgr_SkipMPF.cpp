// "Skip with Partition style" (ID 0x42). The image is laid out like the device: up to 28
// partitions [Start, End], given in pages ("SMP Partition N Start/End/Length", start and end
// rounded down to their block, length to the blocks its pages reach from the Start page), each
// carrying Length blocks of image data from image block Start on.
//
// Placement: on each socket, logical block Start + t goes to the (t+1)-th block at or after Start
// that the socket does not list as bad, so each partition begins at the same block on every
// device and its bad blocks push its data upwards without moving the partitions above. A
// partition with more bad blocks than End - Start + 1 - Length fails the socket ("Not enough
// blocks in partition %d on DUT%d \n") and fills on past End. Image blocks that carry no data
// (each partition's tail, the gaps between partitions, the blocks above the last) are
// deselected for programming once, at initialisation. Bad blocks are judged by the standard
// 64-entry special mark table. Nothing but the image is written.
//
// Assumed of the operator: partitions in ascending order, none overlapping the one before, each
// with Start <= End and no more data than blocks. A set that breaks this is refused at
// initialisation: the selection walk and the fill rely on it, and a partition placed out of
// order would otherwise be deselected and silently never programmed.
#include "bbm/schemes/BBMgr_SkipMPF.h"

#include "bbm/BBSchemeRegister.h"
#include "bbm/bb_marktable.h"
#include "platform/debug.h"

namespace {
constexpr const char* kFile = "BBMgr_SkipMPF";
constexpr int kProgram = 1;
constexpr uint32_t kMarkEntries = 64;

#define BB_SMP_NAMES(N) "SMP Partition " #N " Start", "SMP Partition " #N " End", "SMP Partition " #N " Length"
// Start, End and Length of partitions 1 to 28.
constexpr const char* kSmpNames[kBBSmpParts][3] = {
    {BB_SMP_NAMES(1)},  {BB_SMP_NAMES(2)},  {BB_SMP_NAMES(3)},  {BB_SMP_NAMES(4)},
    {BB_SMP_NAMES(5)},  {BB_SMP_NAMES(6)},  {BB_SMP_NAMES(7)},  {BB_SMP_NAMES(8)},
    {BB_SMP_NAMES(9)},  {BB_SMP_NAMES(10)}, {BB_SMP_NAMES(11)}, {BB_SMP_NAMES(12)},
    {BB_SMP_NAMES(13)}, {BB_SMP_NAMES(14)}, {BB_SMP_NAMES(15)}, {BB_SMP_NAMES(16)},
    {BB_SMP_NAMES(17)}, {BB_SMP_NAMES(18)}, {BB_SMP_NAMES(19)}, {BB_SMP_NAMES(20)},
    {BB_SMP_NAMES(21)}, {BB_SMP_NAMES(22)}, {BB_SMP_NAMES(23)}, {BB_SMP_NAMES(24)},
    {BB_SMP_NAMES(25)}, {BB_SMP_NAMES(26)}, {BB_SMP_NAMES(27)}, {BB_SMP_NAMES(28)},
};
#undef BB_SMP_NAMES
constexpr const char* kNumName = "SMP Partition Number";
} // namespace

BBMgr_SkipMPF::BBMgr_SkipMPF(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock,
                             uint32_t maxBad, uint32_t mainWords, uint32_t spareWords,
                             FlashProgAPI* flashApi, uint8_t widthBits, uint32_t dieAvailStart,
                             uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                             uint32_t wholeMax, uint32_t markOffset)
    : BBMgr_SkipMPF(kFile, kBBSmpParts, devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords,
                    spareWords, flashApi, widthBits, dieAvailStart, dieImgStart, dieAvailEnd,
                    dieImgEnd, wholeMax, markOffset) {}

BBMgr_SkipMPF::BBMgr_SkipMPF(const char* module, unsigned maxParts, uint32_t devBlocks,
                             uint32_t imageBlocks, uint32_t pagesPerBlock, uint32_t maxBad,
                             uint32_t mainWords, uint32_t spareWords, FlashProgAPI* flashApi,
                             uint8_t widthBits, uint32_t dieAvailStart, uint32_t dieImgStart,
                             uint32_t dieAvailEnd, uint32_t dieImgEnd, uint32_t wholeMax,
                             uint32_t markOffset)
    : BBPartitioned(module, BB_SHORT_DUT, devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords,
                    spareWords, flashApi, widthBits, dieAvailStart, dieImgStart, dieAvailEnd,
                    dieImgEnd, wholeMax, markOffset),
      m_part_max(maxParts < kBBSmpParts ? maxParts : kBBSmpParts) {}

BBMgr_SkipMPF::~BBMgr_SkipMPF() {
    platform::DebugPrintf("%s: dtor\n", m_module);
    BBMarkTableFree(m_flashapi_p, m_SpecialBBMark_p);
}

BadBlockMgr* BBMgr_SkipMPF::Construct(BB_SCHEME_PARAMS* params) {
    return BBSchemeConstruct<BBMgr_SkipMPF>(params);
}

void BBMgr_SkipMPF::Initialize() {
    BBMgr_Skip::Initialize();
    SmpSetUp();
}

void BBMgr_SkipMPF::SmpSetUp() {
    PartitionParamsRead();
    TailExclude(0);
    GapWalk();
    m_flashapi_p->BlockFlagsNotify();
    MapTablesAlloc();
    MarkTableBuild();
}

// ---------------------------------------------------------------------------------------------
// Parameters

// Counted from the start page's place in its block: a partition that starts inside a block keeps
// its last pages, which Length / pages per block rounded up would leave a block short.
uint32_t BBMgr_SkipMPF::DataBlocks(uint32_t start, uint32_t pages) const {
    if (pages == 0) return 0;
    const uint64_t last = uint64_t(start % m_pages_per_blk) + pages - 1;
    return uint32_t(last / m_pages_per_blk + 1);
}

void BBMgr_SkipMPF::PartitionParamsRead() {
    m_part_num_name = kNumName;
    PartitionNamesSet(kSmpNames);
    PartitionsClear();
    if (m_pages_per_blk == 0) ErrorRaise(kErrConfig, __LINE__, m_module, "assert failed: m_pages_per_blk>0");
    uint32_t n = 0;
    SFValueGetPrivate(m_part_num_name, &n, __LINE__, m_module);
    // More partitions than the object holds cannot be placed; refused rather than read past.
    if (n > m_part_max)
        ErrorRaisef(kErrConfig, __LINE__, m_module, "SMP Partition Number %u exceeds %u.", unsigned(n),
                    m_part_max);
    // Only partitions that passed their checks are counted, so nothing later sees a half-read set.
    m_part_num = 0;
    for (unsigned i = 0; i < n; ++i) {
        uint32_t start = 0, end = 0, length = 0;
        SFValueGetPrivate(m_part_start_name[i], &start, __LINE__, m_module);
        SFValueGetPrivate(m_part_end_name[i], &end, __LINE__, m_module);
        SFValueGetPrivate(m_part_length_name[i], &length, __LINE__, m_module);
        m_part_start[i] = PagesToBlocks(start);
        m_part_end[i] = PagesToBlocks(end);
        m_part_length[i] = DataBlocks(start, length);
        m_part_size[i] = m_part_end[i] - m_part_start[i] + 1;
        // The end check is the system's own; the partition set's checks refuse what the
        // selection walk and the fill cannot place (a negative tail, a partition the walk would
        // step back over).
        if (m_part_end[i] >= m_dev_blocks)
            ErrorRaise(kErrConfig, __LINE__, m_module, "Partition End Address exceeds device size.");
        PartitionCheck(i);
        m_part_num = i + 1;
    }
}

// ---------------------------------------------------------------------------------------------
// Program selection

void BBMgr_SkipMPF::TailExclude(unsigned lowest) {
    for (unsigned i = m_part_num; i-- > lowest;) {
        const uint32_t dataEnd = m_part_start[i] + m_part_length[i];   // first block after the data
        m_part_tail[i] = m_part_end[i] + 1 - dataEnd;
        for (uint32_t t = 1; t <= m_part_tail[i]; ++t)
            m_flashapi_p->BlockFlagSet(kProgram, m_part_end[i] - t + 1, 0);
    }
}

void BBMgr_SkipMPF::GapWalk() {
    unsigned j = 0;
    for (uint32_t k = 0; k < m_dev_blocks; ++k) {
        if (j < m_part_num && k >= m_part_start[j]) {
            k = m_part_end[j++];   // stepped over; the increment continues after its end
            continue;
        }
        m_flashapi_p->BlockFlagSet(kProgram, k, 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Mark table

// Without host memory for it the scheme works on with the plain mark and announces no table.
void BBMgr_SkipMPF::MarkTableBuild() {
    if (m_SpecialBBMark_p == nullptr) m_SpecialBBMark_p = BBMarkTableStdBuild(*this, {kMarkEntries}, m_module);
}

bool BBMgr_SkipMPF::InPartition(uint32_t block) const {
    for (unsigned i = 0; i < m_part_num; ++i)
        if (block >= m_part_start[i] && block <= m_part_end[i]) return true;
    return false;
}

void BBMgr_SkipMPF::OutsideBlockCheck(uint32_t block, uint32_t page, ImagePageInfo& info) {
    DATA_MODE_E mode = DATA_MODE_GANG;
    uint8_t* data[kSockets] = {};
    BBMgr_Skip::PageDataGet(block, page, mode, data, info);
    for (uint32_t k = 0; k < m_page_sz_bytes; ++k)
        if (data[0][k] != 0xFF) {
            ErrorRaisef(kErrConfig, __LINE__, m_module, "Image block %u lies outside every partition and holds data.",
                        unsigned(block));
            return;
        }
}

BB_SCHEME_MODULE(0x42, "Skip with Partition style", "BBMgr_SkipMPF", BBMgr_SkipMPF, BBMgr_SkipMPF::Construct)
