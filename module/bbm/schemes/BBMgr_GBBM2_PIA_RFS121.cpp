// "Samsung GBBM2.2 For PIA File" (ID 0x4D): the version 2.2 control blocks (bb_gbbm.h) with the
// partition record and one-sector maps, and no EPIA record.
//   UBA start on       logical block i in block UBA + i; a bad block below the unlocked start is
//                      replaced counting down from below the LPCBs, one of the unlocked area
//                      counting up from above the UPCBs
//   six control blocks logical blocks read .. read + 5 (read = image blocks - UBA start - RBA
//                      blocks): first and second RBA (blank), first UPCB ("ULOCKPCH" naming the
//                      second UPCB, the unlocked map), second UPCB (blank), first LPCB ("LOCKPCHD"
//                      naming itself, "XSRPARTI" version 0x00011000, the locked map), second
//                      LPCB (blank)
// The partitions are "Partition %d ..." 1 to 31 up to the first one with a parameter missing; with
// "Partition Table Format start size" nonzero their start and length are bytes, made blocks (a
// partial block at the end of a length counts as a block). Large pages: page 0 the header twice
// (LPCB: and "XSRPARTI" twice), page 1 the map twice and its header alone twice; each record's
// spare FE at byte 5 and the 4-byte code of its first sector in bytes 8-11. 512-byte pages: header
// in pages 0-1, "XSRPARTI" (LPCB) in 2-3, the map from 4, page address, mark and Hamming code in
// the spare; 512-word pages of a 16-bit device one record a page, its sector twice, FE at spare
// bytes 5 and 21. Verify reads the control blocks back against the image's blocks there.
#include <cstring>

#include "bbm/BBSchemeRegister.h"
#include "bbm/bb_gbbm.h"
#include "bbm/schemes/BBMgr_GbbmBase.h"
#include "platform/debug.h"

namespace {
constexpr const char* kFile = "BBMgr_GBBM2_PIA_RFS121";
constexpr GbbmDesc kDesc = {6, 5, 1, 0, GbbmSpare16::kMarks5And21, GbbmLargeCode::kPia, false, false};
constexpr GbbmParamDesc kParams = {GbbmPartList::kUntilMissing, GbbmPartUnit::kOnceCeil, false, false};
constexpr uint32_t kPartiVersion = 0x00011000;
} // namespace

class BBMgr_GBBM2_PIA_RFS121 : public BBMgr_GbbmBase {
public:
    BBMgr_GBBM2_PIA_RFS121(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock, uint32_t maxBad,
                           uint32_t mainWords, uint32_t spareWords, FlashProgAPI* flashApi, uint8_t widthBits,
                           uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                           uint32_t wholeMax, uint32_t markOffset)
        : BBMgr_GbbmBase(kDesc, kFile, true, devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords,
                         spareWords, flashApi, widthBits, dieAvailStart, dieImgStart, dieAvailEnd,
                         dieImgEnd, wholeMax, markOffset),
          m_bus_width(widthBits) {
        platform::DebugPuts("BBMgr_GBBM2_PIA_RFS121::ctor\n");
    }
    ~BBMgr_GBBM2_PIA_RFS121() override {
        platform::DebugPuts("BBMgr_GBBM2_PIA_RFS121: dtor\n");
        GbbmBuffersRelease(m_gbbm);
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgr_GBBM2_PIA_RFS121>(p); }

    void Initialize() override {
        GbbmParamsRead(*this, m_gbbm, kDesc, kParams, m_params, &m_parts, kFile,
                       [&] { GbbmBuffersAlloc(*this, m_gbbm, kDesc.kinds); }, [] {});
        GbbmAreasCheck(*this, m_gbbm, kFile);
        // The host selects by logical block: the control blocks are read .. read + 5.
        for (uint32_t b = m_gbbm.m_read_blocks; b < NumBlocksProgGet(); ++b) {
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
        if (block == 511) platform::DebugPrintf("block_num = 511, blk_num = %d\n", int(k));
        if (m_page_size == 256) ErrorRaise(kErrSetup, __LINE__, kFile, "Under development.");
        if (m_page_size != 512 && m_page_size != 1024 && m_page_size != 2048) {
            platform::DebugPrintf("m_page_size = %d\n", int(m_page_size));
            ErrorRaise(kErrSetup, __LINE__, kFile, "Not defined spare area.");
        }
        if (k < 2) {
            GbbmBlankHand(m_gbbm, DATA_MODE_GANG, mode, ptrs);
            return;
        }
        if (k == 3 || k == 5) {
            GbbmBlankHand(m_gbbm, DATA_MODE_SET, mode, ptrs);
            return;
        }
        const bool upcb = k == 2;
        if (m_page_size != 512) LargePageHand(upcb, page, mode, ptrs);
        else if (m_dev_word_size == 1) GbbmV22SmallPage(m_gbbm, upcb, page, mode, ptrs);
        else GbbmV22WidePage(m_gbbm, upcb, page, mode, ptrs);
    }

    int BadBlocksReadNotify() override {
        if (const int r = BadBlockMgr::BadBlocksReadNotify(); r != 0) return r;
        return PCBBufferGenerate();
    }

    virtual int PCBBufferGenerate() {
        // "Partition Table Format start size" is mandatory also with no partitions, so that a job
        // without any still reads it. Rows are the entries read, each from its own parameters:
        // none is dropped for a start of 0 and none is made up from a slot that was never read.
        const uint32_t count = GbbmPartTableMake(*this, kParams, m_parts, kFile);
        if (const int r = CalculateReplacementBlks(); r != 0) return r;
        const GbbmParti parti = {kPartiVersion, count, m_parts.table};
        GbbmBuild what[kSockets];
        for (unsigned s = 0; s < kSockets; ++s)
            what[s] = {{GbbmSecondUpcb(m_gbbm, kDesc, s), GbbmFirstLpcb(m_gbbm, s), 0}, &parti, nullptr};
        return GbbmRecordsBuild(*this, m_gbbm, kDesc, what, kFile);
    }

    uint8_t m_bus_width;
    GbbmParts m_parts;

private:
    // 2048 + 64-byte pages: page 0 the header (LPCB: and "XSRPARTI"), page 1 the map.
    void LargePageHand(bool upcb, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs) {
        if (!GbbmLargeFits(*this))
            ErrorRaisef(kErrSetup, __LINE__, kFile, "Control pages need 2048 + 64 bytes a page, not %u + %u",
                        m_mainarea_sz_bytes, m_spare_sz_bytes);
        if (page >= 2) {
            GbbmBlankHand(m_gbbm, DATA_MODE_SET, mode, ptrs);
            return;
        }
        mode = DATA_MODE_SET;
        if (page == 1) {
            GbbmMapPageHand(*this, m_gbbm, upcb ? kGbbmUbmp : kGbbmLbmp, ptrs);
            return;
        }
        for (unsigned s = 0; s < kSockets; ++s) {
            const uint8_t* head = m_gbbm.m_rec_p[upcb ? kGbbmUlockpch : kGbbmLockpchd][s];
            const uint8_t* parti = upcb ? nullptr : m_gbbm.m_rec_p[kGbbmParti][s];
            const GbbmSector sec[4] = {{head, 0, false}, {head, 0, false}, {parti, 0, false}, {parti, 0, false}};
            GbbmAssemble(m_gbbm, m_gbbm.m_out_page_p[s], sec, nullptr, m_mainarea_sz_bytes);
            ptrs[s] = m_gbbm.m_out_page_p[s];
        }
    }
};

BB_SCHEME_MODULE(0x4D, "Samsung GBBM2.2 For PIA File", "BBMgr_GBBM2_PIA_RFS121", BBMgr_GBBM2_PIA_RFS121,
                 BBMgr_GBBM2_PIA_RFS121::Construct)
