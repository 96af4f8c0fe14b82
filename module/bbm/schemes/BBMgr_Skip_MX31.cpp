// "Skip_MX31" (ID 0x86): DPS boot images on 2048 + 64-byte pages (placement and table policy:
// BBMgr_Skip_MX.h). Every DPS-area block of a socket receives the socket's copy of the first
// 8 pages of the image's table block; in pages 0 to 2 each 528-byte section carries the 24-bit
// Hamming code of its 512 data bytes at section bytes 518..520 and the 10-bit code of bytes
// 512..514 at 521..522, both low byte first. The scheme selects at the host every block below
// the reserve and the DPS area, and deselects the reserve. "Bad Block Marker Offset" 1 moves the
// mark byte to 48 on 2048-byte pages. Other page sizes are refused.
#include "bbm/BBSchemeRegister.h"
#include "bbm/schemes/BBMgr_Skip_MX.h"

namespace {
constexpr const char* kFile = "BBMgr_Skip_MX31";
constexpr uint32_t kMainBytes = 2048;
constexpr uint32_t kSpareBytes = 64;
constexpr BBDpsMxDesc kDesc{kFile, "BBMgr_Skip_MX31: dtor\n", 8, 16, DPS_ECC_MX31, 12, 528};
} // namespace

class BBMgr_Skip_MX31 : public BBMgr_Skip_MXDps {
public:
    BBMgr_Skip_MX31(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock, uint32_t maxBad,
                    uint32_t mainWords, uint32_t spareWords, FlashProgAPI* flashApi, uint8_t widthBits,
                    uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                    uint32_t dieImgEnd, uint32_t wholeMax, uint32_t markOffset)
        : BBMgr_Skip_MXDps(kDesc, devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords, spareWords,
                           flashApi, widthBits, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd,
                           wholeMax, markOffset) {
        static constexpr MarkOffsetRow kRows[] = {{1, 2048, 48}};
        MarkOffsetRead(kRows);
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgr_Skip_MX31>(p); }

protected:
    void PageCheck() override {
        if (m_MainBytes != kMainBytes || m_SpareBytes != kSpareBytes)
            ErrorRaisef(kErrConfig, __LINE__, kFile, "Skip_MX31 needs pages of 2048 + 64 bytes, not %u + %u",
                        m_MainBytes, m_SpareBytes);
    }
    void SelectionSet() override {
        const uint32_t R = BodyEnd();
        for (uint32_t i = 0; i < m_dev_blocks; ++i)
            m_flashapi_p->BlockFlagSet(1, i, i < R || i + kDpsAreaBlocks >= m_dev_blocks ? 1 : 0);
        m_flashapi_p->BlockFlagsNotify();
    }
};

BB_SCHEME_MODULE(0x86, "Skip_MX31", "BBMgr_Skip_MX31", BBMgr_Skip_MX31, BBMgr_Skip_MX31::Construct)
