// The bad-block manager base: per-socket bad-block lists, the power-up checks, the event-log
// summary, the image page source and the helpers the schemes share; and the scheme registry.
//
// Policy of the base: a socket fails at power-up when it has more bad blocks than
// m_blk_bad_max, when its block 0 is bad, or when a bad block lies in the required-good area;
// the failure goes to the event log and to the host's failure report (READ), and only a stop
// answer ends the power-up. A socket whose bad blocks did not all fit its list is switched off
// at the host, since its mapping no longer knows every bad block.
#include "bbm/BadBlockMgr.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "bbm/BBSchemeOrder.h"
#include "bbm/BBSchemeRegister.h"
#include "hardware/LM_Phapi.h"
#include "platform/debug.h"

namespace {
constexpr const char* kFile = "BadBlockMgr";
// Same text as m_spec_func_BB_type. Construct looks up this name when its caller passes none, so a
// change to one string has to be made in the other.
constexpr const char* kDefaultTypeParam = "Bad block handling type";
constexpr size_t kParamNameBuf = 100;
constexpr size_t kListingBuf = 2048;
// BBSchemesList hands its text on once it has grown to this size, checked after each whole line. A
// chunk can therefore run past 1024 characters, and kListingBuf leaves room for that without a
// reallocation.
constexpr size_t kListingFlush = 1024;

// Formats in two passes: the first vsnprintf only measures, the second writes into a string of
// exactly that length. A format error (negative length) and an empty result both come back as an
// empty string.
std::string VFormat(const char* format, va_list args) {
    // The measuring pass uses up the list it is given, so it works on a copy and args stays fresh
    // for the second pass.
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0) return std::string();
    std::string out(size_t(n), '\0');
    // The size counts one more than the string holds because vsnprintf also writes the terminator,
    // which lands on the string's own closing zero.
    std::vsnprintf(out.data(), out.size() + 1, format, args);
    return out;
}

// Declared apart from its definition to carry the attribute, which lets the compiler check the
// arguments against the format string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string s = VFormat(format, args);
    va_end(args);
    return s;
}

// Asks a query function one question. The slot is cleared first because BBSchemeQueryAnswer leaves
// it untouched for a question it does not know; a caller then finds null and not the answer to an
// earlier question.
bool QueryAsk(BadBlockMgr::BBQueryFunc q, BadBlockMgr::BB_SUPPORT_QUERY_E what, void** out) {
    *out = nullptr;
    return q(what, out);
}

// Indexed by the value of the "Spare area" parameter, so the order of the words matters.
// Initialize checks the index against the table size before it reads.
const char* const kSpareAreaWords[] = {"unused", "enabled", "ecc", "ecc linux", "update ecc field",
                                       "ecc imx31"};
} // namespace

// Names under which the operator's settings are looked up through SFValueGet. They are keys as
// well as text: a changed character makes the lookup ask for a different parameter.
const char* const BadBlockMgr::m_spec_func_RBA_start = "RBA area: Start block";
const char* const BadBlockMgr::m_spec_func_RBA_size = "RBA area: Number of blocks";
const char* const BadBlockMgr::m_spec_func_UBA_start = "UBA area: Start block";
const char* const BadBlockMgr::m_spec_func_BB_type = "Bad block handling type";
const char* const BadBlockMgr::m_spec_func_spare_area_type = "Spare area";
const char* const BadBlockMgr::m_spec_func_needed_good_blk_start = "Required good block area: Start block";
const char* const BadBlockMgr::m_spec_func_needed_good_blk_size = "Required good block area: Number of blocks";

// The table and its count must stay without a run-time initialiser. Static storage is zeroed
// before any dynamic initialiser runs, so the scheme modules can register from their own static
// initialisers in whatever order these come.
BadBlockMgr::BBQueryFunc BadBlockMgr::BBQ_Ptrs[BadBlockMgr::kBBQEntriesMax];
int BadBlockMgr::iNumBBQEntries;

// ---------------------------------------------------------------------------------------------
// Construction and destruction

BadBlockMgr::BadBlockMgr(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock,
                         uint32_t maxBad, uint32_t mainWords, uint32_t spareWords,
                         FlashProgAPI* flashApi, uint8_t widthBits, uint32_t dieAvailStart,
                         uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                         uint32_t wholeMax, uint32_t markOffset)
    : m_dev_blocks(devBlocks), m_img_blocks(imageBlocks), m_die_avail_start(dieAvailStart),
      m_die_img_start(dieImgStart), m_whole_max_size(wholeMax), m_die_avail_end(dieAvailEnd),
      m_die_img_end(dieImgEnd), m_pages_per_blk(pagesPerBlock), m_page_size(mainWords),
      m_page_size2(mainWords), m_spare_size(spareWords), m_total_size(mainWords + spareWords),
      m_mainarea_sz_bytes(mainWords * widthBits / 8), m_spare_sz_bytes(spareWords * widthBits / 8),
      m_page_sz_bytes2((mainWords + spareWords) * (widthBits / 8)),
      m_page_sz_bytes((mainWords + spareWords) * (widthBits / 8)), m_dev_word_size(widthBits / 8),
      m_dev_width(widthBits), m_spare_area_used(0), m_blk_bad_max(maxBad),
      m_needed_good_blk_start(0), m_needed_good_blk_size(0), m_initialized(0),
      m_flashapi_p(flashApi), m_bb_list_p{}, m_bb_listed{}, m_bb_found{},
      m_bbmark_offset(markOffset), m_post_count(0), m_bb_overflow_mask(0),
      m_bb_list_entries(0) {}

// Runs after the destructor of the derived scheme. A manager that was never initialised still has
// the null lists set by the constructor, and releasing those does nothing.
BadBlockMgr::~BadBlockMgr() {
    platform::DebugPuts("BadBlockMgr: dtor\n");
    ListsRelease();
}

void BadBlockMgr::ListsRelease() {
    for (auto& list : m_bb_list_p) {
        delete[] list;
        // Initialize and the destructor both come through here; the null keeps the second call
        // from deleting the same array again.
        list = nullptr;
    }
}

// The tagged form takes the object from the aligned buffer pool. BBSchemeConstruct uses it, so a
// scheme made that way has to go back through AlignedBufFree and not to the ordinary heap.
void* BadBlockMgr::operator new(std::size_t size, ALIGNED_BUF_E) {
    return LM_Phapi::AlignedBufGet(unsigned(size));
}

// Matches the tagged new. The language calls it by itself when the constructor throws during such
// a new expression, which is how the pool block is returned.
void BadBlockMgr::operator delete(void* p, ALIGNED_BUF_E) { LM_Phapi::AlignedBufFree(p); }

// Chosen by a plain delete on a manager pointer, so that this path also ends in the pool.
void BadBlockMgr::operator delete(void* p) { LM_Phapi::AlignedBufFree(p); }

// Destroys the object and returns its block to the pool. The destructor is virtual, so the derived
// part goes first. The object must have come from the pool, and the pointer must not be used after
// the call.
void BadBlockMgr::DeleteObj() {
    this->~BadBlockMgr();
    LM_Phapi::AlignedBufFree(this);
}

// ---------------------------------------------------------------------------------------------
// Reporting

void BadBlockMgr::ErrorRaise(uint32_t code, uint16_t line, const char* file, const char* text) const {
    LmRaise(m_flashapi_p, code, line, file, text);
}

void BadBlockMgr::ErrorRaisef(uint32_t code, uint16_t line, const char* file, const char* format,
                              ...) const {
    va_list args;
    va_start(args, format);
    LmRaisev(m_flashapi_p, code, line, file, format, args);
    va_end(args);
}

void BadBlockMgr::EvtLogf(const char* format, ...) const {
    va_list args;
    va_start(args, format);
    std::string text = VFormat(format, args);
    va_end(args);
    // Without an API there is no event log to post to, and the line is dropped without an error.
    if (m_flashapi_p != nullptr) m_flashapi_p->EvtLogPost(text.c_str());
}

void BadBlockMgr::EvtLogLinesf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = VFormat(format, args);
    va_end(args);
    if (m_flashapi_p != nullptr) MgrLogMsg(text.data(), int(text.size()));
}

// Reads a parameter that must be present. A missing one raises kErrConfig with its name and, if
// the raise returns, yields 0. Initialize calls SFValueGet directly instead, because its
// parameters are optional.
int BadBlockMgr::SFValueGetPrivate(const char* name, uint32_t* value, uint16_t line, const char* file) {
    int present = m_flashapi_p->SFValueGet(name, value);
    if (present != 0) return present;
    ErrorRaisef(kErrConfig, line, file, "Missing parameter: %s", name);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Initialisation and the lists

void BadBlockMgr::Initialize() {
    // An absent parameter counts as 0. With both absent the required-good area is empty (start 0,
    // size 0), and SocketBudgetCheck finds no block inside it.
    uint32_t start = 0, size = 0;
    if (m_flashapi_p->SFValueGet(m_spec_func_needed_good_blk_start, &start) == 0) start = 0;
    if (m_flashapi_p->SFValueGet(m_spec_func_needed_good_blk_size, &size) == 0) size = 0;
    m_needed_good_blk_start = start;
    m_needed_good_blk_size = size;
    // Both come from the operator: their sum must not wrap past 32 bits into a "fitting" area.
    if (uint64_t(start) + size > m_dev_blocks) {
        ErrorRaise(kErrConfig, __LINE__, kFile, "NeededGoodBlock area exceeds device size.");
        return;
    }
    // Set whatever the "Spare area" parameter says: the value read below only selects a word for
    // the log. From here on NumWordsProgPerPageGet adds the spare words to each page.
    m_spare_area_used = 1;
    uint32_t spare = 0;
    if (m_flashapi_p->SFValueGet(m_spec_func_spare_area_type, &spare) != 0) {
        const char* word = spare < std::size(kSpareAreaWords) ? kSpareAreaWords[spare] : "unkonw option";
        EvtLogf("Spare Area settings = %s", word);
        platform::DebugPuts("Please note spare area will normally programmed even set as DISABLED "
                            "unless BBM has other handling\n");
    }
    platform::DebugPuts("BadBlockMgr: _BB_DEBUG defined, parameterchecks are enabled\n");
    // A repeated Initialize would otherwise lose the earlier arrays when the pointers are
    // overwritten below.
    ListsRelease();
    // One entry more than the limit, so that a socket over its budget can be told from one exactly
    // at it. With a limit of 20 the list holds 21, and a count of 21 is what SocketBudgetCheck
    // recognises as too many.
    m_bb_list_entries = m_blk_bad_max + 1;
    for (auto& list : m_bb_list_p) {
        list = new (std::nothrow) BadBlkTable[m_bb_list_entries]();
        if (list == nullptr) {
            ErrorRaise(kErrConfig, __LINE__, kFile, "No enough memory for the bad block lists");
            return;
        }
    }
    m_post_count = 0;
    // Set last, after every list exists. ReportBadBlock and NewDevicesNotify write through the
    // list pointers and refuse to work until this flag is set.
    m_initialized = 1;
}

bool BadBlockMgr::BadBlockListed(unsigned s, uint32_t block) const {
    for (uint32_t i = 0; i < m_bb_listed[s]; ++i)
        if (m_bb_list_p[s][i].ulBlock == block) return true;
    return false;
}

int BadBlockMgr::ReportBadBlock(uint16_t socketMask, uint32_t block) {
    if (!m_initialized) {
        ErrorRaise(kErrInternal, __LINE__, kFile, "not intialized");
        return 0;
    }
    for (unsigned s = 0; s < kSockets; ++s) {
        if ((socketMask & (1u << s)) == 0 || BadBlockListed(s, block)) continue;
        BadBlkTable* list = m_bb_list_p[s];
        if (m_bb_listed[s] <= m_blk_bad_max && m_bb_listed[s] < m_bb_list_entries) {
            // Keep the list ascending whatever the report order.
            uint32_t at = m_bb_listed[s];
            while (at > 0 && list[at - 1].ulBlock > block) {
                list[at] = list[at - 1];
                --at;
            }
            list[at] = BadBlkTable{block, 0};
            ++m_bb_listed[s];
        }
        ++m_bb_found[s];
    }
    return 0;
}

int BadBlockMgr::ReportBackBadBlock(uint8_t*) { return 0; }

void BadBlockMgr::NewDevicesNotify() {
    if (!m_initialized) {
        ErrorRaise(kErrInternal, __LINE__, kFile, "not intialized");
        return;
    }
    for (unsigned s = 0; s < kSockets; ++s) {
        std::fill_n(m_bb_list_p[s], m_bb_list_entries, BadBlkTable{0, 0});
        m_bb_listed[s] = 0;
        m_bb_found[s] = 0;
        if (m_bb_overflow_mask & (1u << s)) m_flashapi_p->SktStateSet(1, int(kSockets - s));
    }
    m_bb_overflow_mask = 0;
}

// One socket's power-up check: 0 nothing wrong or the host goes on, 1 the host asked to stop.
int BadBlockMgr::SocketBudgetCheck(unsigned s) {
    const unsigned shown = kSockets - s;
    std::string hit;
    // Too many blocks is tested first and excludes the other checks, so a socket yields at most
    // one message. The count can exceed the limit by one at most, since ReportBadBlock stores no
    // more.
    if (m_bb_listed[s] > m_blk_bad_max) {
        hit = Format("To many bad blocks on Skt%u, need:%u blocks", shown, m_bb_listed[s] + 1);
        // Cuts the list back to the limit. As it is ascending, the highest block goes: with a
        // limit of 2, the list 4, 7, 9 becomes 4, 7. After this the count no longer shows the
        // overflow; only the mask and the larger m_bb_found do.
        for (uint32_t i = m_blk_bad_max; i < m_bb_listed[s]; ++i) m_bb_list_p[s][i] = BadBlkTable{0, 0};
        m_bb_listed[s] = m_blk_bad_max;
        m_bb_overflow_mask |= uint8_t(1u << s);
    } else {
        // The area is half open: start 10 and size 4 cover blocks 10 to 13. The sum cannot wrap,
        // because Initialize accepted only an area that ends within the device.
        const uint32_t lo = m_needed_good_blk_start, hi = lo + m_needed_good_blk_size;
        // Stops at the first offending block. Block 0 is tested before the area, so it gets its
        // own message even when the area includes it.
        for (uint32_t i = 0; i < m_bb_listed[s] && hit.empty(); ++i) {
            const uint32_t b = m_bb_list_p[s][i].ulBlock;
            if (b == 0)
                hit = Format("Block 0 is bad on Skt%u", shown);
            else if (b >= lo && b < hi)
                hit = Format("Bad block in Required good block area on Skt%u", shown);
        }
    }
    if (hit.empty()) return 0;
    m_flashapi_p->EvtLogPost(hit.c_str());
    // The host's answer decides: 0 asks to stop, anything else goes on.
    const uint8_t go_on = m_flashapi_p->MisCompare(AlgorithmTypes::READ, uint8_t(1u << s), 0, 1);
    // The dropped blocks are unknown to the mapping: the socket must not be programmed further.
    if (go_on != 0 && (m_bb_overflow_mask & (1u << s))) m_flashapi_p->SktStateSet(4, int(shown));
    return go_on == 0 ? 1 : 0;
}

int BadBlockMgr::BadBlocksReadNotify() {
    int result = 0;
    // Goes through every socket even after a stop answer, so that each failing socket is logged
    // and reported to the host.
    for (unsigned s = 0; s < kSockets; ++s)
        if (SocketBudgetCheck(s) != 0) result = 1;
    return result;
}

void BadBlockMgr::NewImageDataNotify() {}

// These defaults provide no blocks to mark and write none of their output arguments, so the
// matching clean-up has nothing to free.
int BadBlockMgr::GetBlocksToMarkBad(int*, uint32_t**, uint8_t*, int*) { return 2; }
void BadBlockMgr::CleanUpGetBlocksToMarkBad(int*, uint32_t**) {}
int BadBlockMgr::FillBadBlocksWithZeros() { return 0; }
int BadBlockMgr::EraseBadBlockBeforeFillWithZeros() { return 0; }
int BadBlockMgr::GetPIValue(uint32_t*, uint32_t) { return 0; }

// ---------------------------------------------------------------------------------------------
// Event-log summary

namespace {
// Appends piece when it leaves room; false when the line buffer would overflow.
bool SummaryAppend(std::string& msg, size_t bufLen, const std::string& piece) {
    // Demands at least 6 free characters even for a shorter piece. With a length of 84 and 78
    // characters used, the piece " 7," is refused, as 78 + 6 reaches 84. A refused piece leaves
    // the message unchanged.
    const size_t need = piece.size() > 6 ? piece.size() : 6;
    if (msg.size() + need >= bufLen) return false;
    msg += piece;
    return true;
}
} // namespace

void BadBlockMgr::PostBadBlockInfo() {
    ++m_post_count;
    uint32_t most = 0;
    for (uint32_t n : m_bb_listed) most = n > most ? n : most;
    const size_t bufLen = size_t(most) * 8 + 60;
    const uint32_t active = theLM_Phapi.ActiveDUTMaskGet();
    for (unsigned s = 0; s < kSockets; ++s) {
        std::string msg = Format("Skt%u bad blocks= ", kSockets - s);
        bool fits = true;
        if ((active & (1u << s)) == 0) {
            fits = SummaryAppend(msg, bufLen, "<disabled> ");
        } else {
            fits = SummaryAppend(msg, bufLen, Format("<%2u>", m_bb_found[s]));
            if (fits && m_bb_found[s] > m_bb_listed[s])
                fits = SummaryAppend(msg, bufLen, Format(" found(only %2u listed)", m_bb_listed[s]));
            for (uint32_t i = 0; fits && i < m_bb_listed[s]; ++i)
                fits = SummaryAppend(msg, bufLen, Format(" %u,", m_bb_list_p[s][i].ulBlock));
        }
        if (!fits) {
            ErrorRaise(kErrInternal, __LINE__, kFile, "assert failed: strlen(msg)+6 < buf_len");
            return;
        }
        if (bufLen > kEvtLineMax)
            MgrLogMsg(msg.data(), int(bufLen));
        else
            m_flashapi_p->EvtLogPost(msg.c_str());
    }
}

// Posts a long text as several event-log lines of at most kEvtLineMax characters, cut after a
// comma where possible so that no block number is split. Empty text posts nothing.
void BadBlockMgr::MgrLogMsg(char* text, int bufLen) {
    if (text == nullptr || bufLen <= 0) return;
    const size_t n = strnlen(text, size_t(bufLen));
    size_t pos = 0;
    while (n - pos > kEvtLineMax) {
        size_t cut = 0;   // one past the last character of this line
        // Searches backwards for the last comma in the window, which makes each line as long as it
        // can be. The comma stays at the end of the line it closes.
        for (size_t i = pos + kEvtLineMax - 1; i > pos; --i)
            if (text[i] == ',') {
                cut = i + 1;
                break;
            }
        // A window without a comma is cut at the line length.
        if (cut == 0) cut = pos + kEvtLineMax;
        m_flashapi_p->EvtLogPost(std::string(text + pos, cut - pos).c_str());
        pos = cut;
    }
    if (n > pos) m_flashapi_p->EvtLogPost(std::string(text + pos, n - pos).c_str());
}

// ---------------------------------------------------------------------------------------------
// Image size

// Strict unsigned decimal: digits only, fits 32 bits. A size that is no number must not pass.
bool BBImageSizeParse(const char* text, uint32_t& value) {
    if (text == nullptr || *text == '\0') return false;
    uint64_t v = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + uint64_t(*p - '0');
        if (v > 0xFFFFFFFFu) return false;
    }
    value = uint32_t(v);
    return true;
}

uint32_t BadBlockMgr::ImageBlocksGiven() const {
    uint32_t bytes = 0;
    const uint64_t blockBytes = uint64_t(m_pages_per_blk) * m_page_sz_bytes;
    if (blockBytes == 0 || !BBImageSizeParse(m_flashapi_p->InfoStringGet(18), bytes) || bytes == 0) return m_img_blocks;
    const uint64_t blocks = (bytes + blockBytes - 1) / blockBytes;
    return blocks < m_img_blocks ? uint32_t(blocks) : m_img_blocks;
}

bool BadBlockMgr::PageInWindow(uint32_t block, uint32_t page, const ImagePageInfo& info) const {
    if (info.pWindow == nullptr || info.pWindowLast < info.pWindow) return false;
    const uint64_t offset = (uint64_t(block) * m_pages_per_blk + page) * m_page_sz_bytes;
    const uint64_t windowBytes = uint64_t(info.pWindowLast - info.pWindow) + 1;
    return offset >= info.ulWindowOffset && offset - info.ulWindowOffset + m_page_sz_bytes <= windowBytes;
}

uint32_t BadBlockMgr::UserDataSizeCheck(uint32_t maxBytes) {
    uint32_t provided = 0;
    const char* text = m_flashapi_p->InfoStringGet(18);
    if (!BBImageSizeParse(text, provided)) {
        ErrorRaisef(kErrUserData, __LINE__, kFile, "User data image size is not a number (\"%s\")",
                    text != nullptr ? text : "");
        return 0;
    }
    const char* failure = nullptr;
    uint32_t a = 0, b = 0;
    if (m_whole_max_size == 0) {
        if (provided > maxBytes)
            failure = "User data image size exceeds maximum available size", a = provided, b = maxBytes;
    } else {
        const uint32_t dieImage = m_die_img_end - m_die_img_start;
        const uint32_t dieAvail = m_die_avail_end - m_die_avail_start;
        if (provided > m_whole_max_size)
            failure = "Whole user data image size exceeds whole maximum available size on the devic",
            a = provided, b = m_whole_max_size;
        else if (dieImage > dieAvail)
            failure = "User data image size for the Die exceeds maximum available size on the Die",
            a = dieImage, b = dieAvail;
        else if (dieAvail > maxBytes)
            failure = "User data image size exceeds maximum available size on the Die for the "
                      "requirement of the BadBlockScheme",
            a = dieAvail, b = maxBytes;
    }
    if (failure != nullptr) {
        ErrorRaisef(kErrUserData, __LINE__, kFile, "%s (%u bytes provided, %u bytes max)", failure, a, b);
        return 0;
    }
    return provided;
}

// ---------------------------------------------------------------------------------------------
// Page source and word counts

uint32_t BadBlockMgr::NumWordsProgPerPageGet(uint32_t, uint32_t) {
    // Counts words, not bytes, and is the same for every block and page here. The spare words are
    // included only once Initialize has set m_spare_area_used.
    return m_page_size + (m_spare_area_used ? m_spare_size : 0);
}

uint32_t BadBlockMgr::NumWordsReadPerPageGet(uint32_t block, uint32_t page) {
    return NumWordsProgPerPageGet(block, page);
}

// Finds a page in the image and gives all sockets the same pointer into the current window. The
// pointer is valid only while that window stays in place. On an error ptrs is left as it was.
void BadBlockMgr::PageDataGetBase(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs,
                                  ImagePageInfo& info) {
    mode = DATA_MODE_GANG;
    const uint64_t pageBytes = m_page_sz_bytes;
    // Pages lie in the image with their spare bytes, one after another. With 64 pages per block
    // and 2112 bytes per page, block 2, page 3 starts at (2 * 64 + 3) * 2112 = 276672. The 64-bit
    // type keeps large images from wrapping.
    const uint64_t offset = (uint64_t(block) * m_pages_per_blk + page) * pageBytes;
    const uint64_t imageEnd = uint64_t(m_img_blocks) * m_pages_per_blk * pageBytes;
    // A block equal to a count, or a page equal to the pages per block, is outside.
    const bool outside = offset >= imageEnd ||
                         (block >= NumBlocksProgGet() && block >= NumBlocksReadGet()) ||
                         page >= m_pages_per_blk;
    if (outside) {
        ErrorRaise(kErrRange, __LINE__, kFile, nullptr);
        return;
    }
    const bool haveWindow = info.pWindow != nullptr && info.pWindowLast >= info.pWindow;
    // pWindowLast points at the last byte itself, hence the added 1.
    const uint64_t windowBytes = haveWindow ? uint64_t(info.pWindowLast - info.pWindow) + 1 : 0;
    // The whole page must lie in the window, not just its first byte. The test for an offset
    // before the window comes first, as the unsigned subtraction after it would wrap.
    if (!haveWindow || offset < info.ulWindowOffset ||
        offset - info.ulWindowOffset + pageBytes > windowBytes) {
        ErrorRaise(kErrRange, __LINE__, kFile, nullptr);
        return;
    }
    uint8_t* address = info.pWindow + (offset - info.ulWindowOffset);
    for (unsigned s = 0; s < kSockets; ++s) ptrs[s] = address;
}

void BadBlockMgr::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs,
                              ImagePageInfo& info) {
    PageDataGetBase(block, page, mode, ptrs, info);
}

void BadBlockMgr::PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& dst, ImagePageInfo& info) {
    DATA_MODE_E mode = DATA_MODE_GANG;
    // Starts as null, so dst becomes null if the page is refused and the raise returns. Otherwise
    // the pointers are equal, and that of socket 0 serves for all.
    uint8_t* ptrs[kSockets] = {};
    PageDataGetBase(block, page, mode, ptrs, info);
    dst = ptrs[0];
}

// ---------------------------------------------------------------------------------------------
// Skip mapping

uint32_t BadBlockMgr::BadBlocksInRange(unsigned s, uint32_t lo, uint32_t hi) const {
    uint32_t k = 0;
    for (uint32_t i = 0; i < m_bb_listed[s]; ++i) {
        const uint32_t b = m_bb_list_p[s][i].ulBlock;
        if (b >= lo && b <= hi) ++k;
    }
    return k;
}

// Moves the block up by the bad blocks passed, then looks for more in the stretch just added,
// until there are none. With blocks 2 and 3 bad, logical 2 goes to 3, then to 4, and stays. Bad
// blocks below startBlock are not counted, and a logical block below it comes back unchanged. The
// caller must check the result against the device size.
uint32_t BadBlockMgr::SkipMapSocket(unsigned s, uint32_t logical, uint32_t startBlock) const {
    if (m_bb_list_p[s] == nullptr) return logical;
    uint32_t phys = logical, lo = startBlock, k = 0;
    do {
        const uint32_t v = phys;
        k = BadBlocksInRange(s, lo, v);
        phys = v + k;
        // The next round starts behind the stretch already counted, so no bad block shifts the
        // result twice.
        lo = v + 1;
    } while (k != 0);
    return phys;
}

void BadBlockMgr::BlockNumTranslate_Skip(uint32_t logical, uint32_t* phys, uint32_t startBlock) {
    const uint32_t active = theLM_Phapi.ActiveDUTMaskGet();
    for (unsigned s = 0; s < kSockets; ++s) {
        phys[s] = SkipMapSocket(s, logical, startBlock);
        // A block past the device is an error only on an active socket; an inactive one keeps its
        // out-of-range number. After an error the entries of the later sockets are not filled in.
        if (phys[s] >= m_dev_blocks && (active & (1u << s))) {
            ErrorRaise(kErrRange, __LINE__, kFile, nullptr);
            return;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Byte order and table copies

void BadBlockMgr::BBMgr_SwapEndian(uint8_t* src, uint32_t count, uint8_t* dst, uint8_t widthBits) {
    if (src == nullptr && dst == nullptr) {
        ErrorRaise(kErrConfig, __LINE__, kFile, "wrong parameters 1\n");
        return;
    }
    // A missing pointer takes the value of the other one, so passing either alone swaps in place.
    if (dst == nullptr) dst = src;
    if (src == nullptr) src = dst;
    const unsigned width = widthBits != 0 ? widthBits : m_dev_word_size * 8;
    // A count of 0 means one whole page with its spare bytes. The count is in bytes, unlike that
    // of BBTable_Flexmemcpy.
    if (count == 0) count = m_page_sz_bytes;
    if (width == 8) {
        if (dst != src) std::memmove(dst, src, count);
        return;
    }
    if (width != 16 && width != 32) {
        ErrorRaise(kErrConfig, __LINE__, kFile, "wrong parameters 2\n");
        return;
    }
    const unsigned group = width / 8;
    if (count % group != 0) {
        ErrorRaise(kErrConfig, __LINE__, kFile, "wrong parameters A\n");
        return;
    }
    for (uint32_t i = 0; i < count; i += group) {
        // The group is read completely before any of it is written, which is what makes the
        // in-place swap work. In 16-bit groups the bytes 12 34 become 34 12.
        uint8_t g[4];
        for (unsigned j = 0; j < group; ++j) g[j] = src[i + j];
        for (unsigned j = 0; j < group; ++j) dst[i + j] = g[group - 1 - j];
    }
}

void BadBlockMgr::ReadBackBytes(const uint16_t* words, uint8_t* dst) const {
    const uint32_t n = m_page_size + m_spare_size;
    for (uint32_t k = 0; k < n; ++k) {
        if (m_dev_word_size == 2) {
            dst[2 * k] = uint8_t(words[k] >> 8);
            dst[2 * k + 1] = uint8_t(words[k]);
        } else {
            dst[k] = uint8_t(words[k]);
        }
    }
}

void BadBlockMgr::BBTable_Flexmemcpy(uint8_t* dst, uint8_t* src, uint32_t n, uint8_t widthBits) {
    const unsigned width = widthBits != 0 ? widthBits : m_dev_word_size * 8;
    // n counts device words, and 0 means a full page with spare. Both widths read 2 * n bytes from
    // src; the 8-bit case writes only n. There, 00 05 00 F0 becomes 05 F0.
    if (n == 0) n = m_page_size + m_spare_size;
    if (width == 16) {
        std::memmove(dst, src, size_t(n) * 2);
    } else if (width == 8) {
        // Entries read back from the bus are big-endian 16-bit words: keep their low byte.
        for (uint32_t k = 0; k < n; ++k) dst[k] = src[2 * size_t(k) + 1];
    } else {
        ErrorRaise(kErrConfig, __LINE__, kFile, "BBTable_Flexmemcpy Error\n");
    }
}

// ---------------------------------------------------------------------------------------------
// Registry

namespace {
// Listing position of a query function's scheme; after the table for an unknown or failing one.
size_t ListingPos(BadBlockMgr::BBQueryFunc query) {
    void* slot = nullptr;
    if (query == nullptr || !QueryAsk(query, BadBlockMgr::BB_QUERY_UNIQUE_ID, &slot))
        return kBBSchemeOrderCount;
    return BBSchemeOrderPos(BBSchemeIdFromSlot(slot));
}
} // namespace

int BadBlockMgr::AddBBScheme(BBQueryFunc query) {
    // A full table refuses the scheme with -1 and leaves the entries as they are. A successful
    // call returns the new number of entries.
    if (iNumBBQEntries >= kBBQEntriesMax) {
        platform::DebugPrintf("BadBlockMgr::AddBBScheme Over range while iNumBBQEntries = #%d\n",
                              iNumBBQEntries);
        return -1;
    }
    // Insert after every entry at or before this position: the table's order, then arrival.
    const size_t pos = ListingPos(query);
    int at = iNumBBQEntries;
    // The strict comparison stops behind entries of equal position, which keeps those in order of
    // arrival. With positions 0 and 3 present, a new 1 moves the 3 up and lands between them.
    while (at > 0 && ListingPos(BBQ_Ptrs[at - 1]) > pos) {
        BBQ_Ptrs[at] = BBQ_Ptrs[at - 1];
        --at;
    }
    BBQ_Ptrs[at] = query;
    return ++iNumBBQEntries;
}

namespace {
// One listing line, or the error line when a question fails.
std::string ListingLine(BadBlockMgr::BBQueryFunc q) {
    void* name = nullptr;
    void* id = nullptr;
    void* file = nullptr;
    void* ctr = nullptr;
    // The questions stop at the first one that fails, and the scheme then gets the error line in
    // place of a partly filled one.
    const bool ok = QueryAsk(q, BadBlockMgr::BB_QUERY_SCHEME_NAME, &name) &&
                    QueryAsk(q, BadBlockMgr::BB_QUERY_UNIQUE_ID, &id) &&
                    QueryAsk(q, BadBlockMgr::BB_QUERY_FILE_NAME, &file) &&
                    QueryAsk(q, BadBlockMgr::BB_QUERY_SCHEME_CTR, &ctr);
    if (!ok) return "Error querying BadBlocking Scheme\n";
    return Format("    %-30s\tID=0x%2X  FileName=%-20s\n", name ? static_cast<const char*>(name) : "(null)",
                  BBSchemeIdFromSlot(id), file ? static_cast<const char*>(file) : "(null)");
}
} // namespace

int BadBlockMgr::GetAllBBSchemes() { return BBSchemesList(platform::DebugPuts); }

int BadBlockMgr::BBSchemesList(void (*out)(const char*)) {
    std::string text;
    text.reserve(kListingBuf);
    text = "Registered Bad Blocking schemes are:\n";
    for (int i = 0; i < iNumBBQEntries; ++i) {
        if (BBQ_Ptrs[i] == nullptr) {
            ExcErrorMsg(kErrInternal, __LINE__, kFile, "assert failed: fpQuery!=NULL");
            return iNumBBQEntries;
        }
        text += ListingLine(BBQ_Ptrs[i]);
        if (text.size() >= kListingFlush) {
            out(text.c_str());
            text.clear();
        }
    }
    if (!text.empty()) out(text.c_str());
    return iNumBBQEntries;
}

BadBlockMgr* BadBlockMgr::Construct(BB_SCHEME_PARAMS* params, const char* paramName) {
    if (params == nullptr) {
        ExcErrorMsg(kErrInternal, __LINE__, kFile, "assert failed: pParams!=NULL");
        return nullptr;
    }
    FlashProgAPI* api = params->pFlashApi;
    char name[kParamNameBuf];
    std::snprintf(name, sizeof name, "%s", paramName != nullptr ? paramName : kDefaultTypeParam);
    if (api == nullptr) {
        ExcErrorMsg(kErrInternal, __LINE__, kFile, "assert failed: pFlashApi!=NULL");
        return nullptr;
    }
    uint32_t id = 0;
    if (api->SFValueGet(name, &id) == 0) {
        LmRaisef(api, kErrConfig, __LINE__, kFile, "Missing parameter: %s", name);
        return nullptr;
    }
    BBQueryFunc match = nullptr;
    for (int i = 0; i < iNumBBQEntries && match == nullptr; ++i) {
        void* slot = nullptr;
        if (BBQ_Ptrs[i] != nullptr && QueryAsk(BBQ_Ptrs[i], BB_QUERY_UNIQUE_ID, &slot) &&
            BBSchemeIdFromSlot(slot) == id)
            match = BBQ_Ptrs[i];
    }
    if (match == nullptr) {
        LmRaisef(api, kErrConfig, __LINE__, kFile, "Unsupported %s ID=0x%2X", name, id);
        return nullptr;
    }
    void* display = nullptr;
    if (!QueryAsk(match, BB_QUERY_SCHEME_NAME, &display) || display == nullptr) {
        LmRaise(api, kErrConfig, __LINE__, kFile, "Error querying BadBlocking Scheme");
        return nullptr;
    }
    api->EvtLogPost(Format("Bad blocking scheme = %s", static_cast<const char*>(display)).c_str());
    void* ctr = nullptr;
    if (!QueryAsk(match, BB_QUERY_SCHEME_CTR, &ctr) || ctr == nullptr) {
        LmRaise(api, kErrConfig, __LINE__, kFile, "Error constructing BadBlocking Scheme");
        return nullptr;
    }
    return BBSchemeCtrFromSlot(ctr)(params);
}
