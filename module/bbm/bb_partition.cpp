// The partition set and the QMP exclusion walk; layout and policy in bb_partition.h.
#include "bbm/bb_partition.h"

#include <cstdio>
#include <iterator>

#include "hardware/LM_Phapi.h"

namespace {
constexpr const char* kShortTexts[] = {
    "Not enough blocks in partition %d on SKT %d \n",
    "Not enough blocks in partition %d on DUT%d \n",
    "Not enough blocks in partition %d on skt %d \n",
};

#define BB_QMP_NAMES(N) "QMP Partition " #N " Start", "QMP Partition " #N " End", "QMP Partition " #N " Length"
// Start, End and Length of partitions 1 to 16.
constexpr const char* kQmpNames[kBBQmpParts][3] = {
    {BB_QMP_NAMES(1)},  {BB_QMP_NAMES(2)},  {BB_QMP_NAMES(3)},  {BB_QMP_NAMES(4)},
    {BB_QMP_NAMES(5)},  {BB_QMP_NAMES(6)},  {BB_QMP_NAMES(7)},  {BB_QMP_NAMES(8)},
    {BB_QMP_NAMES(9)},  {BB_QMP_NAMES(10)}, {BB_QMP_NAMES(11)}, {BB_QMP_NAMES(12)},
    {BB_QMP_NAMES(13)}, {BB_QMP_NAMES(14)}, {BB_QMP_NAMES(15)}, {BB_QMP_NAMES(16)},
};
#undef BB_QMP_NAMES
constexpr int kProgram = 1;
} // namespace

uint8_t BBPartitionShortReport(BadBlockMgr& mgr, BB_SHORT_TEXT_E text, uint32_t partIndex, unsigned s) {
    // The unsigned cast turns a negative value into a large one, so this one comparison keeps the
    // index inside the array; anything out of range gets the first wording.
    const unsigned variant = unsigned(text) < std::size(kShortTexts) ? unsigned(text) : 0;
    char line[96];
    std::snprintf(line, sizeof line, kShortTexts[variant], int(partIndex),
                  int(BadBlockMgr::SocketNumChange(s + 1)));
    mgr.m_flashapi_p->EvtLogPost(line);
    return mgr.m_flashapi_p->MisCompare(AlgorithmTypes::READ, uint8_t(1u << s), 0, 1);
}

// Both bounds count as inside, and lo > hi gives 0. The whole list is scanned, so its order does
// not matter here, unlike in BBPartitionFill.
uint32_t BBPartitionBadCount(const BadBlockMgr::BadBlkTable* list, uint32_t listed, uint32_t lo,
                             uint32_t hi) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < listed; ++i)
        if (list[i].ulBlock >= lo && list[i].ulBlock <= hi) ++n;
    return n;
}

// Walks list and blocks together in one pass; j never moves back, which is why the list must
// ascend. With bad blocks 5, 5, 6, physStart 4 and count 3, out becomes 4, 7, 8. There is no upper
// bound on p, so entries can reach or pass the device size.
void BBPartitionFill(const BadBlockMgr::BadBlkTable* list, uint32_t listed, uint32_t physStart,
                     uint32_t* out, uint32_t count) {
    uint32_t j = 0, p = physStart;
    for (uint32_t t = 0; t < count; ++t) {
        for (;;) {
            while (j < listed && list[j].ulBlock < p) ++j;
            if (j >= listed || list[j].ulBlock != p) break;
            ++p;   // bad: the entries of this block, however many, are passed over above
        }
        out[t] = p++;
    }
}

// ---------------------------------------------------------------------------------------------
// The partition set

template <class Base, unsigned N>
void BBPartitioned<Base, N>::PartitionNamesSet(const char* const (*names)[3]) {
    for (unsigned i = 0; i < N; ++i) {
        m_part_start_name[i] = names[i][0];
        m_part_end_name[i] = names[i][1];
        m_part_length_name[i] = names[i][2];
    }
}

template <class Base, unsigned N>
void BBPartitioned<Base, N>::PartitionsClear() {
    for (auto& start : m_part_start) start = kBBPartNone;
}

template <class Base, unsigned N>
void BBPartitioned<Base, N>::PartitionCheck(unsigned i) const {
    const uint64_t size = uint64_t(m_part_end[i]) - m_part_start[i] + 1;
    const char* module = this->m_module;
    if (m_part_start[i] > m_part_end[i])
        this->ErrorRaisef(kErrConfig, __LINE__, module, "%s lies above its End.", m_part_start_name[i]);
    if (m_part_length[i] > size)
        this->ErrorRaisef(kErrConfig, __LINE__, module, "%s exceeds the partition.", m_part_length_name[i]);
    int below = int(i) - 1;
    while (below >= 0 && !IsPartitionUsed(unsigned(below))) --below;
    if (below >= 0 && m_part_start[i] <= m_part_end[below])
        this->ErrorRaisef(kErrConfig, __LINE__, module, "%s does not lie above partition %d's End.",
                          m_part_start_name[i], below + 1);
}

template <class Base, unsigned N>
void BBPartitioned<Base, N>::PartitionsInUseCheck() const {
    for (unsigned i = 0; i < N; ++i)
        if (IsPartitionUsed(i)) return;
    this->ErrorRaise(kErrConfig, __LINE__, this->m_module,
                     "No partition in use: nothing of the image would be programmed.");
}

template <class Base, unsigned N>
void BBPartitioned<Base, N>::PartitionSetCheck() const {
    for (unsigned i = 0; i < N; ++i)
        if (IsPartitionUsed(i)) PartitionCheck(i);
    PartitionsInUseCheck();
}

template <class Base, unsigned N>
void BBPartitioned<Base, N>::MapBlocks() {
    for (unsigned s = 0; s < BadBlockMgr::kSockets; ++s) {
        if (this->m_blk_map_p[s] == nullptr) continue;
        this->MapTableClear(s);
        for (auto& count : m_part_bad_count[s]) count = 0;
        for (unsigned i = 0; i < N; ++i)
            if (IsPartitionUsed(i)) PartitionMap(s, i);
    }
}

// The socket's fate is the host's answer to the report; the fill goes on either way.
template <class Base, unsigned N>
void BBPartitioned<Base, N>::PartitionMap(unsigned s, unsigned i) {
    const uint32_t start = m_part_start[i], end = m_part_end[i];
    const uint32_t bad = BBPartitionBadCount(this->m_bb_list_p[s], this->m_bb_listed[s], start, end);
    m_part_bad_count[s][i] = bad;
    if (bad > m_part_size[i] - m_part_length[i]) BBPartitionShortReport(*this, m_short_text, i, s);
    if (end >= this->m_dev_blocks) {
        ExcErrorMsg(kErrInternal, __LINE__, this->m_module, "assert failed: endPart<m_dev_blocks");
        return;
    }
    if (int32_t(start) < 0) {
        ExcErrorMsg(kErrInternal, __LINE__, this->m_module, "assert failed: logBlock>=0");
        return;
    }
    PartitionFill(s, i);
}

template <class Base, unsigned N>
void BBPartitioned<Base, N>::PartitionFill(unsigned s, unsigned i) {
    if (m_part_start[i] > m_part_end[i]) return;
    BBPartitionFill(this->m_bb_list_p[s], this->m_bb_listed[s], m_part_start[i],
                    this->m_blk_map_p[s] + m_part_start[i], m_part_end[i] - m_part_start[i] + 1);
}

template <class Base, unsigned N>
int BBPartitioned<Base, N>::BadBlocksReadNotify() {
    const int r = BadBlockMgr::BadBlocksReadNotify();
    if (r == 0) MapBlocks();
    return r;
}

template class BBPartitioned<BBMgr_Skip, kBBSmpParts>;
template class BBPartitioned<BBMgr_Qualcomm, kBBQmpParts>;

// ---------------------------------------------------------------------------------------------
// The QMP partition set

BBMgr_QmpPartitions::~BBMgr_QmpPartitions() {
    if (m_SpecialBBMark_p != nullptr && m_flashapi_p != nullptr) m_flashapi_p->MemFree(m_SpecialBBMark_p);
    m_SpecialBBMark_p = nullptr;
}

void BBMgr_QmpPartitions::PartitionParamsRead(const char* const (*names)[3]) {
    PartitionNamesSet(names != nullptr ? names : kQmpNames);
    for (unsigned i = 0; i < kBBQmpParts; ++i) {
        SFValueGetPrivate(m_part_start_name[i], &m_part_start[i], __LINE__, m_module);
        SFValueGetPrivate(m_part_end_name[i], &m_part_end[i], __LINE__, m_module);
        SFValueGetPrivate(m_part_length_name[i], &m_part_length[i], __LINE__, m_module);
        m_part_size[i] = m_part_end[i] - m_part_start[i] + 1;
        if (m_part_end[i] != kBBPartNone && m_part_end[i] >= m_dev_blocks) {
            ErrorRaise(kErrConfig, __LINE__, m_module, "Partition End Address exceeds device size.");
            return;
        }
    }
}

uint32_t BBMgr_QmpPartitions::DeselectDown(uint32_t hi, uint32_t lo) {
    // Nothing past the device is an image block: a Start far beyond it must not mean billions of
    // host calls.
    if (hi > m_dev_blocks) hi = m_dev_blocks;
    if (hi <= lo) return 0;
    for (uint32_t b = hi; b > lo; --b) m_flashapi_p->BlockFlagSet(kProgram, b - 1, 0);
    return hi - lo;
}

uint32_t BBMgr_QmpPartitions::DataEnd(unsigned i) const {
    const uint64_t end = uint64_t(m_part_start[i]) + m_part_length[i];
    return end < m_dev_blocks ? uint32_t(end) : m_dev_blocks;
}

// A gap is measured from the data of the nearest partition in use below, so that a partition
// left out of use in the middle of the set never costs another partition its data.
uint32_t BBMgr_QmpPartitions::DataEndBelow(unsigned i) const {
    while (i-- > 0)
        if (IsPartitionUsed(i)) return DataEnd(i);
    return 0;
}

// The tail after the last partition in use, then the gap before each partition in use. Without
// the tail step, partition 16's blocks from its data to its End stay selected (its placement
// continues there onto its spare blocks); the blocks after its End map to no block on any socket,
// so they are deselected rather than left selected with nowhere to go.
void BBMgr_QmpPartitions::ExclusionWalk(bool tailStep) {
    const uint32_t devBlocks = m_dev_blocks;
    int last = -1;
    for (unsigned i = 0; i < kBBQmpParts; ++i)
        if (IsPartitionUsed(i)) last = int(i);
    for (unsigned i = kBBQmpParts; i-- > 0;) {
        m_part_excluded[i] = 0;
        if (!IsPartitionUsed(i)) {
            if (i > 0 && int(i) - 1 == last) m_part_excluded[i] = DeselectDown(devBlocks, DataEnd(i - 1));
        } else {
            if (i == kBBQmpParts - 1) {
                if (tailStep && DataEnd(i) != devBlocks)
                    DeselectDown(devBlocks, DataEnd(i));
                else if (!tailStep && m_part_end[i] < devBlocks)
                    DeselectDown(devBlocks, m_part_end[i] + 1);
            }
            m_part_excluded[i] = DeselectDown(m_part_start[i], DataEndBelow(i));
        }
        if (tailStep) m_flashapi_p->BlockFlagsNotify();
    }
}
