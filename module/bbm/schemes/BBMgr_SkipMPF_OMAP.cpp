// "Skip with Partition style" (ID 0x78). The SMP partitions (up to 16, given in pages), placed on
// each socket by the partition fill of scheme 0x42: logical block Start + t goes to the (t+1)-th
// block at or after Start that the socket does not list as bad; a partition with more bad blocks
// than its spare room fails the socket ("Not enough blocks in partition %d on DUT%d \n"). Bad
// blocks are judged by their plain marks.
//
// Partition 1 is the boot partition: every one of its logical blocks Start..End-1 is selected
// and receives a copy of image block 0 (main and spare bytes of each page, read from the image
// once at initialisation into the host work space), so its good blocks hold End - Start copies
// and two bad blocks in it fail the socket. Its last logical block is deselected. The blocks
// after the data of partitions 2..n are deselected; the blocks outside every partition keep the
// host's selection and have no block on any device: an image page there must be erased, one with
// data is refused.
#include "bbm/schemes/BBMgr_SkipMPF.h"

#include "bbm/BBSchemeRegister.h"

namespace {
constexpr const char* kFile = "BBMgr_SkipMPF_OMAP";
constexpr unsigned kParts = 16;
constexpr int kProgram = 1;
} // namespace

class BBMgr_SkipMPF_OMAP : public BBMgr_SkipMPF {
public:
    BBMgr_SkipMPF_OMAP(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock,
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
        return BBSchemeConstruct<BBMgr_SkipMPF_OMAP>(params);
    }

    void Initialize() override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs,
                     ImagePageInfo& info) override;

    uint8_t* m_boot_buf_p = nullptr;   // the host's work space: image block 0 with spare

private:
    void BootRead();
};

void BBMgr_SkipMPF_OMAP::Initialize() {
    BBMgr_Skip::Initialize();
    PartitionParamsRead();
    // Without partition 1 there is no boot partition to fill.
    if (m_part_num == 0)
        ErrorRaise(kErrConfig, __LINE__, kFile, "SMP Partition Number 0: there is no boot partition.");
    for (uint32_t b = m_part_start[0]; b < m_part_end[0]; ++b) m_flashapi_p->BlockFlagSet(kProgram, b, 1);
    m_flashapi_p->BlockFlagSet(kProgram, m_part_end[0], 0);
    m_part_length[0] = m_part_size[0] - 1;
    TailExclude(1);
    m_flashapi_p->BlockFlagsNotify();
    MapTablesAlloc();
    BootRead();
}

// The work space belongs to the host and is only borrowed; it is checked, like the image read,
// before a copy is handed out from it.
void BBMgr_SkipMPF_OMAP::BootRead() {
    const uint64_t bytes = uint64_t(m_page_sz_bytes) * m_pages_per_blk;
    uint8_t* ws = nullptr;
    const uint32_t room = m_flashapi_p->WorkSpaceGet(&ws);
    if (ws == nullptr || room < bytes || bytes > 0xFFFFFFFFu) {
        ErrorRaisef(kErrWorkSpace, __LINE__, kFile, "Work space of %u bytes cannot hold image block 0 (%u bytes).",
                    unsigned(room), unsigned(bytes));
        return;
    }
    uint8_t* to = ws;
    if (m_flashapi_p->ImageBufGet(0, &to, uint32_t(bytes)) < bytes) {
        ErrorRaise(kErrSetup, __LINE__, kFile, "ImageBufGet Failed");
        return;
    }
    m_boot_buf_p = ws;
}

void BBMgr_SkipMPF_OMAP::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs,
                                     ImagePageInfo& info) {
    if (m_part_num == 0 || block > m_part_end[0]) {
        if (!InPartition(block)) OutsideBlockCheck(block, page, info);
        BBMgr_SkipMPF::PageDataGet(block, page, mode, ptrs, info);
        return;
    }
    if (m_boot_buf_p == nullptr || page >= m_pages_per_blk) {
        ErrorRaise(kErrRange, __LINE__, kFile, nullptr);
        return;
    }
    mode = DATA_MODE_SET;
    uint8_t* copy = m_boot_buf_p + size_t(page) * m_page_sz_bytes;
    for (unsigned s = 0; s < kSockets; ++s) ptrs[s] = BlockMapped(s, block) ? copy : nullptr;
}

BB_SCHEME_MODULE(0x78, "Skip with Partition style", "BBMgr_SkipMPF_OMAP", BBMgr_SkipMPF_OMAP,
                 BBMgr_SkipMPF_OMAP::Construct)
