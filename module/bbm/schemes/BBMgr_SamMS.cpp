// "Samsung Windows CE style" (ID 0x10), for 16-bit devices with 256-word pages. The blocks from
// T = device blocks - mb - 1 (mb = "BB: max allowed") to the top are a reserve; its highest good
// block is the BBFI block, which stands for logical block T:
//   page 0     the image's first page
//   pages 1..  the BBFI table, one little-endian 16-bit value per main-area word: the socket's
//              bad-block count, then for every device block b its replacement, 0xFFFF when good.
//              A table page whose main area is full has the spare bytes of the image's first
//              page with bytes 8-10 = the 3-byte Hamming code of its 512 main bytes; the last,
//              partly filled page keeps 0xFF after its last entry and in its spare area.
// Bad blocks are replaced from the block below the BBFI block downward, lowest bad block first.
// The image is written shifted by one page: device page k of the image blocks holds image page
// k + 1, since the image's first page went to the BBFI block.
//
// Policy beyond the format: the count counts each bad block once; a socket whose BBFI block or
// replacements would fall below T (on image blocks) fails alone; the code of a table page covers
// the page as written, count included. Geometries the layout does not define (an 8-bit bus, a
// main area other than 256 words, a table that does not fit the block) and images that stop
// short of the BBFI block (whose first page and table would never be written) are refused.
#include <cstring>

#include "bbm/BBSchemeRegister.h"
#include "bbm/bb_rsvtable.h"
#include "ecc/hamming_s3.h"
#include "platform/debug.h"

namespace {
constexpr const char* kFile = "BBMgr_SamMS";
constexpr uint32_t kMainWords = 256;
constexpr uint32_t kCodeAt = 8;
constexpr uint32_t kCodeBytes = 3;
constexpr uint32_t kNone = 0xFFFF;
} // namespace

class BBMgr_SamMS : public BadBlockMgr {
public:
    BBMgr_SamMS(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock, uint32_t maxBad,
                uint32_t mainWords, uint32_t spareWords, FlashProgAPI* flashApi, uint8_t widthBits,
                uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                uint32_t wholeMax, uint32_t markOffset)
        : BadBlockMgr(devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords, spareWords, flashApi, widthBits,
                      dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeMax, markOffset),
          m_ulSpareBytes(spareWords * (widthBits / 8)) {}
    ~BBMgr_SamMS() override {
        for (auto& p : m_pBBFIBuf) HostFree(p);
        HostFree(m_pFirstPage);
        HostFree(m_pNextPage);
        HostFree(m_pSpareCopy);
        platform::DebugPuts("BBMgr_SamMS: dtor\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgr_SamMS>(p); }

    void Initialize() override {
        GeometryCheck();
        HostAlloc(m_pFirstPage, m_page_sz_bytes);
        HostAlloc(m_pNextPage, m_page_sz_bytes);
        HostAlloc(m_pSpareCopy, m_ulSpareBytes);
        ImageRead(0, m_pFirstPage);
        std::memcpy(m_pSpareCopy, m_pFirstPage + m_mainarea_sz_bytes, m_ulSpareBytes);
        m_ulBBFIBufBytes = (m_pages_per_blk - 1) * m_page_sz_bytes;
        for (auto& p : m_pBBFIBuf) HostAlloc(p, m_ulBBFIBufBytes);
        BadBlockMgr::Initialize();
    }

    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
        for (unsigned s = 0; s < kSockets; ++s) {
            if (logical == Tlog()) {
                phys[s] = m_ulBBFIBlk[s];
                continue;
            }
            const uint32_t e = logical < m_dev_blocks ? bbrsv::Le16Get(Entry(s, logical)) : kNone;
            phys[s] = e == kNone ? logical : e;
        }
    }
    uint32_t NumBlocksProgGet() override {
        const uint32_t room = m_dev_blocks - m_blk_bad_max;
        return m_img_blocks < room ? m_img_blocks : room;
    }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs, ImagePageInfo& info) override {
        mode = DATA_MODE_GANG;
        if (page >= m_pages_per_blk) {
            ErrorRaise(kErrRange, __LINE__, kFile, nullptr);
            return;
        }
        if (block == Tlog()) {
            for (unsigned s = 0; s < kSockets; ++s)
                ptrs[s] = page == 0 ? m_pFirstPage : m_pBBFIBuf[s] + (page - 1) * m_page_sz_bytes;
            mode = DATA_MODE_SET;
            return;
        }
        if (page + 1 < m_pages_per_blk) {
            PageDataGetBase(block, page + 1, mode, ptrs, info);
            return;
        }
        if (block == info.ulFirstBlock + info.ulNumBlocks - 1) {
            ImageRead((block + 1) * m_pages_per_blk * m_page_sz_bytes, m_pNextPage);
            for (unsigned s = 0; s < kSockets; ++s) ptrs[s] = m_pNextPage;
            return;
        }
        PageDataGetBase(block + 1, 0, mode, ptrs, info);
    }

    int BadBlocksReadNotify() override {
        if (const int r = BadBlockMgr::BadBlocksReadNotify(); r != 0) return r;
        int result = 0;
        for (unsigned s = 0; s < kSockets; ++s)
            if (TableBuild(s) != 0) result = 1;
        return result;
    }

    uint32_t m_ulBBFIBlk[kSockets] = {};
    uint32_t m_ulBadCount[kSockets] = {};
    uint32_t m_ulReplCursor[kSockets] = {};
    uint8_t* m_pBBFIBuf[kSockets] = {};
    uint8_t* m_pFirstPage = nullptr;
    uint8_t* m_pNextPage = nullptr;
    uint8_t* m_pSpareCopy = nullptr;
    uint32_t m_ulBBFIBufBytes = 0;
    uint32_t m_ulSpareBytes;

private:
    uint32_t Tlog() const { return m_dev_blocks - m_blk_bad_max - 1; }
    uint32_t W() const { return m_page_size; }
    // Table pages holding the count and one entry per device block.
    uint32_t TablePages() const { return (m_dev_blocks + 1 + W() - 1) / W(); }
    // Stream position w: table page w / W, main word w % W.
    uint8_t* Pos(unsigned s, uint32_t w) const {
        return m_pBBFIBuf[s] + (w / W()) * m_page_sz_bytes + 2 * (w % W());
    }
    uint8_t* Entry(unsigned s, uint32_t b) const { return Pos(s, 1 + b); }

    void GeometryCheck() {
        if (m_dev_width != 16 || m_page_size != kMainWords)
            ErrorRaisef(kErrConfig, __LINE__, kFile,
                        "The BBFI table is defined for 16-bit devices with 256-word pages, not %u-bit with %u words",
                        m_dev_width, m_page_size);
        if (m_spare_sz_bytes < kCodeAt + kCodeBytes)
            ErrorRaisef(kErrConfig, __LINE__, kFile, "A spare area of %u bytes has no room for the page code",
                        m_spare_sz_bytes);
        if (m_pages_per_blk < 2 || TablePages() > m_pages_per_blk - 1)
            ErrorRaisef(kErrConfig, __LINE__, kFile, "The BBFI table of %u blocks does not fit %u pages of a block",
                        m_dev_blocks, m_pages_per_blk - 1);
        if (uint64_t(m_blk_bad_max) + 2 > m_dev_blocks)
            ErrorRaisef(kErrConfig, __LINE__, kFile, "A reserve of %u blocks leaves no image blocks",
                        m_blk_bad_max + 1);
        if (const uint32_t given = ImageBlocksGiven(); given <= Tlog())
            ErrorRaisef(kErrConfig, __LINE__, kFile,
                        "The image of %u blocks does not reach the BBFI block %u: its first page and the table "
                        "would not be written",
                        given, Tlog());
    }

    void HostAlloc(uint8_t*& p, uint32_t bytes) {
        if (p == nullptr) p = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(bytes));
        if (p == nullptr) ErrorRaise(kErrConfig, __LINE__, kFile, "No enough memory for the BBFI table");
    }
    void HostFree(uint8_t*& p) {
        if (p != nullptr) m_flashapi_p->MemFree(p);
        p = nullptr;
    }
    // One image page into dst; bytes the image does not hold read as erased.
    void ImageRead(uint32_t offset, uint8_t* dst) {
        uint8_t* got = dst;
        const uint32_t n = m_flashapi_p->ImageBufGet(offset, &got, m_page_sz_bytes);
        const uint32_t k = n < m_page_sz_bytes ? n : m_page_sz_bytes;
        if (got != dst && got != nullptr) std::memmove(dst, got, k);
        std::memset(dst + k, 0xFF, m_page_sz_bytes - k);
    }

    // 1 when the host asked to stop.
    int SocketFail(unsigned s) {
        EvtLogf("Number of bad blocks exceeds maximum on dut%d", int(SocketNumChange(s + 1)));
        return m_flashapi_p->MisCompare(AlgorithmTypes::READ, uint8_t(1u << s), 0, 1) == 0 ? 1 : 0;
    }

    int TableBuild(unsigned s) {
        const uint32_t t = Tlog();
        m_ulBadCount[s] = m_bb_listed[s];
        std::memset(m_pBBFIBuf[s], 0xFF, m_ulBBFIBufBytes);
        uint32_t bbfi = m_dev_blocks - 1;
        while (bbfi >= t && bbrsv::IsListed(*this, s, bbfi)) --bbfi;
        m_ulBBFIBlk[s] = bbfi;
        if (bbfi < t) return SocketFail(s);
        uint32_t& cursor = m_ulReplCursor[s];
        cursor = bbfi - 1;
        BadBlkTable* list = m_bb_list_p[s];
        for (uint32_t i = 0; i < m_bb_listed[s]; ++i) {
            while (cursor >= t && bbrsv::IsListed(*this, s, cursor)) --cursor;
            if (cursor < t) return SocketFail(s);
            list[i].ulRepl = cursor;
            bbrsv::Le16Put(Entry(s, list[i].ulBlock), cursor--);
        }
        bbrsv::Le16Put(Pos(s, 0), m_ulBadCount[s]);
        // Full pages get the first page's spare bytes and their code.
        for (uint32_t p = 0; (p + 1) * W() <= m_dev_blocks + 1; ++p) {
            uint8_t* page = m_pBBFIBuf[s] + p * m_page_sz_bytes;
            uint8_t* spare = page + m_mainarea_sz_bytes;
            std::memcpy(spare, m_pSpareCopy, m_ulSpareBytes);
            ecc::make_ecc_512(page, spare + kCodeAt);
        }
        return 0;
    }
};

BB_SCHEME_MODULE(0x10, "Samsung Windows CE style", "BBMgr_SamMS", BBMgr_SamMS, BBMgr_SamMS::Construct)
