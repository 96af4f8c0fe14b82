// Bad-block detection: which sockets carry a factory bad-block mark in each physical block, into
// a table of one byte per block (bit i = bad on socket i).
//
// On flash, a block is marked bad by a non-erased mark word in the spare area of its mark pages
// (pages 0 and 1, or those the definition names: first, last but one, last). Where the mark
// is, the scheme may say with a special mark table: one code per spare word, from the first
// spare word, ended by code 15:
//   0 (and unlisted)  read and ignore
//   1 / 2             whole word,  AND / OR
//   3 / 4             low byte,    AND / OR
//   5 / 6             high byte,   AND / OR
// A word shows a mark on a socket when it differs from 0xFFFF (or, with "Bad Block Flag Type",
// equals "Special BB flag") in the compared bits. Per socket, the verdict is folded left to
// right over every compared word, so no socket's verdict depends on another socket's words.
// Schemes may instead compare pages themselves (page check) or read their own on-flash tables
// (table style); when that fails, detection 2 or more falls back to the plain marks.
//
// The same table (or the plain mark position) keeps the program path from writing a mark into
// a good block from the image.
#include <cstdio>
#include <cstring>

#include "algorithm/stdnand.h"
#include "algorithm/stdnand_util.h"
#include "hardware/LM_Phapi.h"
#include "platform/debug.h"

// The ID sequence of stdnand_power.cpp: manufacturer mismatches in bits 0-3, device-byte
// mismatches of the other sockets in bits 4-7.
namespace stdnand_id {
uint8_t IdRead(StdNand& a);
}

namespace {

constexpr uint16_t kCodeEnd = 15;
// Compare mask of codes 1-6 (a set bit is not compared).
constexpr uint16_t kCodeMask[7] = {0, 0x0000, 0x0000, 0xFF00, 0xFF00, 0x00FF, 0x00FF};

bool CodeCompares(uint16_t code) { return code >= 1 && code <= 6; }
bool CodeIsAnd(uint16_t code) { return (code & 1) != 0; }

using stdnand_util::IdleTurns;
using stdnand_util::SocketListAppend;

// A host allocation given back on every way out.
class HostBuffer {
public:
    HostBuffer(FlashProgAPI& host, uint32_t bytes) : m_host(host), m_p(host.MemAlloc(bytes)) {}
    ~HostBuffer() {
        if (m_p != nullptr) m_host.MemFree(m_p);
    }
    HostBuffer(const HostBuffer&) = delete;
    HostBuffer& operator=(const HostBuffer&) = delete;
    uint16_t* Words() const { return static_cast<uint16_t*>(m_p); }
    uint8_t* Bytes() const { return static_cast<uint8_t*>(m_p); }
    bool Ok() const { return m_p != nullptr; }

private:
    FlashProgAPI& m_host;
    void* m_p;
};

// The host learns when the scan ends, and the compare mask is the ID mask again, whichever way
// the scan ends (an error report included).
class ScanEnd {
public:
    ScanEnd(StdNand& a, FlashProgAPI& host) : m_a(a), m_host(host) {}
    ~ScanEnd() {
        m_a.CompareMaskSet(m_a.m_CompMask);
        m_host.BBScanDoneSet(1);
    }
    ScanEnd(const ScanEnd&) = delete;
    ScanEnd& operator=(const ScanEnd&) = delete;

private:
    StdNand& m_a;
    FlashProgAPI& m_host;
};

bool TwoByteRead(const StdNand& a) { return (const_cast<StdNand&>(a).GetDevParms()->ulAccessFlags & 0x11) != 0; }

// Safety ID check before a block: 0 go on, 1 the host answered stop.
int SafetyIdCheck(StdNand& a, FlashProgAPI& host, uint32_t block) {
    if (a.m_bCloseSafetyIDCheck) return 0;
    const uint16_t saved = a.CompareMaskGet();
    a.CompareMaskSet(a.m_CompMask);
    const uint8_t m = stdnand_id::IdRead(a);
    a.CompareMaskSet(saved);
    const uint8_t manuf = m & 0xF, device = m >> 4;
    if ((manuf | device) == 0) return 0;
    char line[112];
    std::snprintf(line, sizeof line, "StdNand::BadBlockMemUpdate(): ID read failed at blk=%d on socket(s): ", int(block));
    SocketListAppend(line, sizeof line, uint8_t(manuf | device));
    host.EvtLogPost(line);
    const DEVPARMS& p = *a.GetDevParms();
    int stop = 0;
    if (manuf != 0 && a.MisCompare(AlgorithmTypes::ID_CHECK, manuf, 0, p.usManufId) == 0) stop = 1;
    if (device != 0 && a.MisCompare(AlgorithmTypes::ID_CHECK, device, 0, p.usDeviceId) == 0) stop = 1;
    return stop;
}

// With the ID command given twice (option 0x2), the safety check is left out once after a block
// in which a mark read showed a mismatch.
bool SafetyCheckDue(const DEVPARMS& p, unsigned& marksRead) {
    if (!(p.ulOptionFlags & 0x2) || marksRead == 0) return true;
    marksRead = 0;
    return false;
}

// Debug lines of a failed page read: address phase with wait, address phase, busy wait.
struct ReadFailLines {
    const char* withWait;
    const char* noWait;
    const char* busy;
};
constexpr ReadFailLines kTableReadLines = {
    "BlkAddSet(READ_MAIN_ARRAY, true, usBlkCnt, dieblocks, checkpage, m_read_timeout) != 0\n",
    "BBMARK_TABLE BlkAddSet(READ_MAIN_ARRAY, false, usBlkCnt, dieblocks, checkpageindex, m_read_timeout) != 0\n",
    "BusyWait(m_read_timeout, READ, addr) != 0\n"};
constexpr ReadFailLines kPageCheckReadLines = {
    "BlkAddSet(READ_MAIN_ARRAY, true, usBlkCnt, dieblocks, checkpageindex, m_read_timeout) != 0\n",
    "BlkAddSet(READ_MAIN_ARRAY, false, usBlkCnt, dieblocks, checkpageindex, m_read_timeout) != 0\n",
    "BusyWait(m_read_timeout, READ, addr) != 0\n"};

// A whole page to the data output: 0 ready, 1 failed.
int PageReadStart(StdNand& a, uint32_t block, uint32_t* dieBlk, uint32_t page, const ReadFailLines& lines) {
    if (!TwoByteRead(a)) {
        if (a.BlkAddSet(StdNand::READ_MAIN_ARRAY, true, block, dieBlk, page, a.m_read_timeout) == 0) return 0;
        platform::DebugPuts(lines.withWait);
        return 1;
    }
    if (a.BlkAddSet(StdNand::READ_MAIN_ARRAY, false, block, dieBlk, page, a.m_read_timeout) != 0) {
        platform::DebugPuts(lines.noWait);
        return 1;
    }
    a.CmdWrite(kCmdReadConfirm);
    if (a.BusyWait(int(a.m_read_timeout), AlgorithmTypes::READ, int((block << 12) | page), true) != 0) {
        platform::DebugPuts(lines.busy);
        return 1;
    }
    a.CmdWrite(StdNand::READ_MAIN_ARRAY);
    IdleTurns(10);
    return 0;
}

bool BlockOnDevice(const StdNand& a, int block, int page) {
    return block >= 0 && uint32_t(block) < a.m_DevBlocks && page >= 0 && uint32_t(page) < a.m_PagesPerBlk;
}

// Table style: the scheme reads its own tables from the pages it names.
void ScanTable(StdNand& a, FlashProgAPI& host) {
    HostBuffer bufs[StdNand::kSockets] = {{host, a.m_PageWords * 2}, {host, a.m_PageWords * 2},
                                          {host, a.m_PageWords * 2}, {host, a.m_PageWords * 2}};
    for (const HostBuffer& b : bufs)
        if (!b.Ok()) {
            LmRaise(&host, kErrConfig, __LINE__, StdNand::kFile, "No enough memory allocated\n");
            return;
        }
    uint16_t* pages[StdNand::kSockets] = {bufs[0].Words(), bufs[1].Words(), bufs[2].Words(), bufs[3].Words()};
    const uint64_t limit = uint64_t(a.m_PagesPerBlk) * a.m_DevBlocks;
    for (int i = 0; i < a.m_bb_mgr_p->BB_TableGetNumPages() && uint64_t(i) < limit; ++i) {
        int block = 0, page = 0;
        a.m_bb_mgr_p->BB_TableQueryPage(i, block, page);
        // The scheme may have taken the place from a device: it is checked before it is used.
        if (!BlockOnDevice(a, block, page)) {
            platform::DebugPrintf("BB_TableQueryPage(%d) gave blk %d, page %d outside the device\n", i, block, page);
            break;
        }
        uint32_t dieBlk[StdNand::kSockets], dieIdx[StdNand::kSockets];
        a.BlockNumTranslate(uint32_t(block), nullptr, dieBlk, dieIdx);
        a.SwitchToDie(dieIdx[0], nullptr);
        if (SafetyIdCheck(a, host, uint32_t(block)) != 0) break;
        a.SwitchToDie(dieIdx[0], nullptr);
        if (PageReadStart(a, uint32_t(block), dieBlk, uint32_t(page), kTableReadLines) != 0) break;
        // Each word is read through the gang port, which latches every socket's value in its
        // read-back register.
        for (uint32_t w = 0; w < a.m_PageWords; ++w) {
            a.m_NandAPI_p->SetDataPins(0xFFFF, true);
            (void)a.GangRead();
            for (unsigned s = 0; s < StdNand::kSockets; ++s) pages[s][w] = a.ReadBackGet(s);
        }
        if (a.m_bb_mgr_p->BB_TableAnalyzeResult(i, pages) == 0) break;
    }
}

// Page-check style: the scheme names pages, expected data and masks per block.
void ScanPageCheck(StdNand& a, FlashProgAPI& host) {
    static constexpr const char* kNoMem[3] = {"NO enough memory for pcompdata\n", "NO enough memory for pcompmask\n",
                                              "NO enough memory for pcompresult\n"};
    HostBuffer bufs[3] = {{host, a.m_PageWords * 2}, {host, a.m_PageWords * 2}, {host, a.m_PageWords * 2}};
    for (unsigned k = 0; k < 3; ++k)
        if (!bufs[k].Ok()) {
            LmRaise(&host, kErrConfig, __LINE__, StdNand::kFile, kNoMem[k]);
            return;
        }
    uint16_t* expected = bufs[0].Words();
    uint16_t* masks = bufs[1].Words();
    uint16_t* results = bufs[2].Words();
    bool going = true;
    unsigned marksRead = 0;
    for (uint32_t d = 0; d < a.DieCountGet() && going; ++d) {
        a.SwitchToDie(d, nullptr);
        const NandDieInfo& die = a.m_DieInfo_p[d];
        const uint32_t last = die.ulDieLastBlk < a.m_DevBlocks ? die.ulDieLastBlk : a.m_DevBlocks - 1;
        for (uint32_t b = die.ulDieFirstBlk; b <= last && going; ++b) {
            if (SafetyCheckDue(*a.GetDevParms(), marksRead) && SafetyIdCheck(a, host, b) != 0) {
                going = false;
                break;
            }
            uint32_t dieBlk[StdNand::kSockets];
            a.BlockNumTranslate(b, nullptr, dieBlk, nullptr);
            for (int p = 0; going && uint32_t(p) < a.m_PagesPerBlk && p < a.m_bb_mgr_p->BB_MarkGetNumPages(int(b)); ++p) {
                int page = 0;
                a.m_bb_mgr_p->BB_MarkQueryPage(p, int(b), page, expected, masks);
                if (!BlockOnDevice(a, int(b), page)) break;
                if (PageReadStart(a, b, dieBlk, uint32_t(page), kPageCheckReadLines) != 0) break;
                for (uint32_t w = 0; w < a.m_PageWords; ++w) {
                    a.CompareMaskSet(masks[w]);
                    a.CompareDataSet(expected[w]);
                    a.m_NandAPI_p->SetDataPins(0xFFFF, true);
                    results[w] = a.GangRead();
                }
                a.CompareMaskSet(a.m_CompMask);
                const uint16_t r = a.m_bb_mgr_p->BB_MarkAnalyzePageResult(p, int(b), results);
                if ((r & 0xFF) != 0) ++marksRead;
                if (((r >> 8) & theLM_Phapi.ActiveDUTMaskGet()) != 0) going = false;
            }
        }
    }
    a.CompareDataSet(0xFFFF);
}

// Sends the read of a mark page with the mark's column: 0 ready, 1 reset failed (end of
// scan), 2 busy time-out.
int MarkPageAddress(StdNand& a, FlashProgAPI& host, uint32_t* dieBlk, uint32_t page, uint32_t column) {
    const DEVPARMS& p = *a.GetDevParms();
    const bool twoByte = TwoByteRead(a);
    if (p.ulResetFlags & 0x40) {
        a.CEHigh();
        a.CELow();
        a.CmdWrite(kCmdReset);
        if (a.BusyWait(int(a.m_reset_timeout), AlgorithmTypes::READ, 0, true) != 0) return 1;
    }
    const uint32_t active = theLM_Phapi.ActiveDUTMaskGet();
    uint8_t bytes[StdNand::kSockets][8] = {};
    unsigned end = 0, rowStart = 0;
    for (unsigned s = 0; s < StdNand::kSockets; ++s) {
        if (dieBlk[s] == StdNand::kNoBlock && (active & (1u << s))) {
            LmRaisef(&host, kErrRange, __LINE__, StdNand::kFile, "block of socket %u lies in no die",
                     StdNand::kSockets - s);
            return 1;
        }
        const uint32_t row = dieBlk[s] == StdNand::kNoBlock ? 0 : dieBlk[s] * a.m_PagesPerBlk + page;
        end = StdNand::AddrBytesBuild(a.m_AleStyle, row, bytes[s], &rowStart);
        bytes[s][0] = uint8_t(column);
        if (rowStart > 1) bytes[s][1] = uint8_t(column >> 8);
    }
    a.CmdWrite(twoByte ? StdNand::READ_MAIN_ARRAY : kCmdReadSpare);
    if (p.ulAccessFlags & 0x10000) {
        a.CEHigh();
        a.CELow();
    }
    for (unsigned i = 0; i < end; ++i) {
        const uint16_t cycle[StdNand::kSockets] = {bytes[0][i], bytes[1][i], bytes[2][i], bytes[3][i]};
        a.m_NandAPI_p->AddrWriteSet(cycle);
    }
    if (twoByte) a.CmdWrite(kCmdReadConfirm);
    const uint32_t address = ((dieBlk[0] << 12) | page) + column;
    if (a.BusyWait(int(a.m_read_timeout), AlgorithmTypes::READ, int(address), true) != 0) return 2;
    IdleTurns(10);
    a.CmdWrite(twoByte ? StdNand::READ_MAIN_ARRAY : kCmdReadSpare);
    if (twoByte && (p.ulAccessFlags & 0x10)) a.CmdWrite(kCmdReadConfirm);
    return 0;
}


// The mark compare of one mark page after its read: bad-socket mask.
uint8_t MarkCompare(StdNand& a, int x16flag, const uint16_t* table) {
    uint16_t mask = a.m_BBMarkCompMask;
    if (a.m_DataWidth == 16 && a.m_bUse8BitBadBlockMarking) mask = x16flag != 0 ? 0xFF00 : 0x00FF;
    a.CompareMaskSet(mask);
    a.CompareDataSet(0xFFFF);
    a.m_NandAPI_p->SetDataPins(0xFFFF, true);
    uint16_t bad;
    if (table != nullptr) bad = a.SpecialBBmarkCompare(table);
    else if (a.m_DataWidth == 16 && a.m_PageSize < 1024) bad = a.SpecialBBmarkCompare(a.default_BBmark_16bitsmallpage);
    else bad = a.GangRead();
    a.CompareMaskSet(a.m_CompMask);
    return uint8_t(bad & 0xF);
}

void MarkDebug(StdNand& a, uint8_t bad, uint32_t block, uint32_t page) {
    for (unsigned s = 0; s < StdNand::kSockets; ++s) {
        if (!(bad & (1u << s))) continue;
        uint16_t value = a.ReadBackGet(s);
        if (a.m_DataWidth == 8) value &= 0xFF;
        if (value != 0)
            platform::DebugPrintf("StdNand::BadBlockMemUpdate(): read 0x%X on blk %d, page %d on DUT%d\n", unsigned(value),
                                  int(block), int(page), int(s + 1));
    }
}

// Programs the whole of every mark page of an initial bad block to 0x00, on its bad sockets.
// The rows are those the marks were read from (the die's own block numbers), so that on a
// device with die-relative blocks no block of another number is zeroed.
void Fill00(StdNand& a, FlashProgAPI& host, uint32_t block, uint32_t* dieBlk, uint8_t bad) {
    HostBuffer zeros(host, a.m_PageBytes);
    if (!zeros.Ok()) {
        LmRaise(&host, kErrConfig, __LINE__, StdNand::kFile, "No enough memory for Fill00 page buffer\n");
        return;
    }
    std::memset(zeros.Bytes(), 0, a.m_PageBytes);
    for (unsigned s = 0; s < StdNand::kSockets; ++s) {
        if (!(bad & (1u << s))) continue;
        for (int k = 0; k < a.GetBBMarkPages(int(block)); ++k)
            a.PageProgramDut(int(s), block, dieBlk, uint32_t(a.GetRealBBMarkPage(int(block), k)), zeros.Bytes(),
                             a.m_PageWords);
    }
}

// Spare word at which the mark read starts. A scheme's table starts at the first spare word.
// The 16-bit small-page pattern table starts so that its compare code falls on the mark
// offset: "BB: mark position" places both the offset and the code at the same word, and that
// word, not twice its number, is the mark.
uint32_t MarkColumn(const StdNand& a, const uint16_t* table) {
    if (table != nullptr) return 0;
    if (a.m_DataWidth != 16 || a.m_PageSize >= 1024) return a.m_BadBlkmarkOffset;
    unsigned first = 0;
    while (first < StdNand::kBBmarkTableLen - 1 && !CodeCompares(a.default_BBmark_16bitsmallpage[first])) ++first;
    return first <= a.m_BadBlkmarkOffset ? a.m_BadBlkmarkOffset - first : a.m_BadBlkmarkOffset;
}

// The plain (or special-table) mark of every block: 0 done, 1 failed.
int DefaultPass(StdNand& a, FlashProgAPI& host, uint8_t* info, int x16flag) {
    const DEVPARMS& p = *a.GetDevParms();
    // A scheme that says it has a table but gives none is read at the plain mark position.
    const uint16_t* table = a.m_bb_mgr_p->HasSpecialBBmark() ? a.m_bb_mgr_p->GetSpecialBBmark() : nullptr;
    const uint32_t column = MarkColumn(a, table) + (TwoByteRead(a) ? a.m_PageSize : 0u);
    int result = 0;
    unsigned marksRead = 0;
    a.CELow();
    for (uint32_t d = 0; d < a.DieCountGet(); ++d) {
        a.SwitchToDie(d, nullptr);
        const NandDieInfo& die = a.m_DieInfo_p[d];
        const uint32_t last = die.ulDieLastBlk < a.m_DevBlocks ? die.ulDieLastBlk : a.m_DevBlocks - 1;
        for (uint32_t b = die.ulDieFirstBlk; b <= last; ++b) {
            if (SafetyCheckDue(p, marksRead) && SafetyIdCheck(a, host, b) != 0) return 1;
            uint8_t bad = 0;
            uint32_t dieBlk[StdNand::kSockets];
            a.BlockNumTranslate(b, nullptr, dieBlk, nullptr);
            for (int k = 0; k < a.GetBBMarkPages(int(b)); ++k) {
                const uint32_t page = uint32_t(a.GetRealBBMarkPage(int(b), k));
                const int st = MarkPageAddress(a, host, dieBlk, page, column);
                if (st == 1) return 1;
                if (st == 2) {
                    result = 1;
                    break;
                }
                const uint8_t m = MarkCompare(a, x16flag, table);
                bad |= m;
                if (m != 0) {
                    ++marksRead;
                    MarkDebug(a, m, b, page);
                }
            }
            if (a.m_bFill00InitialBB && bad != 0) Fill00(a, host, b, dieBlk, bad);
            info[b] = bad;
        }
        a.SetDutsState(0xFF);
    }
    return result;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Mark pages

int StdNand::GetBBMarkPages(int) {
    if (m_BBMarkPagesCount == 0) {
        const uint32_t bits = m_devparms_p->ulOptionFlags & 0x70;
        m_BBMarkPagesCount = bits == 0 ? 2 : int(((bits >> 4) & 1) + ((bits >> 5) & 1) + ((bits >> 6) & 1));
    }
    return m_BBMarkPagesCount;
}

int StdNand::GetRealBBMarkPage(int block, int index) {
    const uint32_t bits = m_devparms_p->ulOptionFlags & 0x70;
    if (bits == 0) return index;
    if ((bits & 0x40) && index == 0) return 0;
    if ((bits & 0x10) && index == GetBBMarkPages(block) - 1) return int(m_PagesPerBlk) - 1;
    if (bits & 0x20) return int(m_PagesPerBlk) - 2;
    return index;
}

// ---------------------------------------------------------------------------------------------
// Tables

bool StdNand::IsBlockBad(uint32_t socket, uint32_t block) {
    if (block >= m_DevBlocks) {
        ExcErrorMsg(kErrInternal, __LINE__, kFile, "assert failed: nBlockNum<m_DevBlocks");
        return true;
    }
    return socket < kSockets && m_PrimaryBadBlockInfo_p != nullptr && (m_PrimaryBadBlockInfo_p[block] >> socket) & 1;
}

void StdNand::AddNewBadBlocksToTable(uint8_t* info) {
    if (info == nullptr || m_MarkBadCounts_p == nullptr || m_MarkBadBlocks_p == nullptr) return;
    const uint32_t active = theLM_Phapi.ActiveDUTMaskGet();
    for (unsigned j = 0; j < kSockets; ++j) {
        if (!(active & (1u << j)) || m_MarkBadBlocks_p[j] == nullptr) continue;
        for (int k = 0; k < m_MarkBadCounts_p[j]; ++k) {
            const uint32_t block = m_MarkBadBlocks_p[j][k];
            if (block < m_DevBlocks) info[block] |= uint8_t(1u << j);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Mark compare

uint16_t StdNand::SpecialBBmarkCompare(const uint16_t* table) {
    const uint16_t savedMask = m_CompMaskCur;
    bool inverted = false;
    uint32_t value = 0;
    if (m_flashapi_p->SFValueGet("Bad Block Flag Type", &value) && value != 0) {
        uint32_t flag = 0;
        if (!m_flashapi_p->SFValueGet("Special BB flag", &flag)) {
            ErrorRaise(kErrSetup, __LINE__, "Cannot find Special BB mark");
            return 0;
        }
        CompareDataSet(uint16_t(flag));
        inverted = true;
    }
    uint8_t hostActive = 0xF;
    if (inverted) {
        hostActive = 0;
        for (unsigned s = 0; s < kSockets; ++s)
            if (m_flashapi_p->SktStateGet(int(kSockets - s)) == 1) hostActive |= uint8_t(1u << s);
    }
    // One code per spare word: a table without its end code stops at the end of the spare area.
    const unsigned limit = table == default_BBmark_16bitsmallpage ? kBBmarkTableLen : m_SpareSize + 1;
    bool started = false;
    uint16_t result = 0;
    for (unsigned i = 0; i < limit && table[i] != kCodeEnd; ++i) {
        const uint16_t code = table[i];
        if (!CodeCompares(code)) {
            (void)GangRead();
            continue;
        }
        CompareMaskSet(kCodeMask[code]);
        uint16_t word = GangRead() & 0xF;
        if (inverted) word = uint16_t(~word & 0xF);
        if (!started) result = word;
        else if (CodeIsAnd(code)) result &= word;
        else result |= word;
        started = true;
        if (inverted) result &= hostActive;
    }
    CompareMaskSet(savedMask);
    CompareDataSet(0xFFFF);
    return result;
}

// ---------------------------------------------------------------------------------------------
// The scan

int StdNand::BadBlockMemUpdate(uint8_t* info) {
    if (m_flashapi_p == nullptr || m_NandAPI_p == nullptr || m_bb_mgr_p == nullptr || info == nullptr) return 1;
    FlashProgAPI& host = *m_flashapi_p;
    const int x16flag = host.InfoFlagGet(8);
    host.BBScanDoneSet(0);
    ScanEnd scanEnd(*this, host);
    IdleTurns(5000);
    if (ResetDevice() != 0) return 1;
    m_bb_mgr_p->BB_InitialHandleBBMark();
    if (m_BBDetection != 0 && m_BBMarkStyle != BBMARK_DEFAULT) {
        CELow();
        if (m_BBMarkStyle == BBMARK_TABLE) ScanTable(*this, host);
        else ScanPageCheck(*this, host);
        const uint32_t active = theLM_Phapi.ActiveDUTMaskGet();
        if (active == 0) {
            platform::DebugPuts("No active sockets left!\n");
            return 1;
        }
        if (m_bb_mgr_p->BB_GetBadBlockInfo(info) != 0) {
            platform::DebugPuts("m_bb_mgr_p->BB_GetBadBlockInfo(BadBlockInfo_p) return TRUE\n");
            return 0;
        }
        if (m_BBDetection < 2) {
            host.EvtLogPost("BB mark style As error met\n");
            MisCompare(BB_CHECK, uint8_t(active), 0, 0);
            return 1;
        }
        host.EvtLogPost("Use BBMARK_DEFAULT BB mark style As error met\n");
        if (ResetDevice() != 0) return 1;
    }
    int result = DefaultPass(*this, host, info, x16flag);
    if (ResetDevice() != 0) result = 1;
    return result;
}

// ---------------------------------------------------------------------------------------------
// The image's own marks

namespace {

// Verdict of one image buffer under a special table, folded as the scan folds device words:
// true = the data would write a mark. *at gets the index of the last code used.
bool ImageTableMarked(const uint8_t* spare, uint32_t spareBytes, unsigned wordBytes, const uint16_t* table,
                      unsigned limit, unsigned* at) {
    bool started = false, marked = false;
    *at = 0;
    for (unsigned i = 0; i < limit && table[i] != kCodeEnd && (i + 1) * wordBytes <= spareBytes; ++i) {
        const uint16_t code = table[i];
        if (!CodeCompares(code)) continue;
        // On a 16-bit bus byte 2k holds bits 15-8 of word k.
        const uint8_t* w = spare + i * wordBytes;
        const uint8_t hi = w[0], lo = wordBytes == 2 ? w[1] : w[0];
        bool shows;
        if (code <= 2) shows = wordBytes == 2 ? (hi & lo) != 0xFF : lo != 0xFF;
        else if (code <= 4) shows = lo != 0xFF;
        else shows = hi != 0xFF;
        if (!started) marked = shows;
        else if (CodeIsAnd(code)) marked = marked && shows;
        else marked = marked || shows;
        started = true;
        *at = i;
    }
    return marked;
}


// Plain mark rules of the image check; raises when the data would write a mark.
void PlainImageMarkCheck(StdNand& a, FlashProgAPI& host, const uint8_t* spare, uint32_t spareBytes, uint32_t block,
                         uint32_t page) {
    uint32_t at = a.m_BadBlkmarkOffset;
    bool marked = false;
    if (a.m_DataWidth == 8) {
        marked = at < spareBytes && spare[at] != 0xFF;
    } else if (a.m_bUse8BitBadBlockMarking) {
        at = at * 2 + (host.InfoFlagGet(8) != 0 ? 1 : 0);
        marked = at < spareBytes && spare[at] != 0xFF;
    } else if (at + 2 <= spareBytes) {
        const uint16_t word = uint16_t((spare[at] << 8) | spare[at + 1]);
        marked = uint16_t(word | a.m_BBMarkCompMask) != 0xFFFF;
    }
    if (!marked) return;
    char first[96], second[160];
    std::snprintf(first, sizeof first, "Datafile has invalid bad block mark: blk=%d, page=%d\n", int(block), int(page));
    std::snprintf(second, sizeof second,
                  "m_DataWidth = %d, m_bUse8BitBadBlockMarking = %d, adjustedBBMarkOffset = %d, m_BadBlkmarkOffset = %d\n",
                  int(a.m_DataWidth), int(a.m_bUse8BitBadBlockMarking), int(at), int(a.m_BadBlkmarkOffset));
    host.EvtLogPost(first);
    host.EvtLogPost(second);
    LmRaise(&host, kErrConfig, __LINE__, StdNand::kFile, second);
}

} // namespace

void StdNand::CheckImageBadBlkmark(uint32_t words, uint8_t** data, BadBlockMgr::DATA_MODE_E mode, uint32_t block,
                                   uint32_t page, const uint16_t* table) {
    if (m_bImageChecked || words <= m_PageSize || data == nullptr) return;
    const unsigned wordBytes = m_DataWidth / 8;
    const uint32_t start = m_PageSize * wordBytes;
    const uint32_t spareBytes = (words - m_PageSize) * wordBytes;
    const bool set = mode == BadBlockMgr::DATA_MODE_SET;
    for (unsigned s = 0; s < kSockets; ++s) {
        uint8_t* buf = set ? data[s] : (data[3] != nullptr ? data[3] : data[0]);
        if (buf == nullptr) continue;
        const uint8_t* spare = buf + start;
        if (table != nullptr) {
            unsigned at = 0;
            if (ImageTableMarked(spare, spareBytes, wordBytes, table, m_SpareSize + 1, &at)) {
                char text[160];
                if (set)
                    std::snprintf(text, sizeof text,
                                  "Datafile has invalid bad block mark: blk=%d, page=%d skt=%d BBmark != NULL i =  %d\n",
                                  int(block), int(page), int(s), int(at));
                else
                    std::snprintf(text, sizeof text,
                                  "Datafile has invalid bad block mark: blk=%d, page=%d BBmark != NULL i =  %d\n",
                                  int(block), int(page), int(at));
                EvtLogf("%s", text);
                ErrorRaise(kErrConfig, __LINE__, text);
                return;
            }
        } else {
            PlainImageMarkCheck(*this, *m_flashapi_p, spare, spareBytes, block, page);
        }
        if (!set) return;
    }
}
