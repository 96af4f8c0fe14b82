// "Samsung GBBM2_UPCB" (ID 0x1C): the GBBM2 layout (bb_gbbm.h, BBMgr_GBBM2.cpp) whose control
// pages on large pages come from the image: page 0 of each control block is the image's page
// with the header record over sectors 0-1, so the image file supplies the rest.
//   first UPCB   page 0 "ULOCKPCH" naming the second UPCB, page 1 the unlocked map
//   second UPCB  page 0 "ULOCKPCH" naming the first UPCB, page 1 the unlocked map
//   LPCB         page 0 "LOCKPCHD" over the image's page of this block or, with "LPCB location
//                in image file" 1 or 2, over page 0 of the image's last device block; page 1 the
//                locked map
// Pages from 2 on are erased. 512-byte pages as GBBM2, with the page address, mark and Hamming
// code in the spare on either bus width. The control blocks are read back and verified; the
// scheme selects no block itself.
#include <cstring>
#include <new>

#include "bbm/BBSchemeRegister.h"
#include "bbm/bb_gbbm.h"
#include "bbm/schemes/BBMgr_GbbmBase.h"
#include "platform/debug.h"

namespace {
constexpr const char* kFile = "BBMgr_GBBM2_UPCB";
constexpr GbbmDesc kDesc = {3, 5, 1, 0, GbbmSpare16::kSmall, GbbmLargeCode::kNone, false, false};
constexpr GbbmParamDesc kParams = {GbbmPartList::kNone, GbbmPartUnit::kBlocks, true, false};
} // namespace

class BBMgr_GBBM2_UPCB : public BBMgr_GbbmBase {
public:
    BBMgr_GBBM2_UPCB(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock, uint32_t maxBad,
                     uint32_t mainWords, uint32_t spareWords, FlashProgAPI* flashApi, uint8_t widthBits,
                     uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                     uint32_t wholeMax, uint32_t markOffset)
        : BBMgr_GbbmBase(kDesc, kFile, true, devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords,
                         spareWords, flashApi, widthBits, dieAvailStart, dieImgStart, dieAvailEnd,
                         dieImgEnd, wholeMax, markOffset) {}
    ~BBMgr_GBBM2_UPCB() override {
        platform::DebugPuts("BBMgr_GBBM2_UPCB: dtor\n");
        GbbmBuffersRelease(m_gbbm);
        delete[] m_extra_page_p;
        m_extra_page_p = nullptr;
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgr_GBBM2_UPCB>(p); }

    void Initialize() override {
        GbbmParamsRead(
            *this, m_gbbm, kDesc, kParams, m_params, nullptr, kFile,
            [&] {
                GbbmBuffersAlloc(*this, m_gbbm, kDesc.kinds);
                if (m_extra_page_p == nullptr) m_extra_page_p = new (std::nothrow) uint8_t[m_page_sz_bytes];
                if (m_extra_page_p == nullptr)
                    ErrorRaise(kErrConfig, __LINE__, kFile, "No enough memory for the control pages");
            },
            [&] { LpcbLocationRead(); });
        GbbmAreasCheck(*this, m_gbbm, kFile);
        // Reading covers the control blocks, so this range is empty: the host's own selection
        // decides whether they are programmed.
        for (uint32_t b = NumBlocksReadGet(); b < NumBlocksProgGet(); ++b) {
            m_flashapi_p->BlockFlagSet(1, b, 1);
            m_flashapi_p->BlockFlagSet(0, b, 1);
        }
        m_flashapi_p->BlockFlagsNotify();
    }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs, ImagePageInfo& info) override {
        unsigned k = 0;
        if (!GbbmControlOf(*this, m_gbbm, block, page, k, kFile)) {
            PageDataGetBase(block, page, mode, ptrs, info);
            return;
        }
        switch (m_page_size) {
        case 512:
            if (!GbbmV2SmallPage(m_gbbm, k, page, mode, ptrs)) PageDataGetBase(block, page, mode, ptrs, info);
            return;
        case 1024:
        case 2048: LargePageHand(block, k, page, mode, ptrs, info); return;
        case 256: ErrorRaise(kErrSetup, __LINE__, kFile, "Under development."); return;
        default:
            platform::DebugPrintf("m_page_size = %d\n", int(m_page_size));
            ErrorRaise(kErrSetup, __LINE__, kFile, "Not defined spare area.");
        }
    }
    void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& dst, ImagePageInfo& info) override {
        DATA_MODE_E mode = DATA_MODE_GANG;
        uint8_t* ptrs[kSockets] = {};
        if (m_LPCB_Location == 1 && block == m_gbbm.m_read_blocks + 2) PageDataGetExtra(m_dev_blocks - 1, page, mode, ptrs, info);
        else PageDataGetBase(block, page, mode, ptrs, info);
        dst = ptrs[0];
    }

    int BadBlocksReadNotify() override {
        if (const int r = BadBlockMgr::BadBlocksReadNotify(); r != 0) return r;
        return PCBBufferGenerate();
    }

    virtual int PCBBufferGenerate() {
        if (const int r = CalculateReplacementBlks(); r != 0) return r;
        GbbmBuild what[kSockets];
        for (unsigned s = 0; s < kSockets; ++s)
            what[s] = {{GbbmSecondUpcb(m_gbbm, kDesc, s), GbbmFirstLpcb(m_gbbm, s), 0}, nullptr, nullptr};
        return GbbmRecordsBuild(*this, m_gbbm, kDesc, what, kFile);
    }

    // The image's page of any block, also outside the current window. A page outside the window
    // is copied into the scheme's own page buffer, never into the host's memory past the window.
    virtual void PageDataGetExtra(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs,
                                  ImagePageInfo& info) {
        mode = DATA_MODE_GANG;
        const uint64_t offset = (uint64_t(block) * m_pages_per_blk + page) * m_page_sz_bytes;
        const uint64_t end = uint64_t(m_img_blocks) * m_pages_per_blk * m_page_sz_bytes;
        if (offset >= end || page >= m_pages_per_blk) {
            ErrorRaise(kErrRange, __LINE__, kFile, nullptr);
            return;
        }
        uint8_t* p = nullptr;
        const bool window = info.pWindow != nullptr && info.pWindowLast >= info.pWindow;
        if (window && offset >= info.ulWindowOffset &&
            offset - info.ulWindowOffset + m_page_sz_bytes <= uint64_t(info.pWindowLast - info.pWindow) + 1) {
            p = info.pWindow + (offset - info.ulWindowOffset);
        } else {
            p = m_extra_page_p;
            if (offset > 0xFFFFFFFFu || m_flashapi_p->ImageBufGet(uint32_t(offset), &p, m_page_sz_bytes) < m_page_sz_bytes) {
                ErrorRaise(kErrRange, __LINE__, kFile, nullptr);
                return;
            }
        }
        for (unsigned s = 0; s < kSockets; ++s) ptrs[s] = p;
    }

    static const char* const m_LPCB_location_str;

    uint32_t m_LPCB_Location = 0;
    uint8_t* m_extra_page_p = nullptr;

private:
    void LpcbLocationRead() {
        SFValueGetPrivate(m_LPCB_location_str, &m_LPCB_Location, __LINE__, kFile);
        switch (m_LPCB_Location) {
        case 0: EvtLogf("m_LPCB_Location=0, Next block after UPCB#2"); break;
        case 1: EvtLogf("m_LPCB_Location=1, Last block of device image"); break;
        case 2: EvtLogf("m_LPCB_Location=2, Last block of device image (DLL handle)"); break;
        default:
            EvtLogf("Error: m_LPCB_Location = %d is larger than 2", int(m_LPCB_Location));
            m_LPCB_Location = 0;
        }
    }

    // 2048 + 64-byte pages: page 0 the header over an image page, page 1 the map, the rest blank.
    void LargePageHand(uint32_t block, unsigned k, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs,
                       ImagePageInfo& info) {
        if (!GbbmLargeFits(*this))
            ErrorRaisef(kErrSetup, __LINE__, kFile, "Control pages need 2048 + 64 bytes a page, not %u + %u",
                        m_mainarea_sz_bytes, m_spare_sz_bytes);
        if (page >= 2) {
            GbbmBlankHand(m_gbbm, DATA_MODE_GANG, mode, ptrs);
            return;
        }
        if (page == 1) {
            mode = DATA_MODE_SET;
            GbbmMapPageHand(*this, m_gbbm, k == 2 ? kGbbmLbmp : kGbbmUbmp, ptrs);
            return;
        }
        if (k == 2 && m_LPCB_Location != 0) PageDataGetExtra(m_dev_blocks - 1, 0, mode, ptrs, info);
        else PageDataGetBase(block, page, mode, ptrs, info);
        const uint8_t* image = ptrs[0];
        mode = DATA_MODE_SET;
        GbbmOverImageHand(*this, m_gbbm, k == 2 ? kGbbmLockpchd : kGbbmUlockpch, image, ptrs);
        if (k == 1) SecondNamesFirst();
    }

    // In the second UPCB both header sectors name the first UPCB.
    void SecondNamesFirst() {
        const bool x = GbbmPagesExchanged(*this);
        for (unsigned s = 0; s < kSockets; ++s) {
            const uint32_t b = GbbmFirstUpcb(m_gbbm, kDesc, s);
            for (unsigned sec = 0; sec < 2; ++sec) {
                uint8_t* at = m_gbbm.m_out_page_p[s] + kGbbmSector * sec + 10;
                at[x ? 1 : 0] = uint8_t(b);
                at[x ? 0 : 1] = uint8_t(b >> 8);
            }
        }
    }
};

const char* const BBMgr_GBBM2_UPCB::m_LPCB_location_str = "LPCB location in image file";

BB_SCHEME_MODULE(0x1C, "Samsung GBBM2_UPCB", "BBMgr_GBBM2_UPCB", BBMgr_GBBM2_UPCB, BBMgr_GBBM2_UPCB::Construct)
