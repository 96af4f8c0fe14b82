// Power-up, power-down and the electronic identification of the devices in all sockets.
//
// Power-up order: algorithm state and pins first (chips deselected), supplies 1 and 3 (3 first
// when the definition asks for it), supply 2 last; then pin drivers on, reset, the safety ID
// check, the bad-block scan into the primary table, and the scheme told of every bad block in
// ascending block order before it computes its mapping. Power-down re-scans the marks into the
// secondary table and reports blocks whose bad sockets changed, then switches everything off.
//
// Identification compares the first ID word against the manufacturer byte and the second
// against the device byte. A socket already failed on its manufacturer byte is not compared
// again; every other socket's device byte is compared whatever happened on its neighbours.
#include <cstdio>
#include <cstring>

#include "algorithm/stdnand.h"
#include "algorithm/stdnand_util.h"
#include "hardware/LM_Phapi.h"
#include "platform/debug.h"
#include "platform/ose.h"

namespace {

constexpr uint32_t kPinPower = 12;      // the programmer's device power switch line
constexpr uint32_t kPinB3 = 0xB3;
// The socket adapter whose wiring has its own use for pin 0xB3: it is left alone there.
constexpr uint32_t kAdapterOwnPinB3 = 0x0B30;
constexpr int kSafetyIdCount = 256;
constexpr unsigned kSettleTurns = 10000;
constexpr unsigned kOffTurns = 1000;

using stdnand_util::IdleTurns;
using stdnand_util::SocketListAppend;

struct IdMasks {
    uint8_t manuf;    // sockets whose first ID word differs
    uint8_t device;   // sockets whose first word matched and whose second differs
};

void IdCommand(StdNand& a) {
    a.CmdWrite(kCmdReadId);
    a.m_NandAPI_p->SetALE(true);
    a.GangWrite(0x00);
    a.m_NandAPI_p->SetALE(false);
}

// The ID sequence; dataPins, when given, is driven on the data lines before the first read.
IdMasks IdSequence(StdNand& a, const uint16_t* dataPins) {
    const DEVPARMS& p = *a.GetDevParms();
    if (p.ulOptionFlags & 0x2) {
        IdCommand(a);
        a.CompareDataSet(p.usManufId);
    }
    IdCommand(a);
    a.CompareDataSet(p.usManufId);
    if (dataPins != nullptr) a.m_NandAPI_p->SetDataPins(*dataPins, true);
    IdMasks m;
    m.manuf = uint8_t(a.GangRead() & 0xF);
    a.CompareDataSet(p.usDeviceId);
    m.device = uint8_t(a.GangRead() & 0xF & ~m.manuf);
    return m;
}

// The marks read again at power-down against those of power-up, on the sockets still active.
void PowerDownConsistencyCheck(StdNand& a, FlashProgAPI& host) {
    if (a.BadBlockMemUpdate(a.m_SecondaryBadBlockInfo_p) != 0) return;
    if (a.m_MarkBadResult != 2 && (a.m_MarkBadResult == 1 || a.m_bReadDone)) {
        a.AddNewBadBlocksToTable(a.m_SecondaryBadBlockInfo_p);
        a.m_bReadDone = false;
    }
    const uint32_t active = theLM_Phapi.ActiveDUTMaskGet();
    uint8_t changed = 0;
    for (uint32_t b = 0; b < a.m_DevBlocks; ++b) {
        const uint8_t before = a.m_PrimaryBadBlockInfo_p[b], now = a.m_SecondaryBadBlockInfo_p[b];
        const uint8_t d = uint8_t((before ^ now) & active);
        if (d == 0) continue;
        char line[96];
        std::snprintf(line, sizeof line, "Inconsistent Bad Block Info: Block %d was 0x%X, now it's 0x%X\n", int(b),
                      unsigned(before), unsigned(now));
        host.EvtLogPost(line);
        changed |= d;
    }
    if (changed != 0) a.MisCompare(AlgorithmTypes::READ, changed, 0, 0);
}

} // namespace

namespace stdnand_id {
// For the bad-block scan's safety check: manufacturer mismatches in bits 0-3, device-byte
// mismatches in bits 4-7.
uint8_t IdRead(StdNand& a) {
    const IdMasks m = IdSequence(a, nullptr);
    return uint8_t(m.manuf | (m.device << 4));
}
} // namespace stdnand_id

// ---------------------------------------------------------------------------------------------
// Power-up

void StdNand::PowerUp() {
    platform::DebugPuts("StdNand::PowerUp\n");
    if (m_flashapi_p == nullptr) return;
    // Nothing is switched on for an object that Initialize did not complete.
    if (!m_bInitialized || m_NandAPI_p == nullptr || m_bb_mgr_p == nullptr || m_PrimaryBadBlockInfo_p == nullptr) {
        ErrorRaise(kErrInternal, __LINE__, "assert failed: m_bInitialized");
        return;
    }
    SetUpPrePowerUp();
    if (m_devparms_p->ulOptionFlags & 0x80000000u) {
        m_flashapi_p->Supply3Set(m_devparms_p->usSupply3, 0);
        m_flashapi_p->Supply1Set(m_devparms_p->usSupply1, 0);
    } else {
        m_flashapi_p->Supply1Set(m_devparms_p->usSupply1, 0);
        m_flashapi_p->Supply3Set(m_devparms_p->usSupply3, 0);
    }
    m_flashapi_p->Supply2Set(m_devparms_p->usSupply2, 1);
    SetUpPostPowerUp();
}

void StdNand::SetUpPrePowerUp() {
    platform::DebugPuts("StdNand::SetUpPrePowerUp\n");
    // Sockets this object switched off during an operation that ended in an error are still
    // off at the host: they are given back before the mask is forgotten.
    for (unsigned i = 0; i < kSockets; ++i)
        if (m_DisabledDutMask & (1u << i)) m_flashapi_p->SktStateSet(1, int(kSockets - i));
    m_PowerUpFlags = 0xFF;
    m_DisabledDutMask = 0;
    m_ChipECCState = 0xF0;
    if (m_PrimaryBadBlockInfo_p != nullptr) std::memset(m_PrimaryBadBlockInfo_p, 0, m_DevBlocks);
    if (m_SecondaryBadBlockInfo_p != nullptr) std::memset(m_SecondaryBadBlockInfo_p, 0, m_DevBlocks);
    if (m_NandAPI_p->SpeedUpInstalled()) {
        NAND_API_PARMS parms;
        InitAPIParams(&parms);
        m_NandAPI_p->SetFPGADefaults();
        m_NandAPI_p->SM_InitNandParameters(&parms);
    }
    m_NandAPI_p->InitPins(m_pinCE, m_pinWE, m_pinOE, m_pinALE, m_pinCLE);
    if (m_flashapi_p->IsPinValid(m_pinSE) != 0) m_flashapi_p->PinSet(m_pinSE, PIN_LOW, 0, 0);
    m_flashapi_p->PinSet(kPinPower, PIN_LOW, 0, 0);
    if (m_devparms_p->ulAdapterId != kAdapterOwnPinB3) m_flashapi_p->PinSet(kPinB3, PIN_LOW, 0, 0);
    CEHigh();
}

void StdNand::SetUpPostPowerUp() {
    platform::DebugPuts("StdNand::SetUpPostPowerUp\n");
    IdleTurns(kSettleTurns);
    SwitchToDie(0, nullptr);
    m_flashapi_p->PinSet(kPinPower, PIN_HIGH, 0, 0);
    if (m_devparms_p->ulAdapterId != kAdapterOwnPinB3) m_flashapi_p->PinSet(kPinB3, PIN_LOW, 0, 0);
    CEHigh();
    m_flashapi_p->PinDriverEnable(1);
    ose::delay(10);
    if (ResetDevice() != 0) {
        ErrorRaise(kErrConfig, __LINE__, "Unknown error calling ResetDie");
        return;
    }
    // A false result means the host answered stop to a failing socket (or to a reset that
    // timed out): the scan of every block must not follow.
    if (!m_bCloseSafetyIDCheck && !IDCheckLoop(kSafetyIdCount)) {
        ErrorRaise(kErrConfig, __LINE__, "Power up stopped at the safety ID check");
        return;
    }
    if (BadBlockMemUpdate(m_PrimaryBadBlockInfo_p) != 0) {
        ErrorRaise(kErrConfig, __LINE__, "Unknown error calling BadBlockMemUpdate");
        return;
    }
    m_MarkBadResult = uint32_t(m_bb_mgr_p->GetBlocksToMarkBad(m_MarkBadCounts_p, m_MarkBadBlocks_p,
                                                               m_MarkPageBuf_p, &m_MarkBadFlag));
    if (m_MarkBadResult != 2) {
        if (m_InitialBadBlockInfo_p != nullptr) {
            ErrorRaise(kErrConfig, __LINE__, "Memory Leak Detected");
            return;
        }
        m_InitialBadBlockInfo_p = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(m_DevBlocks));
        if (m_InitialBadBlockInfo_p == nullptr) {
            ErrorRaise(kErrConfig, __LINE__, "No enough memory m_InitialBadBlockInfo_p");
            return;
        }
        std::memcpy(m_InitialBadBlockInfo_p, m_PrimaryBadBlockInfo_p, m_DevBlocks);
        AddNewBadBlocksToTable(m_PrimaryBadBlockInfo_p);
    }
    m_bb_mgr_p->NewDevicesNotify();
    for (uint32_t b = 0; b < m_DevBlocks; ++b) {
        if (m_PrimaryBadBlockInfo_p[b] == 0) continue;
        if (m_bb_mgr_p->ReportBadBlock(m_PrimaryBadBlockInfo_p[b], b) != 0) {
            ErrorRaise(kErrConfig, __LINE__, "Unknown error calling ReportBadBlock");
            return;
        }
    }
    m_bb_mgr_p->ReportBackBadBlock(m_PrimaryBadBlockInfo_p);
    m_bb_mgr_p->PostBadBlockInfo();
    if (m_bb_mgr_p->BadBlocksReadNotify() != 0) {
        ErrorRaise(kErrConfig, __LINE__, "unexpected number or position of bad blocks see eventlog");
        return;
    }
    if (ResetDevice() != 0) {
        ErrorRaise(kErrConfig, __LINE__, "Unknown error calling ResetDie");
        return;
    }
    // With no pre-programmed blocks there is no selection to give back.
    if (m_bb_mgr_p->GetNumBlocksPreProg() != 0) PreProgVeriBlocksFlagRestore();
}

// ---------------------------------------------------------------------------------------------
// Identification

int StdNand::IDCheck() {
    platform::DebugPuts("StdNand::IDCheck()\n");
    if (m_flashapi_p == nullptr || m_NandAPI_p == nullptr) return 0;
    SwitchToDie(0, nullptr);
    bool passing = true;
    CompareMaskSet(m_CompMask);
    for (uint32_t d = 0; d < DieCountGet() && passing; ++d) {
        SwitchToDie(d, nullptr);
        CELow();
        const IdMasks m = IdSequence(*this, nullptr);
        if (m.manuf != 0 && MisCompare(ID_CHECK, m.manuf, 0, m_devparms_p->usManufId) == 0) passing = false;
        if (passing && m.device != 0 && MisCompare(ID_CHECK, m.device, 0, m_devparms_p->usDeviceId) == 0)
            passing = false;
    }
    // Even after a stop the devices are left reset and deselected.
    CEHigh();
    if (ResetDevice() != 0) passing = false;
    return passing ? 1 : 0;
}

bool StdNand::IDCheckLoop(int count) {
    EvtLogf("StdNand::IDCheckLoop: count = %d", count);
    SwitchToDie(0, nullptr);
    CompareMaskSet(m_CompMask);
    const DEVPARMS& p = *m_devparms_p;
    for (uint32_t d = 0; d < DieCountGet(); ++d) {
        SwitchToDie(d, nullptr);
        for (int j = 0; j < count; ++j) {
            CELow();
            const uint16_t pins = (j & 1) ? 0x0000 : 0xFFFF;
            const IdMasks m = IdSequence(*this, &pins);
            bool failed = false;
            const uint8_t masks[2] = {m.manuf, m.device};
            const uint16_t expected[2] = {p.usManufId, p.usDeviceId};
            for (unsigned k = 0; k < 2; ++k) {
                if (masks[k] == 0) continue;
                if (MisCompare(ID_CHECK, masks[k], 0, expected[k]) == 0) failed = true;
                char line[96] = "StdNand::IDCheckLoop(): failed on socket(s): ";
                SocketListAppend(line, sizeof line, masks[k]);
                EvtLogf("%s", line);
            }
            if (!failed && (p.ulResetFlags & 0x2) && ResetDie() != 0) failed = true;
            CEHigh();
            if (failed) {
                ResetDevice();
                return false;
            }
        }
    }
    CEHigh();
    return ResetDevice() == 0;
}

void StdNand::GetDutsValue(uint16_t* out) {
    for (unsigned s = 0; s < kSockets; ++s) out[s] = ReadBackGet(s);
}

// ---------------------------------------------------------------------------------------------
// Power-down

void StdNand::PowerDown() {
    platform::DebugPuts("StdNand::PowerDown()\n");
    if (m_flashapi_p == nullptr) return;
    // After a failed Initialize there may be no driver, scheme or tables: only the supplies and
    // pins are switched off then.
    const bool ready = m_NandAPI_p != nullptr && m_bb_mgr_p != nullptr && m_PrimaryBadBlockInfo_p != nullptr &&
                       m_SecondaryBadBlockInfo_p != nullptr;
    if (ready) {
        SwitchToDie(0, nullptr);
        ResetDevice();
        if (m_bCheckBBMarkInDataFile && m_flashapi_p->SysEvtChk() == 0) PowerDownConsistencyCheck(*this, *m_flashapi_p);
        std::memset(m_PrimaryBadBlockInfo_p, 0, m_DevBlocks);
        std::memset(m_SecondaryBadBlockInfo_p, 0, m_DevBlocks);
    }
    if (m_InitialBadBlockInfo_p != nullptr) {
        m_flashapi_p->MemFree(m_InitialBadBlockInfo_p);
        m_InitialBadBlockInfo_p = nullptr;
    }
    if (m_MarkPageBuf_p != nullptr) std::memset(m_MarkPageBuf_p, 0xFF, m_PageBytes);
    if (m_bb_mgr_p != nullptr) m_bb_mgr_p->CleanUpGetBlocksToMarkBad(m_MarkBadCounts_p, m_MarkBadBlocks_p);
    if (m_NandAPI_p != nullptr) CEHigh();
    m_flashapi_p->PinSet(kPinPower, PIN_LOW, 0, 0);
    IdleTurns(kOffTurns);
    m_flashapi_p->PinDriverEnable(0);
    m_flashapi_p->Supply1Set(0, 0);
    m_flashapi_p->Supply2Set(0, 0);
    m_flashapi_p->Supply3Set(0, 1);
}
