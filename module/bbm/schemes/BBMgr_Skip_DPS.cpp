// "Skip with DPS" (ID 0x54): boot images whose last four logical blocks (the DPS area) carry the
// DPS boot table in page 0 of each block (layout: bb_dpstable.h), on 2048 + 64-byte pages.
//
// Placement per socket, with P = min(image blocks, device blocks - bad-block budget):
//   logical 0 .. P-5      skip mapping from block 0 (the n-th good block);
//   logical P-k, k = 1..4 the k-th good block counted from the top of the device.
// Page 0 of every DPS-area block is the image's page 0 of that block, rewritten for the socket:
//   field 52            forward skip of the image's value;
//   field 68            the socket's bad-block count;
//   entry blocks        the leading ascending run of entries 0..14 forward-skipped, entry 15
//                       skipped downward, the rest as in the image;
//   section ECC         for each of the four 528-byte sections, the 24-bit Hamming code of its
//                       512 data bytes read as 256 little-endian words, at section bytes
//                       518..520, low byte first.
// Every other page is the image's. Reading leaves the DPS area out and reads image pages as
// they are. Bad blocks are judged by a fixed mark table: spare bytes 0 and 53 (low-byte AND).
// A block number the device does not have is left as the image has it (bb_dpstable.h).
#include <cstring>

#include "bbm/BBSchemeRegister.h"
#include "bbm/bb_dpstable.h"
#include "bbm/bb_marktable.h"
#include "hardware/LM_Phapi.h"
#include "platform/debug.h"

namespace {
constexpr const char* kFile = "BBMgr_Skip_DPS";
constexpr uint32_t kSectionSpare = 16;
constexpr uint32_t kSectionBytes = kDpsSectionData + kSectionSpare;
constexpr uint32_t kSections = 4;
constexpr uint32_t kMainBytes = 2048;
constexpr uint32_t kSpareBytes = 64;
constexpr uint32_t kMarkEntries = 56;
constexpr unsigned kRunMax = 14;   // entries 0..14 may form the ascending run; 15 goes downward

// The fixed mark table: bytes 0 and 53, end code at 54.
constexpr uint16_t kMarkCodes[] = {
    3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 15,
};
static_assert(sizeof kMarkCodes / sizeof kMarkCodes[0] == 55);

// Length of the leading ascending run of entries 0..14.
unsigned RunLength(const uint32_t* e) {
    for (unsigned j = 1; j <= kRunMax; ++j)
        if (e[j] <= e[j - 1]) return j;
    return kRunMax;
}
} // namespace

class BBMgr_Skip_DPS : public BadBlockMgr {
public:
    BBMgr_Skip_DPS(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock, uint32_t maxBad,
                   uint32_t mainWords, uint32_t spareWords, FlashProgAPI* flashApi, uint8_t widthBits,
                   uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                   uint32_t dieImgEnd, uint32_t wholeMax, uint32_t markOffset)
        : BadBlockMgr(devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords, spareWords, flashApi,
                      widthBits, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeMax,
                      markOffset) {}
    ~BBMgr_Skip_DPS() override {
        platform::DebugPuts("BBMgr_Skip_DPS: dtor\n");
        for (auto& page : m_DpsPage_p) {
            if (page != nullptr) m_flashapi_p->MemFree(page);
            page = nullptr;
        }
        BBMarkTableFree(m_flashapi_p, m_SpecialBBMark_p);
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgr_Skip_DPS>(p); }

    void Initialize() override {
        BadBlockMgr::Initialize();
        if (m_SpecialBBMark_p == nullptr) {
            if (m_dev_width != 8) ErrorRaise(kErrConfig, __LINE__, kFile, kBBMarkWidthText);
            m_SpecialBBMark_p = BBMarkTableFixedBuild(m_flashapi_p, kMarkEntries, kMarkCodes, std::size(kMarkCodes));
        }
        if (m_mainarea_sz_bytes != kMainBytes || m_spare_sz_bytes != kSpareBytes)
            ErrorRaisef(kErrConfig, __LINE__, kFile, "Skip with DPS needs pages of 2048 + 64 bytes, not %u + %u",
                        m_mainarea_sz_bytes, m_spare_sz_bytes);
        if (NumBlocksProgGet() < kDpsAreaBlocks)
            ErrorRaisef(kErrConfig, __LINE__, kFile,
                        "Skip with DPS needs 4 blocks for the DPS area: %u blocks left after a bad block "
                        "budget of %u",
                        NumBlocksProgGet(), m_blk_bad_max);
        for (auto& page : m_DpsPage_p) {
            if (page == nullptr) page = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(m_page_sz_bytes));
            if (page == nullptr) ErrorRaise(kErrConfig, __LINE__, kFile, "Allocation of DPS Failed.");
        }
    }

    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override { BlockNumTranslate(logical, phys, 0); }

    // The body skips from startBlock; the DPS area is placed top-down on each socket.
    virtual void BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t startBlock) {
        const uint32_t P = NumBlocksProgGet();
        const uint32_t active = theLM_Phapi.ActiveDUTMaskGet();
        if (logical >= P) {
            ErrorRaise(kErrRange, __LINE__, kFile, nullptr);
            return;
        }
        for (unsigned s = 0; s < kSockets; ++s) {
            const bool served = logical + kDpsAreaBlocks < P ? BodyBlock(s, logical, startBlock, phys[s])
                                                              : AreaBlock(s, P - logical, phys[s]);
            if (!served) {
                // Only a socket already failed at power-up gets here; it takes no part.
                if (active & (1u << s)) {
                    ErrorRaise(kErrRange, __LINE__, kFile, nullptr);
                    return;
                }
                phys[s] = logical < m_dev_blocks ? logical : m_dev_blocks - 1;
            }
        }
    }

    uint32_t NumBlocksProgGet() override { return LogicalBlocks(); }
    uint32_t NumBlocksReadGet() override {
        const uint32_t P = NumBlocksProgGet();
        return P > kDpsAreaBlocks ? P - kDpsAreaBlocks : 0;
    }

    // The base checks, then every socket must find its DPS area above its body.
    int BadBlocksReadNotify() override {
        if (const int r = BadBlockMgr::BadBlocksReadNotify(); r != 0) return r;
        int result = 0;
        for (unsigned s = 0; s < kSockets; ++s) {
            uint32_t phys = 0;
            bool fits = true;
            for (uint32_t k = 1; k <= kDpsAreaBlocks && fits; ++k) fits = AreaBlock(s, k, phys);
            if (fits) continue;
            EvtLogf("No room for the DPS area on Skt%u", kSockets - s);
            if (m_flashapi_p->MisCompare(AlgorithmTypes::READ, uint8_t(1u << s), 0, 1) == 0) result = 1;
        }
        return result;
    }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs,
                     ImagePageInfo& info) override {
        PageDataGetBase(block, page, mode, ptrs, info);
        const uint32_t P = NumBlocksProgGet();
        if (page != 0 || block >= P || block + kDpsAreaBlocks < P || ptrs[0] == nullptr) return;
        for (const uint8_t* buffer : m_DpsPage_p)
            if (buffer == nullptr) return;
        const uint8_t* image = ptrs[0];
        mode = DATA_MODE_SET;
        for (unsigned s = 0; s < kSockets; ++s) {
            TableRewrite(s, image, m_DpsPage_p[s]);
            ptrs[s] = m_DpsPage_p[s];
        }
    }

    void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& dst, ImagePageInfo& info) override {
        BadBlockMgr::PageDataGetRead(block, page, dst, info);
    }

    int HasSpecialBBmark() override { return 1; }
    uint16_t* GetSpecialBBmark() override { return m_SpecialBBMark_p; }

    uint8_t* m_DpsPage_p[kSockets] = {};
    uint16_t* m_SpecialBBMark_p = nullptr;

private:
    bool BodyBlock(unsigned s, uint32_t logical, uint32_t startBlock, uint32_t& out) const {
        out = SkipMapSocket(s, logical, startBlock);
        return out < m_dev_blocks;
    }
    // The first block above socket s's body: the DPS area must not reach below it.
    uint32_t AreaFloor(unsigned s) const {
        const uint32_t P = LogicalBlocks();
        if (P <= kDpsAreaBlocks) return 0;
        const uint32_t last = SkipMapSocket(s, P - kDpsAreaBlocks - 1, 0);
        return last < m_dev_blocks ? last + 1 : m_dev_blocks;
    }
    bool AreaBlock(unsigned s, uint32_t k, uint32_t& out) const {
        return DpsTopDown(DpsBadListOf(*this, s), k, AreaFloor(s), out);
    }
    uint32_t LogicalBlocks() const {
        const uint32_t room = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
        return m_img_blocks < room ? m_img_blocks : room;
    }

    // Socket s's copy of a DPS table page: its block numbers, its bad-block count, its ECC.
    void TableRewrite(unsigned s, const uint8_t* image, uint8_t* out) const {
        std::memcpy(out, image, m_page_sz_bytes);
        const DpsBadList bad = DpsBadListOf(*this, s);
        auto up = [&](uint32_t at) {
            uint32_t v = 0;
            if (DpsSkipUp(bad, DpsLoad32(out + at), v)) DpsStore32(out + at, v);
        };
        up(kDpsFieldBlock);
        DpsStore32(out + kDpsFieldBadCount, m_bb_listed[s]);
        uint32_t e[kDpsEntries];
        for (unsigned j = 0; j < kDpsEntries; ++j) e[j] = DpsLoad32(out + DpsEntryBlockOffset(j, kSectionSpare));
        const unsigned m = RunLength(e);
        for (unsigned j = 0; j < m; ++j) up(DpsEntryBlockOffset(j, kSectionSpare));
        const uint32_t last = DpsEntryBlockOffset(kDpsEntries - 1, kSectionSpare);
        uint32_t down = 0;
        if (DpsSkipDown(bad, e[kDpsEntries - 1], 0, down)) DpsStore32(out + last, down);
        for (uint32_t i = 0; i < kSections; ++i) DpsSectionEcc(DPS_ECC_WORD256, out + i * kSectionBytes);
    }
};

BB_SCHEME_MODULE(0x54, "Skip with DPS", "BBMgr_Skip_DPS", BBMgr_Skip_DPS, BBMgr_Skip_DPS::Construct)
