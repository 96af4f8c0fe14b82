// Special bad-block mark tables: the standard builder, fixed tables and the fixed-table skip
// base. Layout and policy: see bb_marktable.h. Tables live in host memory and go back to the
// host with the scheme; a table the host could not give is simply not announced.
#include "bbm/bb_marktable.h"

#include "platform/debug.h"

namespace {
// Builds tables of 16-bit codes, one per byte or word position of a page, that say where a
// bad-block mark is looked for. The standard builder reads the operator's parameters from the
// host, checks them, fills the table with ignore codes and an end code, then sets the marked
// positions by bus width and page size. A finished table belongs to whoever receives it. The skip
// base frees the one in m_SpecialBBMark_p and maps logical blocks to physical ones per socket.
constexpr uint32_t kPage8Small = 512;    // main bytes of a small page on an 8-bit bus
constexpr uint32_t kPage16Small = 256;   // main words of a small page on a 16-bit bus
constexpr uint32_t kSecondMark = 5;      // the small-page mark byte (word)

// The zeros stand for parameters the host leaves unset. While valid is 0, offset and masks have no
// effect.
struct MarkParams {
    uint32_t valid = 0;
    uint32_t offset = 0;
    uint32_t masks = 0;
};

// Writes a code where it leaves the end code alone.
void CodeSet(uint16_t* t, uint32_t entries, uint32_t i, uint16_t code) {
    // The last entry is out of reach, so a position that does not fit is dropped silently: with 6
    // entries, index 5 is not written. Index 0xFFFFFFFF would wrap to 0 and pass, hence its
    // separate test in BBMarkOffsetCheck.
    if (i + 1 < entries) t[i] = code;
}

// Code of the marked entries on a 16-bit bus: whole word, or the byte the masks name.
uint16_t Code16(uint32_t masks) {
    // Masks of 0, 3 or anything else select the whole word.
    switch (masks) {
    case 1: return BBMARK_CODE_LOW_AND;
    case 2: return BBMARK_CODE_HIGH_AND;
    default: return BBMARK_CODE_WORD_AND;
    }
}

void Fill8(uint16_t* t, const BBMarkTableDesc& d, uint32_t pageWords, const MarkParams& p) {
    const bool small = pageWords == kPage8Small;
    // A small page with smallPageAt5 is marked at 5 only, other small pages at 0 and 5, larger
    // pages at 0. The operator's position is added to these and replaces none.
    if (!(small && d.smallPageAt5)) CodeSet(t, d.entries, 0, BBMARK_CODE_LOW_AND);
    if (small) CodeSet(t, d.entries, kSecondMark, BBMARK_CODE_LOW_AND);
    if (p.valid != 0) CodeSet(t, d.entries, p.offset, BBMARK_CODE_LOW_AND);
}

void Fill16(uint16_t* t, const BBMarkTableDesc& d, uint32_t pageWords, const MarkParams& p) {
    const bool small = pageWords == kPage16Small;
    // The masks take effect only together with an operator position.
    const uint16_t code = p.valid != 0 ? Code16(p.masks) : uint16_t(BBMARK_CODE_WORD_AND);
    // The masks' code applies to the standard positions too, not just to the operator's: valid
    // with masks 1 makes entry 0 a low-byte check as well.
    CodeSet(t, d.entries, 0, code);
    if (small) CodeSet(t, d.entries, kSecondMark, code);
    if (p.valid != 0) CodeSet(t, d.entries, p.offset, code);
}
} // namespace

BBHostTable::BBHostTable(FlashProgAPI* api, uint32_t entries)
    : m_api(api), m_p(static_cast<uint16_t*>(api->MemAlloc(entries * uint32_t(sizeof(uint16_t))))) {}

BBHostTable::~BBHostTable() {
    if (m_p != nullptr) m_api->MemFree(m_p);
}

// Hands ownership to the caller; the destructor then finds null and frees nothing.
uint16_t* BBHostTable::release() {
    uint16_t* p = m_p;
    m_p = nullptr;
    return p;
}

void BBMarkWidthCheck(const BadBlockMgr& mgr, const char* file, uint16_t line, const char* text) {
    if (mgr.m_dev_word_size != 1 && mgr.m_dev_word_size != 2)
        mgr.ErrorRaise(kErrConfig, line, file, text);
}

void BBMarkOffsetCheck(const BadBlockMgr& mgr, uint32_t offset, uint32_t entries, const char* file,
                       uint16_t line) {
    // The last entry holds the end code, so 8 entries allow offsets 0 to 6.
    if (entries == 0 || offset + 1 >= entries || offset == 0xFFFFFFFFu)
        mgr.ErrorRaisef(kErrConfig, line, file,
                        "%s %u is outside the bad block mark table (0 to %u)", kBBMarkOffsetParam,
                        offset, entries >= 2 ? entries - 2 : 0);
}

uint16_t* BBMarkTableStdBuild(BadBlockMgr& mgr, const BBMarkTableDesc& desc, const char* file) {
    // Must come first, since the fill below treats every width other than 1 as 16-bit.
    BBMarkWidthCheck(mgr, file, __LINE__);
    FlashProgAPI* api = mgr.m_flashapi_p;
    MarkParams p;
    api->SFValueGet(kBBMarkValidParam, &p.valid);
    api->SFValueGet(kBBMarkOffsetParam, &p.offset);
    if (desc.readMasks) api->SFValueGet(kBBMarkMasksParam, &p.masks);
    // Done ahead of the empty-table return, so an operator position with a table of no entries is
    // reported.
    if (p.valid != 0) BBMarkOffsetCheck(mgr, p.offset, desc.entries, file, __LINE__);
    if (desc.entries == 0) return nullptr;
    BBHostTable table(api, desc.entries);
    uint16_t* t = table.get();
    if (t == nullptr) return nullptr;
    for (uint32_t i = 0; i + 1 < desc.entries; ++i) t[i] = BBMARK_CODE_IGNORE;
    t[desc.entries - 1] = BBMARK_CODE_END;
    if (mgr.m_dev_word_size == 1)
        Fill8(t, desc, mgr.m_page_size, p);
    else
        Fill16(t, desc, mgr.m_page_size, p);
    return table.release();
}

// No end code is added: the table has one only if it is among the first `entries` codes. Surplus
// codes are cut off, and null means no entries or no memory.
uint16_t* BBMarkTableFixedBuild(FlashProgAPI* api, uint32_t entries, const uint16_t* codes, size_t n) {
    if (entries == 0) return nullptr;
    auto* t = static_cast<uint16_t*>(api->MemAlloc(entries * uint32_t(sizeof(uint16_t))));
    if (t == nullptr) return nullptr;
    for (uint32_t i = 0; i < entries; ++i) t[i] = i < n ? codes[i] : uint16_t(BBMARK_CODE_IGNORE);
    return t;
}

void BBMarkTableFree(FlashProgAPI* api, uint16_t*& table) {
    if (table != nullptr && api != nullptr) api->MemFree(table);
    table = nullptr;
}

// ---------------------------------------------------------------------------------------------

BBMgr_MarkTableSkip::BBMgr_MarkTableSkip(const char* module, uint32_t devBlocks,
                                         uint32_t imageBlocks, uint32_t pagesPerBlock,
                                         uint32_t maxBad, uint32_t mainWords, uint32_t spareWords,
                                         FlashProgAPI* flashApi, uint8_t widthBits,
                                         uint32_t dieAvailStart, uint32_t dieImgStart,
                                         uint32_t dieAvailEnd, uint32_t dieImgEnd,
                                         uint32_t wholeMax, uint32_t markOffset)
    : BadBlockMgr(devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords, spareWords, flashApi,
                  widthBits, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeMax,
                  markOffset),
      m_module(module) {}

// The table must come from this host's MemAlloc, as it is returned through the same interface.
BBMgr_MarkTableSkip::~BBMgr_MarkTableSkip() { BBMarkTableFree(m_flashapi_p, m_SpecialBBMark_p); }

void BBMgr_MarkTableSkip::SkipTranslate(uint32_t logical, uint32_t* phys, uint32_t startBlock) {
    for (unsigned s = 0; s < kSockets; ++s) {
        phys[s] = SkipMapSocket(s, logical, startBlock);
        // The first socket whose block falls beyond the device ends the loop, leaving phys of
        // later sockets unset.
        if (phys[s] >= m_dev_blocks) {
            ErrorRaise(kErrRange, __LINE__, m_module, nullptr);
            return;
        }
    }
}

void BBMgr_MarkTableSkip::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    SkipTranslate(logical, phys, 0);
}

uint32_t BBMgr_MarkTableSkip::NumBlocksProgGet() {
    // Holds back the permitted bad blocks as reserve: 1024 device blocks with a maximum of 20
    // leave 1004, so an image of 1024 is cut to 1004 and one of 500 stays whole.
    const uint32_t room = m_dev_blocks - m_blk_bad_max;
    return m_img_blocks < room ? m_img_blocks : room;
}

uint32_t BBMgr_MarkTableSkip::NumBlocksReadGet() { return NumBlocksProgGet(); }
