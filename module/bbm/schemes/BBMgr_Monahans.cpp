// "Monahans BBM" (ID 0x6C): relocation into a reserve at the top of the device, the "NR" table
// in the last page of block 0 (layout: BBMgr_Monahans.h, bb_reloc.h). Its sector code is the
// 6-byte interleaved Hamming code of ecc/hamming_6byte.h: codec type 1 on an 8-bit bus, bytes
// 0-5 in order; type 2 on a 16-bit bus, stored with the bytes of each pair exchanged.
#include "BBMgr_Monahans.h"

#include "bbm/BBSchemeRegister.h"
#include "ecc/hamming_6byte.h"
#include "platform/debug.h"

namespace {
constexpr uint32_t kSpareBytes = 64;
constexpr uint32_t kCodeAt = 40;   // spare byte of sector 0's code
constexpr uint32_t kCodeBytes = 6;
constexpr uint32_t kSector = 512;
constexpr uint32_t kFillPages = 23;   // pages P-24 .. P-2
constexpr const char* kReserved = "MON: Number of Reserved blocks";
constexpr const char* kEnd = "MON: Next Block of Reserved Area";
constexpr const char* kFillFF = "MON: Force filling FF to reserved bad block tables";
} // namespace

BBMgr_Monahans::BBMgr_Monahans(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock, uint32_t maxBad,
                               uint32_t mainWords, uint32_t spareWords, FlashProgAPI* flashApi, uint8_t widthBits,
                               uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                               uint32_t dieImgEnd, uint32_t wholeMax, uint32_t markOffset)
    : BadBlockMgr(devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords, spareWords, flashApi, widthBits,
                  dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeMax, markOffset),
      m_reserve_end(devBlocks) {}

BBMgr_Monahans::~BBMgr_Monahans() {
    RelocRelease(m_flashapi_p, m_reloc);
    platform::DebugPrintf("%s: dtor\n", Name());
}

BadBlockMgr* BBMgr_Monahans::Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgr_Monahans>(p); }

void BBMgr_Monahans::Initialize() {
    const char* file = Name();
    platform::DebugPrintf("%s::Initialize () m_dev_word_size = #%dByte\n", file, int(m_dev_word_size));
    BadBlockMgr::Initialize();
    if (m_spare_size * m_dev_word_size != kSpareBytes)
        ErrorRaise(kErrConfig, __LINE__, file, "Only Large page devices supportted by this BBM now");
    if (m_flashapi_p->SFValueGet(kReserved, &m_reserved_blocks) == 0)
        ErrorRaise(kErrConfig, __LINE__, file, "Missed Special Feature 'MON: Number of Reserved blocks'");
    if (m_reserved_blocks > m_dev_blocks)
        ErrorRaise(kErrConfig, __LINE__, file, "the value of 'MON: Number of Reserved blocks' is over range!");
    if (uint64_t(RelocNrBytes(m_reserved_blocks)) >= m_page_size * m_dev_word_size)
        ErrorRaise(kErrConfig, __LINE__, file, "No Enough space for the BB table\n");
    platform::DebugPrintf("Number of Reserved blocks=#%d\n", int(m_reserved_blocks));
    m_update_ecc = 0;
    uint32_t v = 0;
    if (m_flashapi_p->SFValueGet(m_spec_func_spare_area_type, &v) != 0 && v != 0) {
        m_update_ecc = 1;
        platform::DebugPuts("Need to Update ECC field\n");
    }
    VariantParamsRead();
    if (m_flashapi_p->SFValueGet(kFillFF, &v) != 0 && v == 1) m_fill_ff = 1;
    if (m_flashapi_p->SFValueGet(kEnd, &v) != 0) {
        if (v > m_dev_blocks || v < m_reserved_blocks)
            ErrorRaisef(kErrConfig, __LINE__, file,
                        "the value of 'MON: Next Block of Reserved Area' is over range: %u is not within %u..%u",
                        v, m_reserved_blocks, m_dev_blocks);
        m_reserve_end = v;
    }
    const uint32_t sectors = m_mainarea_sz_bytes / kSector;
    if (m_update_ecc && kCodeAt + kCodeBytes * sectors > m_spare_sz_bytes)
        ErrorRaisef(kErrConfig, __LINE__, file,
                    "The spare area has no room for the ECC of %u sectors: %u bytes from spare byte %u", sectors,
                    kCodeBytes * sectors, kCodeAt);
    RelocReserveSetUp(*this, m_reloc, m_reserved_blocks, file);
}

void BBMgr_Monahans::BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t) {
    RelocTranslate(*this, m_reloc, logical, phys, Name());
}

int BBMgr_Monahans::BadBlocksReadNotify() {
    if (const int r = BadBlockMgr::BadBlocksReadNotify(); r != 0) return r;
    return RelocNotifyNr(*this, m_reloc, Desc());
}

void BBMgr_Monahans::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs,
                                 ImagePageInfo& info) {
    if (block >= NumBlocksProgGet() || page >= m_pages_per_blk) {
        ErrorRaise(kErrRange, __LINE__, Name(), nullptr);
        return;
    }
    PageDataGetBase(block, page, mode, ptrs, info);
    if (block != 0) return;
    const uint32_t last = m_pages_per_blk - 1;
    if (page == last) {
        mode = DATA_MODE_SET;
        RelocNrPagesHand(*this, m_reloc, m_reserved_blocks, ptrs, [&](uint8_t* p) {
            if (m_update_ecc) SpareCodeWrite(p);
        });
        return;
    }
    const uint32_t first = last > kFillPages ? last - kFillPages : 0;
    if (m_fill_ff && page >= first) {
        mode = DATA_MODE_GANG;
        for (unsigned s = 0; s < kSockets; ++s) ptrs[s] = nullptr;
    }
}

void BBMgr_Monahans::SpareCodeWrite(uint8_t* page) const {
    uint8_t* spare = page + m_mainarea_sz_bytes + kCodeAt;
    for (uint32_t j = 0; j < m_mainarea_sz_bytes / kSector; ++j) SectorCode(page + j * kSector, spare + kCodeBytes * j);
}

void BBMgr_Monahans::SectorCode(const uint8_t* sector, uint8_t* out) const {
    uint8_t code[kCodeBytes];
    ecc::ECC_Monahans_6BYTE(sector, code, uint8_t(m_dev_word_size));
    const unsigned x = m_dev_word_size == 2 ? 1 : 0;   // a 16-bit bus stores each pair exchanged
    for (unsigned i = 0; i < kCodeBytes; ++i) out[i] = code[i ^ x];
}

BB_SCHEME_MODULE(0x6C, "Monahans BBM", "BBMgr_Monahans", BBMgr_Monahans, BBMgr_Monahans::Construct)
