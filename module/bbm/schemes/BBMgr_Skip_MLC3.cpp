// "Skip bad blocks MLC3" (ID 0x8B): the image goes to the n-th good block of each socket as
// "Skip Bad Blocks" places it. While the host runs Program (current operation 3), an image page
// whose main and spare bytes are all 0xFF is not programmed, so it stays erased, never counts
// as a program of that page, and the target may still write it once. Verify, blank check and read
// get the page as usual and compare it with the erased device page. Nothing else is written.
#include "bbm/schemes/BBMgr_Skip_MLC.h"

#include <cstring>

#include "bbm/BBSchemeRegister.h"
#include "platform/debug.h"

namespace {
constexpr uint32_t kCurOpProgram = 3;
} // namespace

BBMgr_Skip_MLC3::BBMgr_Skip_MLC3(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock,
                                 uint32_t maxBad, uint32_t mainWords, uint32_t spareWords,
                                 FlashProgAPI* flashApi, uint8_t widthBits, uint32_t dieAvailStart,
                                 uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                                 uint32_t wholeMax, uint32_t markOffset)
    : BBMgr_SkipPagesOps(devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords, spareWords,
                         flashApi, widthBits, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd,
                         wholeMax, markOffset) {
    if (m_flashapi_p != nullptr && m_page_sz_bytes != 0)
        m_blank_page_p = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(m_page_sz_bytes));
    // Without the buffer no page could be told blank: the scheme is refused at construction
    // rather than left to program what it was chosen to leave out.
    if (m_blank_page_p == nullptr) {
        ErrorRaise(kErrConfig, __LINE__, kFileName, "No enough memory for the blank page buffer");
        return;
    }
    std::memset(m_blank_page_p, 0xFF, m_page_sz_bytes);
}

BBMgr_Skip_MLC3::~BBMgr_Skip_MLC3() {
    if (m_blank_page_p != nullptr) m_flashapi_p->MemFree(m_blank_page_p);
    m_blank_page_p = nullptr;
    platform::DebugPuts("BBMgr_Skip_MLC3: dtor\n");
}

BadBlockMgr* BBMgr_Skip_MLC3::Construct(BB_SCHEME_PARAMS* params) {
    return BBSchemeConstruct<BBMgr_Skip_MLC3>(params);
}

// The whole page counts, main and spare, both bytes of every word on a 16-bit bus. The base
// page source has checked that the window holds m_page_sz_bytes from data on.
bool BBMgr_Skip_MLC3::PageLeftOut(uint32_t block, uint32_t page, const uint8_t* data) const {
    const uint32_t* op = m_flashapi_p->CurOpGet();
    if (op == nullptr || op[0] != kCurOpProgram || m_blank_page_p == nullptr) return false;
    if (std::memcmp(data, m_blank_page_p, m_page_sz_bytes) != 0) return false;
    platform::DebugPrintf("Page Skip on Blk = %d, Page = %d\n", int(block), int(page));
    return true;
}

BB_SCHEME_MODULE(0x8B, "Skip bad blocks MLC3", "BBMgr_Skip_MLC3", BBMgr_Skip_MLC3,
                 BBMgr_Skip_MLC3::Construct)
