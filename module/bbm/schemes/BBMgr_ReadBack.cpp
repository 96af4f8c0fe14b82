// "BBM_ReadBack" (ID 0x8C): for jobs that read devices back into the image. It writes nothing of
// its own and places nothing around bad blocks: a window of device blocks, From to From + Total
// - 1, maps either to the same image blocks or (move mode) to image blocks 0 to Total - 1. Every
// page outside the window, and unless the operator asks for them every page of a block that is
// bad on any socket, is answered with no data, so that StdNand neither programs, verifies nor
// reads it. A bad block's translation on its own socket is block 0 (its pages carry no data).
//
// Policy and assumptions:
// - No power-up check fails a socket: not the budget, not block 0, not the required-good area.
//   Since there is no budget, every reported bad block is remembered (not only the ones that fit
//   the base's list), so that none of them is handed out as good.
// - In move mode the bad-block tests look at the device block read (image block + From): the
//   lists hold device block numbers.
// - Optional special mark: "BBM RB: BB Mark Style" code v at spare word L ("BBM RB: BB Mark
//   Location"), the table 0 for words before L, v at L, 15 from L + 1 on (m_spare_size + 10
//   entries, the ones past the spare area 15 as well).
// - In move mode the window never runs past the device, whether or not "BBM RB: Total Read
//   Blocks" is given.
// - Event-log texts longer than the host's line go out in pieces that read together as the text.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "bbm/BBSchemeRegister.h"
#include "bbm/bb_marktable.h"
#include "platform/debug.h"

namespace {
constexpr const char* kFile = "BBMgr_ReadBack";
constexpr const char* kReadBadParam = "BBM RB: Read Bad Blocks";
constexpr const char* kMoveParam = "BBM RB: Move Read Blocks";
constexpr const char* kFromParam = "BBM RB: Read Chip Blocks From";
constexpr const char* kTotalParam = "BBM RB: Total Read Blocks";
constexpr const char* kStyleParam = "BBM RB: BB Mark Style";
constexpr const char* kLocationParam = "BBM RB: BB Mark Location";
constexpr uint32_t kTableExtra = 10;

const char* const kBanner[] = {
    "\n!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n",
    "This BBM can only be used for 'Load Master' or 'Read Job'\n",
    "If you machine get dead while read or verify, Please ask Quorvane Algo Engineer\n",
    "wether the algo had handled the NULL return of data_p of PageDataGet() and PageDataGetRead() properly\n",
    "\nAnd, it's prefered to close the 'partial download' feature\n",
    "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n\n",
};
} // namespace

class BBMgr_ReadBack : public BadBlockMgr {
public:
    BBMgr_ReadBack(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock, uint32_t maxBad,
                   uint32_t mainWords, uint32_t spareWords, FlashProgAPI* flashApi, uint8_t widthBits,
                   uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                   uint32_t dieImgEnd, uint32_t wholeMax, uint32_t markOffset)
        : BadBlockMgr(devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords, spareWords, flashApi,
                      widthBits, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeMax,
                      markOffset),
          m_ReadTotal(Smaller(devBlocks, imageBlocks)) {}
    ~BBMgr_ReadBack() override {
        BBMarkTableFree(m_flashapi_p, m_SpecialBBMark_p);
        delete[] m_bad_map_p;
        platform::DebugPuts("BBMgr_ReadBack: dtor\n");
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgr_ReadBack>(p); }

    void Initialize() override {
        LogPost("BBMgr_ReadBack::Initialize()\n");
        for (const char* line : kBanner) LogPost(line);
        BadBlockMgr::Initialize();
        BadMapMake();
        ParamsRead();
        MarkStyleRead();
        SummaryPost();
    }

    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
        const uint32_t dev = DeviceBlock(logical);
        for (unsigned s = 0; s < kSockets; ++s) phys[s] = dev;
        if (m_bReadBadBlocks) return;
        for (unsigned s = 0; s < kSockets; ++s) {
            if (!BlockBad(s, dev)) continue;
            phys[s] = 0;
            platform::DebugPrintf("BlockNumTranslate Bad block at dut #%d, block #%d\n", int(s), int(logical));
        }
    }

    uint32_t NumBlocksProgGet() override { return m_bMoveReadBlocks ? m_ReadTotal : Smaller(m_dev_blocks, m_img_blocks); }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

    void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& dst, ImagePageInfo& info) override {
        dst = WindowPage(block, page, info);
        if (dst == nullptr) return;
        if (!InReadWindow(block, page)) {
            dst = nullptr;
            return;
        }
        if (m_bReadBadBlocks) return;
        const uint32_t dev = DeviceBlock(block);
        for (unsigned s = 0; s < kSockets; ++s) {
            if (!BlockBad(s, dev)) continue;
            dst = nullptr;
            if (page == 0)
                platform::DebugPrintf("PageDataGetRead Bad block at dut #%d, block #%d\n", int(s), int(block));
            return;
        }
    }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs, ImagePageInfo& info) override {
        mode = DATA_MODE_GANG;
        uint8_t* p = nullptr;
        PageDataGetRead(block, page, p, info);
        for (unsigned s = 0; s < kSockets; ++s) ptrs[s] = p;
    }

    int ReportBadBlock(uint16_t socketMask, uint32_t block) override {
        const int r = BadBlockMgr::ReportBadBlock(socketMask, block);
        if (m_bad_map_p == nullptr || block >= m_dev_blocks) return r;
        for (unsigned s = 0; s < kSockets; ++s)
            if (socketMask & (1u << s)) m_bad_map_p[MapByte(s, block)] |= uint8_t(1u << (block % 8));
        return r;
    }

    void NewDevicesNotify() override {
        BadBlockMgr::NewDevicesNotify();
        if (m_bad_map_p != nullptr) std::memset(m_bad_map_p, 0, size_t(kSockets) * MapBytes());
    }

    int BadBlocksReadNotify() override { return 0; }
    int HasSpecialBBmark() override { return m_bStdBBMark == 0 ? 1 : 0; }
    uint16_t* GetSpecialBBmark() override { return m_SpecialBBMark_p; }

    uint8_t m_bReadBadBlocks = 0;
    uint8_t m_bMoveReadBlocks = 0;
    uint32_t m_ReadFrom = 0;
    uint32_t m_ReadTotal;
    uint8_t m_bStdBBMark = 1;
    uint16_t* m_SpecialBBMark_p = nullptr;

private:
    static uint32_t Smaller(uint32_t a, uint32_t b) { return a < b ? a : b; }

    uint32_t DeviceBlock(uint32_t logical) const { return m_bMoveReadBlocks ? logical + m_ReadFrom : logical; }

    // ---- the bad blocks of every socket, one bit per device block ----
    uint32_t MapBytes() const { return (m_dev_blocks + 7) / 8; }
    size_t MapByte(unsigned s, uint32_t block) const { return size_t(s) * MapBytes() + block / 8; }
    void BadMapMake() {
        delete[] m_bad_map_p;
        m_bad_map_p = new (std::nothrow) uint8_t[size_t(kSockets) * MapBytes()]();
        if (m_bad_map_p == nullptr) ErrorRaise(kErrConfig, __LINE__, kFile, "No enough memory for the bad block map");
    }
    bool BlockBad(unsigned s, uint32_t block) const {
        if (m_bad_map_p != nullptr && block < m_dev_blocks)
            return (m_bad_map_p[MapByte(s, block)] >> (block % 8)) & 1u;
        return BadBlockListed(s, block);
    }

    // ---- parameters ----
    void ParamsRead() {
        m_bReadBadBlocks = 0;
        m_bMoveReadBlocks = 0;
        m_ReadFrom = 0;
        m_ReadTotal = Smaller(m_dev_blocks, m_img_blocks);
        uint32_t v = 0;
        if (m_flashapi_p->SFValueGet(kReadBadParam, &v) != 0 && v != 0) m_bReadBadBlocks = 1;
        if (m_flashapi_p->SFValueGet(kMoveParam, &v) != 0 && v != 0) m_bMoveReadBlocks = 1;
        if (m_flashapi_p->SFValueGet(kFromParam, &v) != 0)
            m_ReadFrom = v < (m_bMoveReadBlocks ? m_dev_blocks : m_ReadTotal) ? v : 0;
        const bool given = m_flashapi_p->SFValueGet(kTotalParam, &v) != 0;
        // Sums in 64 bits: a total near 2^32 must not wrap into a window that seems to fit.
        const uint64_t end = uint64_t(m_ReadFrom) + v;
        if (m_bMoveReadBlocks) {
            if (given) m_ReadTotal = (v != 0 && v <= m_img_blocks && end <= m_dev_blocks) ? v : m_dev_blocks - m_ReadFrom;
            // Without a total, the default would run past the device from a late start block.
            if (uint64_t(m_ReadFrom) + m_ReadTotal > m_dev_blocks) m_ReadTotal = m_dev_blocks - m_ReadFrom;
            if (m_ReadTotal > m_img_blocks) m_ReadTotal = m_img_blocks;
        } else if (given) {
            m_ReadTotal = (v != 0 && end <= m_ReadTotal) ? v : m_ReadTotal - m_ReadFrom;
        }
    }

    void MarkStyleRead() {
        BBMarkTableFree(m_flashapi_p, m_SpecialBBMark_p);
        m_bStdBBMark = 1;
        uint32_t style = 0;
        if (m_flashapi_p->SFValueGet(kStyleParam, &style) == 0) return;
        m_bStdBBMark = style == 0 ? 1 : 0;
        if (style == 0) return;
        uint32_t at = 0;
        if (m_flashapi_p->SFValueGet(kLocationParam, &at) == 0) {
            ErrorRaise(kErrConfig, __LINE__, kFile, "'BBM RB: BB Mark Location' missed");
            return;
        }
        if (at >= m_spare_size) {
            ErrorRaise(kErrConfig, __LINE__, kFile, "'BBM RB: BB Mark Location' has bad value");
            return;
        }
        const uint32_t entries = m_spare_size + kTableExtra;
        BBHostTable table(m_flashapi_p, entries);
        uint16_t* t = table.get();
        // Without memory the pointer stays null; StdNand then reads the plain mark.
        if (t == nullptr) return;
        for (uint32_t i = 0; i < entries; ++i)
            t[i] = i < at ? uint16_t(BBMARK_CODE_IGNORE) : i == at ? uint16_t(style) : uint16_t(BBMARK_CODE_END);
        m_SpecialBBMark_p = table.release();
        LogPostf("BB mark located at #%dth of spare area, style is 0x%X\n", int(at), unsigned(style));
    }

    void SummaryPost() const {
        LogPost("\nAccording the default settings and/or the special feature settings, \n");
        LogPost("This BBM will work as below information: \n");
        if (m_bReadBadBlocks) {
            LogPost("As enabled to read the bad block, Please pay attention to the below settings:\n");
            LogPost("___1st, If it's a OneNand device, please disable the 'Spare Area' and 'Hardware ECC';\n");
            LogPost("___2nd, Verify may have errors because of the error-bits;\n\n");
        }
        const int from = int(m_ReadFrom), last = int(m_ReadFrom + m_ReadTotal - 1);
        LogPostf("Only blocks #%dth ~ #%dth of the chip will be read and other location of the image file is "
                "meaningless\n",
                from, last);
        if (m_bMoveReadBlocks)
            LogPostf("#%dth ~ #%dth blocks of the chip will located from 0th ~ #%dth blocks of the image file.\n", from,
                    last, int(m_ReadTotal - 1));
        else
            LogPostf("#%dth ~ #%dth blocks of the chip will located at the same location of the image file.\n", from,
                    last);
        LogPost("\nPlease Note that this BBM may automatically adjust some parameters if you settings had been "
                        "over range!\n");
    }

    // ---- event log ----
    // The host shows at most kEvtLineMax characters a line (a closing newline not counted).
    // Longer texts go out in pieces, each cut after the last blank or comma that fits (or at the
    // limit), so that the pieces read in order are the text.
    void LogPost(const std::string& text) const {
        size_t pos = 0;
        for (;;) {
            size_t body = text.size() - pos;
            if (body > 0 && text.back() == '\n') --body;
            if (body <= kEvtLineMax) {
                m_flashapi_p->EvtLogPost(text.substr(pos).c_str());
                return;
            }
            size_t cut = pos + kEvtLineMax;
            for (size_t i = pos + kEvtLineMax; i > pos + 1; --i)
                if (text[i - 1] == ' ' || text[i - 1] == ',') {
                    cut = i;
                    break;
                }
            m_flashapi_p->EvtLogPost(text.substr(pos, cut - pos).c_str());
            pos = cut;
        }
    }
    __attribute__((format(printf, 2, 3))) void LogPostf(const char* format, ...) const {
        char line[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        LogPost(line);
    }

    // ---- pages ----
    // The page's place in the host's window; a page not wholly inside it raises 0x28. A page
    // before the window's start is refused as well: its address would lie below the buffer.
    uint8_t* WindowPage(uint32_t block, uint32_t page, ImagePageInfo& info) const {
        const uint64_t pageBytes = m_page_sz_bytes;
        const uint64_t at = (uint64_t(block) * m_pages_per_blk + page) * pageBytes;
        const bool haveWindow = info.pWindow != nullptr && info.pWindowLast >= info.pWindow;
        const uint64_t windowBytes = haveWindow ? uint64_t(info.pWindowLast - info.pWindow) + 1 : 0;
        if (!haveWindow || at < info.ulWindowOffset || at - info.ulWindowOffset + pageBytes > windowBytes) {
            ErrorRaise(kErrRange, __LINE__, kFile, nullptr);
            return nullptr;
        }
        return info.pWindow + (at - info.ulWindowOffset);
    }

    bool InReadWindow(uint32_t block, uint32_t page) const {
        if (m_bMoveReadBlocks) {
            if (block < m_ReadTotal) return true;
            platform::DebugPrintf("PageDataGetRead Block #%d over range B\n", int(block));
            return false;
        }
        if (block >= m_ReadFrom && uint64_t(block) < uint64_t(m_ReadFrom) + m_ReadTotal) return true;
        if (page == 0) platform::DebugPrintf("PageDataGetRead Block #%d over range A\n", int(block));
        return false;
    }

    uint8_t* m_bad_map_p = nullptr;
};

BB_SCHEME_MODULE(0x8C, "BBM_ReadBack", "BBMgr_ReadBack", BBMgr_ReadBack, BBMgr_ReadBack::Construct)
