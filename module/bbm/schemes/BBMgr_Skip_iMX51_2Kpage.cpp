// "Skip_iMX51_2Kpage" (ID 0xC5), for 2048-byte main areas behind an i.MX51 NAND controller.
// Placement: image block i goes on each socket to the (i+1)-th good block from block 0 (the
// device-wide skip); "SMP Partition N Start/End/Length" (bytes of main area, N up to "SMP
// Partition Number") only choose the blocks the host programs: each partition's data blocks yes,
// the rest of it no, blocks after the last partition no, the last two blocks always yes.
//
// On flash, page 0 of the last two blocks holds each socket's two-bit table in the standard
// layout (one 528-byte sector order): bytes 0-511 the stream of blocks 0-2047, bytes 512-519
// "1tbB" (block devBlocks - 2, mirror) or "Bbt0" (block devBlocks - 1, main), version 1 and three
// 0xFF, bytes 520-527 the 8-byte BCH parity over bytes 0-519, the rest of the page 0xFF. Pages 1
// and up of the table blocks carry the image's pages of those blocks, where the image has them.
//
// Refused at initialisation: main areas other than 2048 bytes (0x28), devices of more than 2048
// blocks (the record has room for no more), a partition count outside 1-16, a partition whose
// data exceed it, a "Bad Block Marker Offset" past the spare area. An image block that would be
// skipped onto a table block (or past the device) fails that socket alone; logical blocks with no
// image block get no data.
#include <cstdio>

#include "bbm/BBSchemeRegister.h"
#include "bbm/BBMgr_Skip.h"
#include "bbm/bb_bbt2.h"
#include "bbm/bb_blockmap.h"
#include "ecc/bch.h"
#include "platform/debug.h"

namespace {
constexpr const char* kFile = "BBMgr_Skip_iMX51_2Kpage";
constexpr int kProgram = 1;
constexpr unsigned kParts = 16;
constexpr uint32_t kMainBytes = 2048;
constexpr uint32_t kSigAt = 512;        // signature record: page bytes 512-519
constexpr uint32_t kParityAt = 520;     // parity: page bytes 520-527 over bytes 0-519
constexpr uint32_t kMaxBlocks = 2048;   // stream of sector 0
} // namespace

class BBMgr_Skip_iMX51_2Kpage : public BBMapped<BBMgr_Skip> {
public:
    BBMgr_Skip_iMX51_2Kpage(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock,
                            uint32_t maxBad, uint32_t mainWords, uint32_t spareWords,
                            FlashProgAPI* flashApi, uint8_t widthBits, uint32_t dieAvailStart,
                            uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                            uint32_t wholeMax, uint32_t markOffset)
        : BBMapped(kFile, devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords, spareWords,
                   flashApi, widthBits, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd,
                   wholeMax, markOffset),
          m_main_bytes(mainWords * m_dev_word_size) {
        uint32_t offset = 0;
        m_bbmark_offset = flashApi != nullptr && flashApi->SFValueGet("Bad Block Marker Offset", &offset) != 0 ? offset : 0;
    }
    ~BBMgr_Skip_iMX51_2Kpage() override {
        platform::DebugPuts("BBMgr_Skip_iMX51_2Kpage: dtor\n");
        if (m_bbt_buf_p != nullptr && m_flashapi_p != nullptr) m_flashapi_p->MemFree(m_bbt_buf_p);
        m_bbt_buf_p = nullptr;
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgr_Skip_iMX51_2Kpage>(p); }

    void Initialize() override;
    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs,
                     ImagePageInfo& info) override;
    void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& dst, ImagePageInfo& info) override;
    int BadBlocksReadNotify() override;

    uint32_t m_main_bytes;
    uint8_t* m_bbt_buf_p = nullptr;   // per socket: the mirror page, then the main page
    uint32_t m_part_num = 0;
    uint32_t m_part_start[kParts] = {};
    uint32_t m_part_end[kParts] = {};
    uint32_t m_part_length[kParts] = {};

private:
    void PartitionsRead();
    void BlocksSelect();
    uint8_t* CopyPage(unsigned s, bool mainCopy) {
        return m_bbt_buf_p + (2 * s + (mainCopy ? 1 : 0)) * m_page_sz_bytes;
    }
    bool TableBlock(uint32_t b) const { return b + 2 >= m_dev_blocks && b < m_dev_blocks; }
    void CopyBuild(unsigned s, bool mainCopy);
    // False when the socket failed and the host asked to stop.
    bool SocketMap(unsigned s);
};

void BBMgr_Skip_iMX51_2Kpage::Initialize() {
    BadBlockMgr::Initialize();
    PartitionsRead();
    if (m_main_bytes != kMainBytes) {
        platform::DebugPuts("BBM Skip_iMX51_2Kpage only support device with 2048 bytes page size.\n");
        ErrorRaise(kErrRange, __LINE__, kFile, nullptr);
        return;
    }
    if (m_dev_blocks > kMaxBlocks || m_dev_blocks < 2 || m_spare_sz_bytes < 16) {
        ErrorRaise(kErrConfig, __LINE__, kFile, "Bad block table supports devices of 2 to 2048 blocks only.");
        return;
    }
    if (m_bbmark_offset >= m_spare_sz_bytes) {
        ErrorRaise(kErrConfig, __LINE__, kFile, "Bad Block Marker Offset exceeds the spare area");
        return;
    }
    MapTablesAlloc();
    m_tables_end = m_dev_blocks;   // however short the image
    BlocksSelect();
    if (m_bbt_buf_p == nullptr) {
        m_bbt_buf_p = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(2 * kSockets * m_page_sz_bytes));
        if (m_bbt_buf_p == nullptr) {
            ErrorRaise(kErrConfig, __LINE__, kFile, "Not Enough Available memory.");
            return;
        }
    }
    for (unsigned s = 0; s < kSockets; ++s) {
        CopyBuild(s, false);
        CopyBuild(s, true);
    }
}

void BBMgr_Skip_iMX51_2Kpage::PartitionsRead() {
    const uint32_t blockBytes = m_pages_per_blk * m_main_bytes;
    SFValueGetPrivate("SMP Partition Number", &m_part_num, __LINE__, kFile);
    if (m_part_num == 0 || m_part_num > kParts || blockBytes == 0) {
        ErrorRaise(kErrConfig, __LINE__, kFile, "SMP Partition Number is invalid value.");
        return;
    }
    char name[40];
    for (unsigned i = 0; i < m_part_num; ++i) {
        uint32_t start = 0, end = 0, length = 0;
        std::snprintf(name, sizeof name, "SMP Partition %u Start", i + 1);
        SFValueGetPrivate(name, &start, __LINE__, kFile);
        std::snprintf(name, sizeof name, "SMP Partition %u End", i + 1);
        SFValueGetPrivate(name, &end, __LINE__, kFile);
        std::snprintf(name, sizeof name, "SMP Partition %u Length", i + 1);
        SFValueGetPrivate(name, &length, __LINE__, kFile);
        m_part_start[i] = start / blockBytes;
        m_part_end[i] = uint32_t((uint64_t(end) + 1) / blockBytes) - 1;
        m_part_length[i] = uint32_t((uint64_t(length) + blockBytes - 1) / blockBytes);
        if (m_part_end[i] >= m_dev_blocks && m_part_end[i] != 0xFFFFFFFFu) {
            ErrorRaise(kErrConfig, __LINE__, kFile, "Partition End Address exceeds device size.");
            return;
        }
        // The selection walks partition by partition; one reaching below its Start or holding
        // more data than blocks would select blocks of its neighbour.
        if (m_part_end[i] == 0xFFFFFFFFu || m_part_start[i] > m_part_end[i] ||
            m_part_length[i] > m_part_end[i] - m_part_start[i] + 1) {
            ErrorRaisef(kErrConfig, __LINE__, kFile, "SMP Partition %u is invalid value.", i + 1);
            return;
        }
    }
}

// The tables are programmed whatever the partitions say: a partition that reaches into the last
// two blocks would otherwise leave a table unwritten.
void BBMgr_Skip_iMX51_2Kpage::BlocksSelect() {
    uint32_t after = 0;
    for (unsigned i = 0; i < m_part_num; ++i) {
        for (uint32_t b = m_part_start[i]; b <= m_part_end[i]; ++b)
            m_flashapi_p->BlockFlagSet(kProgram, b, b - m_part_start[i] < m_part_length[i] ? 1 : 0);
        after = m_part_end[i] + 1;
    }
    for (uint32_t b = after; b < m_dev_blocks - 2; ++b) m_flashapi_p->BlockFlagSet(kProgram, b, 0);
    m_flashapi_p->BlockFlagSet(kProgram, m_dev_blocks - 2, 1);
    m_flashapi_p->BlockFlagSet(kProgram, m_dev_blocks - 1, 1);
    m_flashapi_p->BlockFlagsNotify();
}

void BBMgr_Skip_iMX51_2Kpage::CopyBuild(unsigned s, bool mainCopy) {
    uint8_t* page = CopyPage(s, mainCopy);
    for (uint32_t k = 0; k < m_page_sz_bytes; ++k) page[k] = 0xFF;
    const bool listed = m_bb_list_p[s] != nullptr;
    BBT2StreamBuild(kBBT2Standard, page, listed ? m_bb_list_p[s] : nullptr, listed ? m_bb_listed[s] : 0, m_dev_blocks);
    BBT2SignatureWrite(page + kSigAt, mainCopy ? kBBT2MainSig : kBBT2MirrorSig, kParityAt - kSigAt);
    ecc::ECC_Skip_iMX51_8BYTE(page, page + kParityAt);
}

bool BBMgr_Skip_iMX51_2Kpage::SocketMap(unsigned s) {
    MapTableClear(s);
    bool goOn = true;
    const uint32_t n = m_img_blocks < m_dev_blocks - m_blk_bad_max ? m_img_blocks : m_dev_blocks - m_blk_bad_max;
    for (uint32_t i = 0; i < n && m_dev_blocks > m_blk_bad_max; ++i) {
        const uint32_t p = SkipMapSocket(s, i, 0);
        if (p + 2 >= m_dev_blocks) {
            EvtLogf("Image block %u lands on the bad block table on DUT%u \n", unsigned(i), unsigned(SocketNumChange(s + 1)));
            goOn = m_flashapi_p->MisCompare(AlgorithmTypes::READ, uint8_t(1u << s), 0, 1) != 0;
            MapTableClear(s);
            break;
        }
        m_blk_map_p[s][i] = p;
    }
    m_blk_map_p[s][m_dev_blocks - 2] = m_dev_blocks - 2;
    m_blk_map_p[s][m_dev_blocks - 1] = m_dev_blocks - 1;
    return goOn;
}

int BBMgr_Skip_iMX51_2Kpage::BadBlocksReadNotify() {
    const int r = BadBlockMgr::BadBlocksReadNotify();
    if (r != 0) return r;
    int stop = 0;
    for (unsigned s = 0; s < kSockets; ++s) {
        if (!SocketMap(s)) stop = 1;
        CopyBuild(s, false);
        CopyBuild(s, true);
    }
    return stop;
}

void BBMgr_Skip_iMX51_2Kpage::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                                          uint8_t** ptrs, ImagePageInfo& info) {
    if (TableBlock(block) && page == 0 && m_bbt_buf_p != nullptr) {
        mode = DATA_MODE_SET;
        for (unsigned s = 0; s < kSockets; ++s) ptrs[s] = CopyPage(s, block == m_dev_blocks - 1);
        return;
    }
    if ((block >= m_img_blocks && block < m_dev_blocks) || !PageInWindow(block, page, info)) {
        mode = DATA_MODE_GANG;
        for (unsigned s = 0; s < kSockets; ++s) ptrs[s] = nullptr;
        return;
    }
    BBMapped::PageDataGet(block, page, mode, ptrs, info);
}

// The image has no place for the tables: their pages are not read into it.
void BBMgr_Skip_iMX51_2Kpage::PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& dst, ImagePageInfo& info) {
    if ((TableBlock(block) && page == 0) || (block >= m_img_blocks && block < m_dev_blocks)) {
        dst = nullptr;
        return;
    }
    BBMapped::PageDataGetRead(block, page, dst, info);
}

BB_SCHEME_MODULE(0xC5, "Skip_iMX51_2Kpage", "BBMgr_Skip_iMX51_2Kpage", BBMgr_Skip_iMX51_2Kpage,
                 BBMgr_Skip_iMX51_2Kpage::Construct)
