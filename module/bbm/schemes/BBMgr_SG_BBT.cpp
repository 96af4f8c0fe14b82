// "Skip_SG_BBT" (ID 0xE3), for devices with 2048-word main areas. Placement: image block k goes
// on each socket to the (k+1)-th good block from block 0 (the device-wide skip), for k below
// devBlocks - BB max; the mark is read at spare position 48.
//
// On flash, each socket's two highest good blocks hold a copy of its table: logical block
// devBlocks - 1 (copy 0) on the highest, devBlocks - 2 (copy 1) on the second highest, each in
// pages 0 and 1; pages 2 and up carry the image's pages of those logical blocks.
//   header page: "BBT\0", 0, copy number, 0x200, the socket's bad-block count (32-bit words,
//                little-endian), then 0x00 up to byte 63 and 0xFF to the end of the main area
//   map page:    the two-bit stream from main byte 0 (block 4k in bits 1-0), 11 good, 00 bad,
//                and 10 at block numbers devBlocks - 1 and devBlocks - 2 whatever their state
//   spare area:  bytes 2m, 2m + 1 = the 16-bit Hamming code of main bytes m * M / 8 .. + 255
//                (m = 0 .. 7), low byte first; the rest 0xFF
// The pages are built in the host's work space (16 pages: four per socket).
//
// Refused: other main areas (at construction), a work space of fewer than 16 pages, devices
// with more blocks than a map page holds. An image block whose skip reaches one of the socket's
// table blocks (or a socket with no two good blocks for them) fails that socket alone.
#include "bbm/BBSchemeRegister.h"
#include "bbm/BBMgr_Skip.h"
#include "bbm/bb_bbt2.h"
#include "bbm/bb_blockmap.h"
#include "ecc/hamming_posxor.h"
#include "platform/debug.h"

namespace {
constexpr const char* kFile = "BBMgr_SG_BBT";
constexpr int kProgram = 1;
constexpr uint32_t kMainWords = 2048;
constexpr uint32_t kMarkOffset = 48;
constexpr uint32_t kHeaderZeros = 64;
constexpr unsigned kCodes = 8;
constexpr uint32_t kCodeBytes = 256;

void Le32Put(uint8_t* p, uint32_t v) {
    for (unsigned k = 0; k < 4; ++k) p[k] = uint8_t(v >> (8 * k));
}
} // namespace

class BBMgr_SG_BBT : public BBMapped<BBMgr_Skip> {
public:
    BBMgr_SG_BBT(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock, uint32_t maxBad,
                 uint32_t mainWords, uint32_t spareWords, FlashProgAPI* flashApi, uint8_t widthBits,
                 uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                 uint32_t dieImgEnd, uint32_t wholeMax, uint32_t markOffset)
        : BBMapped(kFile, devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords, spareWords,
                   flashApi, widthBits, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd,
                   wholeMax, markOffset),
          m_main_bytes(mainWords * m_dev_word_size),
          m_page_bytes((mainWords + spareWords) * m_dev_word_size) {
        if (m_page_size != kMainWords) {
            ErrorRaise(kErrConfig, __LINE__, kFile, "Not supported NAND GEOMETRY ");
            return;
        }
        m_bbmark_offset = kMarkOffset;
    }
    ~BBMgr_SG_BBT() override { platform::DebugPuts("BBMgr_SG_BBT: dtor\n"); }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgr_SG_BBT>(p); }

    void Initialize() override;
    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs,
                     ImagePageInfo& info) override;
    void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& dst, ImagePageInfo& info) override;
    void NewDevicesNotify() override;
    int BadBlocksReadNotify() override;

    uint32_t m_main_bytes;
    uint32_t m_page_bytes;
    uint8_t* m_ws_p = nullptr;

private:
    // Page q (0-3) of socket s's area: copy q / 2, header (even) or map (odd).
    uint8_t* AreaPage(unsigned s, unsigned q) const { return m_ws_p + (4 * s + q) * m_page_bytes; }
    bool TableBlock(uint32_t b) const { return b + 2 >= m_dev_blocks && b < m_dev_blocks; }
    bool TablePage(uint32_t b, uint32_t page) const { return TableBlock(b) && page < 2; }
    // The reverse skip from the top: the physical block of logical top block j; none when the
    // socket has no good block left for it.
    uint32_t TopBlock(unsigned s, uint32_t j) const;
    // False when the socket failed and the host asked to stop.
    bool SocketMap(unsigned s);
    void CopyBuild(unsigned s, unsigned copy);
    void CodesPut(uint8_t* page) const;
};

void BBMgr_SG_BBT::Initialize() {
    BadBlockMgr::Initialize();
    if (m_dev_blocks < 2 || m_dev_blocks > BBT2Capacity({m_main_bytes, m_main_bytes, 1, false})) {
        ErrorRaise(kErrConfig, __LINE__, kFile, "Not supported NAND GEOMETRY ");
        return;
    }
    MapTablesAlloc();
    m_tables_end = m_dev_blocks;   // however short the image
    m_flashapi_p->BlockFlagSet(kProgram, m_dev_blocks - 1, 1);
    m_flashapi_p->BlockFlagSet(kProgram, m_dev_blocks - 2, 1);
    m_flashapi_p->BlockFlagsNotify();
    uint8_t* ws = nullptr;
    const uint32_t size = m_flashapi_p->WorkSpaceGet(&ws);
    if (ws == nullptr || size < 16 * m_page_bytes) {
        ErrorRaise(kErrWorkSpace, __LINE__, kFile, "Work Space not large enough, check Database !!!");
        return;
    }
    m_ws_p = ws;
}

void BBMgr_SG_BBT::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    for (unsigned s = 0; m_ws_p != nullptr && s < kSockets; ++s)
        for (unsigned copy = 0; copy < 2; ++copy) {
            uint8_t* p = AreaPage(s, 2 * copy);
            for (uint32_t k = 0; k < 2 * m_page_bytes; ++k) p[k] = k < kHeaderZeros ? 0x00 : 0xFF;
        }
}

uint32_t BBMgr_SG_BBT::TopBlock(unsigned s, uint32_t j) const {
    uint32_t c = j, top = m_dev_blocks - 1, n = 0;
    do {
        n = BadBlocksInRange(s, c, top);
        if (n > c) return kBBMapNone;
        top = c - 1;
        c -= n;
    } while (n != 0);
    return c;
}

bool BBMgr_SG_BBT::SocketMap(unsigned s) {
    MapTableClear(s);
    const uint32_t copy0 = TopBlock(s, m_dev_blocks - 1);
    const uint32_t copy1 = TopBlock(s, m_dev_blocks - 2);
    const uint32_t n = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
    const uint32_t images = m_img_blocks < n ? m_img_blocks : n;
    bool failed = copy0 == kBBMapNone || copy1 == kBBMapNone;
    for (uint32_t k = 0; k < images && !failed; ++k) {
        const uint32_t p = SkipMapSocket(s, k, 0);
        failed = p >= copy1;
        if (!failed) m_blk_map_p[s][k] = p;
    }
    if (!failed) {
        m_blk_map_p[s][m_dev_blocks - 1] = copy0;
        m_blk_map_p[s][m_dev_blocks - 2] = copy1;
        return true;
    }
    EvtLogf("Not enough good blocks below the bad block table on DUT%u \n", unsigned(SocketNumChange(s + 1)));
    MapTableClear(s);
    return m_flashapi_p->MisCompare(AlgorithmTypes::READ, uint8_t(1u << s), 0, 1) != 0;
}

void BBMgr_SG_BBT::CodesPut(uint8_t* page) const {
    uint8_t* spare = page + m_main_bytes;
    for (unsigned m = 0; m < kCodes; ++m) {
        uint8_t code[2];
        ecc::NAND_m_Ecc1Calculate(page + m * (m_main_bytes / kCodes), code, kCodeBytes);
        spare[2 * m] = code[1];
        spare[2 * m + 1] = code[0];
    }
}

void BBMgr_SG_BBT::CopyBuild(unsigned s, unsigned copy) {
    uint8_t* header = AreaPage(s, 2 * copy);
    uint8_t* map = AreaPage(s, 2 * copy + 1);
    for (uint32_t k = 0; k < m_page_bytes; ++k) header[k] = k < kHeaderZeros ? 0x00 : 0xFF;
    const uint8_t sig[4] = {0x42, 0x42, 0x54, 0x00};
    for (unsigned k = 0; k < 4; ++k) header[k] = sig[k];
    Le32Put(header + 8, copy);
    Le32Put(header + 12, 0x200);
    Le32Put(header + 16, m_bb_listed[s]);
    for (uint32_t k = 0; k < m_page_bytes; ++k) map[k] = 0xFF;
    const BBT2Layout plain = {m_main_bytes, m_page_bytes, 1, false};
    BBT2StreamBuild(plain, map, m_bb_list_p[s], m_bb_listed[s], m_dev_blocks);
    BBT2CodeSet(plain, map, m_dev_blocks - 1, BBT2_RESERVED);
    BBT2CodeSet(plain, map, m_dev_blocks - 2, BBT2_RESERVED);
    CodesPut(header);
    CodesPut(map);
}

int BBMgr_SG_BBT::BadBlocksReadNotify() {
    const int r = BadBlockMgr::BadBlocksReadNotify();
    if (r != 0) return r;
    int stop = 0;
    for (unsigned s = 0; s < kSockets; ++s) {
        if (!SocketMap(s)) stop = 1;
        CopyBuild(s, 0);
        CopyBuild(s, 1);
    }
    return stop;
}

void BBMgr_SG_BBT::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs,
                               ImagePageInfo& info) {
    if (TablePage(block, page) && m_ws_p != nullptr) {
        mode = DATA_MODE_SET;
        const unsigned q = (block == m_dev_blocks - 1 ? 0 : 2) + page;
        for (unsigned s = 0; s < kSockets; ++s) ptrs[s] = BlockMapped(s, block) ? AreaPage(s, q) : nullptr;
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
void BBMgr_SG_BBT::PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& dst, ImagePageInfo& info) {
    if (TablePage(block, page) || (block >= m_img_blocks && block < m_dev_blocks)) {
        dst = nullptr;
        return;
    }
    BBMapped::PageDataGetRead(block, page, dst, info);
}

BB_SCHEME_MODULE(0xE3, "Skip_SG_BBT", "BBMgr_SG_BBT", BBMgr_SG_BBT, BBMgr_SG_BBT::Construct)
