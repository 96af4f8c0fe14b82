// The QMP variants: schemes that place the image exactly as "Qualcomm Multiple Partition style"
// (16 partitions [Start, End], the first Length blocks of each carrying image data, every
// partition starting at its Start block on every socket) and differ in the special mark table
// they announce, the names of their partition parameters, and whether the block selection has a
// tail step. A variant states its differences in a descriptor; its partition parameters, set
// checks and exclusion walk are those of the QMP partition set (bb_partition.h), its mark table
// is built here.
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
    // Hook between the partition parameters and the block selection (more parameters).
    virtual void ParamsMoreRead() {}
    uint16_t* MarkTableBuild();
    // The mark table entries of BB_QMP_MARK_BY_MAIN for this geometry.
    uint32_t MarkEntriesByMain() const;

    const BBQmpVariantDesc& m_desc;
};

// A variant that is its descriptor and nothing more inherits this constructor.
template <const BBQmpVariantDesc& Desc>
class BBMgr_QmpVariantOf : public BBMgr_QmpVariant {
public:
    BBMgr_QmpVariantOf(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock,
                       uint32_t maxBad, uint32_t mainWords, uint32_t spareWords,
                       FlashProgAPI* flashApi, uint8_t widthBits, uint32_t dieAvailStart,
                       uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                       uint32_t wholeMax, uint32_t markOffset)
        : BBMgr_QmpVariant(Desc, devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords,
                           spareWords, flashApi, widthBits, dieAvailStart, dieImgStart,
                           dieAvailEnd, dieImgEnd, wholeMax, markOffset) {}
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
    PartitionParamsRead(m_desc.names);
    PartitionSetCheck();
    ParamsMoreRead();
    ExclusionWalk(m_desc.walkTail);
    MapTablesAlloc();
    if (m_SpecialBBMark_p == nullptr) m_SpecialBBMark_p = MarkTableBuild();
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
