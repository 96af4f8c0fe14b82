// Verify and read: the devices' pages compared with the image window on all sockets at once
// (register by register or through the page state machine), or copied back from the read
// socket into the host's buffers.
//
// Layout compared: the same as the program path writes (the scheme's physical block per
// socket, its words per page, bytes on an 8-bit bus, big-endian 16-bit words on a 16-bit bus);
// with the scheme's on-chip ECC the last spare words of a page are not compared.
// Policy:
// - "Error bits allowed in one page" is a per-socket, per-page allowance: a socket passes a
//   page when its own count of differing bits is within it. A socket that miscompared but whose
//   count reads 0 has no count: it fails.
// - A failure is reported with the address of the page compared (logical block << 12 | page),
//   once per socket and page; the position within the page goes into the event log.
// - "Verify Level" thins out state-machine verify only; standard verify checks every page.
#include <algorithm>
#include <bit>

#include "algorithm/stdnand.h"
#include "algorithm/stdnand_util.h"
#include "platform/clock.h"
#include "platform/debug.h"

namespace {


constexpr uint32_t kOptMaskIrqRead = 0x40000000u;
constexpr uint32_t kAccSecondConfirm = 0x10;
constexpr uint32_t kCurOpVerifyRead = 13;
constexpr uint32_t kCurOpProgram = 10;
// Two bits, tested with != 0, so either one selects the large-page sequence. One of them is
// kAccSecondConfirm: flags of 0x01 give one read confirm, flags of 0x10 give two.
constexpr uint32_t kAccTwoByteRead = 0x11;
// The engine's per-socket bit-error count stops here: a count at it may stand for any more.
constexpr uint32_t kBitErrCountCeiling = 0xFF;
// The counting compare takes the page whole: one staging area for the 16-bit words.
constexpr uint32_t kWordsMax = 8192;
// Static because 16 KB is large for a stack. It is shared by all calls, so two gang compares must
// not overlap.
uint16_t s_PageWords16[kWordsMax];

using stdnand_util::IdleTurns;
using stdnand_util::WordAt;

} // namespace

// ---------------------------------------------------------------------------------------------
// Page reads

int StdNand::PageReadSetup(uint32_t b, uint32_t* dieBlk, uint32_t p, bool) {
    // Interrupt masking around the address phase has nothing to mask on this platform (see
    // stdnand_addr.cpp); the sequence is the same with and without it.
    DieBlocksCheck(b, dieBlk);
    // Large-page command set: the read confirm, as the state machine is set up (two-byte read).
    const bool large = (m_devparms_p->ulAccessFlags & kAccTwoByteRead) != 0;
    // On the small-page path the address phase is the whole setup, and its result is returned
    // directly as 0 or 1.
    if (!large) return BlkAddSet(READ_MAIN_ARRAY, true, b, dieBlk, p, m_read_timeout) != 0;
    if (BlkAddSet(READ_MAIN_ARRAY, false, b, dieBlk, p, m_read_timeout) != 0) return 1;
    CmdWrite(kCmdReadConfirm);
    // The array must have finished loading the page before a data word is taken. A timeout ends
    // the setup here with 1, so callers do not compare or copy the page.
    if (BusyWait(int(m_read_timeout), READ, int((b << 12) | p), true) != 0) return 1;
    // The read command goes out again after the wait: a NAND device that was polled through its
    // status register needs it before it puts out array data instead of status.
    CmdWrite(READ_MAIN_ARRAY);
    if (m_devparms_p->ulAccessFlags & kAccSecondConfirm) CmdWrite(kCmdReadConfirm);
    IdleTurns(10);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Compares

int StdNand::PageVerifyGang(uint32_t b, uint32_t p, uint8_t* data, uint32_t n) {
    CompareMaskSet(m_CompMask);
    uint32_t firstFail[kSockets] = {};
    uint16_t mask = 0;
    const int allowed = int(m_ErrBitsAllowed);
    if (m_DataWidth == 8) {
        mask = allowed != 0 ? m_NandAPI_p->DataCompareBuff8(data, n, allowed, firstFail)
                            : m_NandAPI_p->DataCompareBuff8(data, n);
    } else {
        if (n > kWordsMax) {
            ErrorRaise(kErrSetup, __LINE__, "page words beyond the compare buffer");
            return kResultVerifyFail;
        }
        for (uint32_t k = 0; k < n; ++k) s_PageWords16[k] = WordAt(data, k, true);
        mask = allowed != 0 ? m_NandAPI_p->DataCompareBuff16(s_PageWords16, n, allowed, firstFail)
                            : m_NandAPI_p->DataCompareBuff16(s_PageWords16, n);
    }
    mask &= 0x0F;
    if (mask == 0) return kResultOk;
    const bool go = MisCompare(VERIFY, uint8_t(mask), (b << 12) | p, CompareDataGet()) != 0;
    if (allowed != 0)
        for (unsigned i = 0; i < kSockets; ++i)
            if (mask & (1u << i))
                EvtLogf("Dut#%d found ErrorBits#%d till byte#%d (in one page), block=#%d, page=#%d\n", int(i),
                        int(firstFail[i] >> 24), int(firstFail[i] & 0xFFFFFF), int(b), int(p));
    return go ? kResultOk : kResultVerifyFail;
}

int StdNand::PageVerifySet(uint32_t b, uint32_t p, uint8_t** data, uint32_t n) {
    CompareMaskSet(m_CompMask);
    const bool wide = m_DataWidth == 16;
    const uint16_t width = wide ? 0xFFFF : 0x00FF;
    uint32_t count[kSockets] = {};
    uint8_t reported = 0;
    for (uint32_t w = 0; w < n; ++w) {
        uint16_t expected[kSockets];
        stdnand_util::SocketWordsAt(data, w, wide, expected);
        const uint16_t mask = m_NandAPI_p->DataCompareSet(expected) & 0x0F;
        if (mask == 0) continue;
        for (unsigned s = 0; s < kSockets; ++s) {
            if (!(mask & (1u << s)) || count[s] > m_ErrBitsAllowed) continue;
            const uint16_t got = ReadBackGet(s);
            count[s] += unsigned(std::popcount(unsigned((expected[s] ^ got) & width)));
        }
        uint8_t over = 0;
        for (unsigned s = 0; s < kSockets; ++s)
            if (count[s] > m_ErrBitsAllowed && !(reported & (1u << s))) over |= uint8_t(1u << s);
        if (over == 0) continue;
        reported |= over;
        if (m_ErrBitsAllowed != 0)
            for (unsigned s = 0; s < kSockets; ++s)
                if (over & (1u << s))
                    EvtLogf("Dut#%d found ErrorBits#%d till byte#%d (in one page), block=#%d, page =#%d\n",
                            int(s), int(count[s]), int(w), int(b), int(p));
        if (MisCompare(VERIFY, over, (b << 12) | p, 0) == 0) return kResultVerifyFail;
    }
    return kResultOk;
}

// Takes the engine's miscompare mask and clears the sockets whose bit errors are within the
// allowance; what stays set is a failure. With 4 bits allowed, mask 0x05 and counts of 3 for index
// 0 and 6 for index 2, the result is 0x04.
uint16_t StdNand::ProcessVerifyBitFail(uint32_t b, uint32_t p, uint16_t mask) {
    const uint32_t counts = m_NandAPI_p->SM_BitErrorsGet();
    // With no count for any socket there is nothing to excuse a miscompare, so the mask goes back
    // unchanged.
    if (counts == 0) return mask;
    for (unsigned i = 0; i < kSockets; ++i) {
        // A socket whose bit in the upper nibble is also set skips the count check and so keeps
        // its failure.
        if (!(mask & (1u << i)) || (mask & (1u << (i + 4)))) continue;
        const uint32_t e = NANDHardwareAPI::SM_BitErrorCount(counts, i);
        // A miscompare without a count is not a pass, nor is a count the register could not hold.
        if (e == 0 || e >= kBitErrCountCeiling || e > m_ErrBitsAllowed) {
            // The log uses the host's numbering, which runs against the index: index 0 is Skt4 and
            // index 3 is Skt1.
            EvtLogf("Verify blk %d page %d - fail Skt%d (%d bit-errors)", int(b), int(p), int(kSockets - i), int(e));
        } else {
            platform::DebugPrintf("Verify blk %d page %d - pass Skt%d (%d bit-errors)", int(b), int(p),
                                  int(kSockets - i), int(e));
            mask &= uint16_t(~(1u << i));
        }
    }
    return mask;
}

// ---------------------------------------------------------------------------------------------
// Verify

namespace {
// A missing operation record reads as 0, which equals neither operation code tested here; the
// block limit then comes from the programmed count.
uint32_t CurOp(FlashProgAPI* api) {
    const uint32_t* op = api->CurOpGet();
    return op != nullptr ? op[0] : 0;
}
} // namespace

int StdNand::Verify(ImagePageInfo& info) {
    SwitchToDie(0, nullptr);
    m_bb_mgr_p->m_page_stop_asked = false;
    SetChipECC(0);
    int err = StdModeSelected() ? Verify_Std(info) : Verify_SM(info);
    if (err != kResultOk) return err;
    if (m_OtpInfo_p != nullptr) {
        err = VerifyOTP(info);
        if (err != kResultOk) return err;
    }
    return ResetDevice() != 0 ? kResultVerifyFail : kResultOk;
}

int StdNand::Verify_Std(ImagePageInfo& info) {
    platform::DebugPrintf("StdNand::Verify() blk %d to %d\n", int(info.ulFirstBlock),
                          int(info.ulFirstBlock + info.ulNumBlocks - 1));
    const uint32_t count = CurOp(m_flashapi_p) == kCurOpVerifyRead ? m_bb_mgr_p->NumBlocksReadGet()
                                                                     : m_bb_mgr_p->NumBlocksProgGet();
    const uint32_t end = WindowEnd(info, count);
    CELow();
    int result = kResultOk;
    for (uint32_t i = info.ulFirstBlock; i < end && result == kResultOk; ++i) {
        if (m_flashapi_p->BlockFlagGet(1, uint32_t(i + m_BlockOffset)) == 0) continue;
        if (m_flashapi_p->SysEvtChk() != 0) {
            result = kResultStopped;
            break;
        }
        uint32_t phys[kSockets], dieBlk[kSockets], dieIdx[kSockets];
        BlockNumTranslate(i, phys, dieBlk, dieIdx);
        for (uint32_t j = 0; j < DieCountGet() && result == kResultOk; ++j)
            if (CheckDieExist(j, dieIdx) && SwitchToDie(j, dieIdx) && VerifyBlock_Std(info, i, dieBlk) != 0)
                result = kResultVerifyFail;
    }
    return ResetDevice() != 0 ? kResultVerifyFail : result;
}

int StdNand::VerifyBlock_Std(ImagePageInfo& info, uint32_t b, uint32_t* dieBlk) {
    const uint32_t leftOut = m_bb_mgr_p->QueryExpOnChipECCState(int(b)) != 0 ? m_SpareSize : 0;
    int result = kResultOk;
    for (uint32_t p = 0; p < m_PagesPerBlk && result == kResultOk; ++p) {
        const uint32_t words = m_bb_mgr_p->NumWordsProgPerPageGet(b, p);
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_GANG;
        uint8_t* data[kSockets] = {};
        m_bb_mgr_p->PageDataGet(b, p, mode, data, info);
        if (m_bb_mgr_p->m_page_stop_asked) return kResultVerifyFail;
        const uint8_t m = CheckDutlife(mode, const_cast<const uint8_t**>(data));
        if (m == 0) continue;
        if (m != 0xFF) SetDutsState(m);
        const bool maskIrq = (m_devparms_p->ulOptionFlags & kOptMaskIrqRead) != 0;
        if (PageReadSetup(b, dieBlk, p, maskIrq) != 0) {
            result = kResultAddrFail;
        } else {
            const uint32_t n = words > leftOut ? words - leftOut : 0;
            result = mode == BadBlockMgr::DATA_MODE_GANG ? PageVerifyGang(b, p, data[0], n)
                                                         : PageVerifySet(b, p, data, n);
        }
        if (m != 0xFF) SetDutsState(0xFF);
    }
    if (result == kResultOk && (m_devparms_p->ulResetFlags & 0x10) && ResetDie() != 0) return kResultVerifyFail;
    return result;
}

int StdNand::Verify_SM(ImagePageInfo& info) {
    const uint32_t pages = m_PagesPerBlk / std::max<uint32_t>(m_VerifyLevelDiv, 1);
    const uint32_t count = CurOp(m_flashapi_p) == kCurOpVerifyRead ? m_bb_mgr_p->NumBlocksReadGet()
                                                                     : m_bb_mgr_p->NumBlocksProgGet();
    const uint32_t end = WindowEnd(info, count);
    platform::DebugPrintf("StdNand::Verify_SM() blk %d to %d\n", int(info.ulFirstBlock),
                          int(info.ulFirstBlock + info.ulNumBlocks - 1));
    if (pages != m_PagesPerBlk)
        platform::DebugPrintf("StdNand::Verify_SM() - Verifying %d device pages per device block\n", int(pages));
    if (info.ulFirstBlock >= end) return kResultOk;
    if (m_bVerifyAfterProg && CurOp(m_flashapi_p) == kCurOpProgram) {
        // Every page was compared right after it was programmed, and its result collected there.
        platform::DebugPrintf("%s - Skip separate Verify\n", "Verify After Programming");
        return kResultOk;
    }
    const int f = ResetDevice();
    const int g = m_flashapi_p->SysEvtChk();
    GangRead();
    CELow();
    m_NandAPI_p->SM_Clear();
    m_NandAPI_p->SM_SetSwitchMask();
    CompareMaskSet(m_CompMask);
    int result = g != 0 ? kResultStopped : f != 0 ? kResultFail : kResultOk;
    for (uint32_t i = info.ulFirstBlock; i < end && result == kResultOk; ++i) {
        if (m_flashapi_p->BlockFlagGet(1, i) == 0) continue;
        if (m_flashapi_p->SysEvtChk() != 0) {
            result = kResultStopped;
            break;
        }
        uint32_t phys[kSockets], dieBlk[kSockets], dieIdx[kSockets];
        BlockNumTranslate(i, phys, dieBlk, dieIdx);
        for (uint32_t j = 0; j < DieCountGet() && result == kResultOk; ++j)
            if (CheckDieExist(j, dieIdx) && SwitchToDie(j, dieIdx) && VerifyBlock_SM(info, i, dieBlk) != 0)
                result = kResultVerifyFail;
    }
    m_NandAPI_p->SM_ResetSwitchMask();
    return ResetDevice() != 0 ? kResultVerifyFail : result;
}

int StdNand::VerifyBlock_SM(ImagePageInfo& info, uint32_t b, uint32_t* dieBlk) {
    const uint32_t pages = m_PagesPerBlk / std::max<uint32_t>(m_VerifyLevelDiv, 1);
    const uint32_t leftOut = m_bb_mgr_p->QueryExpOnChipECCState(int(b)) != 0 ? m_SpareSize : 0;
    // The compare still running in the engine, and its page.
    bool pending = false;
    uint32_t pendingPage = 0;
    auto collect = [&]() -> int {
        if (!pending) return kResultOk;
        pending = false;
        const uint8_t r = m_NandAPI_p->SM_VerData_GetResult();
        if (r == 0) return kResultOk;
        const uint8_t l = uint8_t(NANDHardwareAPI::SM_ResultSocketMask(uint8_t(ProcessVerifyBitFail(b, pendingPage, r))));
        if (l == 0) return kResultOk;
        platform::DebugPrintf("Verify fail, blk %d, page %d\n", int(b), int(pendingPage));
        return MisCompare(VERIFY, l, (b << 12) | pendingPage, CompareDataGet()) != 0 ? kResultOk
                                                                                                         : kResultVerifyFail;
    };
    bool bank = false, first = true;
    int result = kResultOk;
    for (uint32_t p = 0; p < pages && result == kResultOk; ++p) {
        const uint32_t words = m_bb_mgr_p->NumWordsProgPerPageGet(b, p);
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_GANG;
        uint8_t* data[kSockets] = {};
        m_bb_mgr_p->PageDataGet(b, p, mode, data, info);
        if (m_bb_mgr_p->m_page_stop_asked) return kResultVerifyFail;
        const uint8_t m = CheckDutlife(mode, const_cast<const uint8_t**>(data));
        if (m == 0) continue;
        DieBlocksCheck(b, dieBlk);
        const uint32_t n = words > leftOut ? words - leftOut : 0;
        if (mode == BadBlockMgr::DATA_MODE_GANG) {
            uint32_t addr[5] = {};
            GenerateDevAddr(dieBlk, p, addr);
            m_NandAPI_p->SM_SetNandAddr(addr, bank);
            m_NandAPI_p->CopyData2BRAM(data[0], bank, words * (m_DataWidth / 8));
            result = collect();
            if (result != kResultOk) break;
            m_NandAPI_p->SM_DataCompareBuff8(n, bank, first);
            if (m_bSMRestartCompare) first = false;
            pending = true;
            pendingPage = p;
        } else {
            result = collect();
            if (result != kResultOk) break;
            if (m != 0xFF) SetDutsState(m);
            m_NandAPI_p->SM_ResetSwitchMask();
            if (PageReadSetup(b, dieBlk, p, false) != 0)
                result = kResultAddrFail;
            else
                result = PageVerifySet(b, p, data, n);
            m_NandAPI_p->SM_SetSwitchMask();
            if (m != 0xFF) SetDutsState(0xFF);
        }
        bank = !bank;
    }
    const int last = collect();
    return result != kResultOk ? result : last;
}

// ---------------------------------------------------------------------------------------------
// Read

int StdNand::Read(ImagePageInfo& info) {
    const uint32_t end = uint32_t(std::min<uint64_t>(uint64_t(info.ulFirstBlock) + info.ulNumBlocks,
                                                     m_bb_mgr_p->NumBlocksReadGet()));
    platform::DebugPrintf("StdNand::Read()  blk %d to %d\n", int(info.ulFirstBlock),
                          int(info.ulFirstBlock + info.ulNumBlocks - 1));
    m_bReadDone = true;
    SwitchToDie(0, nullptr);
    CELow();
    const bool wide = m_DataWidth == 16;
    int err = kResultOk;
    for (uint32_t i = info.ulFirstBlock; i < end && err == kResultOk; ++i) {
        if (m_flashapi_p->SysEvtChk() != 0) {
            err = kResultStopped;
            break;
        }
        uint32_t phys[kSockets], dieBlk[kSockets], dieIdx[kSockets];
        BlockNumTranslate(i, phys, dieBlk, dieIdx);
        for (uint32_t j = 0; j < DieCountGet() && err == kResultOk; ++j) {
            if (!CheckDieExist(j, dieIdx) || !SwitchToDie(j, dieIdx)) continue;
            for (uint32_t k = 0; k < m_PagesPerBlk && err == kResultOk; ++k) {
                const uint32_t words = m_bb_mgr_p->NumWordsReadPerPageGet(i, k);
                uint8_t* out = nullptr;
                m_bb_mgr_p->PageDataGetRead(i, k, out, info);
                if (out == nullptr) continue;
                if (PageReadSetup(i, dieBlk, k, false) != 0) {
                    err = kResultReadFail;
                    break;
                }
                for (uint32_t w = 0; w < words; ++w) stdnand_util::WordPut(out, w, wide, SingleRead());
            }
        }
    }
    int result = err;
    if (result == kResultOk && m_OtpInfo_p != nullptr) result = ReadOTP(info);
    if (ResetDevice() != 0) result = kResultReadFail;
    if (result == kResultOk) m_bb_mgr_p->NewImageDataNotify();
    return result;
}
