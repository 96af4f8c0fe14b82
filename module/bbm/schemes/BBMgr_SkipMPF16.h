// The 16-partition SMP schemes that keep the host's program selection outside their partitions,
// shared by "Skip with Partition style" 0x78 (with a boot partition) and 0x95 (without one).
//   partitions   "SMP Partition Number" (at most 16) and partitions 1..n in pages, placed on each
//                socket by the partition fill of scheme 0x42: logical block Start + t on the
//                (t+1)-th block at or after Start that the socket does not list as bad; more bad
//                blocks than a partition's spare room fail the socket ("Not enough blocks in
//                partition %d on DUT%d \n"); bad blocks are judged by their plain marks
//   selection    the blocks after the data of partitions 2..n deselected, highest first, once;
//                the blocks outside every partition keep the host's selection and have no block
//                on any device: an image page there must be erased, one with data is refused
//   boot         partition 1 is the boot partition: its logical blocks Start..End-1 selected,
//                each receiving image block 0 (main and spare bytes of every page, read once at
//                initialisation into the host's work space), End deselected, so two bad blocks
//                in it fail the socket
//   no boot      partition 1 keeps the host's selection, tail included; its fill stops at its
//                End, and a socket on which a selected tail block holding data is left without a
//                block fails with the "Not enough blocks" line
#pragma once
#include "bbm/BBSchemeRegister.h"
#include "bbm/schemes/BBMgr_SkipMPF.h"

// What tells the two schemes apart.
struct SkipMPF16Desc {
    const char* file;   // the module named in errors and in the destructor's line
    bool boot;          // partition 1 is the boot partition
};

class BBMgr_SkipMPF16 : public BBMgr_SkipMPF {
public:
    static constexpr unsigned kParts = 16;

    BBMgr_SkipMPF16(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock, uint32_t maxBad,
                    uint32_t mainWords, uint32_t spareWords, FlashProgAPI* flashApi, uint8_t widthBits,
                    uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                    uint32_t wholeMax, uint32_t markOffset, const SkipMPF16Desc& desc)
        : BBMgr_SkipMPF(desc.file, kParts, devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords, spareWords,
                        flashApi, widthBits, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeMax,
                        markOffset),
          m_desc(desc) {
        m_short_stop_honoured = true;
    }

    void Initialize() override {
        BBMgr_Skip::Initialize();
        PartitionParamsRead();
        if (m_desc.boot) {
            // Without partition 1 there is no boot partition to fill.
            if (m_part_num == 0)
                ErrorRaise(kErrConfig, __LINE__, m_desc.file, "SMP Partition Number 0: there is no boot partition.");
            BootSelect();
        } else {
            PartitionsInUseCheck();
        }
        TailExclude(1);
        m_flashapi_p->BlockFlagsNotify();
        MapTablesAlloc();
        if (m_desc.boot) BootRead();
    }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs,
                     ImagePageInfo& info) override {
        if (m_desc.boot && m_part_num != 0 && block <= m_part_end[0]) {
            BootPageGet(block, page, mode, ptrs);
            return;
        }
        if (!InPartition(block)) OutsideBlockCheck(block, page, info);
        BBMgr_SkipMPF::PageDataGet(block, page, mode, ptrs, info);
    }

    uint8_t* m_boot_buf_p = nullptr;   // the host's work space: image block 0 with spare

protected:
    void PartitionFill(unsigned s, unsigned i) override {
        BBMgr_SkipMPF::PartitionFill(s, i);
        if (!m_desc.boot && i == 0) FirstPartitionClip(s);
    }

private:
    void BootSelect() {
        for (uint32_t b = m_part_start[0]; b < m_part_end[0]; ++b) m_flashapi_p->BlockFlagSet(kProgram, b, 1);
        m_flashapi_p->BlockFlagSet(kProgram, m_part_end[0], 0);
        m_part_length[0] = m_part_size[0] - 1;
    }

    // The work space belongs to the host and is only borrowed; it is checked, like the image
    // read, before a copy is handed out from it.
    void BootRead() {
        const uint64_t bytes = uint64_t(m_page_sz_bytes) * m_pages_per_blk;
        uint8_t* ws = nullptr;
        const uint32_t room = m_flashapi_p->WorkSpaceGet(&ws);
        if (ws == nullptr || room < bytes || bytes > 0xFFFFFFFFu) {
            ErrorRaisef(kErrWorkSpace, __LINE__, m_desc.file,
                        "Work space of %u bytes cannot hold image block 0 (%u bytes).", unsigned(room),
                        unsigned(bytes));
            return;
        }
        uint8_t* to = ws;
        if (m_flashapi_p->ImageBufGet(0, &to, uint32_t(bytes)) < bytes) {
            ErrorRaise(kErrSetup, __LINE__, m_desc.file, "ImageBufGet Failed");
            return;
        }
        m_boot_buf_p = ws;
    }

    // A page of the boot partition: image block 0's, for each socket on which the block has a
    // physical block.
    void BootPageGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs) {
        if (m_boot_buf_p == nullptr || page >= m_pages_per_blk) {
            ErrorRaise(kErrRange, __LINE__, m_desc.file, nullptr);
            return;
        }
        mode = DATA_MODE_SET;
        uint8_t* copy = m_boot_buf_p + size_t(page) * m_page_sz_bytes;
        for (unsigned s = 0; s < kSockets; ++s) ptrs[s] = BlockMapped(s, block) ? copy : nullptr;
    }

    // Partition 1's entries past its End are dropped, so its selected tail never lands on
    // partition 2's blocks; a tail block that holds data and is dropped fails the socket.
    void FirstPartitionClip(unsigned s) {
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
    bool ImageBlockHoldsData(uint32_t block) {
        uint8_t* page = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(m_page_sz_bytes));
        if (page == nullptr) return true;
        bool data = false;
        for (uint32_t pg = 0; pg < m_pages_per_blk && !data; ++pg) {
            const uint64_t offset = (uint64_t(block) * m_pages_per_blk + pg) * m_page_sz_bytes;
            uint8_t* to = page;
            if (offset > 0xFFFFFFFFu ||
                m_flashapi_p->ImageBufGet(uint32_t(offset), &to, m_page_sz_bytes) < m_page_sz_bytes)
                break;
            for (uint32_t k = 0; k < m_page_sz_bytes && !data; ++k) data = page[k] != 0xFF;
        }
        m_flashapi_p->MemFree(page);
        return data;
    }

    static constexpr int kProgram = 1;
    const SkipMPF16Desc& m_desc;
};
