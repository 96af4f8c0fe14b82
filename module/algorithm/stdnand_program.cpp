// Program path: one image window into the devices of all sockets at once, register by register
// (standard mode) or through the engine's page state machine.
//
// On the device: each logical block goes to the physical block the scheme gives for each
// socket; page p of the block gets the scheme's words for that page (bytes on an 8-bit bus,
// big-endian 16-bit words on a 16-bit bus: image byte 2k is bits 15-8), column 0 on.
// Policy:
// - A page whose program status is still in the devices is collected before the next page is
//   loaded, before any socket is switched off or on, and at the end of the run; a failure is
//   reported with the address of the page that failed (logical block << 12 | page), never with
//   that of the page after it. A socket that gets no data for a page is switched off for that
//   page only, after the previous page's status has been read on it.
// - A block the scheme translates outside the device on an active socket is never addressed.
// - "Skip Free Pages" passes over every all-0xFF page; "Skip Last Free Space" only the trailing
//   all-0xFF pages of a block. The analysis starts afresh at each power-up's first Program.
// - "Verify After Programming" in state-machine mode: every page is compared right after it is
//   programmed (by the machine, or by the register path for per-socket pages), and a miscompare
//   is reported as VERIFY with that page's address.
#include <algorithm>

#include "algorithm/stdnand.h"
#include "algorithm/stdnand_util.h"
#include "hardware/LM_Phapi.h"
#include "platform/clock.h"
#include "platform/debug.h"

namespace {


constexpr uint32_t kOptStdMode = 0x4;
constexpr uint32_t kOptResendStatus = 0x2;
constexpr uint32_t kAccResultAtOnce = 0x1000;

using stdnand_util::IdleTurns;

} // namespace

// ---------------------------------------------------------------------------------------------
// Small pieces

bool StdNand::StdModeSelected() const {
    return (m_devparms_p->ulOptionFlags & kOptStdMode) != 0 || !m_NandAPI_p->SpeedUpInstalled();
}

void StdNand::SetChipECC(uint8_t state) { m_ChipECCState = state; }

uint8_t StdNand::CheckDutlife(BadBlockMgr::DATA_MODE_E mode, const uint8_t** data) {
    if (mode == BadBlockMgr::DATA_MODE_GANG) return data[0] != nullptr ? 0xFF : 0;
    unsigned present = 0;
    uint32_t mask = theLM_Phapi.ActiveDUTMaskGet();
    bool removed = false;
    for (unsigned s = 0; s < kSockets; ++s) {
        if (data[s] != nullptr) {
            ++present;
        } else if (mask & (1u << s)) {
            mask &= ~(1u << s);
            removed = true;
        }
    }
    if (present == kSockets) return 0xFF;
    if (present == 0) return 0;
    return removed ? uint8_t(mask) : 0xFF;
}

void StdNand::GenerateDevAddr(uint32_t* dieBlk, uint32_t page, uint32_t* out) {
    if (m_AleStyle > 7) return;
    const unsigned first = m_AleStyle <= 1 ? 1 : 2;
    for (unsigned k = 0; k < 5; ++k) out[k] = 0;
    for (unsigned s = 0; s < kSockets; ++s) {
        const uint32_t row = dieBlk[s] * m_PagesPerBlk + page;
        for (unsigned k = 0; k < 3; ++k) out[first + k] |= ((row >> (8 * k)) & 0xFFu) << (8 * s);
    }
}

void StdNand::DieBlocksCheck(uint32_t block, const uint32_t* dieBlk) {
    const uint32_t active = theLM_Phapi.ActiveDUTMaskGet();
    for (unsigned s = 0; s < kSockets; ++s)
        if (dieBlk[s] == kNoBlock && (active & (1u << s)))
            ErrorRaisef(kErrRange, __LINE__, "block %u of socket %u lies in no die", unsigned(block),
                        unsigned(kSockets - s));
}

// ---------------------------------------------------------------------------------------------
// Free pages

bool StdNand::PageSelected(uint32_t block, uint32_t page) const {
    if (block >= m_ImgBlocks) return true;
    if (m_bSkipFreePages && m_pPageFreeStatus != nullptr) {
        const uint32_t n = block * m_PagesPerBlk + page;
        return (m_pPageFreeStatus[n / 8] & (1u << (n % 8))) == 0;
    }
    if (m_bSkipLastFreeSpace && m_pBlockLastFreeSpaceBgnPage != nullptr)
        return page < m_pBlockLastFreeSpaceBgnPage[block];
    return true;
}

bool StdNand::SkipPageAsFree(uint32_t block, uint32_t page) { return !PageSelected(block, page); }

int StdNand::CheckPageFree(uint8_t* data, uint32_t block, uint32_t page, uint16_t words) {
    if (data == nullptr || block >= m_ImgBlocks) return 0;
    const uint32_t bytes = (uint32_t(words) * (m_DataWidth / 8)) & 0xFFFF;
    for (uint32_t k = 0; k < bytes; ++k)
        if (data[k] != 0xFF) return 0;
    const uint32_t n = block * m_PagesPerBlk + page;
    if (m_pPageFreeStatus != nullptr) m_pPageFreeStatus[n / 8] |= uint8_t(1u << (n % 8));
    return 1;
}

int StdNand::CheckBlockFreePages(ImagePageInfo& info, uint32_t block) {
    if (block < m_FreePageBlkHighest) {
        ++m_FreePageBlkHighest;
        return 1;
    }
    m_FreePageBlkHighest = block;
    if ((!m_bSkipFreePages && !m_bSkipLastFreeSpace) || block >= m_ImgBlocks) return 1;
    for (uint32_t i = 0; i < m_PagesPerBlk; ++i) {
        const uint32_t words = m_bb_mgr_p->NumWordsProgPerPageGet(block, i);
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_GANG;
        uint8_t* data[kSockets] = {};
        m_bb_mgr_p->PageDataGet(block, i, mode, data, info);
        if (mode == BadBlockMgr::DATA_MODE_GANG) CheckPageFree(data[0], block, i, uint16_t(words));
    }
    if (m_bSkipLastFreeSpace && m_pBlockLastFreeSpaceBgnPage != nullptr) {
        for (uint32_t i = m_PagesPerBlk; i-- > 0;) {
            const uint32_t n = block * m_PagesPerBlk + i;
            if (!(m_pPageFreeStatus[n / 8] & (1u << (n % 8)))) break;
            m_pBlockLastFreeSpaceBgnPage[block] = uint16_t(i);
        }
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Page data

void StdNand::PageProgramGang(uint8_t* data, uint32_t words) {
    stdnand_util::GangWordsWrite(*m_NandAPI_p, data, words, m_DataWidth == 16);
}

// Each socket its own word, one data cycle per word (the driver's per-socket write).
void StdNand::PageProgramSet(uint8_t** data, uint32_t words) {
    const bool wide = m_DataWidth == 16;
    for (uint32_t w = 0; w < words; ++w) {
        uint16_t cycle[kSockets];
        stdnand_util::SocketWordsAt(data, w, wide, cycle);
        m_NandAPI_p->DataWriteSet(cycle);
    }
}

void StdNand::PageWriteWords(uint8_t** data, BadBlockMgr::DATA_MODE_E mode, uint32_t words) {
    if (mode == BadBlockMgr::DATA_MODE_GANG)
        PageProgramGang(data[0], words);
    else
        PageProgramSet(data, words);
}

// ---------------------------------------------------------------------------------------------
// Status

uint8_t StdNand::ProgStatusPoll(bool preDelay, uint16_t readyOnlyMask) {
    const uint16_t savedMask = CompareMaskGet();
    CompareDataSet(uint16_t(m_ReadyBit | kStatusWriteProtect));
    CompareMaskSet(readyOnlyMask != 0 ? readyOnlyMask
                                      : uint16_t(~(m_ReadyBit | kStatusWriteProtect | kStatusFail)));
    if (preDelay) IdleTurns(m_uSdelayBusyPoll * 10);
    CmdWrite(kCmdReadStatus);
    const bool resend = (m_devparms_p->ulOptionFlags & kOptResendStatus) != 0;
    uint16_t mask = 0;
    const uint32_t polls = std::max<uint32_t>(m_devparms_p->ulProgTimeout, 1);
    for (uint32_t i = 0; i < polls; ++i) {
        mask = GangRead() & 0x0F;
        if (mask == 0) break;
        if (resend) CmdWrite(kCmdReadStatus);
        IdleTurns(10);
    }
    CompareMaskSet(savedMask);
    return uint8_t(mask);
}

int StdNand::GetProgResult(uint32_t block, uint32_t*, uint32_t page) {
    const bool sm = m_ProgPending.on ? m_ProgPending.sm : !StdModeSelected();
    m_ProgPending.on = false;
    const uint32_t address = (block << 12) | page;
    const uint16_t expected = uint16_t(m_ReadyBit | kStatusWriteProtect);
    uint8_t progMask = 0, verMask = 0;
    if (!sm) {
        progMask = ProgStatusPoll(true, 0);
    } else {
        const uint8_t r = m_NandAPI_p->SM_ProgData_GetResult();
        if (r == 0) return kResultOk;
        progMask = NANDHardwareAPI::SM_ResultSocketMask(r);
        if (m_bVerifyAfterProg) {
            // The interleaved compare's part of the result, with the bit-error allowance.
            const uint8_t v = m_NandAPI_p->SM_VerData_GetResult();
            const uint8_t vs = NANDHardwareAPI::SM_ResultSocketMask(v);
            progMask = uint8_t(progMask & ~vs);
            verMask = uint8_t(ProcessVerifyBitFail(block, page, uint16_t(v & 0xFF)) & 0x0F);
            // Time-outs of the compare stay program failures.
            progMask = uint8_t(progMask | (((v >> 4) & 0x0F) & vs));
            verMask = uint8_t(verMask & ~progMask);
        }
    }
    if (progMask == 0 && verMask == 0) return kResultOk;
    platform::DebugPrintf("Program fail, log_blk %d, page %d\n", int(block), int(page));
    bool go = true;
    if (progMask != 0) go = MisCompare(PROGRAM, progMask, address, expected) != 0;
    if (verMask != 0 && go) go = MisCompare(VERIFY, verMask, address, CompareDataGet()) != 0;
    return go ? kResultOk : kResultFail;
}

int StdNand::ProgPendingCollect(uint32_t* dieBlk) {
    if (!m_ProgPending.on) return kResultOk;
    return GetProgResult(m_ProgPending.block, dieBlk, m_ProgPending.page);
}

int StdNand::ProgStatusCheck() {
    if (m_ProgPending.on) {
        // The last page of the run: its own address, on the register path when it was one.
        if (m_ProgPending.sm) return ProgPendingCollect(nullptr);
        m_ProgPending.on = false;
        const uint8_t mask = ProgStatusPoll(false, 0);
        if (mask == 0) return kResultOk;
        const uint32_t address = (m_ProgPending.block << 12) | m_ProgPending.page;
        platform::DebugPrintf("Program fail, log_blk %d, page %d\n", int(m_ProgPending.block),
                              int(m_ProgPending.page));
        return MisCompare(PROGRAM, mask, address, uint16_t(m_ReadyBit | kStatusWriteProtect)) ? kResultOk : kResultFail;
    }
    // Nothing pending: a fail bit still standing belongs to a page already reported; only a
    // device that never gets ready is a failure here.
    const uint8_t mask = ProgStatusPoll(false, uint16_t(~m_ReadyBit));
    if (mask == 0) return kResultOk;
    return MisCompare(PROGRAM, mask, 0, uint16_t(m_ReadyBit | kStatusWriteProtect)) ? kResultOk : kResultFail;
}

// ---------------------------------------------------------------------------------------------
// Host operation

// The window that holds the image's last block takes the scheme's tables above it too; a window
// wholly past the image then has nothing left to give (padding), so its tables are not written
// twice.
uint32_t StdNand::WindowEnd(const ImagePageInfo& info, uint32_t count) const {
    const uint64_t first = info.ulFirstBlock;
    uint64_t end = first + info.ulNumBlocks;
    const uint32_t image = m_bb_mgr_p->ImageBlocksGiven(), tables = m_bb_mgr_p->m_tables_end;
    if (tables > image && first >= image) end = first;
    else if (tables > image && end >= image) end = std::max<uint64_t>(end, tables);
    return uint32_t(std::min<uint64_t>(end, count));
}

int StdNand::Program(ImagePageInfo& info) {
    SwitchToDie(0, nullptr);
    m_bb_mgr_p->m_page_stop_asked = false;
    if ((m_PowerUpFlags & 1) && m_MarkBadResult == 0) WriteNewBadBlocks();
    if (ResetDevice() != 0) return kResultFail;
    CELow();
    if (m_PowerUpFlags & 1) {
        // A new batch of devices, and free-page bits cleared since the last analysis.
        m_FreePageBlkHighest = 0;
        uint32_t fill = 0;
        if (!m_flashapi_p->SFValueGet("Fill bad block with zero", &fill)) fill = 0;
        if (m_bb_mgr_p->FillBadBlocksWithZeros() == 1) fill = 1;
        if (fill == 1) FillBadBlock();
        uint32_t type = 0;
        if (m_flashapi_p->SFValueGet("Bad block handling type", &type) && type == 0x58) MarkBadBlock();
        const int r = PreProgVeriBlocks();
        if (r != 0) return r;
    }
    m_ProgPending.on = false;
    int ret = StdModeSelected() ? Program_Std(info) : Program_SM(info);
    if (ret == 0 && m_OtpInfo_p != nullptr) ret = ProgramOTP(info);
    if (ret == 0 && ResetDevice() != 0) ret = kResultFail;
    m_PowerUpFlags &= uint8_t(~1u);
    return ret;
}

// ---------------------------------------------------------------------------------------------
// Standard mode

int StdNand::Program_Std(ImagePageInfo& info) {
    platform::DebugPrintf("StdNand::Program() blk %d to %d\n", int(info.ulFirstBlock),
                          int(info.ulFirstBlock + info.ulNumBlocks - 1));
    const uint32_t end = WindowEnd(info, m_bb_mgr_p->NumBlocksProgGet());
    int c = ResetDevice() != 0 ? kResultFail : kResultOk;
    CELow();
    m_bImageChecked = false;
    for (uint32_t i = info.ulFirstBlock; i < end && c == kResultOk; ++i) {
        if (m_flashapi_p->BlockFlagGet(1, uint32_t(i + m_BlockOffset)) == 0) continue;
        if (m_flashapi_p->SysEvtChk() != 0) {
            c = kResultStopped;
            break;
        }
        uint32_t phys[kSockets], dieBlk[kSockets], dieIdx[kSockets];
        BlockNumTranslate(i, phys, dieBlk, dieIdx);
        for (uint32_t j = 0; j < DieCountGet() && c == kResultOk; ++j)
            if (CheckDieExist(j, dieIdx) && SwitchToDie(j, dieIdx) && ProgramBlock_Std(info, i, dieBlk) != 0)
                c = kResultFail;
    }
    int result = c != kResultOk ? c : ProgStatusCheck();
    m_ProgPending.on = false;
    if (ResetDevice() != 0) result = kResultFail;
    if (result == kResultOk) m_bImageChecked = true;
    return result;
}

int StdNand::ProgramBlock_Std(ImagePageInfo& info, uint32_t b, uint32_t* dieBlk) {
    SetChipECC(uint8_t(m_bb_mgr_p->QueryExpOnChipECCState(int(b))));
    CheckBlockFreePages(info, b);
    int result = kResultOk;
    for (uint32_t i = 0; i < m_PagesPerBlk && result == kResultOk; ++i) {
        if (!PageSelected(b, i)) continue;
        const uint32_t words = m_bb_mgr_p->NumWordsProgPerPageGet(b, i);
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_GANG;
        uint8_t* data[kSockets] = {};
        m_bb_mgr_p->PageDataGet(b, i, mode, data, info);
        if (m_bb_mgr_p->m_page_stop_asked) return kResultFail;
        const uint8_t m = CheckDutlife(mode, const_cast<const uint8_t**>(data));
        if (m == 0) continue;
        // The previous page's status, on every socket that programmed it.
        result = ProgPendingCollect(dieBlk);
        if (result != kResultOk) break;
        if (m != 0xFF) SetDutsState(m);
        ImageMarkPageCheck(words, data, mode, b, i);
        DieBlocksCheck(b, dieBlk);
        if (BlkAddSet(kCmdPageProgram, false, b, dieBlk, i, m_devparms_p->ulProgTimeout) != 0) {
            if (m != 0xFF) SetDutsState(0xFF);
            return kResultAddrFail;
        }
        PageWriteWords(data, mode, words);
        CmdWrite(kCmdProgConfirm);
        IdleTurns(10);
        m_ProgPending = {true, false, b, i};
        // A page that some sockets sat out is collected before they come back.
        if ((m_devparms_p->ulAccessFlags & kAccResultAtOnce) || m != 0xFF) result = ProgPendingCollect(dieBlk);
        if (m != 0xFF) SetDutsState(0xFF);
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// State-machine mode

int StdNand::Program_SM(ImagePageInfo& info) {
    const uint32_t end = WindowEnd(info, m_bb_mgr_p->NumBlocksProgGet());
    platform::DebugPrintf("StdNand::Program_SM() blk %d to %d\n", int(info.ulFirstBlock),
                          int(info.ulFirstBlock + info.ulNumBlocks - 1));
    if (info.ulFirstBlock >= end) return kResultOk;
    const int c = ResetDevice();
    CELow();
    const int e = m_flashapi_p->SysEvtChk();
    GangRead();
    m_NandAPI_p->SM_Clear();
    m_NandAPI_p->SM_SetInterleavedVerify(m_bVerifyAfterProg);
    m_NandAPI_p->SM_SetSwitchMask();
    CompareMaskSet(m_CompMask);
    int f = e != 0 ? kResultStopped : c != 0 ? kResultFail : kResultOk;
    for (uint32_t i = info.ulFirstBlock; i < end && f == kResultOk; ++i) {
        if (m_flashapi_p->BlockFlagGet(1, i) == 0) continue;
        if (m_flashapi_p->SysEvtChk() != 0) {
            f = kResultStopped;
            break;
        }
        uint32_t phys[kSockets], dieBlk[kSockets], dieIdx[kSockets];
        BlockNumTranslate(i, phys, dieBlk, dieIdx);
        for (uint32_t j = 0; j < DieCountGet() && f == kResultOk; ++j)
            if (CheckDieExist(j, dieIdx) && SwitchToDie(j, dieIdx) && ProgramBlock_SM(info, i, dieBlk) != 0)
                f = kResultFail;
    }
    m_NandAPI_p->SM_ResetSwitchMask();
    int h = f != kResultOk ? f : ProgStatusCheck();
    m_ProgPending.on = false;
    return ResetDevice() != 0 ? kResultFail : h;
}

int StdNand::ProgramBlock_SM(ImagePageInfo& info, uint32_t b, uint32_t* dieBlk) {
    m_NandAPI_p->SM_ResetSwitchMask();
    SetChipECC(uint8_t(m_bb_mgr_p->QueryExpOnChipECCState(int(b))));
    m_NandAPI_p->SM_SetSwitchMask();
    CheckBlockFreePages(info, b);
    bool bank = false;
    int err = kResultOk;
    for (uint32_t i = 0; i < m_PagesPerBlk && err == kResultOk; ++i) {
        if (!PageSelected(b, i)) continue;
        const uint32_t words = m_bb_mgr_p->NumWordsProgPerPageGet(b, i);
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_GANG;
        uint8_t* data[kSockets] = {};
        m_bb_mgr_p->PageDataGet(b, i, mode, data, info);
        if (m_bb_mgr_p->m_page_stop_asked) return kResultFail;
        const uint8_t m = CheckDutlife(mode, const_cast<const uint8_t**>(data));
        if (m == 0) continue;
        ImageMarkPageCheck(words, data, mode, b, i);
        DieBlocksCheck(b, dieBlk);
        if (mode == BadBlockMgr::DATA_MODE_GANG) {
            uint32_t addr[5] = {};
            GenerateDevAddr(dieBlk, i, addr);
            m_NandAPI_p->SM_SetNandAddr(addr, bank);
            // This page goes into its bank while the previous one is still programming.
            m_NandAPI_p->CopyData2BRAM(data[0], bank, words * (m_DataWidth / 8));
            err = ProgPendingCollect(dieBlk);
            if (err != kResultOk) break;
            m_NandAPI_p->SM_DataWriteBuff8(words, bank);
            m_ProgPending = {true, true, b, i};
        } else {
            err = ProgPendingCollect(dieBlk);
            if (err != kResultOk) break;
            if (m != 0xFF) SetDutsState(m);
            m_NandAPI_p->SM_ResetSwitchMask();
            if (BlkAddSet(kCmdPageProgram, false, b, dieBlk, i, m_devparms_p->ulProgTimeout) != 0) {
                err = kResultAddrFail;
            } else {
                PageWriteWords(data, mode, words);
                CmdWrite(kCmdProgConfirm);
                IdleTurns(10);
                // Its status is read here, on the sockets that took part, with its own address.
                m_ProgPending = {true, false, b, i};
                err = ProgPendingCollect(dieBlk);
                // The state machine never saw this page: with "Verify After Programming" it is
                // compared here, since the separate verify will be skipped.
                if (err == kResultOk && m_bVerifyAfterProg) err = SetPageVerifyAfterProg(b, dieBlk, i, data, words);
            }
            m_NandAPI_p->SM_SetSwitchMask();
            if (m != 0xFF) SetDutsState(0xFF);
        }
        bank = !bank;
    }
    if (err != kResultOk) return err;
    return ProgPendingCollect(dieBlk);
}

int StdNand::SetPageVerifyAfterProg(uint32_t b, uint32_t* dieBlk, uint32_t page, uint8_t** data, uint32_t words) {
    const uint32_t leftOut = m_bb_mgr_p->QueryExpOnChipECCState(int(b)) != 0 ? m_SpareSize : 0;
    if (PageReadSetup(b, dieBlk, page, false) != 0) return kResultAddrFail;
    return PageVerifySet(b, page, data, words > leftOut ? words - leftOut : 0) == 0 ? kResultOk : kResultFail;
}

// ---------------------------------------------------------------------------------------------
// One socket

int StdNand::PageProgramDut(int socket, uint32_t block, uint32_t* dieBlk, uint32_t page, uint8_t* data,
                            uint32_t words) {
    CEHigh();
    bool wasOn[kSockets] = {};
    DisableAllDutsExcept(socket, wasOn);
    CEHigh();
    CELow();
    int result = kResultAddrFail;
    if (BlkAddSet(kCmdPageProgram, false, block, dieBlk, page, m_devparms_p->ulProgTimeout) == 0) {
        if (m_flashapi_p->SysEvtChk() != 0) {
            result = kResultStopped;
        } else {
            PageProgramGang(data, words);
            CmdWrite(kCmdProgConfirm);
            IdleTurns(10);
            BusyWait(int(m_devparms_p->ulProgTimeout), PROGRAM, int((block << 12) | page), false);
            result = kResultOk;
        }
    }
    EnableDutsExcept(socket, wasOn);
    CEHigh();
    CELow();
    return result;
}

// The image's own bad-block marks are checked on the block's mark pages only, against the
// scheme's mark table when it has one.
void StdNand::ImageMarkPageCheck(uint32_t words, uint8_t** data, BadBlockMgr::DATA_MODE_E mode, uint32_t b,
                                 uint32_t i) {
    if (!m_bCheckBBMarkInDataFile || m_bImageChecked) return;
    for (int k = 0; k < GetBBMarkPages(int(b)); ++k) {
        if (uint32_t(GetRealBBMarkPage(int(b), k)) != i) continue;
        const uint16_t* table = m_bb_mgr_p->HasSpecialBBmark() ? m_bb_mgr_p->GetSpecialBBmark()
                                : (m_DataWidth == 16 && words < 1024) ? default_BBmark_16bitsmallpage
                                                                        : nullptr;
        CheckImageBadBlkmark(words, data, mode, b, i, table);
        return;
    }
}
