// "Datalight FlashFX Pro 3.0" (ID 0x4C): the image one to one below a reserve of M = D x 24 / 1024
// blocks at the top of the device; every bad main-area block replaced from the reserve by the
// bottom-up allocation, and the map page (bb_ffxmap.h) in page 0 of the two map blocks, spare
// 0xFF. Layout and refusals: BBMgr_Datalight_v3.h. On a 16-bit bus bad blocks are read through a
// special mark table (low byte of spare words 0 and 2).
#include "BBMgr_Datalight_v3.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "bbm/BBSchemeRegister.h"
#include "platform/debug.h"

namespace {
constexpr const char* kNoMemory = "Malloc is not successful.";
constexpr uint32_t kSpecialEntries = 9;
constexpr uint16_t kSpecialTable[kSpecialEntries] = {3, 0, 3, 0, 0, 0, 15, 0, 0};
} // namespace

BBMgrDatalight_v3::BBMgrDatalight_v3(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock,
                                     uint32_t maxBad, uint32_t mainWords, uint32_t spareWords,
                                     FlashProgAPI* flashApi, uint8_t widthBits, uint32_t dieAvailStart,
                                     uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                                     uint32_t wholeMax, uint32_t markOffset)
    : BadBlockMgr(devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords, spareWords, flashApi, widthBits,
                  dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeMax, markOffset),
      m_top_blk(devBlocks - 1) {}

BBMgrDatalight_v3::~BBMgrDatalight_v3() {
    platform::DebugPrintf("%s: dtor\n", m_class_name);
    BuffersRelease();
}

void BBMgrDatalight_v3::BuffersRelease() {
    for (auto& copies : m_bmp_buf_p)
        for (auto& p : copies) {
            delete[] p;
            p = nullptr;
        }
    delete[] m_blank_page_p;
    m_blank_page_p = nullptr;
    if (m_special_bbmark_p != nullptr) m_flashapi_p->MemFree(m_special_bbmark_p);
    m_special_bbmark_p = nullptr;
}

BadBlockMgr* BBMgrDatalight_v3::Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgrDatalight_v3>(p); }

void BBMgrDatalight_v3::Initialize() {
    ReserveSizeSet();
    BadBlockMgr::Initialize();
    ReserveSetUp();
    if (m_special_bbmark_p == nullptr && HasSpecialBBmark()) {
        m_special_bbmark_p = static_cast<uint16_t*>(m_flashapi_p->MemAlloc(sizeof kSpecialTable));
        if (m_special_bbmark_p == nullptr) ErrorRaise(kErrConfig, __LINE__, m_scheme_name, kNoMemory);
        std::memcpy(m_special_bbmark_p, kSpecialTable, sizeof kSpecialTable);
    }
    const uint32_t words = m_page_size + (m_spare_area_used == 1 ? m_spare_size : 0);
    EvtLogf("Max user data size = %d bytes", int(words * m_dev_word_size * m_prog_blocks * m_pages_per_blk));
}

void BBMgrDatalight_v3::ReserveSetUp() {
    const char* file = m_scheme_name;
    for (auto& n : m_bb_listed) n = 0;
    m_page_bytes = m_dev_word_size * (m_page_size + m_spare_size);
    for (auto& copies : m_bmp_buf_p)
        for (auto& p : copies)
            if (p == nullptr) p = new (std::nothrow) uint8_t[m_page_bytes];
    if (m_blank_page_p == nullptr) m_blank_page_p = new (std::nothrow) uint8_t[m_page_bytes];
    for (auto& copies : m_bmp_buf_p)
        for (auto* p : copies)
            if (p == nullptr) ErrorRaise(kErrConfig, __LINE__, file, kNoMemory);
    if (m_blank_page_p == nullptr) ErrorRaise(kErrConfig, __LINE__, file, kNoMemory);
    std::memset(m_blank_page_p, 0xFF, m_page_bytes);
    const uint32_t M = m_blk_bad_max;
    m_rba_start = m_dev_blocks > M ? m_dev_blocks - M : 0;
    m_rba_blocks = M;
    m_uba_start = 0;
    if (m_img_blocks > m_dev_blocks) ErrorRaise(kErrConfig, __LINE__, file, "Image blks exceed device blks");
    if (M < 2 || M >= m_dev_blocks)
        ErrorRaisef(kErrConfig, __LINE__, file, "A reserve of %u blocks cannot hold the two map blocks on %u blocks",
                    M, m_dev_blocks);
    if (m_img_blocks < M + 2)
        ErrorRaisef(kErrConfig, __LINE__, file, "An image of %u blocks leaves no room for the map blocks: %u needed",
                    m_img_blocks, M + 2);
    if (M > FfxMapEntries(m_mainarea_sz_bytes))
        ErrorRaisef(kErrConfig, __LINE__, file, "A reserve of %u blocks is larger than the map page's %u entries", M,
                    FfxMapEntries(m_mainarea_sz_bytes));
    m_prog_blocks = m_img_blocks - M;
    m_flashapi_p->BlockFlagSet(1, m_prog_blocks, 1);
    m_flashapi_p->BlockFlagSet(1, m_prog_blocks + 1, 1);
    m_flashapi_p->BlockFlagsNotify();
}

void BBMgrDatalight_v3::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    if (logical >= m_dev_blocks) {
        ErrorRaise(kErrRange, __LINE__, m_scheme_name, nullptr);
        return;
    }
    const bool map = logical == m_prog_blocks || logical == m_prog_blocks + 1;
    for (unsigned s = 0; s < kSockets; ++s) {
        const bool served = (m_served & (1u << s)) != 0;
        if (!served) phys[s] = logical;
        else if (map) phys[s] = m_bmp_blk[s] + (logical - m_prog_blocks);
        else phys[s] = FfxReplacementOf(*this, s, logical, m_rba_start);
    }
}

uint32_t BBMgrDatalight_v3::NumWordsProgPerPageGet(uint32_t block, uint32_t) {
    return m_page_size + (m_spare_area_used != 0 || block >= m_prog_blocks ? m_spare_size : 0);
}

uint32_t BBMgrDatalight_v3::NumWordsReadPerPageGet(uint32_t, uint32_t) {
    return m_page_size + (m_spare_area_used != 0 ? m_spare_size : 0);
}

void BBMgrDatalight_v3::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs,
                                    ImagePageInfo& info) {
    if (block < m_prog_blocks) {
        PageDataGetBase(block, page, mode, ptrs, info);
        return;
    }
    if (block > m_prog_blocks + 1 || page >= m_pages_per_blk) {
        ErrorRaise(kErrRange, __LINE__, m_scheme_name, nullptr);
        return;
    }
    if (page != 0) {
        mode = DATA_MODE_GANG;
        for (unsigned s = 0; s < kSockets; ++s) ptrs[s] = m_blank_page_p;
        return;
    }
    const uint32_t copy = block - m_prog_blocks;
    mode = DATA_MODE_SET;
    for (unsigned s = 0; s < kSockets; ++s) ptrs[s] = (m_served & (1u << s)) ? m_bmp_buf_p[s][copy] : nullptr;
}

int BBMgrDatalight_v3::BadBlocksReadNotify() {
    if (const int r = BadBlockMgr::BadBlocksReadNotify(); r != 0) return r;
    return BMPBufferGenerate();
}

bool BBMgrDatalight_v3::SocketCountCheck(unsigned s, int& stop) {
    const uint32_t n = m_bb_listed[s];
    const int dut = int(s + 1);
    if (n > m_blk_bad_max || uint64_t(n) + 2 > m_rba_blocks)
        EvtLogf("Reserved block array too small, need:%d blocks on DUT%d \n", int(n), dut);
    else if (uint64_t(n) + 2 > FfxMapEntries(m_mainarea_sz_bytes))
        EvtLogf("Map table is too small for %d blocks on DUT%d \n", int(n), dut);
    else
        return true;
    if (m_flashapi_p->MisCompare(AlgorithmTypes::READ, uint8_t(1u << s), 0, 1) == 0) stop = 1;
    return false;
}

uint32_t BBMgrDatalight_v3::MapArrayEntries() const {
    return std::max(FfxMapEntries(m_mainarea_sz_bytes), m_blk_bad_max);
}

FfxMapHeader BBMgrDatalight_v3::MapHeader() const {
    return {m_dev_blocks - m_blk_bad_max, FfxBlockSizeField(m_mainarea_sz_bytes * m_pages_per_blk),
            uint16_t(m_blk_bad_max)};
}

uint32_t BBMgrDatalight_v3::BlockMapGenerate(int socket, uint32_t* map, bool from_top) {
    const FfxAlloc a = FfxBottomUpAllocate(*this, unsigned(socket), m_blk_bad_max, map, MapArrayEntries(), from_top);
    m_alloc_fail = a.fail;
    return a.fail == FfxAllocFail::kNone ? a.lo + 1 : 0;
}

bool BBMgrDatalight_v3::MapAllocate(unsigned s, uint32_t* map, uint32_t) {
    const uint32_t upper = BlockMapGenerate(int(s), map, true);
    if (upper == 0) return false;
    m_bmp_blk[s] = upper - 1;
    return true;
}

void BBMgrDatalight_v3::PageOrderSwap(uint8_t* page) const {
    if (m_dev_word_size != 2) return;
    for (uint32_t i = 0; i + 1 < m_page_bytes; i += 2) std::swap(page[i], page[i + 1]);
}

int BBMgrDatalight_v3::BMPBufferGenerate() {
    const uint32_t entries = MapArrayEntries();
    auto* map = static_cast<uint32_t*>(m_flashapi_p->MemAlloc(entries * 4));
    if (map == nullptr) {
        ErrorRaise(kErrConfig, __LINE__, m_scheme_name, kNoMemory);
        return 1;
    }
    int stop = 0;
    m_served = 0;
    const FfxMapHeader header = MapHeader();
    for (unsigned s = 0; s < kSockets && stop == 0; ++s) {
        if ((m_failed_early & (1u << s)) || !SocketCountCheck(s, stop)) continue;
        m_alloc_fail = FfxAllocFail::kNone;
        if (!MapAllocate(s, map, entries)) {
            if (!FfxAllocFailReport(*this, s, m_alloc_fail)) stop = 1;
            continue;
        }
        m_served |= uint8_t(1u << s);
        for (unsigned copy = 0; copy < 2; ++copy) {
            FfxMapCompose(*this, header, map, copy, m_bmp_buf_p[s][copy]);
            MapSpareWrite(m_bmp_buf_p[s][copy]);
        }
    }
    m_flashapi_p->MemFree(map);
    return stop;
}

BB_SCHEME_MODULE(0x4C, "Datalight FlashFX Pro 3.0", "BBMgr_Datalight_v3", BBMgrDatalight_v3,
                 BBMgrDatalight_v3::Construct)
