// "Skip with Partition style" (ID 0x95). The SMP partitions (up to 16, given in pages, each
// carrying Length blocks of image data from image block Start on), placed on each socket by the
// partition fill of scheme 0x42: logical block Start + t goes to the (t+1)-th block at or after
// Start that the socket does not list as bad; a partition with more bad blocks than its spare
// room fails the socket ("Not enough blocks in partition %d on DUT%d \n"). Nothing but the image
// is written; bad blocks are judged by their plain marks.
//
// Selection: the blocks after the data of partitions 2..n are deselected; partition 1 (tail
// included) and the blocks outside every partition keep the host's selection. Those outside have
// no block on any device: an image page there must be erased, one with data is refused.
// Partition 1's fill stops at its End, so its selected tail never lands on partition 2's blocks;
// a socket on which a tail block that holds data is left without a block fails with the
// "Not enough blocks" line.
#include "bbm/schemes/BBMgr_SkipMPF.h"

#include "bbm/BBSchemeRegister.h"

namespace {
constexpr const char* kFile = "BBMgr_SkipMPF_No_OMAP";
constexpr unsigned kParts = 16;
constexpr int kProgram = 1;
} // namespace

class BBMgr_SkipMPF_No_OMAP : public BBMgr_SkipMPF {
public:
    BBMgr_SkipMPF_No_OMAP(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock,
                          uint32_t maxBad, uint32_t mainWords, uint32_t spareWords,
                          FlashProgAPI* flashApi, uint8_t widthBits, uint32_t dieAvailStart,
                          uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                          uint32_t wholeMax, uint32_t markOffset)
        : BBMgr_SkipMPF(kFile, kParts, devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords,
                        spareWords, flashApi, widthBits, dieAvailStart, dieImgStart, dieAvailEnd,
                        dieImgEnd, wholeMax, markOffset) {
        m_short_stop_honoured = true;
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return BBSchemeConstruct<BBMgr_SkipMPF_No_OMAP>(params);
    }

    void Initialize() override {
        BBMgr_Skip::Initialize();
        PartitionParamsRead();
        PartitionsInUseCheck();
        TailExclude(1);
        m_flashapi_p->BlockFlagsNotify();
        MapTablesAlloc();
    }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs,
                     ImagePageInfo& info) override {
        if (!InPartition(block)) OutsideBlockCheck(block, page, info);
        BBMgr_SkipMPF::PageDataGet(block, page, mode, ptrs, info);
    }

protected:
    void PartitionFill(unsigned s, unsigned i) override;

private:
    bool ImageBlockHoldsData(uint32_t block);
};

void BBMgr_SkipMPF_No_OMAP::PartitionFill(unsigned s, unsigned i) {
    BBMgr_SkipMPF::PartitionFill(s, i);
    if (i != 0) return;
    bool lost = false;
    for (uint32_t k = m_part_start[0]; k <= m_part_end[0]; ++k) {
        if (m_blk_map_p[s][k] <= m_part_end[0]) continue;
        m_blk_map_p[s][k] = kBBMapNone;
        if (k >= m_part_start[0] + m_part_length[0] && m_flashapi_p->BlockFlagGet(kProgram, k) != 0)
            lost = lost || ImageBlockHoldsData(k);
    }
    // Data blocks pushed out were reported by the count check already.
    if (lost && m_part_bad_count[s][0] <= m_part_size[0] - m_part_length[0]) PartitionShortReport(s, 0);
}

// Pages past the image's end hold nothing; without host memory to look, the block counts as
// holding data.
bool BBMgr_SkipMPF_No_OMAP::ImageBlockHoldsData(uint32_t block) {
    uint8_t* page = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(m_page_sz_bytes));
    if (page == nullptr) return true;
    bool data = false;
    for (uint32_t pg = 0; pg < m_pages_per_blk && !data; ++pg) {
        const uint64_t offset = (uint64_t(block) * m_pages_per_blk + pg) * m_page_sz_bytes;
        uint8_t* to = page;
        if (offset > 0xFFFFFFFFu || m_flashapi_p->ImageBufGet(uint32_t(offset), &to, m_page_sz_bytes) < m_page_sz_bytes)
            break;
        for (uint32_t k = 0; k < m_page_sz_bytes && !data; ++k) data = page[k] != 0xFF;
    }
    m_flashapi_p->MemFree(page);
    return data;
}

BB_SCHEME_MODULE(0x95, "Skip with Partition style", "BBMgr_SkipMPF_No_OMAP", BBMgr_SkipMPF_No_OMAP,
                 BBMgr_SkipMPF_No_OMAP::Construct)
