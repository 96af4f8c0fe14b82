// "WSP NAND Training" (ID 0x94): a user area from block 0 and a reserve of "Bad Block Table
// Size" + 2 blocks at the device's end. Bad user blocks are replaced, lowest first, by the good
// reserve blocks from the reserve's start upward. The highest good block and the next good block
// below it are the two table blocks (logical blocks device - 1 and device - 2); both carry, over
// the image's own pages:
//   page 0    bytes 12-13: the next free reserve block, little-endian
//   page 3    the bit mask from byte 0: bit b % 8 of byte b / 8 is 0 for a bad user block b
//   page 4+i  bytes i*H .. i*H+H-1 of the bad-block table (H = main bytes / 2): the bad user
//             blocks ascending as little-endian 16-bit numbers, then 0xFF
// Main areas above 512 words get per 256-byte chunk j of the first 2048 bytes the 11 line
// parities A_j (position bit set) and B_j (clear), each little-endian 16-bit, at spare byte
// 8 + 16 (j / 2) + 4 (j % 2) (A_j) and 2 further (B_j). On a 16-bit bus every field and code is
// written into the page with the two bytes of each word exchanged, and exchanged back after.
// The other reserve blocks are not programmed.
//
// Policy beyond the format: the reserve must leave a user area, the bit mask must hold a bit for
// every user block and fit the page, the table must fit its pages, the image must reach the two
// table blocks (the device's last two blocks); a socket whose bad user blocks
// do not fit the table, or whose replacements reach the table blocks, fails alone. Every logical
// block below the reserve is a user block, whatever the image's size.
#include <cstring>

#include "bbm/BBSchemeRegister.h"
#include "bbm/bb_rsvtable.h"
#include "ecc/hamming_posxor.h"
#include "platform/debug.h"

namespace {
constexpr const char* kFile = "BBMgr_MTK_WSP";
constexpr uint32_t kCursorAt = 12;
constexpr uint32_t kMaskPage = 3;
constexpr uint32_t kTablePage0 = 4;
constexpr uint32_t kChunk = 256;
constexpr uint32_t kChunks = 8;
constexpr uint32_t kLargeWords = 512;
} // namespace

class BBMgr_MTK_WSP : public BadBlockMgr {
public:
    BBMgr_MTK_WSP(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock, uint32_t maxBad,
                  uint32_t mainWords, uint32_t spareWords, FlashProgAPI* flashApi, uint8_t widthBits,
                  uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                  uint32_t wholeMax, uint32_t markOffset)
        : BadBlockMgr(devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords, spareWords, flashApi, widthBits,
                      dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeMax, markOffset) {
        platform::DebugPuts("BBMgr_MTK_WSP::ctor\n");
    }
    ~BBMgr_MTK_WSP() override {
        m_pBBTable.Release();
        m_pBitMask.Release();
        m_pPageBuf.Release();
        platform::DebugPuts("BBMgr_MTK_WSP: dtor\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgr_MTK_WSP>(p); }

    void Initialize() override {
        SFValueGetPrivate(m_pszBBTSize, &m_usBBTSize, __LINE__, kFile);
        SFValueGetPrivate(m_pszBitMaskSize, &m_usBitMaskSize, __LINE__, kFile);
        platform::DebugPrintf("m_usBBTSize = %d\n", int(m_usBBTSize));
        platform::DebugPrintf("m_usBitMaskSize = %d\n", int(m_usBitMaskSize));
        // A reserve as large as the device leaves no user area (and would wrap its start).
        if (uint64_t(m_usBBTSize) + 2 >= m_dev_blocks)
            ErrorRaise(kErrConfig, __LINE__, kFile, "UBA start block is in RBA area.");
        m_ulRbaBlocks = m_usBBTSize + 2;
        m_ulRbaStart = m_dev_blocks - m_ulRbaBlocks;
        m_ulUbaStart = 0;
        m_blk_bad_max = m_usBBTSize;
        BadBlockMgr::Initialize();
        m_ulPageBytes = (m_page_size + m_spare_size) * m_dev_word_size;
        LayoutCheck();
        if (!m_pBBTable.Alloc(m_usBBTSize, 0xFF) || !m_pBitMask.Alloc(m_usBitMaskSize, 0xFF) ||
            !m_pPageBuf.Alloc(m_ulPageBytes, 0xFF))
            ErrorRaise(kErrConfig, __LINE__, kFile, "No enough memory for the WSP tables");
        if (m_img_blocks > m_dev_blocks) ErrorRaise(kErrConfig, __LINE__, kFile, "Image blks exceed device blks");
        if (const uint32_t given = ImageBlocksGiven(); given < m_dev_blocks)
            ErrorRaisef(kErrConfig, __LINE__, kFile, "The image of %u blocks does not reach the table blocks %u and %u",
                        given, m_dev_blocks - 2, m_dev_blocks - 1);
        m_ulUserBlocks = m_img_blocks < m_ulRbaStart ? m_img_blocks : m_ulRbaStart;
        for (uint32_t b = m_ulRbaStart; b + 2 < m_dev_blocks; ++b) m_flashapi_p->BlockFlagSet(1, b, 0);
        m_flashapi_p->BlockFlagSet(1, m_dev_blocks - 2, 1);
        m_flashapi_p->BlockFlagSet(1, m_dev_blocks - 1, 1);
        m_flashapi_p->BlockFlagsNotify();
    }

    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
        if (logical >= NumBlocksProgGet()) {
            ErrorRaise(kErrRange, __LINE__, kFile, nullptr);
            return;
        }
        for (unsigned s = 0; s < kSockets; ++s) {
            const BadBlkTable* e = logical < m_ulRbaStart ? bbrsv::Listed(*this, s, logical) : nullptr;
            phys[s] = e != nullptr ? e->ulRepl : logical;
            if (logical == m_dev_blocks - 1) phys[s] = m_ulTableBlk[s][0];
            if (logical == m_dev_blocks - 2) phys[s] = m_ulTableBlk[s][1];
        }
    }
    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    uint32_t NumBlocksReadGet() override { return m_dev_blocks; }
    uint32_t NumWordsProgPerPageGet(uint32_t block, uint32_t) override {
        if (m_spare_area_used == 0 && block < m_ulUserBlocks) return m_page_size;
        return m_page_size + m_spare_size;
    }
    uint32_t NumWordsReadPerPageGet(uint32_t, uint32_t) override {
        return m_spare_area_used == 1 ? m_page_size + m_spare_size : m_page_size;
    }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs, ImagePageInfo& info) override {
        if (block >= NumBlocksProgGet() || page >= m_pages_per_blk) {
            ErrorRaise(kErrRange, __LINE__, kFile, nullptr);
            return;
        }
        mode = DATA_MODE_GANG;
        if (block < m_ulRbaStart) {
            PageDataGetBase(block, page, mode, ptrs, info);
            return;
        }
        if (block + 2 < m_dev_blocks) {   // deselected reserve: no data
            for (unsigned s = 0; s < kSockets; ++s) ptrs[s] = nullptr;
            return;
        }
        PageDataGetBase(block, page, mode, ptrs, info);
        if (page != 0 && page != kMaskPage && (page < kTablePage0 || page >= kTablePage0 + TablePages())) return;
        const uint8_t* image = ptrs[0];
        for (unsigned s = 0; s < kSockets; ++s) ptrs[s] = TablePageBuild(s, page, image);
        mode = DATA_MODE_SET;
    }

    int BadBlocksReadNotify() override {
        if (const int r = BadBlockMgr::BadBlocksReadNotify(); r != 0) return r;
        return CalculateReplacementBlks();
    }
    void NewImageDataNotify() override {}

    virtual int CalculateReplacementBlks() {
        int result = 0;
        for (unsigned s = 0; s < kSockets; ++s)
            if (SocketCalculate(s) != 0) result = 1;
        return result;
    }

    uint32_t m_ulRbaStart = 0;
    uint32_t m_ulRbaBlocks = 0;
    uint32_t m_ulUbaStart = 0;
    uint32_t m_usBitMaskSize = 0;
    uint32_t m_usBBTSize = 0;
    uint32_t m_ulPageBytes = 0;
    uint32_t m_ulNextRsvBlk[kSockets] = {};
    uint32_t m_ulUserBlocks = 0;
    bbrsv::SocketBufs m_pBBTable{};
    bbrsv::SocketBufs m_pBitMask{};
    bbrsv::SocketBufs m_pPageBuf{};
    uint32_t m_ulTableBlk[kSockets][2] = {};
    const char* m_pszBBTSize = "Bad Block Table Size";
    const char* m_pszBitMaskSize = "Bit Mask Table Size";

private:
    uint32_t Half() const { return m_mainarea_sz_bytes / 2; }
    uint32_t TablePages() const { return (m_usBBTSize + Half() - 1) / Half(); }

    void LayoutCheck() {
        if (uint64_t(m_usBitMaskSize) * 8 < m_ulRbaStart)
            ErrorRaisef(kErrConfig, __LINE__, kFile,
                        "Bit Mask Table Size %u holds %u blocks; the user area has %u", m_usBitMaskSize,
                        m_usBitMaskSize * 8, m_ulRbaStart);
        if (m_usBitMaskSize > m_mainarea_sz_bytes)
            ErrorRaisef(kErrConfig, __LINE__, kFile, "Bit Mask Table Size %u exceeds the page's %u main bytes",
                        m_usBitMaskSize, m_mainarea_sz_bytes);
        if (Half() < 2 || m_mainarea_sz_bytes < kCursorAt + 2 || kTablePage0 + uint64_t(TablePages()) > m_pages_per_blk)
            ErrorRaisef(kErrConfig, __LINE__, kFile,
                        "Bad Block Table Size %u does not fit pages %u to %u of a table block", m_usBBTSize,
                        kTablePage0, m_pages_per_blk - 1);
    }

    // 1 when the host asked to stop.
    int SocketFail(unsigned s) {
        EvtLogf("Bad block Table overflow : %d bad blocks on DUT%d \n", int(m_bb_listed[s]), int(s + 1));
        return m_flashapi_p->MisCompare(AlgorithmTypes::READ, uint8_t(1u << s), 0, 1) == 0 ? 1 : 0;
    }

    int SocketCalculate(unsigned s) {
        std::memset(m_pBitMask.p[s], 0xFF, m_usBitMaskSize);
        uint32_t c = m_dev_blocks;
        for (auto& t : m_ulTableBlk[s]) {
            --c;
            while (bbrsv::IsListed(*this, s, c)) --c;
            t = c;
        }
        BadBlkTable* list = m_bb_list_p[s];
        uint32_t& next = m_ulNextRsvBlk[s];
        next = m_ulRbaStart;
        uint32_t user = 0;
        for (uint32_t i = 0; i < m_bb_listed[s]; ++i) {
            const uint32_t b = list[i].ulBlock;
            if (b >= m_ulRbaStart) {
                list[i].ulRepl = b;
                continue;
            }
            while (bbrsv::IsListed(*this, s, next)) ++next;
            list[i].ulRepl = next++;
            m_pBitMask.p[s][b / 8] &= uint8_t(~(1u << (b % 8)));
            ++user;
        }
        // The table holds m_usBBTSize / 2 entries.
        if (next - 1 >= m_ulTableBlk[s][1] || 2 * user > m_usBBTSize) return SocketFail(s);
        uint8_t* t = m_pBBTable.p[s];
        std::memset(t, 0xFF, m_usBBTSize);
        uint32_t at = 0;
        for (uint32_t i = 0; i < m_bb_listed[s]; ++i)
            if (list[i].ulBlock < m_ulRbaStart) bbrsv::Le16Put(t + 2 * at++, list[i].ulBlock);
        return 0;
    }

    uint8_t* TablePageBuild(unsigned s, uint32_t page, const uint8_t* image) {
        uint8_t* out = m_pPageBuf.p[s];
        std::memcpy(out, image, m_ulPageBytes);
        const bool x16 = m_dev_word_size == 2;
        if (x16) bbrsv::Swap16(out, m_ulPageBytes);
        if (page == 0) {
            bbrsv::Le16Put(out + kCursorAt, m_ulNextRsvBlk[s]);
        } else if (page == kMaskPage) {
            platform::DebugPrintf("Make BitMaskTable : blk = %d, page = %d\n", int(m_ulTableBlk[s][0]), int(page));
            std::memcpy(out, m_pBitMask.p[s], m_usBitMaskSize);
        } else {
            platform::DebugPrintf("Make BadBlkTable : blk = %d, page = %d\n", int(m_ulTableBlk[s][0]), int(page));
            const uint32_t from = (page - kTablePage0) * Half();
            const uint32_t n = m_usBBTSize - from < Half() ? m_usBBTSize - from : Half();
            std::memcpy(out, m_pBBTable.p[s] + from, n);
        }
        if (m_page_size > kLargeWords) UpdateECCLargeBlk(out, out + m_mainarea_sz_bytes);
        if (x16) bbrsv::Swap16(out, m_ulPageBytes);
        return out;
    }

    // Chunks past the main area, or codes past the spare area, are not written.
    void UpdateECCLargeBlk(const uint8_t* main, uint8_t* spare) const {
        for (uint32_t j = 0; j < kChunks && kChunk * (j + 1) <= m_mainarea_sz_bytes; ++j) {
            const uint32_t at = 8 + 16 * (j / 2) + 4 * (j % 2);
            if (at + 4 > m_spare_sz_bytes) break;
            uint32_t a = 0, b = 0;
            for (uint32_t i = 0; i < 11; ++i) {
                a |= ecc::calculate_ecc1(main + kChunk * j, 1u << i) << i;
                b |= ecc::calculate_ecc2(main + kChunk * j, 1u << i) << i;
            }
            bbrsv::Le16Put(spare + at, a);
            bbrsv::Le16Put(spare + at + 2, b);
        }
    }
};

BB_SCHEME_MODULE(0x94, "WSP NAND Training", "BBMgr_MTK_WSP", BBMgr_MTK_WSP, BBMgr_MTK_WSP::Construct)
