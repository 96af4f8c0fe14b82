// "Qualcomm Multiple Partition v2.1" (ID 0x73). An image header of "QMP Data Offset" bus words
// (whole blocks) comes first and is never written; then image block o + b holds device block b,
// o the header's blocks. "QMP Max Partitions" partitions, counted from 0, given in device blocks
// ("QMP Partition %d Start/End/Length"; Start 0xFFFFFFFF: not in use); each carries Length blocks
// of data.
//
// Placement: on each socket, the data of partition i's block Start + t goes to the (t+1)-th
// block at or after Start that the socket does not list as bad; a partition with more bad blocks
// than End - Start + 1 - Length fails the socket ("Not enough blocks in partition %d on DUT%d
// \n") and the host's stop answer ends the power-up. Only the partitions' data are selected for
// programming. Bad blocks are judged by a 64-entry mark table: spare byte 5 on an 8-bit bus with
// 512-byte pages, else 0, plus the operator's "BB Mark position" (bytes; on a 16-bit bus halved).
//
// Refused before any selection: no partitions or more than 32, a header that is not whole blocks
// or leaves no device block, an End past the device, Start above End, Length above the
// partition, partitions out of order or overlapping, none in use, data past the image blocks the
// device can take after the header, and a mark position past the table.
#include "bbm/schemes/BBMgr_QualcommMPF_21.h"

#include <cstdio>

#include "bbm/BBSchemeRegister.h"
#include "bbm/bb_marktable.h"
#include "platform/debug.h"

namespace {
constexpr int kProgram = 1;
constexpr uint32_t kMarkEntries = 64;
constexpr uint32_t kMarkEnd = 15;

#define BB_Q21_NAMES(N) {"QMP Partition " #N " Start", "QMP Partition " #N " End", "QMP Partition " #N " Length"}
constexpr const char* kNames[kBBQmp21Parts][3] = {
    BB_Q21_NAMES(0),  BB_Q21_NAMES(1),  BB_Q21_NAMES(2),  BB_Q21_NAMES(3),  BB_Q21_NAMES(4),
    BB_Q21_NAMES(5),  BB_Q21_NAMES(6),  BB_Q21_NAMES(7),  BB_Q21_NAMES(8),  BB_Q21_NAMES(9),
    BB_Q21_NAMES(10), BB_Q21_NAMES(11), BB_Q21_NAMES(12), BB_Q21_NAMES(13), BB_Q21_NAMES(14),
    BB_Q21_NAMES(15), BB_Q21_NAMES(16), BB_Q21_NAMES(17), BB_Q21_NAMES(18), BB_Q21_NAMES(19),
    BB_Q21_NAMES(20), BB_Q21_NAMES(21), BB_Q21_NAMES(22), BB_Q21_NAMES(23), BB_Q21_NAMES(24),
    BB_Q21_NAMES(25), BB_Q21_NAMES(26), BB_Q21_NAMES(27), BB_Q21_NAMES(28), BB_Q21_NAMES(29),
    BB_Q21_NAMES(30), BB_Q21_NAMES(31),
};
#undef BB_Q21_NAMES
} // namespace

BBMgr_QualcommMPF_21::BBMgr_QualcommMPF_21(const char* module, bool markWords, uint32_t devBlocks,
                                           uint32_t imageBlocks, uint32_t pagesPerBlock,
                                           uint32_t maxBad, uint32_t mainWords, uint32_t spareWords,
                                           FlashProgAPI* flashApi, uint8_t widthBits,
                                           uint32_t dieAvailStart, uint32_t dieImgStart,
                                           uint32_t dieAvailEnd, uint32_t dieImgEnd,
                                           uint32_t wholeMax, uint32_t markOffset)
    : BBPartitioned(module, BB_SHORT_DUT, devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords,
                    spareWords, flashApi, widthBits, dieAvailStart, dieImgStart, dieAvailEnd,
                    dieImgEnd, wholeMax, markOffset),
      m_mark_words(markWords) {
    m_part_first_number = 0;
    m_short_stop_honoured = true;
}

BBMgr_QualcommMPF_21::~BBMgr_QualcommMPF_21() {
    platform::DebugPrintf("%s: dtor\n", m_module);
    BBMarkTableFree(m_flashapi_p, m_SpecialBBMark_p);
}

BadBlockMgr* BBMgr_QualcommMPF_21::Construct(BB_SCHEME_PARAMS* params) {
    return BBSchemeConstruct<BBMgr_QualcommMPF_21>(params);
}

void BBMgr_QualcommMPF_21::Initialize() {
    BadBlockMgr::Initialize();
    ParamsRead();
    PartitionSetCheck();
    for (unsigned i = 0; i < m_part_num; ++i)
        if (IsPartitionUsed(i) && uint64_t(DataFirst(i)) + m_part_length[i] > m_dev_blocks)
            ErrorRaisef(kErrConfig, __LINE__, m_module,
                        "%s: the data run past the device's %u blocks after the %u header blocks.",
                        m_part_length_name[i], unsigned(m_dev_blocks), unsigned(m_offset_blocks));
    SetCheckMore();
    MarkTableBuild();
    SelectionWalk();
    MapTablesAlloc();
}

void BBMgr_QualcommMPF_21::ParamsRead() {
    PartitionNamesSet(kNames);
    PartitionsClear();
    m_part_num = 0;
    uint32_t n = 0;
    SFValueGetPrivate("QMP Max Partitions", &n, __LINE__, m_module);
    if (n == 0) ErrorRaise(kErrConfig, __LINE__, m_module, "Image Error: Number of Partitions set to 0.");
    if (n > kBBQmp21Parts)
        ErrorRaisef(kErrConfig, __LINE__, m_module, "QMP Max Partitions %u exceeds %u.", unsigned(n), kBBQmp21Parts);
    SFValueGetPrivate("QMP Data Offset", &m_data_offset, __LINE__, m_module);
    const uint64_t blockWords = uint64_t(m_page_size + m_spare_size) * m_pages_per_blk;
    if (blockWords == 0 || m_data_offset % blockWords != 0)
        ErrorRaise(kErrConfig, __LINE__, m_module, "This algorithm only supports data beginning at a block offset.");
    m_offset_blocks = uint32_t(m_data_offset / blockWords);
    if (m_offset_blocks >= m_dev_blocks)
        ErrorRaisef(kErrConfig, __LINE__, m_module, "QMP Data Offset of %u blocks leaves no block of the device.",
                    unsigned(m_offset_blocks));
    for (unsigned i = 0; i < n; ++i) {
        SFValueGetPrivate(m_part_start_name[i], &m_part_start[i], __LINE__, m_module);
        SFValueGetPrivate(m_part_end_name[i], &m_part_end[i], __LINE__, m_module);
        SFValueGetPrivate(m_part_length_name[i], &m_part_length[i], __LINE__, m_module);
        m_part_size[i] = m_part_end[i] - m_part_start[i] + 1;
        if (m_part_end[i] != kBBPartNone && m_part_end[i] >= m_dev_blocks)
            ErrorRaise(kErrConfig, __LINE__, m_module, "Partition End Address exceeds device size.");
        m_part_num = i + 1;
    }
}

bool BBMgr_QualcommMPF_21::InData(uint32_t block) const {
    for (unsigned i = 0; i < m_part_num; ++i)
        if (IsPartitionUsed(i) && block >= DataFirst(i) && block - DataFirst(i) < m_part_length[i]) return true;
    return false;
}

// The header first, then every image block that carries no partition's data, ascending. A
// partition not in use selects nothing: its Start is no block number.
void BBMgr_QualcommMPF_21::SelectionWalk() {
    for (uint32_t b = 0; b < m_offset_blocks; ++b) m_flashapi_p->BlockFlagSet(kProgram, b, 0);
    for (uint32_t b = 0; b < m_dev_blocks; ++b)
        if (b < m_offset_blocks || !InData(b)) m_flashapi_p->BlockFlagSet(kProgram, b, 0);
    m_flashapi_p->BlockFlagsNotify();
}

// Image blocks o + Start .. o + End, as far as the tables reach.
void BBMgr_QualcommMPF_21::PartitionFill(unsigned s, unsigned i) {
    const uint32_t first = DataFirst(i);
    if (first >= m_dev_blocks) return;
    const uint32_t room = m_dev_blocks - first;
    const uint32_t count = m_part_size[i] < room ? m_part_size[i] : room;
    BBPartitionFill(m_bb_list_p[s], m_bb_listed[s], m_part_start[i], m_blk_map_p[s] + first, count);
}

// Without host memory for the table the scheme works on with the plain mark.
void BBMgr_QualcommMPF_21::MarkTableBuild() {
    if (m_SpecialBBMark_p != nullptr) return;
    BBMarkWidthCheck(*this, m_module, __LINE__);
    const bool wide = m_dev_word_size == 2;
    const uint32_t d = !wide && m_page_size == 512 ? 5 : 0;
    uint32_t position = d;
    m_flashapi_p->SFValueGet("BB Mark position", &position);
    const uint32_t entry = wide && !m_mark_words ? position / 2 : position;
    if (entry >= kMarkEntries - 1)
        ErrorRaisef(kErrConfig, __LINE__, m_module, "BB Mark position %u lies past the mark table (entries 0 to %u).",
                    unsigned(position), unsigned(kMarkEntries - 2));
    m_SpecialBBMark_p = static_cast<uint16_t*>(m_flashapi_p->MemAlloc(kMarkEntries * 2));
    if (m_SpecialBBMark_p == nullptr) return;
    for (uint32_t k = 0; k < kMarkEntries; ++k) m_SpecialBBMark_p[k] = 0;
    m_SpecialBBMark_p[kMarkEntries - 1] = kMarkEnd;
    const uint16_t code = wide ? 1 : 3;
    m_SpecialBBMark_p[d] = code;
    m_SpecialBBMark_p[entry] = code;
}

BB_SCHEME_MODULE(0x73, "Qualcomm Multiple Partition v2.1", "BBMgr_QualcommMPF_21", BBMgr_QualcommMPF_21,
                 BBMgr_QualcommMPF_21::Construct)
