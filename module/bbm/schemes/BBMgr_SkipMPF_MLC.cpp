// "Multiple Parition Skip for MLC" (ID 0x99). The QMP partitions "QMP Partition N
// Start/End/Length" (Start 0xFFFFFFFF: not in use), placed as scheme 0x1A places them: on each
// socket logical block Start + t goes to the (t+1)-th good block at or after Start; a partition
// with more bad blocks than its spare room fails the socket ("Not enough blocks in partition %d on
// DUT%d \n") and fills on past End. Image blocks outside the data ranges are deselected for
// programming once, at initialisation.
//
// While the host runs Program (current operation 3), an image page whose main and spare bytes are
// all 0xFF is not programmed: it stays erased and the target may still write it once. Verify,
// blank check and read get the page as usual and compare it with the erased device page.
//
// Mark table: the standard builder with 64 entries, spare byte (word) 0 marked and the operator's
// "Special BB Mark Valid" / "Bad Block Marker Offset" / "Bad Block Mark Masks".
#include <cstring>
#include <new>

#include "bbm/schemes/BBMgr_QmpVariant.h"

#include "bbm/BBSchemeRegister.h"
#include "platform/debug.h"

namespace {
constexpr uint32_t kCurOpProgram = 3;
constexpr BBQmpVariantDesc kDesc{"BBMgr_SkipMPF_MLC", BB_SHORT_DUT, true, nullptr,
                                 {BB_QMP_MARK_STD, 64, nullptr, 0, nullptr, 0}};
} // namespace

class BBMgr_SkipMPF_MLC : public BBMgr_QmpVariant {
public:
    BBMgr_SkipMPF_MLC(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock,
                      uint32_t maxBad, uint32_t mainWords, uint32_t spareWords,
                      FlashProgAPI* flashApi, uint8_t widthBits, uint32_t dieAvailStart,
                      uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                      uint32_t wholeMax, uint32_t markOffset)
        : BBMgr_QmpVariant(kDesc, devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords,
                           spareWords, flashApi, widthBits, dieAvailStart, dieImgStart,
                           dieAvailEnd, dieImgEnd, wholeMax, markOffset) {
        if (m_page_sz_bytes != 0) m_blank_page_p = new (std::nothrow) uint8_t[m_page_sz_bytes];
        // Without the buffer no page could be told blank: the scheme is refused at construction
        // rather than left to program what it was chosen to leave out.
        if (m_blank_page_p == nullptr) {
            ErrorRaise(kErrConfig, __LINE__, kDesc.module, "No enough memory for the blank page buffer");
            return;
        }
        std::memset(m_blank_page_p, 0xFF, m_page_sz_bytes);
    }
    ~BBMgr_SkipMPF_MLC() override {
        platform::DebugPuts("BBMgr_SkipMPF_MLC: dtor\n");
        // The tables go back to the host first (they are given back when the shared part goes);
        // the blank page after them, as it was taken first.
        BBMapTablesFree(m_flashapi_p, m_blk_map_p);
        BBMarkTableFree(m_flashapi_p, m_SpecialBBMark_p);
        delete[] m_blank_page_p;
        m_blank_page_p = nullptr;
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return BBSchemeConstruct<BBMgr_SkipMPF_MLC>(params);
    }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs,
                     ImagePageInfo& info) override {
        // Null until the shared page source has placed them: a page it refuses is never looked at.
        for (unsigned s = 0; s < kSockets; ++s) ptrs[s] = nullptr;
        BBMgr_QmpVariant::PageDataGet(block, page, mode, ptrs, info);
        const uint8_t* data = nullptr;
        for (unsigned s = 0; s < kSockets && data == nullptr; ++s) data = ptrs[s];
        if (data == nullptr || !PageLeftOut(block, page, data)) return;
        mode = DATA_MODE_GANG;
        for (unsigned s = 0; s < kSockets; ++s) ptrs[s] = nullptr;
    }

    uint8_t* m_blank_page_p = nullptr;   // m_page_sz_bytes of 0xFF

private:
    // The whole page counts, main and spare, both bytes of every word on a 16-bit bus. The base
    // page source has checked that the window holds m_page_sz_bytes from data on.
    bool PageLeftOut(uint32_t block, uint32_t page, const uint8_t* data) const {
        const uint32_t* op = m_flashapi_p->CurOpGet();
        if (op == nullptr || op[0] != kCurOpProgram || m_blank_page_p == nullptr) return false;
        if (std::memcmp(data, m_blank_page_p, m_page_sz_bytes) != 0) return false;
        platform::DebugPrintf("Page Skip on Blk = %d, Page = %d\n", int(block), int(page));
        return true;
    }
};

BB_SCHEME_MODULE(0x99, "Multiple Parition Skip for MLC", "BBMgr_SkipMPF_MLC", BBMgr_SkipMPF_MLC,
                 BBMgr_SkipMPF_MLC::Construct)
