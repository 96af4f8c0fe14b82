// "Multiple Partition Uboot" (ID 0xB8): the GenericMPF placement (QMP partitions, skip inside
// each partition) plus a two-bit table for U-Boot targets in the standard layout, on page 0 of
// the last block (main copy, "Bbt0") and of the block before (mirror, "1tbB"), pages 1 and up of
// both 0xFF. Each 528-byte sector k of a table page: data bytes = stream bytes 512k .. 512k + 511;
// spare bytes 0-6 = signature, version 1, 0xFF 0xFF in sector 0 and 0xFF elsewhere; spare bytes
// 7-15 = the Reed-Solomon parity (GF(2^9)) over the sector's data and spare bytes 0-6. The same
// byte order on 16-bit devices.
//
// Bad blocks are found by a page check of page 0: a block is bad on a socket only when page
// bytes (bus words) 512, 517 and 2048 all differ there from the erased state. A socket with a bad
// block among the last four blocks fails ("Device failed due to bad block in table area ...");
// so does one whose partitions would place an image block on a table block. Refused at
// initialisation: more blocks than one page's main area can describe, pages of 2048 bus words or
// fewer (the check's last position would lie outside the page), and spare areas without 16 bytes
// per 512-byte sector for the parity.
#include <memory>
#include <new>

#include "bbm/BBSchemeRegister.h"
#include "bbm/bb_bbt2.h"
#include "bbm/schemes/BBMgr_GenericMPF.h"
#include "ecc/rs.h"
#include "platform/debug.h"

namespace {
constexpr const char* kFile = "BBMgr_MPF_Uboot";
constexpr int kProgram = 1;
constexpr uint32_t kSector = 528;
constexpr uint32_t kSectorData = 512;
constexpr uint32_t kSigBytes = 7;   // signature, version, two 0xFF; the eighth byte is parity
constexpr uint32_t kCheckPos[3] = {512, 517, 2048};
constexpr uint16_t kNotCompared = 0xFFFF;
} // namespace

class BBMgr_MPF_Uboot : public BBMgr_GenericMPF {
public:
    BBMgr_MPF_Uboot(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock,
                    uint32_t maxBad, uint32_t mainWords, uint32_t spareWords,
                    FlashProgAPI* flashApi, uint8_t widthBits, uint32_t dieAvailStart,
                    uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                    uint32_t wholeMax, uint32_t markOffset)
        : BBMgr_GenericMPF(kFile, devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords,
                           spareWords, flashApi, widthBits, dieAvailStart, dieImgStart,
                           dieAvailEnd, dieImgEnd, wholeMax, markOffset) {
        m_blank_page_p.reset(new (std::nothrow) uint8_t[m_page_sz_bytes]);
        for (unsigned s = 0; s < kSockets; ++s) m_bbt_page_p[s].reset(new (std::nothrow) uint8_t[m_page_sz_bytes]);
        m_BadBlockInfo_p.reset(new (std::nothrow) uint8_t[m_dev_blocks]());
        bool ok = m_blank_page_p != nullptr && m_BadBlockInfo_p != nullptr;
        for (unsigned s = 0; s < kSockets; ++s) ok = ok && m_bbt_page_p[s] != nullptr;
        if (!ok) {
            ErrorRaise(kErrConfig, __LINE__, kFile, "Not Enough Available memory.");
            return;
        }
        for (uint32_t k = 0; k < m_page_sz_bytes; ++k) m_blank_page_p[k] = 0xFF;
    }
    ~BBMgr_MPF_Uboot() override { platform::DebugPuts("BBMgr_MPF_Uboot: dtor\n"); }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgr_MPF_Uboot>(p); }

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    using BBMgr_Skip::BlockNumTranslate;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs,
                     ImagePageInfo& info) override;
    int BadBlocksReadNotify() override;
    BBMARK_STYLE_E BB_QueryStyle() override { return BBMARK_PAGECHECK; }
    int BB_InitialHandleBBMark() override;
    int BB_MarkQueryPage(int index, int block, int& page, uint16_t* expected, uint16_t* mask) override;
    uint16_t BB_MarkAnalyzePageResult(int index, int block, uint16_t* results) override;
    int BB_MarkGetNumPages(int) override { return 1; }
    int BB_GetBadBlockInfo(uint8_t* info) override;

    // The table page of one socket: type 1 main copy, 2 mirror, in sector order with parity.
    void GenerateBBTable(uint32_t type, uint8_t* page, const BadBlkTable* list, uint32_t count) const;

    std::unique_ptr<uint8_t[]> m_blank_page_p;
    std::unique_ptr<uint8_t[]> m_bbt_page_p[kSockets];
    std::unique_ptr<uint8_t[]> m_BadBlockInfo_p;

private:
    bool TableBlock(uint32_t b) const { return b + 2 >= m_dev_blocks && b < m_dev_blocks; }
    uint32_t Sectors() const { return m_mainarea_sz_bytes / kSectorData; }
    void SocketCheck(unsigned s);
};

void BBMgr_MPF_Uboot::Initialize() {
    BBMgr_GenericMPF::Initialize();
    if (m_dev_blocks / 4 > m_page_size * (m_dev_width / 8)) {
        ErrorRaise(kErrConfig, __LINE__, kFile, "Bad block manager does not support creating tables larger than 1 page.");
        return;
    }
    if (m_dev_blocks < 4 || m_page_size + m_spare_size <= kCheckPos[2]) {
        ErrorRaise(kErrConfig, __LINE__, kFile, "Bad block manager needs pages of more than 2048 bus words.");
        return;
    }
    if (m_mainarea_sz_bytes % kSectorData != 0 || m_spare_sz_bytes < 16 * Sectors()) {
        ErrorRaise(kErrConfig, __LINE__, kFile, "Bad block manager needs 16 spare bytes for every 512 main bytes.");
        return;
    }
    m_tables_end = m_dev_blocks;   // however short the image
    for (uint32_t b = m_dev_blocks - 2; b < m_dev_blocks; ++b) {
        m_flashapi_p->BlockFlagSet(kProgram, b, 1);
        m_flashapi_p->BlockFlagsNotify();
    }
}

void BBMgr_MPF_Uboot::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    if (TableBlock(logical)) {
        for (unsigned s = 0; s < kSockets; ++s) phys[s] = logical;
        return;
    }
    BBMgr_GenericMPF::BlockNumTranslate(logical, phys);
}

// Only the first offending block of a socket is named; the socket is failed once for it. The
// partition fill maps a partition's blocks past its data as well: only blocks the host programs
// count as image blocks.
void BBMgr_MPF_Uboot::SocketCheck(unsigned s) {
    for (uint32_t i = 0; i < m_bb_listed[s]; ++i) {
        const uint32_t b = m_bb_list_p[s][i].ulBlock;
        if (b + 4 < m_dev_blocks) continue;
        EvtLogf("Device failed due to bad block in table area: skt:%d blkNum:%d", int(s), int(b));
        m_flashapi_p->MisCompare(AlgorithmTypes::BB_CHECK, uint8_t(1u << s), 0, 0);
        return;
    }
    if (m_blk_map_p[s] == nullptr) return;
    for (uint32_t l = 0; l + 2 < m_dev_blocks; ++l) {
        if (m_blk_map_p[s][l] == kBBMapNone || m_blk_map_p[s][l] + 2 < m_dev_blocks) continue;
        if (m_flashapi_p->BlockFlagGet(kProgram, l) == 0) continue;   // no image data there
        EvtLogf("Image block %d lands on the bad block table on DUT%d \n", int(l), int(SocketNumChange(s + 1)));
        m_flashapi_p->MisCompare(AlgorithmTypes::READ, uint8_t(1u << s), 0, 1);
        MapTableClear(s);
        return;
    }
}

int BBMgr_MPF_Uboot::BadBlocksReadNotify() {
    const int r = BBMgr_GenericMPF::BadBlocksReadNotify();
    for (unsigned s = 0; s < kSockets; ++s) SocketCheck(s);
    return r;
}

void BBMgr_MPF_Uboot::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs,
                                  ImagePageInfo& info) {
    if (!TableBlock(block) && !PageInWindow(block, page, info)) {   // between the image and the tables
        mode = DATA_MODE_GANG;
        for (unsigned s = 0; s < kSockets; ++s) ptrs[s] = nullptr;
        return;
    }
    if (!TableBlock(block)) return BBMgr_GenericMPF::PageDataGet(block, page, mode, ptrs, info);
    if (page != 0) {
        mode = DATA_MODE_GANG;
        for (unsigned s = 0; s < kSockets; ++s) ptrs[s] = m_blank_page_p.get();
        return;
    }
    mode = DATA_MODE_SET;
    for (unsigned s = 0; s < kSockets; ++s) {
        GenerateBBTable(m_dev_blocks - block, m_bbt_page_p[s].get(), m_bb_list_p[s], m_bb_listed[s]);
        ptrs[s] = m_bbt_page_p[s].get();
    }
}

void BBMgr_MPF_Uboot::GenerateBBTable(uint32_t type, uint8_t* page, const BadBlkTable* list,
                                      uint32_t count) const {
    for (uint32_t k = 0; k < m_page_sz_bytes; ++k) page[k] = 0xFF;
    const BBT2Layout layout = {kSectorData, kSector, Sectors(), false};
    BBT2StreamBuild(layout, page, list, count, m_dev_blocks);
    if (type == 1 || type == 2) BBT2SignatureWrite(page + kSectorData, type == 1 ? kBBT2MainSig : kBBT2MirrorSig, kSigBytes);
    for (uint32_t k = 0; k < Sectors(); ++k) ecc::calc_ecc(page + kSector * k, page + kSector * k + kSectorData);
}

int BBMgr_MPF_Uboot::BB_InitialHandleBBMark() {
    for (uint32_t b = 0; b < m_dev_blocks; ++b) m_BadBlockInfo_p[b] = 0;
    return 1;
}

// The core compares one entry per bus word; the three positions are compared with the erased
// state (the low byte on an 8-bit bus, whose upper lines carry no data), the rest not at all.
int BBMgr_MPF_Uboot::BB_MarkQueryPage(int index, int, int& page, uint16_t* expected, uint16_t* mask) {
    page = index;
    if (expected == nullptr || mask == nullptr) return 1;
    const uint32_t words = m_page_size + m_spare_size;
    const uint16_t compared = m_dev_word_size == 1 ? 0xFF00 : 0x0000;
    for (uint32_t w = 0; w < words; ++w) {
        expected[w] = 0xFFFF;
        mask[w] = kNotCompared;
    }
    for (uint32_t pos : kCheckPos)
        if (pos < words) mask[pos] = compared;
    return 1;
}

uint16_t BBMgr_MPF_Uboot::BB_MarkAnalyzePageResult(int, int block, uint16_t* results) {
    if (results == nullptr || block < 0 || uint32_t(block) >= m_dev_blocks) return 0;
    const uint16_t r = uint16_t(results[kCheckPos[0]] & results[kCheckPos[1]] & results[kCheckPos[2]]);
    if (r != 0) m_BadBlockInfo_p[block] = uint8_t(r & 0xFF);
    return 0;
}

int BBMgr_MPF_Uboot::BB_GetBadBlockInfo(uint8_t* info) {
    if (info == nullptr) return 0;
    for (uint32_t b = 0; b < m_dev_blocks; ++b) info[b] = m_BadBlockInfo_p[b];
    return 1;
}

BB_SCHEME_MODULE(0xB8, "Multiple Partition Uboot", "BBMgr_MPF_Uboot", BBMgr_MPF_Uboot,
                 BBMgr_MPF_Uboot::Construct)
