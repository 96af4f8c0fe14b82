// The QMP variants: schemes that place the image exactly as "Qualcomm Multiple Partition style"
// (16 partitions [Start, End], the first Length blocks of each carrying image data, every
// partition starting at its Start block on every socket) and differ in the special mark table
// they announce, the names of their partition parameters, and whether the block selection has a
// tail step. A variant states its differences in a descriptor; the shared steps live here.
#pragma once
#include <cstddef>
#include <cstdint>

#include "bbm/bb_marktable.h"
#include "bbm/bb_partition.h"

// How a variant builds its special bad-block mark table.
enum BB_QMP_MARK_E {
    BB_QMP_MARK_BY_MAIN = 0,   // standard builder; 16, 64 or 224 entries for 512, 2048, 4096 main bytes
    BB_QMP_MARK_STD = 1,       // standard builder with a fixed number of entries
    BB_QMP_MARK_FIXED = 2,     // fixed codes per bus width, no operator parameters
};

struct BBQmpMarkDesc {
    BB_QMP_MARK_E kind;
    uint32_t entries;          // BY_MAIN: entries for other main sizes (0: one per spare byte)
    const uint16_t* codes8;    // FIXED: codes on an 8-bit bus
    size_t n8;
    const uint16_t* codes16;   // FIXED: codes on a 16-bit bus
    size_t n16;
};

struct BBQmpVariantDesc {
    const char* module;                   // file name in errors
    BB_SHORT_TEXT_E shortText;            // wording of the "Not enough blocks" line
    bool walkTail;                        // partition 16's tail step and the host notifications
    const char* const (*names)[3];        // Start, End, Length of partitions 1..16; null: QMP names
    BBQmpMarkDesc mark;
};

class BBMgr_QmpVariant : public BBMgr_QmpPartitions {
public:
    BBMgr_QmpVariant(const BBQmpVariantDesc& desc, uint32_t devBlocks, uint32_t imageBlocks,
                     uint32_t pagesPerBlock, uint32_t maxBad, uint32_t mainWords,
                     uint32_t spareWords, FlashProgAPI* flashApi, uint8_t widthBits,
                     uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                     uint32_t dieImgEnd, uint32_t wholeMax, uint32_t markOffset);

    // Parameters, the block selection, the translation tables and the mark table.
    void Initialize() override;

protected:
    // The partition parameters under the variant's names.
    void ParamsRead();
    // Hook between the partition parameters and the block selection (more parameters).
    virtual void ParamsMoreRead() {}
    // Deselects for programming every image block outside the partitions' data ranges.
    void ExclusionWalk();
    uint16_t* MarkTableBuild();
    // The mark table entries of BB_QMP_MARK_BY_MAIN for this geometry.
    uint32_t MarkEntriesByMain() const;

    const BBQmpVariantDesc& m_desc;

private:
    uint32_t DeselectDown(uint32_t hi, uint32_t lo);
    uint32_t DataEnd(unsigned i) const;
    uint32_t DataEndBelow(unsigned i) const;
};

// ---------------------------------------------------------------------------------------------

inline BBMgr_QmpVariant::BBMgr_QmpVariant(const BBQmpVariantDesc& desc, uint32_t devBlocks,
                                          uint32_t imageBlocks, uint32_t pagesPerBlock,
                                          uint32_t maxBad, uint32_t mainWords, uint32_t spareWords,
                                          FlashProgAPI* flashApi, uint8_t widthBits,
                                          uint32_t dieAvailStart, uint32_t dieImgStart,
                                          uint32_t dieAvailEnd, uint32_t dieImgEnd,
                                          uint32_t wholeMax, uint32_t markOffset)
    : BBMgr_QmpPartitions(desc.module, desc.shortText, devBlocks, imageBlocks, pagesPerBlock,
                          maxBad, mainWords, spareWords, flashApi, widthBits, dieAvailStart,
                          dieImgStart, dieAvailEnd, dieImgEnd, wholeMax, markOffset),
      m_desc(desc) {}

inline void BBMgr_QmpVariant::Initialize() {
    BadBlockMgr::Initialize();
    ParamsRead();
    PartitionSetCheck();
    ParamsMoreRead();
    ExclusionWalk();
    MapTablesAlloc();
    if (m_SpecialBBMark_p == nullptr) m_SpecialBBMark_p = MarkTableBuild();
}

inline void BBMgr_QmpVariant::ParamsRead() {
    if (m_desc.names == nullptr) {
        PartitionParamsRead();
        return;
    }
    for (unsigned i = 0; i < kBBQmpParts; ++i) {
        m_part_start_name[i] = m_desc.names[i][0];
        m_part_end_name[i] = m_desc.names[i][1];
        m_part_length_name[i] = m_desc.names[i][2];
    }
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

inline uint32_t BBMgr_QmpVariant::DeselectDown(uint32_t hi, uint32_t lo) {
    // Nothing past the device is an image block: a Start far beyond it must not mean billions of
    // host calls.
    if (hi > m_dev_blocks) hi = m_dev_blocks;
    if (hi <= lo) return 0;
    for (uint32_t b = hi; b > lo; --b) m_flashapi_p->BlockFlagSet(1, b - 1, 0);
    return hi - lo;
}

inline uint32_t BBMgr_QmpVariant::DataEnd(unsigned i) const {
    const uint64_t end = uint64_t(m_part_start[i]) + m_part_length[i];
    return end < m_dev_blocks ? uint32_t(end) : m_dev_blocks;
}

// A gap is measured from the data of the nearest partition in use below, so that a partition
// left out of use in the middle of the set never costs another partition its data.
inline uint32_t BBMgr_QmpVariant::DataEndBelow(unsigned i) const {
    while (i-- > 0)
        if (IsPartitionUsed(i)) return DataEnd(i);
    return 0;
}

// From partition 16 down: the tail after the last partition in use, then the gap before each
// partition in use, highest block first. With the tail step, partition 16's blocks after its data
// go out too and the host is notified once per partition. Without it, partition 16's blocks from
// its data to its End stay selected (its placement continues there onto its spare blocks); the
// blocks after its End map to no block on any socket, so they are deselected rather than left
// selected with nowhere to go.
inline void BBMgr_QmpVariant::ExclusionWalk() {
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
                if (m_desc.walkTail && DataEnd(i) != devBlocks)
                    DeselectDown(devBlocks, DataEnd(i));
                else if (!m_desc.walkTail && m_part_end[i] < devBlocks)
                    DeselectDown(devBlocks, m_part_end[i] + 1);
            }
            m_part_excluded[i] = DeselectDown(m_part_start[i], DataEndBelow(i));
        }
        if (m_desc.walkTail) m_flashapi_p->BlockFlagsNotify();
    }
}

inline uint32_t BBMgr_QmpVariant::MarkEntriesByMain() const {
    switch (m_page_size * m_dev_word_size) {
    case 512: return 16;
    case 2048: return 64;
    case 4096: return 224;
    default: break;
    }
    // Other main-area sizes: one entry per spare byte, as the reference QMP scheme has it.
    return m_desc.mark.entries != 0 ? m_desc.mark.entries : m_spare_size * m_dev_word_size;
}

inline uint16_t* BBMgr_QmpVariant::MarkTableBuild() {
    const BBQmpMarkDesc& d = m_desc.mark;
    switch (d.kind) {
    case BB_QMP_MARK_BY_MAIN:
        BBMarkWidthCheck(*this, m_module, __LINE__);
        return BBMarkTableStdBuild(*this, {MarkEntriesByMain()}, m_module);
    case BB_QMP_MARK_STD:
        return BBMarkTableStdBuild(*this, {d.entries}, m_module);
    case BB_QMP_MARK_FIXED:
        break;
    }
    BBMarkWidthCheck(*this, m_module, __LINE__);
    if (m_dev_word_size == 1) return BBMarkTableFixedBuild(m_flashapi_p, d.entries, d.codes8, d.n8);
    return BBMarkTableFixedBuild(m_flashapi_p, d.entries, d.codes16, d.n16);
}
