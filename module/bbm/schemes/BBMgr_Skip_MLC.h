// Skip schemes that place the image exactly as "Skip Bad Blocks" does (logical block n on the
// n-th good block of each socket, m_blk_bad_max blocks kept in reserve) but hand out no data for
// some pages, which then stay erased on every socket:
//   0x62 "Skip Bad Blocks for MLC"  logical block 0, pages 2-5, 126, 127
//   0x8A, 0xB0, 0xBA (MLC2, 4, 5)   logical block 0, pages 4-9, 126, 127
//   0x8B "Skip bad blocks MLC3"     while the host programs, every image page (main and spare)
//                                   that is all 0xFF
// The fixed pages are the ones an MLC target writes itself in its first block; the rule is on
// logical numbers, so it follows block 0 wherever each socket's skip puts it. Pages past the
// block's end do not exist and are simply never asked for. Reading is never restricted.
//
// These classes derive from BadBlockMgr, not BBMgr_Skip: each carries its own copy of the skip
// operations (BBMgr_SkipOps instantiated for that class), so errors carry the class's own file
// name.
#pragma once
#include <cstddef>
#include <cstdint>

#include "bbm/bb_skipops.h"

// The page source of the page-leaving classes: the image page for all sockets, or for none when
// Self::PageLeftOut (logical block, page, image page) says so.
template <class Self>
class BBMgr_SkipPagesOps : public BBMgr_SkipOps<Self> {
public:
    using BBMgr_SkipOps<Self>::BBMgr_SkipOps;
    using DATA_MODE_E = BadBlockMgr::DATA_MODE_E;

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs,
                     ImagePageInfo& info) override {
        // Null until the base has placed them: a page it refuses is never looked at.
        for (unsigned s = 0; s < BadBlockMgr::kSockets; ++s) ptrs[s] = nullptr;
        BadBlockMgr::PageDataGet(block, page, mode, ptrs, info);
        mode = BadBlockMgr::DATA_MODE_GANG;
        if (ptrs[0] == nullptr || !static_cast<Self*>(this)->PageLeftOut(block, page, ptrs[0])) return;
        for (unsigned s = 0; s < BadBlockMgr::kSockets; ++s) ptrs[s] = nullptr;
    }
    void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& dst, ImagePageInfo& info) override {
        DATA_MODE_E mode = BadBlockMgr::DATA_MODE_GANG;
        uint8_t* ptrs[BadBlockMgr::kSockets] = {};
        BadBlockMgr::PageDataGet(block, page, mode, ptrs, info);
        dst = ptrs[0];
    }
};

// True for logical block 0 and a page of the list.
template <size_t N>
constexpr bool SkipFirstBlockPageListed(const uint32_t (&pages)[N], uint32_t block, uint32_t page) {
    if (block != 0) return false;
    for (uint32_t p : pages)
        if (p == page) return true;
    return false;
}

// Pages of logical block 0 that get no data: 0x62, and 0x8A with 0xB0 and 0xBA.
inline constexpr uint32_t kSkipMlcPagesLeftOut[] = {2, 3, 4, 5, 126, 127};
inline constexpr uint32_t kSkipMlc2PagesLeftOut[] = {4, 5, 6, 7, 8, 9, 126, 127};

// 0x62: logical block 0, pages 2, 3, 4, 5, 126, 127.
class BBMgr_Skip_MLC : public BBMgr_SkipPagesOps<BBMgr_Skip_MLC> {
public:
    static constexpr const char* kFileName = "BBMgr_Skip_MLC";
    using BBMgr_SkipPagesOps::BBMgr_SkipPagesOps;
    ~BBMgr_Skip_MLC() override;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    bool PageLeftOut(uint32_t block, uint32_t page, const uint8_t* data) const;
};

// 0x8A: logical block 0, pages 4 to 9, 126, 127.
class BBMgr_Skip_MLC2 : public BBMgr_SkipPagesOps<BBMgr_Skip_MLC2> {
public:
    static constexpr const char* kFileName = "BBMgr_Skip_MLC2";
    using BBMgr_SkipPagesOps::BBMgr_SkipPagesOps;
    ~BBMgr_Skip_MLC2() override;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    bool PageLeftOut(uint32_t block, uint32_t page, const uint8_t* data) const;
};

// 0xB0: the pages of 0x8A.
class BBMgr_Skip_MLC4 : public BBMgr_SkipPagesOps<BBMgr_Skip_MLC4> {
public:
    static constexpr const char* kFileName = "BBMgr_Skip_MLC4";
    using BBMgr_SkipPagesOps::BBMgr_SkipPagesOps;
    ~BBMgr_Skip_MLC4() override;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    bool PageLeftOut(uint32_t block, uint32_t page, const uint8_t* data) const;
};

// 0xBA: the pages of 0x8A.
class BBMgr_Skip_MLC5 : public BBMgr_SkipPagesOps<BBMgr_Skip_MLC5> {
public:
    static constexpr const char* kFileName = "BBMgr_Skip_MLC5";
    using BBMgr_SkipPagesOps::BBMgr_SkipPagesOps;
    ~BBMgr_Skip_MLC5() override;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    bool PageLeftOut(uint32_t block, uint32_t page, const uint8_t* data) const;
};

// 0x8B: blank image pages get no data while the host programs; they verify against the erased
// device page. Owns a one-page buffer of 0xFF to compare with.
class BBMgr_Skip_MLC3 : public BBMgr_SkipPagesOps<BBMgr_Skip_MLC3> {
public:
    static constexpr const char* kFileName = "BBMgr_Skip_MLC3";
    BBMgr_Skip_MLC3(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock, uint32_t maxBad,
                    uint32_t mainWords, uint32_t spareWords, FlashProgAPI* flashApi,
                    uint8_t widthBits, uint32_t dieAvailStart, uint32_t dieImgStart,
                    uint32_t dieAvailEnd, uint32_t dieImgEnd, uint32_t wholeMax,
                    uint32_t markOffset);
    ~BBMgr_Skip_MLC3() override;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    bool PageLeftOut(uint32_t block, uint32_t page, const uint8_t* data) const;

    uint8_t* m_blank_page_p = nullptr;   // m_page_sz_bytes of 0xFF, from the host's allocator
};
