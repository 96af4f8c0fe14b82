// The i.MX DPS boot-table schemes (Skip_MX31, Skip_MX51): the table block (logical block D - 4,
// D = device blocks) is read from the image once, at Initialize; every socket gets a block map
// and its own copy of the table block's first pages (DPS table layout: bb_dpstable.h).
//
// Placement per socket, with R = D - budget - 4:
//   logical 0 .. D-budget-1  skip mapping from block 0 (logical R .. D-5 are never programmed:
//                            the scheme deselects them at the host);
//   logical D-k, k = 1..4    the k-th good block counted from the top of the device.
// Every DPS-area block receives the socket's copy of the table block's first pages:
//   field 52     the socket's block for logical R;   field 68  its bad-block count;
//   entry blocks every entry whose type is not 0xFF takes the socket's block for its logical block;
//   section ECC  of the rewritten sections (per scheme).
// Policy: the image must carry the signature B1 B1 0D 40; the host's work space must hold the
// image's table block and four socket copies; the whole table block must come from the image;
// the bad-block budget must leave room for the DPS area. Block numbers the device does not have
// are left as the image has them. Logical blocks the maps leave out carry no data.
#pragma once
#include <cstring>

#include "bbm/BBMgr_Skip.h"
#include "bbm/bb_dpstable.h"
#include "hardware/LM_Phapi.h"
#include "platform/debug.h"

// How one scheme of the family differs.
struct BBDpsMxDesc {
    const char* file;           // module name of its error reports
    const char* dtorLine;
    uint32_t copyPages;         // pages of the table block in each socket copy
    uint32_t sectionSpare;      // S of the page layout
    DPS_ECC_E ecc;
    uint32_t eccSections;       // sections rewritten from the start of the copy
    uint32_t sectionStride;     // bytes from one rewritten section to the next
};

class BBMgr_Skip_MXDps : public BBMgr_Skip {
public:
    static constexpr uint32_t kUnmapped = 0xFFFFFFFFu;
    static constexpr uint32_t kErrWorkSpace = 0x221;
    static constexpr uint32_t kErrImage = 0x228;

    BBMgr_Skip_MXDps(const BBDpsMxDesc& desc, uint32_t devBlocks, uint32_t imageBlocks,
                     uint32_t pagesPerBlock, uint32_t maxBad, uint32_t mainWords, uint32_t spareWords,
                     FlashProgAPI* flashApi, uint8_t widthBits, uint32_t dieAvailStart,
                     uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd, uint32_t wholeMax,
                     uint32_t markOffset)
        : BBMgr_Skip(devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords, spareWords, flashApi,
                     widthBits, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeMax, markOffset),
          m_MainBytes(mainWords * (widthBits / 8)), m_SpareBytes(spareWords * (widthBits / 8)),
          m_PageBytes(m_MainBytes + m_SpareBytes), m_BlockBytes(m_PageBytes * pagesPerBlock),
          m_desc(desc) {}
    ~BBMgr_Skip_MXDps() override {
        platform::DebugPuts(m_desc.dtorLine);
        for (auto& map : m_BlockMap_p) {
            if (map != nullptr) m_flashapi_p->MemFree(map);
            map = nullptr;
        }
    }

    void Initialize() override {
        BadBlockMgr::Initialize();
        PageCheck();
        if (uint64_t(m_blk_bad_max) + kDpsAreaBlocks > m_dev_blocks)
            ErrorRaisef(kErrConfig, __LINE__, m_desc.file,
                        "Bad block budget of %u leaves no room for the DPS area on %u blocks", m_blk_bad_max,
                        m_dev_blocks);
        for (auto& map : m_BlockMap_p) {
            if (map == nullptr) map = static_cast<uint32_t*>(m_flashapi_p->MemAlloc(m_dev_blocks * 4));
            if (map == nullptr) ErrorRaise(kErrConfig, __LINE__, m_desc.file, "No Enough memory allocated\n");
            for (uint32_t i = 0; i < m_dev_blocks; ++i) map[i] = kUnmapped;
        }
        SelectionSet();
        TableBlockRead();
    }

    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
        if (logical >= m_dev_blocks || m_BlockMap_p[0] == nullptr) {
            ErrorRaise(kErrRange, __LINE__, m_desc.file, nullptr);
            return;
        }
        // A block the maps leave out carries no data; any block of the device will do.
        for (unsigned s = 0; s < kSockets; ++s)
            phys[s] = m_BlockMap_p[s][logical] != kUnmapped ? m_BlockMap_p[s][logical] : logical;
    }
    using BBMgr_Skip::BlockNumTranslate;

    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    uint32_t NumBlocksReadGet() override { return m_dev_blocks; }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs,
                     ImagePageInfo& info) override {
        if (block < m_dev_blocks && block + kDpsAreaBlocks >= m_dev_blocks && page < m_desc.copyPages &&
            m_WorkSpace_p != nullptr) {
            mode = DATA_MODE_SET;
            for (unsigned s = 0; s < kSockets; ++s) ptrs[s] = SocketCopy(s) + page * m_PageBytes;
            return;
        }
        if (Unmapped(block)) {
            mode = DATA_MODE_GANG;
            for (unsigned s = 0; s < kSockets; ++s) ptrs[s] = nullptr;
            return;
        }
        PageDataGetBase(block, page, mode, ptrs, info);
        if (ptrs[0] != nullptr) PageDataPatch(block, page, mode, ptrs);
    }

    void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& dst, ImagePageInfo& info) override {
        if (Unmapped(block)) {
            dst = nullptr;
            return;
        }
        BadBlockMgr::PageDataGetRead(block, page, dst, info);
    }

    void NewDevicesNotify() override {
        BadBlockMgr::NewDevicesNotify();
        if (m_WorkSpace_p == nullptr) return;
        for (unsigned s = 0; s < kSockets; ++s) std::memcpy(SocketCopy(s), m_WorkSpace_p, CopyBytes());
    }

    int BadBlocksReadNotify() override {
        if (const int r = BadBlockMgr::BadBlocksReadNotify(); r != 0) return r;
        if (m_BlockMap_p[0] == nullptr || m_WorkSpace_p == nullptr) return 0;
        int result = 0;
        for (unsigned s = 0; s < kSockets; ++s) {
            if (MapsBuild(s) == 0) {
                CopyRewrite(s);
                continue;
            }
            EvtLogf("No room for the DPS area on Skt%u", kSockets - s);
            if (m_flashapi_p->MisCompare(AlgorithmTypes::READ, uint8_t(1u << s), 0, 1) == 0) result = 1;
        }
        return result;
    }

    uint32_t m_MainBytes;
    uint32_t m_SpareBytes;
    uint32_t m_PageBytes;
    uint32_t m_BlockBytes;
    uint32_t* m_BlockMap_p[kSockets] = {};
    uint32_t m_Translated[kSockets] = {};
    uint32_t m_DpsEntries[kDpsEntries][2] = {};   // type, block
    uint8_t* m_WorkSpace_p = nullptr;

protected:
    // Refuses a page the layout is not defined for.
    virtual void PageCheck() = 0;
    // Host block selection for programming.
    virtual void SelectionSet() = 0;
    // The image's table block does not start with the signature.
    virtual void SignatureFail() { ErrorRaise(kErrRange, __LINE__, m_desc.file, nullptr); }
    // Logical blocks from 0 that may be programmed with image data below the DPS area: the DPS
    // area must lie above all of them on every socket.
    virtual uint32_t BodyBlocks() { return BodyEnd(); }
    // Fields the scheme writes beyond the common ones, before the ECC.
    virtual void CopyFieldsMore(uint8_t*) {}
    // Per-socket pages other than the DPS area's, over the base page.
    virtual void PageDataPatch(uint32_t, uint32_t, DATA_MODE_E&, uint8_t**) {}

    uint32_t CopyBytes() const { return m_desc.copyPages * m_PageBytes; }
    uint8_t* SocketCopy(unsigned s) const { return m_WorkSpace_p + size_t(CopyBytes()) * (s + 1); }
    uint32_t BodyEnd() const { return m_dev_blocks - m_blk_bad_max - kDpsAreaBlocks; }   // R
    // Logical blocks between the skip-mapped ones and the DPS area.
    bool Unmapped(uint32_t block) const {
        return block + m_blk_bad_max >= m_dev_blocks && block + kDpsAreaBlocks < m_dev_blocks;
    }

    // "Bad Block Marker Offset" values that move StdNand's mark byte, each for one page size.
    struct MarkOffsetRow {
        uint32_t value;
        uint32_t mainWords;
        uint32_t offset;
    };
    template <size_t N>
    void MarkOffsetRead(const MarkOffsetRow (&rows)[N]) {
        uint32_t v = 0;
        if (m_flashapi_p->SFValueGet("Bad Block Marker Offset", &v) == 0) return;
        for (const MarkOffsetRow& r : rows) {
            if (r.value != v) continue;
            if (m_page_size != r.mainWords)
                ErrorRaise(kErrConfig, __LINE__, m_desc.file, "Invalid setting for \"BB Marker Offset\"");
            m_bbmark_offset = r.offset;
        }
    }

private:
    void TableBlockRead() {
        uint8_t* ws = nullptr;
        const uint32_t have = m_flashapi_p->WorkSpaceGet(&ws);
        const uint64_t need = uint64_t(CopyBytes()) * (kSockets + 1);
        if (ws == nullptr || have < need)
            ErrorRaisef(kErrWorkSpace, __LINE__, m_desc.file,
                        "Work space too small for the DPS table copies: %u bytes, %llu needed", have,
                        static_cast<unsigned long long>(need));
        const uint64_t offset = uint64_t(m_BlockBytes) * (m_dev_blocks - kDpsAreaBlocks);
        if (offset > 0xFFFFFFFFu)
            ErrorRaisef(kErrImage, __LINE__, m_desc.file, "DPS table block at image byte %llu is out of reach",
                        static_cast<unsigned long long>(offset));
        uint8_t* to = ws;
        const uint32_t got = m_flashapi_p->ImageBufGet(uint32_t(offset), &to, CopyBytes());
        if (got < CopyBytes())
            ErrorRaisef(kErrImage, __LINE__, m_desc.file,
                        "Image too short for the DPS table block: %u of %u bytes at image byte %u", got,
                        CopyBytes(), uint32_t(offset));
        m_WorkSpace_p = ws;
        for (uint32_t i = 0; i < 4; ++i)
            if (ws[kDpsFieldSignature + i] != kDpsSignature[i]) {
                m_WorkSpace_p = nullptr;
                SignatureFail();
                return;
            }
        for (unsigned j = 0; j < kDpsEntries; ++j) {
            m_DpsEntries[j][0] = DpsLoad32(ws + DpsEntryTypeOffset(j, m_desc.sectionSpare));
            m_DpsEntries[j][1] = DpsLoad32(ws + DpsEntryBlockOffset(j, m_desc.sectionSpare));
        }
    }

    // Socket s's map: 0 done, 1 its DPS area has no room above its body.
    int MapsBuild(unsigned s) {
        uint32_t* map = m_BlockMap_p[s];
        for (uint32_t i = 0; i < m_dev_blocks; ++i) map[i] = kUnmapped;
        const DpsBadList bad = DpsBadListOf(*this, s);
        const uint32_t forward = m_dev_blocks - m_blk_bad_max;
        const bool active = (theLM_Phapi.ActiveDUTMaskGet() & (1u << s)) != 0;
        if (!DpsFillUp(bad, map, forward) && active) {
            ErrorRaise(kErrRange, __LINE__, m_desc.file, nullptr);
            return 1;
        }
        const uint32_t body = BodyBlocks();
        const uint32_t floor = body == 0 ? 0 : map[body - 1] + 1;
        for (uint32_t k = 1; k <= kDpsAreaBlocks; ++k)
            if (!DpsTopDown(bad, k, floor, map[m_dev_blocks - k])) return 1;
        return 0;
    }

    void CopyRewrite(unsigned s) {
        uint8_t* copy = SocketCopy(s);
        const uint32_t* map = m_BlockMap_p[s];
        auto mapped = [&](uint32_t logical, uint32_t at) {
            if (logical < m_dev_blocks && map[logical] < m_dev_blocks) DpsStore32(copy + at, map[logical]);
        };
        mapped(BodyEnd(), kDpsFieldBlock);
        DpsStore32(copy + kDpsFieldBadCount, m_bb_listed[s]);
        for (unsigned j = 0; j < kDpsEntries; ++j)
            if (m_DpsEntries[j][0] != kDpsEntryEmpty)
                mapped(m_DpsEntries[j][1], DpsEntryBlockOffset(j, m_desc.sectionSpare));
        CopyFieldsMore(copy);
        for (uint32_t i = 0; i < m_desc.eccSections; ++i) DpsSectionEcc(m_desc.ecc, copy + i * m_desc.sectionStride);
    }

    const BBDpsMxDesc& m_desc;
};
