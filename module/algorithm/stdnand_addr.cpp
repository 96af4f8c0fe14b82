// Device addressing and the low-level sequences every device operation is built from: logical
// block to one physical block per socket (through the scheme) and to a die and die block, die
// switching, sockets off and on at the host, a command with per-socket address cycles, status
// polling with a poll limit, and resets.
//
// Address cycles, by m_AleStyle (column bytes are always 0, row = die block x pages + page):
//   0, 1        col, row[7:0], row[15:8], row[23:16]          style 0 sends 3, style 1 all 4
//   2, 4        col, col, row[7:0] .. row[31:24]               4 bytes sent
//   3, 5, 6, 7  the same                                       5 bytes sent
// A row-only sequence (block erase) starts at the first row byte.
//
// The processor's interrupt masking that the definition may ask for around address cycles
// (ulAccessFlags 0x100) has nothing to mask on this platform: the bus cycles of one sequence are
// never interleaved with others, so the flag is accepted and changes nothing.
#include <cstring>

#include "algorithm/stdnand.h"
#include "algorithm/stdnand_util.h"
#include "hardware/LM_Phapi.h"
#include "platform/clock.h"
#include "platform/debug.h"

namespace {

constexpr unsigned kAddrBytesMax = 6;

// Per address style: bytes sent, first row byte.
struct AleStyle {
    uint8_t end;
    uint8_t rowStart;
};
constexpr AleStyle kAleStyles[8] = {{3, 1}, {4, 1}, {4, 2}, {5, 2}, {4, 2}, {5, 2}, {5, 2}, {5, 2}};

using stdnand_util::IdleTurns;

} // namespace

uint32_t StdNand::DieCountGet() const { return ((m_devparms_p->ulOptionFlags >> 8) & 0xF) + 1; }

// ---------------------------------------------------------------------------------------------
// Engine ports held by the frame

// Every access goes through the driver; before the driver exists the ports read as an
// unconnected bus would (all ones: every socket differs, nothing passes unseen) and writes go
// nowhere.
void StdNand::CompareDataSet(uint16_t value) {
    if (m_NandAPI_p != nullptr) m_NandAPI_p->CompareDataSet(value);
}

// The frame keeps the mask it last wrote, so that a sequence borrowing the compare (BusyWait)
// can give it back as it found it.
void StdNand::CompareMaskSet(uint16_t value) {
    m_CompMaskCur = value;
    if (m_NandAPI_p != nullptr) m_NandAPI_p->CompareMaskSet(value);
}

uint16_t StdNand::GangRead() { return m_NandAPI_p != nullptr ? m_NandAPI_p->GangDataRead() : 0xFFFF; }

uint16_t StdNand::CompareDataGet() { return m_NandAPI_p != nullptr ? m_NandAPI_p->CompareDataGet() : 0xFFFF; }

uint16_t StdNand::ReadBackGet(unsigned socket) {
    return m_NandAPI_p != nullptr ? m_NandAPI_p->ReadBackGet(socket) : 0xFFFF;
}

uint16_t StdNand::SingleRead() { return m_NandAPI_p != nullptr ? m_NandAPI_p->SingleDataRead() : 0xFFFF; }

void StdNand::GangWrite(uint16_t value) {
    if (m_NandAPI_p != nullptr) m_NandAPI_p->DataWriteBuff16(&value, 1);
}

void StdNand::CmdWrite(uint8_t cmd) {
    m_NandAPI_p->SetCLE(true);
    GangWrite(cmd);
    m_NandAPI_p->SetCLE(false);
}

void StdNand::CEHigh() { m_NandAPI_p->PinSet(m_pinCE, PIN_HIGH); }
void StdNand::CELow() { m_NandAPI_p->PinSet(m_pinCE, PIN_LOW); }

// ---------------------------------------------------------------------------------------------
// Translation and dies

int StdNand::BlockNumTranslate(uint32_t block, uint32_t* phys, uint32_t* dieBlk, uint32_t* dieIdx) {
    const bool mapped = m_bb_mgr_p != nullptr &&
                        (block < m_bb_mgr_p->NumBlocksProgGet() || block < m_bb_mgr_p->NumBlocksReadGet());
    uint32_t work[kSockets];
    for (unsigned s = 0; s < kSockets; ++s) {
        work[s] = (phys != nullptr && !mapped) ? phys[s] : block;
        dieBlk[s] = work[s];
        if (phys != nullptr) phys[s] = work[s];
        if (dieIdx != nullptr) dieIdx[s] = 0;
    }
    if (phys != nullptr && mapped) m_bb_mgr_p->BlockNumTranslate(block, work);

    const uint32_t dies = m_DieInfo_p != nullptr ? DieCountGet() : 0;
    const bool relative = (m_devparms_p->ulOptionFlags & 0x1000) != 0;
    for (unsigned s = 0; s < kSockets; ++s) {
        if (phys != nullptr) phys[s] = work[s];
        // Without a die table yet, the device is one die of m_DevBlocks blocks.
        uint32_t die = kNoDie, first = 0;
        if (dies == 0 && work[s] < m_DevBlocks) {
            die = 0;
        }
        for (uint32_t j = 0; j < dies; ++j) {
            if (m_DieInfo_p[j].ulDieFirstBlk <= work[s] && work[s] <= m_DieInfo_p[j].ulDieLastBlk) {
                die = j;
                first = m_DieInfo_p[j].ulDieFirstBlk;
                break;
            }
        }
        // A block in no die is no die block: it is marked so that no sequence addresses it.
        if (dieIdx != nullptr) dieIdx[s] = die;
        dieBlk[s] = die == kNoDie ? kNoBlock : work[s] - (relative ? first : 0);
    }
    return 1;
}

bool StdNand::CheckDieExist(uint32_t die, uint32_t* dieIdx) {
    if (DieCountGet() == 1 || dieIdx == nullptr) return true;
    for (unsigned s = 0; s < kSockets; ++s)
        if (dieIdx[s] == die) return true;
    return false;
}

bool StdNand::SwitchToDie(uint32_t die, uint32_t* dieIdx) {
    if (DieCountGet() == 1) return true;
    if (m_DieInfo_p == nullptr || die >= DieCountGet() || m_NandAPI_p == nullptr) return false;
    CEHigh();
    uint32_t mask = 0xF;
    if (dieIdx != nullptr) {
        mask = 0;
        for (unsigned s = 0; s < kSockets; ++s)
            if (dieIdx[s] == die) mask |= 1u << s;
    }
    if (!SetDutsState(mask)) return false;
    m_pinCE = m_DieInfo_p[die].ulPinCE;
    CELow();
    m_devparms_p->usDeviceId = uint16_t(m_DieInfo_p[die].ulDeviceId);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Sockets

bool StdNand::SetDutsState(uint32_t mask) {
    if ((m_devparms_p->ulResetFlags & 0x20) != 0) GangWrite(0xFF);
    const uint32_t active = theLM_Phapi.ActiveDUTMaskGet();
    bool any = false;
    for (unsigned i = 0; i < kSockets; ++i) {
        const uint32_t bit = 1u << i;
        const int socket = int(kSockets - i);
        if (!(mask & bit)) {
            if (active & bit) {
                m_flashapi_p->SktStateSet(4, socket);
                m_DisabledDutMask |= bit;
            }
        } else if (active & bit) {
            any = true;
        } else if (m_DisabledDutMask & bit) {
            m_flashapi_p->SktStateSet(1, socket);
            m_DisabledDutMask &= ~bit;
            any = true;
        }
    }
    return any;
}

void StdNand::DisableAllDutsExcept(int keep, bool* switchedOff) {
    for (unsigned i = 0; i < kSockets; ++i) {
        switchedOff[i] = false;
        const int socket = int(kSockets - i);
        if (int(i) != keep && m_flashapi_p->SktStateGet(socket) == 1) {
            m_flashapi_p->SktStateSet(4, socket);
            switchedOff[i] = true;
        }
    }
}

void StdNand::EnableDutsExcept(int keep, bool* switchedOff) {
    for (unsigned i = 0; i < kSockets; ++i)
        if (int(i) != keep && switchedOff[i]) m_flashapi_p->SktStateSet(1, int(kSockets - i));
}

int StdNand::MisCompare(DEV_OP_E op, uint8_t mask, uint32_t address, uint16_t expected) {
    if (mask == 0) return m_DisabledDutMask != 0;
    const int answer = m_flashapi_p->MisCompare(op, mask, address, expected);
    // With sockets switched off by the algorithm itself, a failure never stops the operation.
    if (m_DisabledDutMask != 0) return 1;
    return answer;
}

// ---------------------------------------------------------------------------------------------
// Address cycles

uint64_t StdNand::DeviceAddrCompute(uint32_t block, uint32_t page) {
    return uint64_t(uint32_t((block << 12) | page));
}

unsigned StdNand::AddrBytesBuild(uint32_t style, uint32_t row, uint8_t* bytes, unsigned* rowStart) {
    if (style >= sizeof kAleStyles / sizeof kAleStyles[0]) return 0;
    const AleStyle& st = kAleStyles[style];
    std::memset(bytes, 0, kAddrBytesMax);
    for (unsigned i = st.rowStart; i < kAddrBytesMax && i - st.rowStart < 4; ++i)
        bytes[i] = uint8_t(row >> (8 * (i - st.rowStart)));
    if (rowStart != nullptr) *rowStart = st.rowStart;
    return st.end;
}

void StdNand::AddrCyclesSend(const uint8_t (*bytes)[8], unsigned start, unsigned end) {
    for (unsigned i = start; i < end; ++i) {
        const uint16_t cycle[kSockets] = {bytes[0][i], bytes[1][i], bytes[2][i], bytes[3][i]};
        m_NandAPI_p->AddrWriteSet(cycle);
    }
}

int StdNand::BlkAddSet(uint8_t cmd, bool wait, uint32_t block, uint32_t* dieBlk, uint32_t page,
                       uint32_t pollLimit, bool rowOnly) {
    if (m_NandAPI_p == nullptr) {
        ErrorRaise(kErrInternal, __LINE__, "assert failed: m_NandAPI_p!=NULL");
        return 1;
    }
    const uint32_t address = uint32_t(DeviceAddrCompute(block, page));
    if (BusyWait(int(pollLimit), READ, int(address), true) == 1) return 1;
    const bool resetFirst = (m_bResetBeforeProg && cmd == kCmdPageProgram) ||
                            (m_bResetBeforeRead && (cmd == READ_MAIN_ARRAY || cmd == kCmdReadConfirm));
    if (resetFirst) {
        CEHigh();
        CELow();
        CmdWrite(kCmdReset);
        if (BusyWait(int(m_reset_timeout), READ, 0, true) == 1) return 1;
    }
    const uint32_t active = theLM_Phapi.ActiveDUTMaskGet();
    uint8_t bytes[kSockets][8] = {};
    unsigned end = 0, rowStart = 0;
    for (unsigned s = 0; s < kSockets; ++s) {
        // A socket whose block lies in no die would be sent a row of some other block.
        if (dieBlk[s] == kNoBlock && (active & (1u << s))) {
            ErrorRaisef(kErrRange, __LINE__, "block %u of socket %u lies in no die", unsigned(block),
                        unsigned(kSockets - s));
            return 1;
        }
        const uint32_t row = dieBlk[s] * m_PagesPerBlk + (page & 0xFFFF);
        end = AddrBytesBuild(m_AleStyle, row, bytes[s], &rowStart);
    }
    if (end == 0) return 0;   // no such address style: nothing is sent
    CmdWrite(cmd);
    if (m_devparms_p->ulAccessFlags & 0x10000) {
        CEHigh();
        CELow();
    }
    AddrCyclesSend(bytes, rowOnly ? rowStart : 0, end);
    if (!wait) return 0;
    if (BusyWait(int(pollLimit), READ, int(address), true) == 1) return 1;
    CmdWrite(cmd);
    return 0;
}

int StdNand::BlkAddSet(uint8_t cmd, bool wait, uint32_t block, uint32_t page, uint32_t pollLimit,
                       bool rowOnly) {
    uint32_t phys[kSockets] = {block, block, block, block};
    uint32_t dieBlk[kSockets];
    BlockNumTranslate(block, phys, dieBlk, nullptr);
    return BlkAddSet(cmd, wait, block, dieBlk, page, pollLimit, rowOnly);
}

// ---------------------------------------------------------------------------------------------
// Status polling and resets

int StdNand::BusyWait(int pollLimit, DEV_OP_E op, int address, bool report) {
    if (m_NandAPI_p == nullptr) {
        ErrorRaise(kErrInternal, __LINE__, "assert failed: m_NandAPI_p!=NULL");
        return 1;
    }
    // Only the ready bit is compared here; whoever set the mask before gets it back, so that a
    // later ID or data compare does not see one bit only.
    const uint16_t savedMask = m_CompMaskCur;
    CompareDataSet(m_ReadyBit);
    CompareMaskSet(uint16_t(~m_ReadyBit));
    CmdWrite(kCmdReadStatus);
    const bool resend = (m_devparms_p->ulOptionFlags & 0x2) != 0;
    uint16_t busy = 0;
    bool ready = pollLimit <= 0;
    for (int i = 0; i < pollLimit; ++i) {
        busy = GangRead();
        if (busy == 0) {
            ready = true;
            break;
        }
        if (resend) CmdWrite(kCmdReadStatus);
        IdleTurns(10);
    }
    CompareMaskSet(savedMask);
    if (ready) return 0;
    if (!report) return 2;   // still busy: never "ready"
    return MisCompare(op, uint8_t(busy & 0xFF), uint32_t(address), 0) == 0 ? 1 : 0;
}

int StdNand::ResetDie() {
    if (m_NandAPI_p == nullptr) {
        ErrorRaise(kErrInternal, __LINE__, "assert failed: m_NandAPI_p!=NULL");
        return 1;
    }
    CEHigh();
    CELow();
    CmdWrite(kCmdReset);
    if (BusyWait(int(m_reset_timeout), READ, 0, true) == 1) return 1;
    uint32_t block0[kSockets] = {0, 0, 0, 0};
    const int failed = BlkAddSet(READ_MAIN_ARRAY, true, 0, block0, 0, m_read_timeout, false);
    CEHigh();
    return failed;
}

int StdNand::ResetDevice() {
    int failed = 0;
    for (uint32_t die = 0; die < DieCountGet() && failed == 0; ++die) {
        SwitchToDie(die, nullptr);
        failed = ResetDie();
    }
    SwitchToDie(0, nullptr);
    if (m_NandAPI_p != nullptr) CEHigh();
    return failed;
}
