// "QMP with Special BB Mark" (ID 0xDB). The image is placed exactly as "Qualcomm Multiple
// Partition style" places it: partitions "QMP Partition N Start/End/Length", each starting at its
// Start block on every socket and skipping that socket's bad blocks inside its range; image
// blocks outside the data ranges are deselected once, at initialisation.
//
// Bad-block detection (page check): in pages "BBM location Page within Block" (default 0) to
// that + "BBM location Pages" - 1 (default 2 pages) of every block, the run of "BBM bytes in Main
// Area" bytes (default one bus word) starting at bus word "BBM location in Main Area" (default 0)
// of the main area is compared against 0xFF; a block whose run differs on a socket in any of
// these pages is bad on that socket. On a 16-bit bus the run covers ceil(bytes / 2) words, the
// last one in its low byte only when the byte count is odd. A location value outside the page
// or block is ignored and its default kept. The spare-area mark table of the QMP scheme stays in
// force for the image check.
#include <cstdio>
#include <cstring>
#include <new>

#include "bbm/schemes/BBMgr_QualcommMPF.h"

#include "bbm/BBSchemeRegister.h"
#include "platform/debug.h"

namespace {
constexpr const char* kFile = "BBMgr_QMP_spBBM";
constexpr const char* kWidthText = "DEVICE WIDTH not supported!\n";
constexpr uint16_t kCompareNone = 0xFFFF;    // mask: no bit compared
constexpr uint16_t kCompareLow = 0xFF00;     // mask: the low (data) byte compared
constexpr uint16_t kCompareWord = 0x0000;    // mask: both bytes compared
constexpr uint16_t kSocketBits = 0x000F;
} // namespace

class BBMgr_QMP_spBBM : public BBMgr_QualcommMPF {
public:
    BBMgr_QMP_spBBM(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock,
                    uint32_t maxBad, uint32_t mainWords, uint32_t spareWords,
                    FlashProgAPI* flashApi, uint8_t widthBits, uint32_t dieAvailStart,
                    uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                    uint32_t wholeMax, uint32_t markOffset)
        : BBMgr_QualcommMPF(kFile, BB_SHORT_SKT, devBlocks, imageBlocks, pagesPerBlock, maxBad,
                            mainWords, spareWords, flashApi, widthBits, dieAvailStart,
                            dieImgStart, dieAvailEnd, dieImgEnd, wholeMax, markOffset) {
        platform::DebugPuts("BBMgr_QMP_spBBM construct\n");
    }
    ~BBMgr_QMP_spBBM() override {
        platform::DebugPuts("BBMgr_QMP_spBBM Destruct()\n");
        delete[] m_BBTable;
        m_BBTable = nullptr;
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return BBSchemeConstruct<BBMgr_QMP_spBBM>(params);
    }

    void Initialize() override;
    BBMARK_STYLE_E BB_QueryStyle() override { return BBMARK_PAGECHECK; }
    int BB_InitialHandleBBMark() override {
        if (m_BBTable != nullptr) std::memset(m_BBTable, 0, m_dev_blocks);
        return 1;
    }
    int BB_MarkGetNumPages(int) override { return m_bbm_num_pages; }
    int BB_MarkQueryPage(int i, int block, int& page, uint16_t* cmpData, uint16_t* cmpMask) override;
    uint16_t BB_MarkAnalyzePageResult(int i, int block, uint16_t* result) override;
    int BB_GetBadBlockInfo(uint8_t* info) override {
        if (info == nullptr || m_BBTable == nullptr) return 0;
        std::memcpy(info, m_BBTable, m_dev_blocks);
        return 1;
    }

    uint8_t* m_BBTable = nullptr;
    uint16_t m_bbm_first_page = 0;
    uint16_t m_bbm_num_pages = 2;
    uint16_t m_bbm_main_offset = 0;
    uint16_t m_bbm_main_bytes = 0;

private:
    // An optional location value, taken when present and below or at its bound.
    uint16_t LocationGet(const char* name, uint16_t fallback, uint32_t limit, bool inclusive);
    // The bus words of the run, at most up to the end of the main area; 0 for a word size the
    // detection does not know (after the error is raised).
    uint32_t RunWords();
};

void BBMgr_QMP_spBBM::Initialize() {
    platform::DebugPuts("BBMgr_QMP_spBBM Initialize()\n");
    BBMgr_QualcommMPF::Initialize();
    if (m_BBTable == nullptr) {
        m_BBTable = new (std::nothrow) uint8_t[m_dev_blocks != 0 ? m_dev_blocks : 1]();
        if (m_BBTable == nullptr) {
            ErrorRaise(kErrConfig, __LINE__, kFile, "Not Enough Available Memory., NULL == m_BBTable\n");
            return;
        }
    }
    m_bbm_first_page = LocationGet("BBM location Page within Block", 0, m_pages_per_blk, false);
    m_bbm_num_pages = LocationGet("BBM location Pages", 2, m_pages_per_blk - m_bbm_first_page, true);
    m_bbm_main_offset = LocationGet("BBM location in Main Area", 0, m_page_size, false);
    m_bbm_main_bytes = LocationGet("BBM bytes in Main Area", uint16_t(m_dev_word_size),
                                   (m_page_size - m_bbm_main_offset) * m_dev_word_size, true);

    m_flashapi_p->EvtLogPost("If use the BBM specified BBM detection, then:\n");
    // Longer than one event-log line with any values: sent in lines cut after a comma.
    char line[128];
    std::snprintf(line, sizeof line,
                  "BB location in Main Area: #%d(byte or word, depends on device, 0 based), takes #%d bytes\n",
                  int(m_bbm_main_offset), int(m_bbm_main_bytes));
    MgrLogMsg(line, int(sizeof line));
    EvtLogf("In page #%d to #%d, (0 based) of each block\n", int(m_bbm_first_page),
            int(m_bbm_first_page) + int(m_bbm_num_pages) - 1);
    m_flashapi_p->EvtLogPost("----------------------------------------------\n");
}

uint16_t BBMgr_QMP_spBBM::LocationGet(const char* name, uint16_t fallback, uint32_t limit, bool inclusive) {
    uint32_t value = 0;
    if (m_flashapi_p->SFValueGet(name, &value) == 0) return fallback;
    const bool inside = inclusive ? value <= limit : value < limit;
    // The members are 16 bits wide: a value they cannot hold is out of bounds as well.
    return inside && value <= 0xFFFFu ? uint16_t(value) : fallback;
}

uint32_t BBMgr_QMP_spBBM::RunWords() {
    uint32_t words = 0;
    if (m_dev_word_size == 1)
        words = m_bbm_main_bytes;
    else if (m_dev_word_size == 2)
        words = (uint32_t(m_bbm_main_bytes) + 1) / 2;
    else {
        ErrorRaise(kErrConfig, __LINE__, kFile, kWidthText);
        return 0;
    }
    const uint32_t room = m_bbm_main_offset < m_page_size ? m_page_size - m_bbm_main_offset : 0;
    return words < room ? words : room;
}

int BBMgr_QMP_spBBM::BB_MarkQueryPage(int i, int, int& page, uint16_t* cmpData, uint16_t* cmpMask) {
    page = i + m_bbm_first_page;
    if (cmpData == nullptr || cmpMask == nullptr) return 1;
    for (uint32_t w = 0; w < m_page_size; ++w) cmpData[w] = cmpMask[w] = kCompareNone;
    const uint32_t words = RunWords();
    const uint16_t open = m_dev_word_size == 1 ? kCompareLow : kCompareWord;
    for (uint32_t w = 0; w < words; ++w) cmpMask[m_bbm_main_offset + w] = open;
    if (m_dev_word_size == 2 && (m_bbm_main_bytes & 1) != 0 && words != 0)
        cmpMask[m_bbm_main_offset + words - 1] = kCompareLow;
    return 1;
}

uint16_t BBMgr_QMP_spBBM::BB_MarkAnalyzePageResult(int, int block, uint16_t* result) {
    const uint32_t words = RunWords();
    if (result == nullptr) return 0;
    uint16_t bits = 0;
    for (uint32_t w = 0; w < words; ++w) bits |= result[m_bbm_main_offset + w];
    bits &= kSocketBits;
    if (m_BBTable != nullptr && block >= 0 && uint32_t(block) < m_dev_blocks) m_BBTable[block] |= uint8_t(bits);
    return bits;
}

BB_SCHEME_MODULE(0xDB, "QMP with Special BB Mark", kFile, BBMgr_QMP_spBBM, BBMgr_QMP_spBBM::Construct)
