// The QMP v2.1 partition set: "QMP Max Partitions" partitions counted from 0 ("QMP Partition %d
// Start/End/Length", in device blocks, Start 0xFFFFFFFF: not in use), behind an image header of
// "QMP Data Offset" bus words (whole blocks of main and spare words) that is never written. Image
// block o + b holds device block b's data, o the header's blocks. Base of 0x73 and 0xB6.
#pragma once
#include "bbm/bb_partition.h"
#include "bbm/schemes/BBMgr_Qualcomm.h"

class BBMgr_QualcommMPF_21 : public BBPartitioned<BBMgr_Qualcomm, kBBQmp21Parts> {
public:
    BBMgr_QualcommMPF_21(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock,
                         uint32_t maxBad, uint32_t mainWords, uint32_t spareWords,
                         FlashProgAPI* flashApi, uint8_t widthBits, uint32_t dieAvailStart,
                         uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                         uint32_t wholeMax, uint32_t markOffset)
        : BBMgr_QualcommMPF_21("BBMgr_QualcommMPF_21", false, devBlocks, imageBlocks,
                               pagesPerBlock, maxBad, mainWords, spareWords, flashApi, widthBits,
                               dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeMax,
                               markOffset) {}
    // Writes "<module>: dtor\n".
    ~BBMgr_QualcommMPF_21() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // Parameters and their checks, then the selection, the tables and the mark table.
    void Initialize() override;
    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    int HasSpecialBBmark() override { return m_SpecialBBMark_p != nullptr ? 1 : 0; }
    uint16_t* GetSpecialBBmark() override { return m_SpecialBBMark_p; }

    uint16_t* m_SpecialBBMark_p = nullptr;
    uint32_t m_part_num = 0;
    uint32_t m_data_offset = 0;
    uint32_t m_offset_blocks = 0;

protected:
    // markWords: "BB Mark position" counts bus words on a 16-bit bus (0xB6) rather than bytes.
    BBMgr_QualcommMPF_21(const char* module, bool markWords, uint32_t devBlocks,
                         uint32_t imageBlocks, uint32_t pagesPerBlock, uint32_t maxBad,
                         uint32_t mainWords, uint32_t spareWords, FlashProgAPI* flashApi,
                         uint8_t widthBits, uint32_t dieAvailStart, uint32_t dieImgStart,
                         uint32_t dieAvailEnd, uint32_t dieImgEnd, uint32_t wholeMax,
                         uint32_t markOffset);

    // Partition i's data in image blocks: [first, first + length).
    uint32_t DataFirst(unsigned i) const { return m_offset_blocks + m_part_start[i]; }
    // Whether the image block carries data of a partition in use.
    bool InData(uint32_t block) const;
    // Further checks of a variant, after the set's and before any selection.
    virtual void SetCheckMore() {}
    void PartitionFill(unsigned s, unsigned i) override;

private:
    void ParamsRead();
    void SelectionWalk();
    void MarkTableBuild();

    bool m_mark_words;
};
