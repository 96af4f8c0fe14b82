// The version 2.2 control blocks for SMD images (bb_gbbm.h), shared by "GBBM v2.2 for SMD Image
// Format" (0x5F) and "AMAX GBBM v2.2" (0x70).
//   UBA start on       logical block i in block UBA + i; a bad block below the unlocked start is
//                      replaced counting down from below the LPCBs, one of the unlocked area
//                      counting up from above the UPCBs
//   six control blocks logical blocks read .. read + 5 (read = image blocks - UBA start - RBA
//                      blocks): first and second RBA (blank), first UPCB ("ULOCKPCH" naming the
//                      second UPCB), second UPCB (2 KB pages: "ULOCKPCH" naming the first), first
//                      LPCB ("LOCKPCHD" naming the second LPCB, "XSRPARTI" version 0x00011000 with
//                      "NumOfPartEntry" entries), second LPCB (blank)
// 2 KB pages of an 8-bit device: UPCB page 0 the header twice and the EPIA record ("EPIAID",
// "EPIASize", the texts "EPIAInf1" and "EPIAInf2", 252 bytes each, zero-padded) twice; page 1 the
// unlocked map sectors 0, 0, 1, 1 (127 entries a sector, at most 254 bad blocks a socket). LPCB
// page 0 the header twice and "XSRPARTI" twice, page 1 the locked map the same way. Spare groups:
// FE at byte 5 and the inverted 3-byte Hamming code of the sector in bytes 8-10. 1024-word pages
// of a 16-bit device the same without EPIA and second UPCB. 512-byte pages: header in pages 0-1,
// "XSRPARTI" (LPCB) in 2-3, the one-sector map (127 entries) from page 4, with page address, mark
// and Hamming code in the spare; 512-word pages of a 16-bit device one record a page, its sector
// twice, FE at spare bytes 5 and 21. The 28 record pages live in the host's work space.
#pragma once
#include <cstdio>
#include <cstring>

#include "bbm/BBSchemeRegister.h"
#include "bbm/bb_gbbm.h"
#include "bbm/schemes/BBMgr_GbbmBase.h"
#include "ecc/hamming_s3.h"
#include "platform/debug.h"

// What tells the two schemes apart.
struct Gbbm22Names {
    const char* file;
    const char* ctor;
    const char* dtor;
    bool rebuildAtFirstPage;    // the records are built again for page 0 of logical block 0
};

class BBMgr_GBBM22 : public BBMgr_GbbmBase {
public:
    static constexpr GbbmDesc kDesc = {6, 7, 2, 0, GbbmSpare16::kMarks5And21, GbbmLargeCode::kNone, false, false};
    static constexpr GbbmParamDesc kParams = {GbbmPartList::kCounted, GbbmPartUnit::kBlocks, false, false};
    static constexpr uint32_t kPartiVersion = 0x00011000;
    static constexpr uint32_t kWorkPages = 28;
    static constexpr uint32_t kEpiaText = 252;
    // Work-space page of record kind k for socket s: kWorkBase[k] + s.
    static constexpr unsigned kWorkBase[kGbbmKinds] = {0, 4, 16, 8, 12, 24, 20};

    BBMgr_GBBM22(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock, uint32_t maxBad,
                 uint32_t mainWords, uint32_t spareWords, FlashProgAPI* flashApi, uint8_t widthBits,
                 uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                 uint32_t wholeMax, uint32_t markOffset, const Gbbm22Names& names)
        : BBMgr_GbbmBase(kDesc, names.file, false, devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords,
                         spareWords, flashApi, widthBits, dieAvailStart, dieImgStart, dieAvailEnd,
                         dieImgEnd, wholeMax, markOffset),
          m_bus_width(widthBits), m_names(names) {
        platform::DebugPuts(m_names.ctor);
    }
    ~BBMgr_GBBM22() override {
        platform::DebugPuts(m_names.dtor);
        // The record pages belong to the host's work space.
        for (auto& kind : m_gbbm.m_rec_p)
            for (auto& p : kind) p = nullptr;
        GbbmBuffersRelease(m_gbbm);
    }

    void Initialize() override {
        GbbmParamsRead(
            *this, m_gbbm, kDesc, kParams, m_params, &m_parts, m_names.file,
            [&] {
                WorkPagesPlace();
                GbbmBuffersAlloc(*this, m_gbbm, kDesc.kinds);
            },
            [&] { EpiaRead(); });
        GbbmAreasCheck(*this, m_gbbm, m_names.file);
        // The host selects by logical block: the control blocks are read .. read + 5.
        for (uint32_t b = NumBlocksReadGet(); b < NumBlocksProgGet(); ++b) {
            m_flashapi_p->BlockFlagSet(1, b, 1);
            m_flashapi_p->BlockFlagSet(0, b, 1);
        }
        m_flashapi_p->BlockFlagsNotify();
    }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs, ImagePageInfo& info) override {
        unsigned k = 0;
        const bool control = GbbmControlOf(*this, m_gbbm, block, page, k, m_names.file);
        if (m_names.rebuildAtFirstPage && block == 0 && page == 0) Rebuild();
        if (!control) {
            PageDataGetBase(block, page, mode, ptrs, info);
            return;
        }
        if (block == 511) platform::DebugPrintf("block_num = 511, blk_num = %d\n", int(k));
        if (m_page_size == 256) ErrorRaise(kErrSetup, __LINE__, m_names.file, "Under development.");
        if (m_page_size != 512 && m_page_size != 1024 && m_page_size != 2048) {
            platform::DebugPrintf("m_page_size = %d\n", int(m_page_size));
            ErrorRaise(kErrSetup, __LINE__, m_names.file, "Not defined spare area.");
        }
        if (k < 2) {
            GbbmBlankHand(m_gbbm, DATA_MODE_GANG, mode, ptrs);
            return;
        }
        if (k == 5 || (k == 3 && m_page_size != 2048)) {
            GbbmBlankHand(m_gbbm, DATA_MODE_SET, mode, ptrs);
            return;
        }
        if (m_page_size != 512) LargePageHand(k, page, mode, ptrs);
        else if (m_dev_word_size == 1) GbbmV22SmallPage(m_gbbm, k == 2, page, mode, ptrs);
        else GbbmV22WidePage(m_gbbm, k == 2, page, mode, ptrs);
    }

    int BadBlocksReadNotify() override {
        m_quiet = 0;
        if (const int r = BadBlockMgr::BadBlocksReadNotify(); r != 0) return r;
        m_stopped = PCBBufferGenerate() != 0;
        return m_stopped ? 1 : 0;
    }

    virtual int PCBBufferGenerate() {
        const uint32_t count = GbbmPartTableMake(*this, kParams, m_parts, m_names.file);
        if (const int r = CalculateReplacementBlks(); r != 0) return r;
        const GbbmParti parti = {kPartiVersion, count, m_parts.table};
        const GbbmEpia epia = {m_epia_id, m_epia_size, m_epia_info, m_epia_info + kEpiaText};
        GbbmBuild what[kSockets];
        for (unsigned s = 0; s < kSockets; ++s)
            what[s] = {{GbbmSecondUpcb(m_gbbm, kDesc, s), GbbmSecondLpcb(m_gbbm, s), GbbmFirstUpcb(m_gbbm, kDesc, s)},
                       &parti,
                       &epia};
        const int r = GbbmRecordsBuild(*this, m_gbbm, kDesc, what, m_names.file, m_quiet);
        // A socket whose map did not fit has been reported to the host once; a rebuild keeps it quiet.
        for (unsigned s = 0; s < kSockets; ++s)
            if (m_bb_listed[s] > kGbbmMapEntries * GbbmMapSectors(*this, m_gbbm, kDesc)) m_quiet |= uint8_t(1u << s);
        return r;
    }

    uint8_t m_bus_width;
    uint32_t m_epia_id = 0;
    uint32_t m_epia_size = 0;
    uint8_t m_epia_info[512] = {};
    GbbmParts m_parts;
    const char* m_epia_id_name_p = "EPIAID";
    const char* m_epia_size_name_p = "EPIASize";
    const char* m_epia_inf1_name_p = "EPIAInf1";
    const char* m_epia_inf2_name_p = "EPIAInf2";

private:
    Gbbm22Names m_names;
    uint8_t m_quiet = 0;        // sockets already reported for a map that does not fit
    bool m_stopped = false;     // the host asked to stop at power-up: nothing is rebuilt

    void WorkPagesPlace() {
        uint8_t* ws = nullptr;
        const uint32_t have = m_flashapi_p->WorkSpaceGet(&ws);
        const uint32_t bytes = m_dev_word_size * (m_page_size + m_spare_size);
        if (ws == nullptr || uint64_t(have) < uint64_t(kWorkPages) * bytes)
            ErrorRaise(kErrWorkSpace, __LINE__, m_names.file, "Work Space not large enough, check Database !!!");
        for (unsigned k = 0; k < kGbbmKinds; ++k)
            for (unsigned s = 0; s < kSockets; ++s) m_gbbm.m_rec_p[k][s] = ws + size_t(kWorkBase[k] + s) * bytes;
    }

    // A text parameter into 252 bytes: the text within its length, zeros after it; an absent text
    // is all zeros.
    void EpiaTextRead(const char* name, uint8_t* dst) {
        char buf[257] = {};
        char* text = buf;
        std::memset(dst, 0, kEpiaText);
        if (m_flashapi_p->SFStringGet(name, &text) == 0 || text == nullptr) return;
        std::memcpy(dst, text, strnlen(text, kEpiaText));
    }
    void EpiaRead() {
        SFValueGetPrivate(m_epia_id_name_p, &m_epia_id, __LINE__, m_names.file);
        SFValueGetPrivate(m_epia_size_name_p, &m_epia_size, __LINE__, m_names.file);
        std::memset(m_epia_info, 0xFF, sizeof m_epia_info);
        EpiaTextRead(m_epia_inf1_name_p, m_epia_info);
        EpiaTextRead(m_epia_inf2_name_p, m_epia_info + kEpiaText);
    }

    // The records once more for the first image page; a stop asked for at power-up stands.
    // Sockets reported at power-up stay quiet, so the rebuild asks the host nothing new.
    void Rebuild() {
        if (!m_stopped) (void)PCBBufferGenerate();
    }

    uint8_t* Rec(unsigned kind, unsigned s) { return m_gbbm.m_rec_p[kind][s]; }

    // 2048 + 64-byte pages: page 0 the header (and its companion record), page 1 the map.
    void LargePageHand(unsigned k, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs) {
        if (!GbbmLargeFits(*this))
            ErrorRaisef(kErrSetup, __LINE__, m_names.file, "Control pages need 2048 + 64 bytes a page, not %u + %u",
                        m_mainarea_sz_bytes, m_spare_sz_bytes);
        if (page >= 2) {
            GbbmBlankHand(m_gbbm, DATA_MODE_SET, mode, ptrs);
            return;
        }
        mode = DATA_MODE_SET;
        const bool lpcb = k == 4;
        for (unsigned s = 0; s < kSockets; ++s) {
            GbbmSector sec[4] = {};
            if (page == 1) {
                const uint8_t* map = Rec(lpcb ? kGbbmLbmp : kGbbmUbmp, s);
                sec[0] = sec[1] = {map, 0, false};
                sec[2] = sec[3] = {map, 1, false};
            } else {
                const uint8_t* head = Rec(lpcb ? kGbbmLockpchd : k == 3 ? kGbbmUlockpch2 : kGbbmUlockpch, s);
                const uint8_t* second = lpcb ? Rec(kGbbmParti, s) : m_page_size == 2048 ? Rec(kGbbmEpia, s) : nullptr;
                sec[0] = sec[1] = {head, 0, false};
                sec[2] = sec[3] = {second, 0, false};
            }
            uint8_t* out = m_gbbm.m_out_page_p[s];
            GbbmAssemble(m_gbbm, out, sec, nullptr, m_mainarea_sz_bytes);
            for (unsigned i = 0; i < 4; ++i)
                if (sec[i].rec != nullptr)
                    ecc::EccGen3(out + kGbbmSector * i, true, out + m_mainarea_sz_bytes + kGbbmSpareGroup * i + 8);
            ptrs[s] = out;
        }
    }
};
