// "Samsung GBBM2" (ID 0x21): the image from the UBA start on at fixed blocks, each bad block
// replaced from the RBA at the device's end (bb_gbbm.h), and three control blocks per socket,
// logical blocks read, read + 1 and read + 2 (read = image blocks - UBA start - RBA blocks):
//   first UPCB (lowest good RBA block)   "ULOCKPCH" naming the second UPCB, and the unlocked map
//   second UPCB (next good RBA block)    blank
//   LPCB (highest good block)            "LOCKPCHD" naming itself, and the locked map
// 512-byte pages: pages 0-1 header, 2-3 blank (LPCB: the image's pages), 4 and up the map; the
// spare carries the page address, mark FE and 3-byte Hamming code (none on a 16-bit bus).
// 1024-word pages (2048 + 64 bytes): page 0 the header in sectors 0-1 (LPCB: over the image's
// page), page 1 the map in sectors 0-1 and its header alone in sectors 2-3; spare mark FE at
// byte 5. Pages of 2048 words are not laid out yet ("Under development.").
#include <cstring>

#include "bbm/BBSchemeRegister.h"
#include "bbm/bb_gbbm.h"
#include "bbm/schemes/BBMgr_GbbmBase.h"
#include "platform/debug.h"

namespace {
constexpr const char* kFile = "BBMgr_GBBM2";
constexpr GbbmDesc kDesc = {3, 5, 1, 0, GbbmSpare16::kBlank, GbbmLargeCode::kNone, false, false};
constexpr GbbmParamDesc kParams = {GbbmPartList::kNone, GbbmPartUnit::kBlocks, true, false};
} // namespace

class BBMgr_GBBM2 : public BBMgr_GbbmBase {
public:
    BBMgr_GBBM2(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock, uint32_t maxBad, uint32_t mainWords,
                uint32_t spareWords, FlashProgAPI* flashApi, uint8_t widthBits, uint32_t dieAvailStart,
                uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd, uint32_t wholeMax, uint32_t markOffset)
        : BBMgr_GbbmBase(kDesc, kFile, false, devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords,
                         spareWords, flashApi, widthBits, dieAvailStart, dieImgStart, dieAvailEnd,
                         dieImgEnd, wholeMax, markOffset),
          m_bus_width(widthBits) {}
    ~BBMgr_GBBM2() override {
        platform::DebugPuts("BBMgr_GBBM2: dtor\n");
        GbbmBuffersRelease(m_gbbm);
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgr_GBBM2>(p); }

    void Initialize() override {
        GbbmParamsRead(*this, m_gbbm, kDesc, kParams, m_params, nullptr, kFile,
                       [&] { GbbmBuffersAlloc(*this, m_gbbm, kDesc.kinds); }, [] {});
        GbbmAreasCheck(*this, m_gbbm, kFile);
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
        case 1024: LargePageHand(block, k, page, mode, ptrs, info); return;
        case 2048:
        case 256: ErrorRaise(kErrSetup, __LINE__, kFile, "Under development."); return;
        default:
            platform::DebugPrintf("m_page_size = %d\n", int(m_page_size));
            ErrorRaise(kErrSetup, __LINE__, kFile, "Not defined spare area.");
        }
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

    uint8_t m_bus_width;

private:
    // 1024-word pages, 2048 + 64 bytes: page 0 the header, page 1 the map, the rest blank.
    void LargePageHand(uint32_t block, unsigned k, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs,
                       ImagePageInfo& info) {
        if (!GbbmLargeFits(*this))
            ErrorRaisef(kErrSetup, __LINE__, kFile, "Control pages need 2048 + 64 bytes a page, not %u + %u",
                        m_mainarea_sz_bytes, m_spare_sz_bytes);
        if (k == 1 || page >= 2) {
            GbbmBlankHand(m_gbbm, DATA_MODE_SET, mode, ptrs);
            return;
        }
        const unsigned head = k == 0 ? kGbbmUlockpch : kGbbmLockpchd;
        if (page == 1) {
            mode = DATA_MODE_SET;
            GbbmMapPageHand(*this, m_gbbm, k == 0 ? kGbbmUbmp : kGbbmLbmp, ptrs);
            return;
        }
        const uint8_t* image = nullptr;
        if (k == 2) {
            PageDataGetBase(block, page, mode, ptrs, info);
            image = ptrs[0];
        }
        mode = DATA_MODE_SET;
        GbbmOverImageHand(*this, m_gbbm, head, image, ptrs);
    }
};

BB_SCHEME_MODULE(0x21, "Samsung GBBM2", "BBMgr_GBBM2", BBMgr_GBBM2, BBMgr_GBBM2::Construct)
