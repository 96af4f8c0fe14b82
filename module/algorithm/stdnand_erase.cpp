// Erase and blank check.
//
// Erase: over the whole physical range of every die (blocks the scheme does not map are always
// erased, the others when the host selects them), with each socket's bad blocks left alone by
// switching that socket off for the block, unless the scheme is None; or, with ulOptionFlags
// bit 0, only the logical blocks the scheme maps, each socket at its own physical block. A
// block's erase is polled with the status compare (ready, not write-protected, pass) and a
// socket that never passes is reported with ERASE at block << 12.
//
// Blank check: every page of every selected logical block the image occupies reads all 0xFF on
// every word, main and spare. Standard mode compares word by word on the gang port and reports
// (block << 12 | page) + word; state-machine mode compares whole pages against an all-0xFF
// block-RAM bank, only the first pages / "Verify Level" divisor pages of each block, and reports
// block << 12 | page. A scheme that disturbs the blank check is asked, per block, which sockets
// get data in page 0; the others are left out of that block.
#include <cstring>

#include "algorithm/stdnand.h"
#include "algorithm/stdnand_util.h"
#include "hardware/LM_Phapi.h"
#include "platform/clock.h"
#include "platform/debug.h"

namespace {
using stdnand_util::IdleTurns;
constexpr uint16_t kBlank = 0xFFFF;
} // namespace

// ---------------------------------------------------------------------------------------------
// Helpers shared with the marking and OTP files

bool StdNand::LargePageIs() const { return (m_devparms_p->ulAccessFlags & 0x11) != 0; }

uint32_t StdNand::DevBlocksTotalGet() const {
    if (m_DieInfo_p == nullptr) return m_DevBlocks;
    uint32_t last = 0;
    for (uint32_t d = 0; d < DieCountGet(); ++d)
        if (m_DieInfo_p[d].ulDieLastBlk + 1 > last) last = m_DieInfo_p[d].ulDieLastBlk + 1;
    return last;
}

uint8_t StdNand::PrimaryBadGet(uint32_t block) const {
    if (m_PrimaryBadBlockInfo_p == nullptr || block >= m_DevBlocks) return 0;
    return m_PrimaryBadBlockInfo_p[block];
}

uint32_t StdNand::SchemeCountCheck(uint32_t count, const char* what) {
    const uint32_t total = DevBlocksTotalGet();
    if (count > total)
        ErrorRaisef(kErrRange, __LINE__, "%s: the scheme gives %u blocks, the device has %u", what,
                    unsigned(count), unsigned(total));
    return count;
}

void StdNand::SocketsKeepOnly(uint32_t mask, bool* switchedOff) {
    for (unsigned i = 0; i < kSockets; ++i) {
        const int socket = int(kSockets - i);
        switchedOff[i] = !(mask & (1u << i)) && m_flashapi_p->SktStateGet(socket) == 1;
        if (switchedOff[i]) m_flashapi_p->SktStateSet(4, socket);
    }
}

void StdNand::SocketsGiveBack(const bool* switchedOff) {
    for (unsigned i = 0; i < kSockets; ++i)
        if (switchedOff[i]) m_flashapi_p->SktStateSet(1, int(kSockets - i));
}

// ---------------------------------------------------------------------------------------------
// Erase

uint16_t StdNand::EraseStatusPoll(uint32_t polls) {
    CompareDataSet(uint16_t(m_ReadyBit | kStatusWriteProtect));
    CompareMaskSet(uint16_t(~(m_ReadyBit | 0x81)));
    uint16_t mask = 0;
    for (uint32_t i = 0; i < polls; ++i) {
        mask = GangRead() & 0xF;
        if (mask == 0) return 0;
        IdleTurns(100);
    }
    return mask;
}

uint16_t StdNand::EraseStart(uint32_t block, uint32_t* dieBlk, bool* addrFailed) {
    CEHigh();
    CELow();
    *addrFailed = BlkAddSet(kCmdEraseSetup, false, block, dieBlk, 0, m_read_timeout, true) != 0;
    if (*addrFailed) return 0;
    CmdWrite(kCmdEraseConfirm);
    IdleTurns(10);
    CmdWrite(kCmdReadStatus);
    return EraseStatusPoll(m_devparms_p->ulEraseTimeout);
}

int StdNand::EraseBlock(uint32_t block, uint32_t* dieBlk, uint32_t* /*phys*/) {
    bool addrFailed = false;
    const uint16_t mask = EraseStart(block, dieBlk, &addrFailed);
    if (addrFailed) return kResultEraseFail;
    if (mask != 0) {
        platform::DebugPrintf("StdNand::EraseBlock(): Erase fail on logblock = #%d, die blocks num: DUT1=#%d, "
                              "DUT2=#%d, DUT3=#%d, DUT4=#%d\n",
                              int(block), int(dieBlk[0]), int(dieBlk[1]), int(dieBlk[2]), int(dieBlk[3]));
        if (MisCompare(ERASE, uint8_t(mask), block << 12, uint16_t(m_ReadyBit | kStatusWriteProtect)) == 0) return kResultEraseFail;
    }
    if (!(m_devparms_p->ulResetFlags & 0x8) && ResetDie() != 0) return kResultEraseFail;
    return 0;
}

int StdNand::Erase() {
    SwitchToDie(0, nullptr);
    return (m_devparms_p->ulOptionFlags & 0x1) ? EraseUsingBBM() : EraseFullDevice();
}

int StdNand::EraseFullDevice() {
    platform::DebugPrintf("StdNand::EraseFullDevice()\n");
    const uint32_t limit = m_bb_mgr_p->NumBlocksProgGet();
    CEHigh();
    int result = 0;
    for (uint32_t d = 0; d < DieCountGet() && result == 0; ++d) {
        SwitchToDie(d, nullptr);
        // Initialize always leaves a die table (the definition's or a one-die table of its own).
        const uint32_t first = m_DieInfo_p[d].ulDieFirstBlk;
        const uint32_t last = m_DieInfo_p[d].ulDieLastBlk;
        for (uint32_t b = first; b <= last && result == 0; ++b) {
            if (b < limit && m_flashapi_p->BlockFlagGet(0, b + uint32_t(m_BlockOffset)) == 0) continue;
            if (m_flashapi_p->SysEvtChk() != 0) {
                result = kResultStopped;
                break;
            }
            // A bad block stays as the factory left it: its sockets sit this block out.
            uint32_t keep = 0xF;
            if (m_BBHandlingType != 0) keep &= ~uint32_t(PrimaryBadGet(b));
            bool off[kSockets];
            SocketsKeepOnly(keep, off);
            uint32_t dieBlk[kSockets];
            uint32_t phys[kSockets] = {b, b, b, b};
            BlockNumTranslate(b, nullptr, dieBlk, nullptr);
            // A failure the host stops on is the erase's failure, whoever sat the block out.
            if (theLM_Phapi.ActiveDUTMaskGet() != 0 && EraseBlock(b, dieBlk, phys) != 0) result = kResultEraseFail;
            SocketsGiveBack(off);
            if (b == 0xFFFFFFFFu) break;
        }
    }
    if (result == 0 && (m_devparms_p->ulResetFlags & 0x8) && ResetDevice() != 0) result = kResultEraseFail;
    SwitchToDie(0, nullptr);
    return result;
}

int StdNand::EraseUsingBBM() {
    platform::DebugPrintf("StdNand::EraseUsingBBM()\n");
    const uint32_t count = SchemeCountCheck(m_bb_mgr_p->NumBlocksProgGet(), "erase");
    CELow();
    int result = 0;
    for (uint32_t i = 0; i < count && result == 0; ++i) {
        if (m_flashapi_p->BlockFlagGet(0, i + uint32_t(m_BlockOffset)) == 0) continue;
        if (m_flashapi_p->SysEvtChk() != 0) {
            result = kResultStopped;
            break;
        }
        uint32_t phys[kSockets] = {i, i, i, i}, dieBlk[kSockets], dieIdx[kSockets];
        BlockNumTranslate(i, phys, dieBlk, dieIdx);
        for (uint32_t d = 0; d < DieCountGet() && result == 0; ++d)
            if (CheckDieExist(d, dieIdx) && SwitchToDie(d, dieIdx) && EraseBlock(i, dieBlk, phys) != 0)
                result = kResultEraseFail;
    }
    if (result == 0 && (m_devparms_p->ulResetFlags & 0x8) && ResetDevice() != 0) result = kResultEraseFail;
    return result;
}

// ---------------------------------------------------------------------------------------------
// Blank check

int StdNand::BlankCheck() {
    SwitchToDie(0, nullptr);
    const bool standard = (m_devparms_p->ulOptionFlags & 0x4) || !m_NandAPI_p->SpeedUpInstalled();
    int r = standard ? BlankCheck_Std() : BlankCheck_SM();
    if (r != 0) return r;
    if (m_OtpInfo_p != nullptr) {
        r = BlankCheckOTP();
        if (r != 0) return r;
    }
    return ResetDevice() != 0 ? kResultBlankFail : 0;
}

uint8_t StdNand::BlankDisturbSelect(ImagePageInfo* window, uint32_t block) {
    if (window == nullptr) return 0xFF;
    const uint32_t blockBytes = m_PagesPerBlk * m_PageBytes;
    window->ulFirstBlock = block;
    window->ulWindowOffset = block * blockBytes;
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_GANG;
    uint8_t* data[kSockets] = {};
    m_bb_mgr_p->PageDataGet(block, 0, mode, data, *window);
    const uint8_t m = CheckDutlife(mode, const_cast<const uint8_t**>(data));
    if (m == 0 || m == 0xFF) return m;
    if (!SetDutsState(m)) {
        SetDutsState(0xFF);
        return 0;
    }
    return m;
}

int StdNand::BlankPageStd(uint32_t block, uint32_t page, uint32_t* dieBlk) {
    const uint32_t address = (block << 12) | page;
    if (LargePageIs()) {
        if (BlkAddSet(READ_MAIN_ARRAY, false, block, dieBlk, page, m_read_timeout) != 0) return kResultBlankFail;
        CmdWrite(kCmdReadConfirm);
        if (BusyWait(int(m_read_timeout), READ, int(address), true) == 1) return kResultBlankFail;
        CmdWrite(READ_MAIN_ARRAY);
        IdleTurns(10);
    } else if (BlkAddSet(READ_MAIN_ARRAY, true, block, dieBlk, page, m_read_timeout) != 0) {
        return kResultBlankFail;
    }
    CompareDataSet(kBlank);
    CompareMaskSet(m_CompMask);
    for (uint32_t w = 0; w < m_PageWords; ++w) {
        const uint8_t m = uint8_t(GangRead() & 0xF);
        if (m != 0 && MisCompare(BLANK_CHECK, m, address + w, kBlank) == 0) return kResultBlankFail;
    }
    return 0;
}

namespace {
// The disturb window: two pages of 0xFF that stand for one block of the image, so that the
// scheme's PageDataGet(block, 0) can tell which sockets get data in that block.
struct DisturbWindow {
    ImagePageInfo info{};
    ImagePageInfo* Get(uint8_t* buffer, uint32_t pageBytes) {
        if (buffer == nullptr) return nullptr;
        std::memset(buffer, 0xFF, 2 * pageBytes);
        info.pWindow = buffer;
        info.pWindowLast = buffer + 2 * pageBytes - 1;   // inclusive: the last byte we own
        info.ulNumBlocks = 1;
        return &info;
    }
};
} // namespace

int StdNand::BlankCheck_Std() {
    platform::DebugPrintf("StdNand::BlankCheck_Std()\n");
    const bool disturb = m_bb_mgr_p->BBMDisturbBlankCheck() != 0;
    HostBuffer buffer(m_flashapi_p, disturb ? 2 * m_PageBytes : 0);
    if (disturb && buffer.get() == nullptr) ErrorRaise(kErrConfig, __LINE__, "No Enough Memory!");
    DisturbWindow dw;
    ImagePageInfo* window = disturb ? dw.Get(buffer.get(), m_PageBytes) : nullptr;

    const uint32_t count = SchemeCountCheck(m_bb_mgr_p->NumBlocksProgGet(), "blank check");
    SwitchToDie(0, nullptr);
    CELow();
    int result = 0;
    for (uint32_t i = 0; i < count && result == 0; ++i) {
        if (m_flashapi_p->BlockFlagGet(1, i + uint32_t(m_BlockOffset)) == 0) continue;
        if (m_flashapi_p->SysEvtChk() != 0) {
            result = kResultStopped;
            break;
        }
        const uint8_t m = BlankDisturbSelect(window, i);
        if (m == 0) continue;
        uint32_t phys[kSockets] = {i, i, i, i}, dieBlk[kSockets], dieIdx[kSockets];
        BlockNumTranslate(i, phys, dieBlk, dieIdx);
        for (uint32_t d = 0; d < DieCountGet() && result == 0; ++d) {
            if (!CheckDieExist(d, dieIdx) || !SwitchToDie(d, dieIdx)) continue;
            for (uint32_t p = 0; p < m_PagesPerBlk && result == 0; ++p) result = BlankPageStd(i, p, dieBlk);
        }
        if (m != 0xFF) SetDutsState(0xFF);
    }
    return result;
}

int StdNand::BlankExpectedLoadSM() {
    const uint32_t bytes = m_PageWords * (m_DataWidth / 8);
    HostBuffer expected(m_flashapi_p, bytes + 10);
    if (expected.get() == nullptr) ErrorRaise(kErrConfig, __LINE__, "No Enough Memory!");
    std::memset(expected.get(), 0xFF, bytes + 10);
    m_NandAPI_p->CopyData2BRAM(expected.get(), false, bytes);
    return 0;
}

int StdNand::BlankBlockSM(uint32_t block, uint32_t* dieBlk, uint32_t pages) {
    bool first = true;
    for (uint32_t p = 0; p < pages; ++p) {
        uint32_t addr[5] = {};
        GenerateDevAddr(dieBlk, p, addr);
        m_NandAPI_p->SM_SetNandAddr(addr, false);
        m_NandAPI_p->SM_DataCompareBuff8(m_PageWords, false, first);
        if (m_bSMRestartCompare) first = false;
        const uint8_t r = NANDHardwareAPI::SM_ResultSocketMask(m_NandAPI_p->SM_VerData_GetResult());
        if (r == 0) continue;
        platform::DebugPrintf("BlankCheck fail, blk %d, page %d\n", int(block), int(p));
        if (MisCompare(BLANK_CHECK, r, (block << 12) | p, kBlank) == 0) return kResultBlankFail;
    }
    return 0;
}

int StdNand::BlankCheck_SM() {
    platform::DebugPrintf("StdNand::BlankCheck_SM()\n");
    const uint32_t count = SchemeCountCheck(m_bb_mgr_p->NumBlocksProgGet(), "blank check");
    const bool disturb = m_bb_mgr_p->BBMDisturbBlankCheck() != 0;
    HostBuffer buffer(m_flashapi_p, disturb ? 2 * m_PageBytes : 0);
    if (disturb && buffer.get() == nullptr) ErrorRaise(kErrConfig, __LINE__, "No Enough Memory!");
    DisturbWindow dw;
    ImagePageInfo* window = disturb ? dw.Get(buffer.get(), m_PageBytes) : nullptr;
    const uint32_t pages = m_PagesPerBlk / (m_VerifyLevelDiv != 0 ? m_VerifyLevelDiv : 1);
    if (pages != m_PagesPerBlk)
        platform::DebugPrintf("StdNand::BlankCheck_SM() - Checking %d device pages per device block\n", int(pages));

    if (ResetDevice() != 0) return kResultBlankFail;
    if (m_flashapi_p->SysEvtChk() != 0) return kResultStopped;
    CELow();
    m_NandAPI_p->SM_Clear();
    m_NandAPI_p->SM_SetSwitchMask();
    CompareMaskSet(m_CompMask);
    BlankExpectedLoadSM();

    int result = 0;
    for (uint32_t i = 0; i < count && result == 0; ++i) {
        if (m_flashapi_p->BlockFlagGet(1, i) == 0) continue;
        if (m_flashapi_p->SysEvtChk() != 0) {
            result = kResultStopped;
            break;
        }
        const uint8_t m = BlankDisturbSelect(window, i);
        if (m == 0) continue;
        uint32_t phys[kSockets] = {i, i, i, i}, dieBlk[kSockets], dieIdx[kSockets];
        BlockNumTranslate(i, phys, dieBlk, dieIdx);
        for (uint32_t d = 0; d < DieCountGet() && result == 0; ++d)
            if (CheckDieExist(d, dieIdx) && SwitchToDie(d, dieIdx)) result = BlankBlockSM(i, dieBlk, pages);
        if (m != 0xFF) SetDutsState(0xFF);
    }
    m_NandAPI_p->SM_ResetSwitchMask();
    if (ResetDevice() != 0 && result == 0) result = kResultBlankFail;
    return result;
}
