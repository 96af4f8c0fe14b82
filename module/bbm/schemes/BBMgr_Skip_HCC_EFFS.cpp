// "Skip HCC EFFS" (ID 0xA6): the image skips bad blocks from block 0; the last page of logical
// block 0 on every device is the HCC EFFS bad-block information page instead of the image's page
// (2048-byte main area, multi-byte values little-endian):
//
//   0-3      signature 42 23 1A BB
//   4-7      CRC of bytes 8 to 2047: reflected, register word 0x84088000 (the 16-bit polynomial
//            0x11021), initial value 1, no final complement
//   8-9      n, the socket's listed bad blocks; 10 + 2i: block i (low 16 bits), then 0xFF
//   2048-51  FF;  2052-55 the spare-area code of main bytes 0-2047 (16-bit O, then E);
//   2056-59  signature 53 74 98 78; 0xFF to the end of the page.
//
// Pages of any other main-area size, spare areas shorter than 12 bytes and budgets the page
// cannot hold are refused at Initialize.
#include <cstring>

#include "bbm/BBSchemeRegister.h"
#include "bbm/bb_blocklist.h"
#include "bbm/bb_skipops.h"
#include "ecc/crc.h"
#include "ecc/hamming_posxor.h"
#include "platform/debug.h"

namespace {
constexpr const char* kFile = "BBMgr_Skip_HCC_EFFS";
constexpr uint32_t kMain = 2048;
constexpr uint32_t kSpareUsed = 12;
constexpr uint8_t kHead[4] = {0x42, 0x23, 0x1A, 0xBB};
constexpr uint8_t kSpareSign[4] = {0x53, 0x74, 0x98, 0x78};
constexpr BlockListDesc kInfo{.head = kHead, .head_bytes = 4, .count_at = 8, .count_bytes = 2,
                              .count_max = 0xFFFF, .entries_at = 10};
} // namespace

class BBMgr_Skip_HCC_EFFS final : public BBMgr_SkipOps<BBMgr_Skip_HCC_EFFS> {
public:
    static constexpr const char* kFileName = kFile;
    BBMgr_Skip_HCC_EFFS(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock, uint32_t maxBad,
                        uint32_t mainWords, uint32_t spareWords, FlashProgAPI* flashApi, uint8_t widthBits,
                        uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                        uint32_t wholeMax, uint32_t markOffset)
        : BBMgr_SkipOps(devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords, spareWords, flashApi, widthBits,
                        dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeMax, markOffset),
          m_ulInfoPageBytes((mainWords + spareWords) * (widthBits / 8)) {}
    ~BBMgr_Skip_HCC_EFFS() override {
        platform::DebugPuts("BBMgr_Skip_HCC_EFFS: dtor\n");
        for (auto& p : m_pInfoPage) {
            if (p != nullptr) m_flashapi_p->MemFree(p);
            p = nullptr;
        }
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgr_Skip_HCC_EFFS>(p); }

    void Initialize() override {
        BadBlockMgr::Initialize();
        if (m_mainarea_sz_bytes != kMain || m_spare_sz_bytes < kSpareUsed)
            ErrorRaisef(kErrConfig, __LINE__, kFile,
                        "The information page needs a 2048-byte main area and 12 spare bytes, not %u and %u",
                        m_mainarea_sz_bytes, m_spare_sz_bytes);
        BlockListRoomCheck(*this, kInfo, kMain, kFile);
        for (auto& p : m_pInfoPage) {
            if (p == nullptr) p = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(m_ulInfoPageBytes));
            if (p == nullptr) ErrorRaise(kErrConfig, __LINE__, kFile, "No enough memory for the information pages");
        }
    }

    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
        for (unsigned s = 0; s < kSockets; ++s)
            phys[s] = BlockListSkipPastEnd(*this, m_skip_failed, s, logical, SkipMapSocket(s, logical, 0));
    }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs, ImagePageInfo& info) override {
        if (block != 0 || page != m_pages_per_blk - 1) {
            PageDataGetBase(block, page, mode, ptrs, info);
            return;
        }
        mode = DATA_MODE_SET;
        for (unsigned s = 0; s < kSockets; ++s) ptrs[s] = m_pInfoPage[s];
    }

    int BadBlocksReadNotify() override {
        m_skip_failed = 0;
        const int r = BadBlockMgr::BadBlocksReadNotify();
        for (unsigned s = 0; s < kSockets; ++s) InfoPageBuild(s, m_pInfoPage[s]);
        return r;
    }

    uint32_t m_ulInfoPageBytes;
    uint8_t* m_pInfoPage[kSockets] = {};
    uint8_t m_skip_failed = 0;

private:
    void InfoPageBuild(unsigned s, uint8_t* page) {
        std::memset(page, 0xFF, m_ulInfoPageBytes);
        BlockListWrite(*this, kInfo, s, page, kMain);
        std::memcpy(page + kMain + 8, kSpareSign, 4);
        const uint32_t crc = ecc::Crc32Hcc(page + 8, kMain - 8, 1);
        for (unsigned i = 0; i < 4; ++i) page[4 + i] = uint8_t(crc >> (8 * i));
        ecc::CalculateECC_SpareArea(page + kMain + 4, page, kMain);
    }
};

BB_SCHEME_MODULE(0xA6, "Skip HCC EFFS", "BBMgr_Skip_HCC_EFFS", BBMgr_Skip_HCC_EFFS, BBMgr_Skip_HCC_EFFS::Construct)
