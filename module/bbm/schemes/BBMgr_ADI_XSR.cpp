// "XSR with ADI solution" (ID 0xAC): the version 2.2 control blocks (bb_gbbm.h) for devices with
// a boot loader in blocks 0-7.
//   blocks 0-7         logical blocks 0 .. "BootCode SizeBlock" - 1, skipping bad blocks; the
//                      rest of the area is not programmed; its bad blocks are in no map
//   8 .. RBA start - 1 every block at its own number; a bad block of the locked area (below the
//                      unlocked start) is replaced counting down from below the LPCBs, one of
//                      the unlocked area counting up from above the UPCBs
//   RBA to its end     first RBA, second RBA (blank), first UPCB ("ULOCKPCH" naming the second
//                      UPCB, the unlocked map), second UPCB (blank); the two highest good
//                      blocks: first LPCB ("LOCKPCHD" naming the second LPCB, "XSRPARTI" with
//                      version 0x00010000 and the partitions "Partition %d ..." 1 to 31 up to
//                      the first missing one, the locked map), second LPCB (blank)
// The RBA must end at the image's last block: control block k is logical block RBA start + k.
// Spare: 512-byte pages the page address, mark and 3-byte Hamming code; 512-word pages of a
// 16-bit device FE at spare bytes 5 and 21; large pages FE at byte 5 and, in bytes 8-10, the
// 3-byte Hamming code of the first sector read as little-endian 32-bit words.
#include <cstring>

#include "bbm/BBSchemeRegister.h"
#include "bbm/bb_gbbm.h"
#include "bbm/schemes/BBMgr_GbbmBase.h"
#include "platform/debug.h"

namespace {
constexpr const char* kFile = "BBMgr_ADI_XSR";
constexpr uint32_t kBootArea = 8;
constexpr GbbmDesc kDesc = {6, 6, 1, kBootArea, GbbmSpare16::kMarks5And21, GbbmLargeCode::kXsr, true, true};
constexpr GbbmParamDesc kParams = {GbbmPartList::kUntilMissing, GbbmPartUnit::kEachFloor, false, true};
constexpr uint32_t kXsrPartiVersion = 0x00010000;
} // namespace

class BBMgr_ADI_XSR : public BBMgr_GbbmBase {
public:
    BBMgr_ADI_XSR(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock, uint32_t maxBad,
                  uint32_t mainWords, uint32_t spareWords, FlashProgAPI* flashApi, uint8_t widthBits,
                  uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                  uint32_t wholeMax, uint32_t markOffset)
        : BBMgr_GbbmBase(kDesc, kFile, true, devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords,
                         spareWords, flashApi, widthBits, dieAvailStart, dieImgStart, dieAvailEnd,
                         dieImgEnd, wholeMax, markOffset) {}
    ~BBMgr_ADI_XSR() override {
        platform::DebugPuts("BBMgr_ADI_XSR: dtor\n");
        GbbmBuffersRelease(m_gbbm);
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgr_ADI_XSR>(p); }

    void Initialize() override {
        platform::DebugPuts("BBMgr_ADI_XSR::Initialize\n");
        GbbmParamsRead(*this, m_gbbm, kDesc, kParams, m_params, &m_parts, kFile,
                       [&] { GbbmBuffersAlloc(*this, m_gbbm, kDesc.kinds); }, [] {});
        m_dwBootLoaderBlks = m_params.bootBlocks;
        AreasCheck();
        m_gbbm.m_read_blocks = m_img_blocks - m_gbbm.m_usRBABlkAmount;
        for (uint32_t b = m_dwBootLoaderBlks; b < kBootArea; ++b) m_flashapi_p->BlockFlagSet(1, b, 0);
        for (uint32_t b = m_gbbm.m_usRBAStartNo; b < m_gbbm.m_usRBAStartNo + kDesc.controls; ++b)
            m_flashapi_p->BlockFlagSet(1, b, 1);
        for (uint32_t b = m_gbbm.m_usRBAStartNo + kDesc.controls; b < m_dev_blocks; ++b)
            m_flashapi_p->BlockFlagSet(1, b, 0);
        m_flashapi_p->BlockFlagsNotify();
    }

    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
        if (logical >= NumBlocksProgGet()) {
            ErrorRaise(kErrRange, __LINE__, kFile, nullptr);
            return;
        }
        if (logical < kBootArea) {
            for (unsigned s = 0; s < kSockets; ++s) phys[s] = BootSkip(s, logical);
            return;
        }
        if (logical >= m_gbbm.m_usRBAStartNo) {
            const uint32_t k = logical - m_gbbm.m_usRBAStartNo;
            if (k >= kDesc.controls) {
                ErrorRaise(kErrRange, __LINE__, kFile, nullptr);
                return;
            }
            for (unsigned s = 0; s < kSockets; ++s) phys[s] = GbbmControl(m_gbbm, kDesc, k, s);
            return;
        }
        if (logical >= m_dev_blocks) {
            ErrorRaise(kErrConfig, __LINE__, kFile, "effective block number exceeds device size");
            return;
        }
        for (unsigned s = 0; s < kSockets; ++s) {
            phys[s] = logical;
            for (uint32_t i = 0; i < m_bb_listed[s]; ++i)
                if (m_bb_list_p[s][i].ulBlock == logical) {
                    phys[s] = m_bb_list_p[s][i].ulRepl;
                    break;
                }
        }
    }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs, ImagePageInfo& info) override {
        unsigned k = 0;
        if (!GbbmControlOf(*this, m_gbbm, block, page, k, kFile)) {
            PageDataGetBase(block, page, mode, ptrs, info);
            return;
        }
        if (block == 511) platform::DebugPrintf("block_num = 511, blk_num = %d\n", int(k));
        if (m_page_size == 256) {
            ErrorRaise(kErrSetup, __LINE__, kFile, "Under development.");
            return;
        }
        const bool small = m_page_size == 512 && (m_dev_width == 8 || m_dev_width == 16);
        if (!small && m_page_size != 1024 && m_page_size != 2048) {
            platform::DebugPrintf("m_page_size = %d\n", int(m_page_size));
            ErrorRaise(kErrSetup, __LINE__, kFile, "Not defined spare area.");
            return;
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
        if (!small) LargePageHand(upcb, page, mode, ptrs);
        else if (m_dev_width == 8) GbbmV22SmallPage(m_gbbm, upcb, page, mode, ptrs);
        else GbbmV22WidePage(m_gbbm, upcb, page, mode, ptrs);
    }

    int BadBlocksReadNotify() override {
        platform::DebugPuts("BBMgr_ADI_XSR::Initialize\n");
        if (const int r = BadBlockMgr::BadBlocksReadNotify(); r != 0) return r;
        int result = 0;
        for (unsigned s = 0; s < kSockets; ++s) {
            uint32_t n = 0;
            for (uint32_t i = 0; i < m_bb_listed[s]; ++i) n += m_bb_list_p[s][i].ulBlock < kBootArea ? 1 : 0;
            if (n <= kBootArea - m_dwBootLoaderBlks) continue;
            GbbmLogWrapped(*this, "There are too many bad blocks in BootLoader Area on the device need:%d blocks of padding on "
                       "DUT%d \n",
                       2, int(SocketNumChange(s + 1)));
            if (m_flashapi_p->MisCompare(AlgorithmTypes::READ, uint8_t(1u << s), 0, 1) == 0) result = 1;
        }
        return result == 0 ? PCBBufferGenerate() : 1;
    }

    virtual int PCBBufferGenerate() {
        const uint32_t count = GbbmPartTableMake(*this, kParams, m_parts, kFile);
        if (const int r = CalculateReplacementBlks(); r != 0) return r;
        const GbbmParti parti = {kXsrPartiVersion, count, m_parts.table};
        GbbmBuild what[kSockets];
        for (unsigned s = 0; s < kSockets; ++s)
            what[s] = {{GbbmSecondUpcb(m_gbbm, kDesc, s), GbbmSecondLpcb(m_gbbm, s), 0}, &parti, nullptr};
        return GbbmRecordsBuild(*this, m_gbbm, kDesc, what, kFile);
    }

    GbbmParts m_parts;
    uint32_t m_dwBootLoaderBlks = 0;

private:
    void AreasCheck() {
        const GbbmState& g = m_gbbm;
        const uint64_t rbaEnd = uint64_t(g.m_usRBAStartNo) + g.m_usRBABlkAmount;
        const char* text = nullptr;
        if (m_img_blocks > m_dev_blocks) text = "Image blks exceed device blks";
        else if (rbaEnd > m_dev_blocks) text = "RBA area exceeds device size.";
        else if (g.m_UnlockedAreaStartBlk < kBootArea) text = "Start of second partition is below UBA start";
        else if (g.m_UnlockedAreaStartBlk >= g.m_usRBAStartNo) text = "Start of second partition overlaps with RBA area";
        else if (m_dwBootLoaderBlks >= kBootArea) text = "bootloader block size overlaps with XSR area";
        if (text != nullptr) ErrorRaise(kErrConfig, __LINE__, kFile, text);
        // Page data takes control block k as logical block (image blocks - RBA blocks) + k, the
        // translation as RBA start + k: both must name the same block.
        if (rbaEnd != m_img_blocks)
            ErrorRaisef(kErrConfig, __LINE__, kFile,
                        "RBA area must end at the image's last block: RBA start %u plus %u blocks is not %u",
                        g.m_usRBAStartNo, g.m_usRBABlkAmount, m_img_blocks);
    }

    // Skip from block 0 inside the boot-loader area; block 0 is never skipped.
    uint32_t BootSkip(unsigned s, uint32_t logical) const {
        uint32_t phys = logical, lo = 0, n = 0;
        do {
            n = 0;
            for (uint32_t i = 0; i < m_bb_listed[s]; ++i) {
                const uint32_t b = m_bb_list_p[s][i].ulBlock;
                if (b != 0 && b >= lo && b <= phys) ++n;
            }
            lo = phys + 1;
            phys += n;
        } while (n != 0);
        return phys;
    }

    uint8_t* Rec(unsigned kind, unsigned s) { return m_gbbm.m_rec_p[kind][s]; }

    void LargePageHand(bool upcb, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs) {
        if (!GbbmLargeFits(*this))
            ErrorRaisef(kErrSetup, __LINE__, kFile, "Control pages need 2048 + 64 bytes a page, not %u + %u",
                        m_mainarea_sz_bytes, m_spare_sz_bytes);
        if (page >= 2) {
            GbbmBlankHand(m_gbbm, DATA_MODE_SET, mode, ptrs);
            return;
        }
        mode = DATA_MODE_SET;
        for (unsigned s = 0; s < kSockets; ++s) {
            const uint8_t* a = Rec(page == 0 ? (upcb ? kGbbmUlockpch : kGbbmLockpchd) : (upcb ? kGbbmUbmp : kGbbmLbmp), s);
            const uint8_t* b = page == 0 ? (upcb ? nullptr : Rec(kGbbmParti, s)) : Rec(kGbbmUlockpch2, s);
            const GbbmSector sec[4] = {{a, 0, false}, {a, 0, false}, {b, 0, false}, {b, 0, false}};
            GbbmAssemble(m_gbbm, m_gbbm.m_out_page_p[s], sec, nullptr, m_mainarea_sz_bytes);
            ptrs[s] = m_gbbm.m_out_page_p[s];
        }
    }
};

BB_SCHEME_MODULE(0xAC, "XSR with ADI solution", "BBMgr_ADI_XSR", BBMgr_ADI_XSR, BBMgr_ADI_XSR::Construct)
