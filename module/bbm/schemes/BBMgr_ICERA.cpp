// "BBM ICERA" (ID 0x98): H header blocks at the device's start ("ICERA: Header Copies", default
// 4), never moved; the boot-code area behind them up to F ("ICERA: Filesystem Start Block",
// default 16) with "ICERA: Boot Code Copies" copies of "ICERA: Boot Code Blocks" blocks each,
// skipping bad blocks from H; then up to five file-system partitions, each skipping from its
// start (a block in none skips from F). Header block a, over the image's pages:
//   page 0, the header (little-endian 32-bit fields): 0-3 CalculateChecksumI4 of bytes 4-59,
//     16-19 device blocks, 20-23 a, 24-39 this socket's physical blocks of boot copies 0-3;
//     every other byte the image's;
//   page 1, the bitmap: main bytes 0 but bit b % 8 of byte b / 8 set for each bad block b; spare
//     bytes 0xFF;
//   both pages: per 528-byte unit j, the 16-bit mphalnand_ECCCalculate of the unit (its own field
//     0 while computed) little-endian at main + 8 + 16 j, units in order (so the last unit, which
//     holds every field on 2048 + 64 pages, covers the fields before its own).
// A 16-bit bus gets the pages built in this byte order with every 16-bit word exchanged.
//
// Policy: at power-up the bad blocks come from the bitmaps alone when they read back whole:
// every header copy on every active socket with matching ECC, except that a socket may lose up to
// "ICERA: Max BB in Header Area" copies when the intact copies list exactly those header blocks as
// bad (such a block gets no data, so its bitmap can never read back). A socket with too many bad
// blocks in all, in the header area, in the boot-code area or in a file-system partition (its data
// blocks plus the gap to the next partition, the last one "BB: max allowed") fails alone.
#include <cstdio>
#include <cstring>

#include "bbm/BBSchemeRegister.h"
#include "ecc/checksum.h"
#include "ecc/hamming_posxor.h"
#include "hardware/LM_Phapi.h"
#include "platform/debug.h"

namespace {
constexpr const char* kFile = "BBMgr_ICERA";
constexpr unsigned kFsParts = 5;
constexpr uint32_t kUnit = 528;
constexpr uint32_t kHeaderCrcEnd = 60;

void Put32(uint8_t* p, uint32_t v) {
    for (unsigned i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
} // namespace

class BBMgr_ICERA : public BadBlockMgr {
public:
    BBMgr_ICERA(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock, uint32_t maxBad, uint32_t mainWords,
                uint32_t spareWords, FlashProgAPI* flashApi, uint8_t widthBits, uint32_t dieAvailStart,
                uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd, uint32_t wholeMax, uint32_t markOffset)
        : BadBlockMgr(devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords, spareWords, flashApi, widthBits,
                      dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeMax, markOffset) {
        for (unsigned j = 0; j < kFsParts; ++j) m_dwFSPartStart[j] = m_dwFSPartBlocks[j] = m_dwFSPartBBMax[j] = 0;
    }
    ~BBMgr_ICERA() override {
        platform::DebugPuts("BBMgr_ICERA: dtor\n");
        for (unsigned s = 0; s < kSockets; ++s) {
            HostFree(m_header_page_p[s]);
            HostFree(m_bitmap_page_p[s]);
            HostFree(m_ecc_page_p[s]);
        }
        HostFree(m_BadBlockInfo_p);
        HostFree(m_copy_failed_p);
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgr_ICERA>(p); }

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override { return Programmed(); }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs, ImagePageInfo& info) override;
    int BadBlocksReadNotify() override;
    int BBMDisturbBlankCheck() override { return m_dwMaxBBallowedWithinHeaderArea != 0 ? 1 : 0; }
    BBMARK_STYLE_E BB_QueryStyle() override { return BBMARK_TABLE; }
    int BB_InitialHandleBBMark() override {
        m_dwLastTableIndex = -1;
        if (m_BadBlockInfo_p != nullptr) std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
        if (m_copy_failed_p != nullptr) std::memset(m_copy_failed_p, 0, m_dwNumHeaderCpy);
        for (auto& n : m_copies_failed) n = 0;
        return 1;
    }
    int BB_TableQueryPage(int q, int& block, int& page) override {
        if (q < 0 || uint32_t(q) >= m_dwNumHeaderCpy) return 0;
        block = q;
        page = 1;
        return 1;
    }
    int BB_TableAnalyzeResult(int q, uint16_t** pages) override;
    int BB_TableGetNumPages() override { return int(m_dwNumHeaderCpy); }
    int BB_GetBadBlockInfo(uint8_t* info) override;

    // The first file-system partition in use holding the block; -1 for none.
    int FindFSPartition(uint32_t block) const;

    uint32_t m_dwRBAStart = 0;
    uint32_t m_dwRBABlocks = 0;
    uint32_t m_dwUBAStart = 0;
    int32_t m_dwLastTableIndex = -1;
    uint8_t* m_BadBlockInfo_p = nullptr;
    uint32_t m_dwNumHeaderCpy = 4;
    uint32_t m_dwMaxBBallowedWithinHeaderArea = 0;
    uint32_t m_dwBootCodeBlocks = 1;
    uint32_t m_dwBootCodeCopies = 4;
    uint32_t m_dwImageFSStartBlock = 16;
    uint32_t m_dwFSPartStart[kFsParts];
    uint32_t m_dwFSPartBlocks[kFsParts];
    uint32_t m_dwFSPartBBMax[kFsParts];
    uint32_t m_dwBootPadBlocks = 0;
    uint8_t* m_header_page_p[kSockets] = {};
    uint8_t* m_bitmap_page_p[kSockets] = {};
    uint8_t* m_ecc_page_p[kSockets] = {};
    // Per header copy, bit s set when socket s read its bitmap with an ECC mismatch; and the
    // count of such copies per socket.
    uint8_t* m_copy_failed_p = nullptr;
    uint32_t m_copies_failed[kSockets] = {};

private:
    void HostFree(uint8_t*& p) {
        if (p != nullptr) m_flashapi_p->MemFree(p);
        p = nullptr;
    }
    void HostAlloc(uint8_t*& p, uint32_t bytes) {
        if (p == nullptr) p = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(bytes));
    }
    uint32_t Programmed() const {
        const uint32_t room = m_dev_blocks - m_blk_bad_max;
        return m_img_blocks < room ? m_img_blocks : room;
    }
    bool PartUsed(unsigned j) const { return m_dwFSPartStart[j] < Programmed() && m_dwFSPartBlocks[j] != 0; }
    void ParamsRead();
    void PartitionsSet();
    void GeometryCheck();
    void SelectionSet();
    void HeaderBuild(unsigned s, const uint8_t* image, uint32_t copy, const uint32_t boot[4][kSockets]);
    void BitmapBuild(unsigned s);
    void EccStore(unsigned s, const uint8_t* page);
    bool EccCheck(uint8_t* page, int q, unsigned s);
    uint32_t Units() const { return m_page_sz_bytes / kUnit; }
    uint32_t EccAt(uint32_t j) const { return m_mainarea_sz_bytes + 8 + 16 * j; }
    // Fails socket s for the power-up with its line; false when the host asks to stop.
    bool SocketFail(unsigned s) {
        return m_flashapi_p->MisCompare(AlgorithmTypes::READ, uint8_t(1u << s), 0, 1) != 0;
    }
};

// ---------------------------------------------------------------------------------------------
// Initialize

void BBMgr_ICERA::ParamsRead() {
    m_dwNumHeaderCpy = 4;
    m_dwMaxBBallowedWithinHeaderArea = 0;
    m_dwBootCodeBlocks = 1;
    m_dwBootCodeCopies = 4;
    m_dwImageFSStartBlock = 16;
    m_flashapi_p->SFValueGet("ICERA: Header Copies", &m_dwNumHeaderCpy);
    m_flashapi_p->SFValueGet("ICERA: Boot Code Blocks", &m_dwBootCodeBlocks);
    m_flashapi_p->SFValueGet("ICERA: Boot Code Copies", &m_dwBootCodeCopies);
    m_flashapi_p->SFValueGet("ICERA: Filesystem Start Block", &m_dwImageFSStartBlock);
    m_flashapi_p->SFValueGet("ICERA: Max BB in Header Area", &m_dwMaxBBallowedWithinHeaderArea);
    // No header block would leave the device without the bitmaps its read-back needs.
    if (m_dwNumHeaderCpy == 0) ErrorRaise(kErrConfig, __LINE__, kFile, "ICERA: Header Copies of 0 leaves no header.");
    if (m_dwMaxBBallowedWithinHeaderArea >= m_dwNumHeaderCpy - 1)
        ErrorRaise(kErrConfig, __LINE__, kFile, "Too many BB allowed in header area!");
}

void BBMgr_ICERA::PartitionsSet() {
    static const char* const kStart[kFsParts] = {
        nullptr, "ICERA: Filesystem 2nd Partition Start Block", "ICERA: Filesystem 3rd Partition Start Block",
        "ICERA: Filesystem 4th Partition Start Block", "ICERA: Filesystem 5th Partition Start Block"};
    static const char* const kBlocks[kFsParts] = {
        "ICERA: Filesystem 1st Partition Blocks", "ICERA: Filesystem 2nd Partition Blocks",
        "ICERA: Filesystem 3rd Partition Blocks", "ICERA: Filesystem 4th Partition Blocks",
        "ICERA: Filesystem 5th Partition Blocks"};
    const uint32_t P = NumBlocksProgGet();
    for (unsigned j = 0; j < kFsParts; ++j) {
        uint32_t start = j == 0 ? m_dwImageFSStartBlock : P, v = 0;
        if (j > 0 && m_flashapi_p->SFValueGet(kStart[j], &v) && v > m_dwFSPartStart[j - 1] && v < P) start = v;
        uint32_t blocks = start < P ? P - start : 0;
        if (m_flashapi_p->SFValueGet(kBlocks[j], &v) && v != 0 && v < blocks) blocks = v;
        m_dwFSPartStart[j] = start;
        m_dwFSPartBlocks[j] = blocks;
    }
    for (unsigned j = 0; j < kFsParts; ++j) {
        m_dwFSPartBBMax[j] = m_blk_bad_max;
        if (!PartUsed(j)) continue;
        for (unsigned k = 0; k < kFsParts; ++k) {
            if (!(m_dwFSPartStart[k] < P && m_dwFSPartStart[k] > m_dwFSPartStart[j])) continue;
            const int64_t gap = int64_t(m_dwFSPartStart[k]) - (int64_t(m_dwFSPartStart[j]) + m_dwFSPartBlocks[j]);
            if (gap < 0) {
                platform::DebugPrintf(
                    "ERROR, current FS partition[#%d], start blok = #%d, used data blocks = #%d, bb max = #%d\n",
                    int(j), int(m_dwFSPartStart[j]), int(m_dwFSPartBlocks[j]), int(gap));
                platform::DebugPrintf("ERROR, next FS partition[#%d], start blok = #%d\n", int(k),
                                      int(m_dwFSPartStart[k]));
                ErrorRaise(kErrConfig, __LINE__, kFile, "FS partition settings overlapped!");
            }
            m_dwFSPartBBMax[j] = uint32_t(gap);
            break;
        }
    }
}

// The header's fields and each unit's ECC field must lie in the page, and the bitmap's bit of
// every block in the main area.
void BBMgr_ICERA::GeometryCheck() {
    if (Units() == 0 || EccAt(Units() - 1) + 2 > m_page_sz_bytes || m_mainarea_sz_bytes < kHeaderCrcEnd)
        ErrorRaisef(kErrConfig, __LINE__, kFile, "Pages of %u + %u bytes have no room for the header's ECC fields.",
                    m_mainarea_sz_bytes, m_spare_sz_bytes);
    if (uint64_t(m_mainarea_sz_bytes) * 8 < m_dev_blocks)
        ErrorRaisef(kErrConfig, __LINE__, kFile, "A bitmap of %u main bytes cannot hold %u blocks.",
                    m_mainarea_sz_bytes, m_dev_blocks);
}

void BBMgr_ICERA::SelectionSet() {
    const uint32_t P = NumBlocksProgGet();
    for (uint32_t b = m_dwImageFSStartBlock - m_dwBootPadBlocks; b < m_dwImageFSStartBlock && b < P; ++b)
        m_flashapi_p->BlockFlagSet(1, b, 0);
    for (uint32_t b = m_dwImageFSStartBlock; b < P; ++b)
        if (FindFSPartition(b) < 0) m_flashapi_p->BlockFlagSet(1, b, 0);
}

void BBMgr_ICERA::Initialize() {
    platform::DebugPuts("BBMgr_ICERA::Initialize ()\n");
    platform::DebugPrintf("m_mainarea_sz_bytes = #%d, m_spare_sz_bytes = #%d, m_page_sz_bytes = #%d\n",
                          int(m_mainarea_sz_bytes), int(m_spare_sz_bytes), int(m_page_sz_bytes));
    BadBlockMgr::Initialize();
    ParamsRead();
    PartitionsSet();
    const uint64_t boot = uint64_t(m_dwNumHeaderCpy) + uint64_t(m_dwBootCodeBlocks) * m_dwBootCodeCopies;
    if (m_dwImageFSStartBlock < boot) ErrorRaise(kErrConfig, __LINE__, kFile, "Filesystem start block error");
    m_dwBootPadBlocks = m_dwImageFSStartBlock - uint32_t(boot);
    GeometryCheck();
    for (unsigned s = 0; s < kSockets; ++s) {
        HostAlloc(m_header_page_p[s], m_page_sz_bytes);
        HostAlloc(m_bitmap_page_p[s], m_page_sz_bytes);
        HostAlloc(m_ecc_page_p[s], m_page_sz_bytes);
        if (m_header_page_p[s] == nullptr || m_bitmap_page_p[s] == nullptr || m_ecc_page_p[s] == nullptr)
            ErrorRaise(kErrConfig, __LINE__, kFile, "No enough memory allocated\n");
    }
    SelectionSet();
    m_dwRBAStart = m_dev_blocks - m_blk_bad_max;
    m_dwRBABlocks = m_blk_bad_max;
    m_dwUBAStart = 0;
    if (m_img_blocks > m_dev_blocks) ErrorRaise(kErrConfig, __LINE__, kFile, "Image blks exceed device blks");
    if (m_dwUBAStart >= m_dev_blocks) ErrorRaise(kErrConfig, __LINE__, kFile, "UBA area exceeds device size.");
    if (uint64_t(m_dwRBAStart) + m_dwRBABlocks > m_dev_blocks)
        ErrorRaise(kErrConfig, __LINE__, kFile, "RBA area exceeds device size.");
    if (m_dwUBAStart >= m_dwRBAStart && m_dwRBAStart + m_dwRBABlocks >= m_dwUBAStart)
        ErrorRaise(kErrConfig, __LINE__, kFile, "UBA start block is in RBA area.");
    m_flashapi_p->BlockFlagsNotify();
    HostAlloc(m_BadBlockInfo_p, m_dev_blocks);
    if (m_BadBlockInfo_p == nullptr) ExcErrorMsg(kErrInternal, __LINE__, kFile, "assert failed: m_BadBlockInfo_p");
    HostAlloc(m_copy_failed_p, m_dwNumHeaderCpy);
    if (m_copy_failed_p == nullptr) ErrorRaise(kErrConfig, __LINE__, kFile, "No enough memory allocated\n");
    platform::DebugPuts("BBMgr_ICERA:\n");
    platform::DebugPrintf("m_dwNumHeaderCpy = #%d, m_dwMaxBBallowedWithinHeaderArea = #%d\n", int(m_dwNumHeaderCpy),
                          int(m_dwMaxBBallowedWithinHeaderArea));
    platform::DebugPrintf("m_dwBootCodeBlocks = #%d, m_dwBootCodeCopies = #%d, m_dwImageFSStartBlock = #%d\n",
                          int(m_dwBootCodeBlocks), int(m_dwBootCodeCopies), int(m_dwImageFSStartBlock));
    for (unsigned j = 0; j < kFsParts; ++j)
        if (PartUsed(j))
            platform::DebugPrintf("FS partition[#%d], start blok = #%d, used data blocks = #%d, bb max = #%d\n",
                                  int(j), int(m_dwFSPartStart[j]), int(m_dwFSPartBlocks[j]), int(m_dwFSPartBBMax[j]));
}

// ---------------------------------------------------------------------------------------------
// Placement

int BBMgr_ICERA::FindFSPartition(uint32_t block) const {
    for (unsigned j = 0; j < kFsParts; ++j)
        if (PartUsed(j) && block >= m_dwFSPartStart[j] && block - m_dwFSPartStart[j] < m_dwFSPartBlocks[j])
            return int(j);
    return -1;
}

void BBMgr_ICERA::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    for (unsigned s = 0; s < kSockets; ++s) phys[s] = logical;
    if (logical < m_dwNumHeaderCpy) return;
    if (logical < m_dwImageFSStartBlock) {
        BlockNumTranslate_Skip(logical, phys, m_dwNumHeaderCpy);
        return;
    }
    const int j = FindFSPartition(logical);
    BlockNumTranslate_Skip(logical, phys, j < 0 ? m_dwImageFSStartBlock : m_dwFSPartStart[j]);
}

int BBMgr_ICERA::BadBlocksReadNotify() {
    int r = BadBlockMgr::BadBlocksReadNotify();
    if (r != 0) return r;
    const uint32_t H = m_dwNumHeaderCpy, F = m_dwImageFSStartBlock;
    for (unsigned s = 0; s < kSockets; ++s) {
        const int dut = int(SocketNumChange(s + 1));
        if (m_bb_listed[s] > m_blk_bad_max) {
            EvtLogf("Found too many bad blocks: %d, on DUT%d, max allowed is %d \n", int(m_bb_listed[s]), dut,
                    int(m_blk_bad_max));
            if (!SocketFail(s)) r = 1;
            continue;
        }
        if (r != 0) continue;
        uint32_t header = 0, boot = 0, part[kFsParts] = {};
        for (uint32_t k = 0; k < m_bb_listed[s]; ++k) {
            const uint32_t b = m_bb_list_p[s][k].ulBlock;
            if (b < H) ++header;
            if (b >= H && b < F) ++boot;
            for (unsigned j = 0; j < kFsParts; ++j)
                if (PartUsed(j) && b >= m_dwFSPartStart[j] &&
                    uint64_t(b) < uint64_t(m_dwFSPartStart[j]) + m_dwFSPartBlocks[j] + m_dwFSPartBBMax[j])
                    ++part[j];
        }
        if (header > m_dwMaxBBallowedWithinHeaderArea) {
            EvtLogLinesf("There are too many bad blocks(%d) within header copy area on DUT%d, only #%d BB allowed\n",
                    int(header), dut, int(m_dwMaxBBallowedWithinHeaderArea));
            if (!SocketFail(s)) r = 1;
            continue;
        }
        if (boot > m_dwBootPadBlocks) {
            EvtLogLinesf("There are too many bad blocks(%d) within boot code copy area on DUT%d, only #%d BB allowed\n",
                    int(boot), dut, int(m_dwBootPadBlocks));
            if (!SocketFail(s)) r = 1;
            continue;
        }
        for (unsigned j = 0; j < kFsParts && r == 0; ++j) {
            if (!PartUsed(j) || part[j] <= m_dwFSPartBBMax[j]) continue;
            EvtLogLinesf("There are too many bad blocks(%d) within FS partition(%d) on DUT%d, only #%d BB allowed\n",
                    int(part[j]), int(j), dut, int(m_dwFSPartBBMax[j]));
            if (!SocketFail(s)) r = 1;
            break;
        }
    }
    return r;
}

// ---------------------------------------------------------------------------------------------
// Header and bitmap pages

void BBMgr_ICERA::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs,
                              ImagePageInfo& info) {
    PageDataGetBase(block, page, mode, ptrs, info);
    if (block >= m_dwNumHeaderCpy) return;
    if (page == 0 || page == 1) {
        // Four entries whatever the number of copies: an entry for a copy the device does not hold
        // is recorded as the skip gives it, not raised as an address error in the middle of Program.
        uint32_t boot[4][kSockets];
        if (page == 0)
            for (uint32_t c = 0; c < 4; ++c)
                for (unsigned s = 0; s < kSockets; ++s)
                    boot[c][s] = SkipMapSocket(s, m_dwNumHeaderCpy + c * m_dwBootCodeBlocks, m_dwNumHeaderCpy);
        const uint8_t* image = ptrs[0];
        mode = DATA_MODE_SET;
        for (unsigned s = 0; s < kSockets; ++s) {
            if (page == 0) {
                HeaderBuild(s, image, block, boot);
                EccStore(s, m_header_page_p[s]);
            } else {
                BitmapBuild(s);
                EccStore(s, m_bitmap_page_p[s]);
            }
            ptrs[s] = m_ecc_page_p[s];
        }
    }
    if (m_dwMaxBBallowedWithinHeaderArea == 0) return;
    for (unsigned s = 0; s < kSockets; ++s)
        if (BadBlockListed(s, block)) {
            mode = DATA_MODE_SET;
            ptrs[s] = nullptr;
        }
}

void BBMgr_ICERA::HeaderBuild(unsigned s, const uint8_t* image, uint32_t copy, const uint32_t boot[4][kSockets]) {
    uint8_t* h = m_header_page_p[s];
    std::memcpy(h, image, m_page_sz_bytes);
    BBMgr_SwapEndian(h, 0, nullptr, 0);
    Put32(h + 16, m_dev_blocks);
    Put32(h + 20, copy);
    for (uint32_t c = 0; c < 4; ++c) Put32(h + 24 + 4 * c, boot[c][s]);
    Put32(h, ecc::CalculateChecksumI4(h + 4, int(kHeaderCrcEnd - 4)));
}

void BBMgr_ICERA::BitmapBuild(unsigned s) {
    uint8_t* m = m_bitmap_page_p[s];
    std::memset(m, 0, m_mainarea_sz_bytes);
    std::memset(m + m_mainarea_sz_bytes, 0xFF, m_page_sz_bytes - m_mainarea_sz_bytes);
    for (uint32_t k = 0; k < m_bb_listed[s]; ++k) {
        const uint32_t b = m_bb_list_p[s][k].ulBlock;
        if (b < m_dev_blocks) m[b / 8] = uint8_t(m[b / 8] | (1u << (b % 8)));
    }
}

// The page, in its logical byte order, with its unit codes, handed out in bus order.
void BBMgr_ICERA::EccStore(unsigned s, const uint8_t* page) {
    uint8_t* e = m_ecc_page_p[s];
    std::memcpy(e, page, m_page_sz_bytes);
    for (uint32_t j = 0; j < Units(); ++j) {
        e[EccAt(j)] = e[EccAt(j) + 1] = 0;
        const uint32_t code = ecc::mphalnand_ECCCalculate(e + kUnit * j, kUnit);
        e[EccAt(j)] = uint8_t(code);
        e[EccAt(j) + 1] = uint8_t(code >> 8);
    }
    BBMgr_SwapEndian(e, 0, nullptr, 0);
}

// ---------------------------------------------------------------------------------------------
// Bitmap read-back

bool BBMgr_ICERA::EccCheck(uint8_t* page, int q, unsigned s) {
    for (uint32_t j = 0; j < Units(); ++j) {
        const uint32_t stored = uint32_t(page[EccAt(j)]) | uint32_t(page[EccAt(j) + 1]) << 8;
        page[EccAt(j)] = page[EccAt(j) + 1] = 0;
        const uint32_t code = ecc::mphalnand_ECCCalculate(page + kUnit * j, kUnit) & 0xFFFF;
        if (code != stored) {
            platform::DebugPrintf("BBMgr_ICERA::BB_TableAnalyzeResult pageindex = #%d\n", q);
            platform::DebugPrintf("dut#%d ecc mismatch while  fragment = 0x%X, ecclocation = #%d offset = #%d\n",
                                  int(s), unsigned(j), int(EccAt(j)), int(kUnit * j));
            platform::DebugPrintf("ecc = 0x%X, realecc = 0x%X\n", unsigned(code), unsigned(stored));
            return false;
        }
        page[EccAt(j)] = uint8_t(code);
        page[EccAt(j) + 1] = uint8_t(code >> 8);
    }
    return true;
}

int BBMgr_ICERA::BB_TableAnalyzeResult(int q, uint16_t** pages) {
    if (q < 0 || uint32_t(q) >= m_dwNumHeaderCpy || m_BadBlockInfo_p == nullptr || m_copy_failed_p == nullptr)
        return 0;
    const uint32_t active = theLM_Phapi.ActiveDUTMaskGet();
    for (unsigned s = 0; s < kSockets; ++s) {
        if ((active & (1u << s)) == 0 || pages[s] == nullptr) continue;
        uint8_t* e = m_ecc_page_p[s];
        std::memset(e, 0xFF, m_page_sz_bytes);
        ReadBackBytes(pages[s], e);
        BBMgr_SwapEndian(e, 0, nullptr, 0);
        if (!EccCheck(e, q, s)) {
            m_copy_failed_p[q] = uint8_t(m_copy_failed_p[q] | (1u << s));
            if (++m_copies_failed[s] <= m_dwMaxBBallowedWithinHeaderArea) continue;
            EvtLogf("BB_TableAnalyzeResult ECC mismatch!\n");
            return 0;
        }
        for (uint32_t i = 0; i < m_mainarea_sz_bytes && 8 * i < m_dev_blocks; ++i)
            for (unsigned k = 0; k < 8; ++k)
                if ((e[i] >> k) & 1u && 8 * i + k < m_dev_blocks)
                    m_BadBlockInfo_p[8 * i + k] = uint8_t(m_BadBlockInfo_p[8 * i + k] | (1u << s));
    }
    m_dwLastTableIndex = q;
    return 1;
}

// Whole: every copy read; on every active socket at least one copy intact, and each copy lost on
// it listed bad there by the copies that were intact.
int BBMgr_ICERA::BB_GetBadBlockInfo(uint8_t* info) {
    if (info == nullptr || m_BadBlockInfo_p == nullptr || m_copy_failed_p == nullptr) return 0;
    if (m_dwLastTableIndex != int32_t(m_dwNumHeaderCpy) - 1) return 0;
    const uint32_t active = theLM_Phapi.ActiveDUTMaskGet();
    for (unsigned s = 0; s < kSockets; ++s) {
        if ((active & (1u << s)) == 0) continue;
        if (m_copies_failed[s] >= m_dwNumHeaderCpy) return 0;
        for (uint32_t q = 0; q < m_dwNumHeaderCpy; ++q)
            if ((m_copy_failed_p[q] & (1u << s)) && (m_BadBlockInfo_p[q] & (1u << s)) == 0) return 0;
    }
    std::memcpy(info, m_BadBlockInfo_p, m_dev_blocks);
    return 1;
}

BB_SCHEME_MODULE(0x98, "BBM ICERA", "BBMgr_ICERA", BBMgr_ICERA, BBMgr_ICERA::Construct)
