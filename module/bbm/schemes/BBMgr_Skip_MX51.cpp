// "Skip_MX51" (ID 0xB1): DPS boot images on 4096 + 224-byte pages only (placement and table
// policy: BBMgr_Skip_MX.h). Every DPS-area block of a socket receives the socket's copy of the
// first 4 pages of the image's table block, which also gets bytes 02 00 00 CB at 40 and 1 at 56
// and 60; sections 0 and 1 of page 0 (538 bytes each) carry 14 bytes of BCH parity of their
// first 524 bytes at 524..537.
//
// Bad-block table page: page 0 of the logical block named by the last table entry followed by
// an entry of block 0 (block 0 when there is none). On a socket with bad blocks it is the image
// page with, little-endian, the count at 4, the listed bad blocks from 8 and BCH parity of bytes
// 0..523 at 524..537; the image page must carry "BADT" at 0. A socket without bad blocks gets
// the image page as it is. A socket whose list does not fit before the parity fails alone.
//
// The scheme deselects the reserve above R and selects the DPS area above its table block,
// leaving the rest of the selection to the host. Where the host programs block R, a socket whose
// bad blocks leave no four good blocks above it fails alone at power-up. Bad blocks are judged by a 200-entry mark table
// (standard builder, no masks). "Bad Block Marker Offset" 0, 2 or 3 moves the mark byte to 0,
// 96 or 183 on 4096-byte pages.
#include "bbm/BBSchemeRegister.h"
#include "bbm/bb_marktable.h"
#include "bbm/schemes/BBMgr_Skip_MX.h"
#include "ecc/bch.h"

namespace {
constexpr const char* kFile = "BBMgr_Skip_MX51";
constexpr uint32_t kMainBytes = 4096;
constexpr uint32_t kSpareBytes = 224;
constexpr BBDpsMxDesc kDesc{kFile, "BBMgr_Skip_MX51: dtor\n", 4, 26, DPS_ECC_MX51, 2, 538};
constexpr uint32_t kMarkEntries = 200;
constexpr const char* kWidthText = "device data width specified neither 16 nor 8!?";
constexpr uint8_t kBbtSignature[4] = {0x42, 0x41, 0x44, 0x54};   // "BADT"
constexpr uint32_t kBbtCount = 4;
constexpr uint32_t kBbtList = 8;
constexpr uint32_t kBbtParity = 524;
constexpr uint32_t kBbtListMax = (kBbtParity - kBbtList) / 4;
} // namespace

class BBMgr_Skip_MX51 : public BBMgr_Skip_MXDps {
public:
    BBMgr_Skip_MX51(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock, uint32_t maxBad,
                    uint32_t mainWords, uint32_t spareWords, FlashProgAPI* flashApi, uint8_t widthBits,
                    uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                    uint32_t dieImgEnd, uint32_t wholeMax, uint32_t markOffset)
        : BBMgr_Skip_MXDps(kDesc, devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords, spareWords,
                           flashApi, widthBits, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd,
                           wholeMax, markOffset) {
        static constexpr MarkOffsetRow kRows[] = {{0, 4096, 0}, {2, 4096, 96}, {3, 4096, 183}};
        MarkOffsetRead(kRows);
        platform::DebugPrintf("page pattern: %d + %d\n", int(m_MainBytes), int(m_SpareBytes));
    }
    ~BBMgr_Skip_MX51() override {
        for (auto& page : m_BbtPage_p) {
            if (page != nullptr) m_flashapi_p->MemFree(page);
            page = nullptr;
        }
        BBMarkTableFree(m_flashapi_p, m_SpecialBBMark_p);
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgr_Skip_MX51>(p); }

    void Initialize() override {
        BBMgr_Skip_MXDps::Initialize();
        BbtBlockFind();
        if (m_SpecialBBMark_p == nullptr) {
            BBMarkWidthCheck(*this, kFile, __LINE__, kWidthText);
            m_SpecialBBMark_p = BBMarkTableStdBuild(*this, BBMarkTableDesc{kMarkEntries, false}, kFile);
        }
        for (auto& page : m_BbtPage_p) {
            if (page == nullptr) page = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(m_PageBytes));
            if (page == nullptr) ErrorRaise(kErrConfig, __LINE__, kFile, "No Enough memory allocated\n");
        }
    }

    // The base checks, then every socket's list must fit its bad-block table page.
    int BadBlocksReadNotify() override {
        if (const int r = BBMgr_Skip_MXDps::BadBlocksReadNotify(); r != 0) return r;
        int result = 0;
        for (unsigned s = 0; s < kSockets; ++s) {
            if (m_bb_listed[s] <= kBbtListMax) continue;
            EvtLogf("Too many bad blocks for the bad block table on SKT%u: %u, at most %u", kSockets - s,
                    m_bb_listed[s], kBbtListMax);
            if (m_flashapi_p->MisCompare(AlgorithmTypes::READ, uint8_t(1u << s), 0, 1) == 0) result = 1;
        }
        return result;
    }

    int HasSpecialBBmark() override { return 1; }
    uint16_t* GetSpecialBBmark() override { return m_SpecialBBMark_p; }

    uint16_t* m_SpecialBBMark_p = nullptr;
    uint32_t m_BbtBlock = 0;
    uint8_t* m_BbtPage_p[kSockets] = {};

protected:
    void PageCheck() override {
        if (m_MainBytes == kMainBytes && m_SpareBytes == kSpareBytes) return;
        platform::DebugPuts("BBM Skip_MX51 only support device with 4096 + 224 bytes page size.\n");
        ErrorRaise(kErrRange, __LINE__, kFile, nullptr);
    }
    void SelectionSet() override {
        const uint32_t R = BodyEnd(), area = m_dev_blocks - kDpsAreaBlocks;
        for (uint32_t i = R + 1; i < area; ++i) m_flashapi_p->BlockFlagSet(1, i, 0);
        for (uint32_t i = area + 1; i < m_dev_blocks; ++i) m_flashapi_p->BlockFlagSet(1, i, 1);
        m_flashapi_p->BlockFlagsNotify();
    }
    // Block R is left to the host: where it is programmed, it is one more block below the area.
    uint32_t BodyBlocks() override { return BodyEnd() + (m_flashapi_p->BlockFlagGet(1, BodyEnd()) != 0 ? 1 : 0); }
    void SignatureFail() override {
        m_flashapi_p->EvtLogPost("Wrong DPS Signature in data file");
        platform::DebugPuts("Wrong DPS Signature.\n");
        ErrorRaise(kErrRange, __LINE__, kFile, nullptr);
    }
    void CopyFieldsMore(uint8_t* copy) override {
        for (uint32_t i = 0; i < 4; ++i) copy[kDpsFieldMagic + i] = kDpsMagic[i];
        DpsStore32(copy + kDpsField56, 1);
        DpsStore32(copy + kDpsField60, 1);
    }
    void PageDataPatch(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs) override {
        if (block != m_BbtBlock || page != 0 || block + kDpsAreaBlocks >= m_dev_blocks) return;
        for (const uint8_t* buffer : m_BbtPage_p)
            if (buffer == nullptr) return;
        const uint8_t* image = ptrs[0];
        mode = DATA_MODE_SET;
        for (unsigned s = 0; s < kSockets; ++s) ptrs[s] = nullptr;
        for (unsigned s = 0; s < kSockets; ++s) {
            if (!BbtPageBuild(s, image)) return;
            ptrs[s] = m_BbtPage_p[s];
        }
    }

private:
    // The last entry with a nonzero block that an entry of block 0 follows names the block.
    void BbtBlockFind() {
        for (unsigned j = 1; j < kDpsEntries; ++j)
            if (m_DpsEntries[j][1] == 0 && m_DpsEntries[j - 1][1] != 0) m_BbtBlock = m_DpsEntries[j - 1][1];
        if (m_BbtBlock >= m_dev_blocks)
            ErrorRaisef(kErrRange, __LINE__, kFile,
                        "Bad block table block %u named by the DPS table is past the device (%u blocks)",
                        m_BbtBlock, m_dev_blocks);
    }

    // Socket s's table page; false when the host asked to stop.
    bool BbtPageBuild(unsigned s, const uint8_t* image) {
        uint8_t* out = m_BbtPage_p[s];
        std::memcpy(out, image, m_PageBytes);
        const uint32_t n = m_bb_listed[s];
        if (n == 0) return true;
        for (uint32_t i = 0; i < 4; ++i) {
            if (image[i] == kBbtSignature[i]) continue;
            EvtLogf("BBT Signature is not correct in SKT%u", kSockets - s);
            if (m_flashapi_p->MisCompare(AlgorithmTypes::READ, uint8_t(1u << s), 0, 1) == 0) {
                m_page_stop_asked = true;
                return false;
            }
        }
        DpsStore32(out + kBbtCount, n);
        // A list past the parity was failed at power-up; its socket gets what fits.
        for (uint32_t i = 0; i < n && i < kBbtListMax; ++i) DpsStore32(out + kBbtList + 4 * i, m_bb_list_p[s][i].ulBlock);
        uint8_t parity[16];
        ecc::ECC_Skip_MX51_14BYTE(out, parity);
        std::memcpy(out + kBbtParity, parity, 14);
        return true;
    }
};

BB_SCHEME_MODULE(0xB1, "Skip_MX51", "BBMgr_Skip_MX51", BBMgr_Skip_MX51, BBMgr_Skip_MX51::Construct)
