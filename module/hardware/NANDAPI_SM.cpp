// The page state machine of the accelerated FPGA, its block RAM and the power-on self-tests.
//
// Block RAM as this driver lays it out: page RAM (engine page + 0x10000, 2048 words) holds the
// first page buffer; the second buffer is the upper page RAM (+ 0x14000) on revision 4 and later,
// else the second half of the page RAM (+ 0x11000). Pages are copied as 32-bit words in buffer
// order (byte 4k in bits 31-24 of word k). The address RAM (+ 0x12000) holds two address sets of
// five words, at word 0 and word 8, one byte per socket per address cycle.
//
// Policy: a page must fit its bank (4 KB per bank before revision 4, 8 KB from revision 4 on);
// a page that does not is refused rather than written over the next bank. The machine reports
// no program status, so after a program transfer the driver reads the devices' status itself.
#include <cstdlib>
#include <memory>

#include "hardware/LM_Phapi.h"
#include "hardware/NANDAPI.h"
#include "hardware/NANDAPI_impl.h"
#include "platform/bus.h"
#include "platform/debug.h"

using namespace nandapi;
using platform::BusRead16;
using platform::BusRead32;
using platform::BusWrite16;
using platform::BusWrite32;
using platform::DebugPrintf;

namespace {
constexpr uint32_t kCtrlReset = 0x10000;
constexpr uint32_t kCtrlProgram = 0x100;
constexpr uint32_t kCtrlCompareFirst = 0x200;
constexpr uint32_t kCtrlCompareNext = 0x400;
constexpr uint32_t kCfgInterleavedVerify = 0x20;
constexpr uint32_t kXferSecond = 0x20000000;
constexpr uint32_t kProgPolls = 1000001;
constexpr uint32_t kVerPolls = 100001;
// Bound on the wait for one counter tick: the counter normally moves within a few reads; a
// counter that does not run must not hang the controller (the wait is only a delay).
constexpr uint32_t kTickWaitReads = 1000000;
constexpr uint32_t kPageRamWords = 2048;
constexpr uint32_t kAddrRamWords = 16;
constexpr uint32_t kAddrSetWords = 8;
constexpr uint32_t kLowerSecondBankBytes = 0x1000;
constexpr uint32_t kBramTestBytes = 0x4000;

// Register-test patterns: process-wide, every iteration moves them on and they keep their values
// from one test run to the next.
uint16_t g_RegTestPatterns[11] = {0x1234, 0x0000, 0xFFFF, 0x5555, 0xAA55, 0x55AA,
                                  0x00FF, 0xFF00, 0xABCD, 0xDEAD, 0xBEEF};

constexpr uint32_t kBramPattern[8] = {0x12345678, 0x00000000, 0xFFFFFFFF, 0x55555555,
                                      0xAAAAAAAA, 0x55AA55AA, 0x00FF00FF, 0xFF00FF00};

// Big-endian 32-bit load of up to four bytes; missing bytes read 0xFF (erased flash).
uint32_t LoadBE32(const uint8_t* p, uint32_t avail) {
    uint32_t v = 0;
    for (uint32_t k = 0; k < 4; ++k) v = (v << 8) | (k < avail ? p[k] : 0xFFu);
    return v;
}

// Host memory that goes back to the host however the scope is left.
struct HostBuf {
    FlashProgAPI* api;
    void* p;
    ~HostBuf() { if (p != nullptr) api->MemFree(p); }
};
} // namespace

uint32_t NANDHardwareAPI::SM_BankBytesGet() const {
    return m_Revision >= 4 ? 0x2000u : kLowerSecondBankBytes;
}

BusAddr NANDHardwareAPI::SM_BankAddr(bool second) const {
    if (!second) return m_PageRAM;
    return m_Revision >= 4 ? m_UpperPageRAM : m_PageRAM + kLowerSecondBankBytes;
}

void NANDHardwareAPI::SM_InitNandParameters(const NAND_API_PARMS* p) {
    m_DataMask = 0;
    uint32_t cfg = (p->NumAddrBytes & 7) | (p->TwoByteReadCmd ? 0x10 : 0);
    if (p->DataWidth == 8) {
        cfg |= 0x300;
        m_DataMask = 0xFF;
        m_SecondBufOffset = m_Revision >= 4 ? 0x4000 : 0x1000;
    } else if (p->DataWidth == 16) {
        cfg |= 0x400;
        m_DataMask = 0xFFFF;
        m_SecondBufOffset = m_Revision >= 4 ? 0x1000 : 0x800;
    } else {
        return LmRaise(nullptr, kErrInternal, __LINE__, kFile, "unsupported data width");
    }
    uint64_t bytes = uint64_t(p->PageSize) * (p->DataWidth / 8);
    if (bytes > SM_BankBytesGet()) return LmRaise(nullptr, kErrSetup, __LINE__, kFile,
                                                  "page does not fit the block RAM bank");
    m_PageBytes = uint32_t(bytes);
    cfg |= (p->WaitStates << 12) & 0x7000;
    BusWrite32(m_SM_COUNT_REG, cfg);
    BusWrite32(m_PageRAM, 0);
    uint32_t cfgBack = BusRead32(m_SM_COUNT_REG);
    if (cfgBack != cfg) return LmRaise(nullptr, kErrInternal, __LINE__, kFile, "SM_COUNT_REG verify fail");
    BusWrite32(m_SM_START_ADDR_REG, p->PageSize & 0xFFFF);
    BusWrite32(m_PageRAM, 0);
    uint32_t xferBack = BusRead32(m_SM_START_ADDR_REG);
    if (xferBack != (p->PageSize & 0xFFFF)) return LmRaise(nullptr, kErrInternal, __LINE__, kFile,
                                                           "m_SM_START_ADDR_REG verify fail");
    DebugPrintf("NandAPI params: PageSize=%d\tNumAddrBytes=%d\tTwoByteReadCmd=%d\tWaitStates=%d\n",
                int(xferBack & 0xFFFF), int(cfgBack & 7), int((cfgBack >> 4) & 1), int((cfgBack >> 12) & 7));
    bool accel = m_FPGAVersion == 0xF110 || m_FPGAVersion == 0xF111;
    if (m_SpeedUpInstalled && accel && m_Revision >= 6) {
        BusWrite32(m_SM_BUSYWAIT_REG, p->BusyPollDelay * 48);
        DebugPrintf("*m_SM_BUSYWAIT_REG = #%d(clks at 48Mhz)\n", int(BusRead32(m_SM_BUSYWAIT_REG)));
    } else if (p->BusyPollDelay != 0) {
        DebugPrintf("*WARNNING, Delay before busy poll NOT supportted while uSdelayBusyPoll = #%d!!!!!\n",
                    int(p->BusyPollDelay));
    }
}

void NANDHardwareAPI::SM_SetNandAddr(const uint32_t* addr, bool second) {
    BusAddr base = m_AddrRAM + (second ? 4 * kAddrSetWords : 0);
    for (uint32_t k = 0; k < 5; ++k) BusWrite32(base + 4 * k, addr[k]);
}

void NANDHardwareAPI::CopyData2BRAM(const uint8_t* src, bool second, uint32_t bytes) {
    if (bytes > SM_BankBytesGet()) return LmRaise(nullptr, kErrArgRange, __LINE__, kFile,
                                                  "page does not fit the block RAM bank");
    BusAddr dst = SM_BankAddr(second);
    uint32_t words = (bytes + 3) / 4;
    uint32_t k = 0;
    for (; k + 2 <= words; k += 2) {
        BusWrite32(dst + 4 * k, LoadBE32(src + 4 * k, bytes - 4 * k));
        BusWrite32(dst + 4 * k + 4, LoadBE32(src + 4 * k + 4, bytes - 4 * k - 4));
    }
    if (k < words) BusWrite32(dst + 4 * k, LoadBE32(src + 4 * k, bytes - 4 * k));
}

void NANDHardwareAPI::SM_SetSwitchMask() {
    BusWrite32(m_SwitchMaskReg[0], m_DataMask);
    BusWrite32(m_SwitchMaskReg[1], m_PinFuncWord);
    BusWrite32(m_SwitchMaskReg[2], m_PinFlags);
}

void NANDHardwareAPI::SM_ResetSwitchMask() {
    for (BusAddr r : m_SwitchMaskReg) BusWrite32(r, 0);
}

void NANDHardwareAPI::SM_SetInterleavedVerify(bool on) {
    uint32_t cfg = BusRead32(m_SM_COUNT_REG);
    BusWrite32(m_SM_COUNT_REG, on ? (cfg | kCfgInterleavedVerify) : (cfg & ~kCfgInterleavedVerify));
}

// The transfer word of a page of `words` elements; refuses a page longer than its bank.
uint32_t NANDHardwareAPI::SM_TransferWord(uint32_t words, bool second) {
    uint32_t elementBytes = m_DataMask == 0xFFFF ? 2 : 1;
    if (uint64_t(words) * elementBytes > SM_BankBytesGet()) {
        LmRaise(nullptr, kErrArgRange, __LINE__, kFile, "page does not fit the block RAM bank");
        return 0;
    }
    uint32_t t = words & 0xFFFF;
    if (second) t |= kXferSecond | (m_SecondBufOffset << 16);
    return t;
}

void NANDHardwareAPI::SM_DataWriteBuff8(uint32_t words, bool second) {
    uint32_t t = SM_TransferWord(words, second);
    if (t == 0 && words != 0) return;
    BusWrite32(m_SM_START_ADDR_REG, t);
    BusWrite32(m_SM_CTRL_REG, kCtrlProgram);
}

int NANDHardwareAPI::SM_DataCompareBuff8(uint32_t words, bool second, bool first) {
    uint32_t t = SM_TransferWord(words, second);
    if (t == 0 && words != 0) return 0;
    BusWrite32(m_SM_START_ADDR_REG, t);
    BusWrite32(m_SM_CTRL_REG, first ? kCtrlCompareFirst : kCtrlCompareNext);
    return 0;
}

void NANDHardwareAPI::SM_Reset() {
    BusWrite32(m_SM_CTRL_REG, kCtrlReset);
    BusWrite32(m_SM_CTRL_REG, 0);
}

// Polls the control register until its status byte is 0; returns the status still there.
uint8_t NANDHardwareAPI::SM_Poll(uint32_t limit) {
    uint8_t status = 0;
    for (uint32_t i = 0; i < limit; ++i) {
        status = uint8_t(BusRead32(m_SM_CTRL_REG) & 0xFF);
        if (status == 0) return 0;
    }
    return status;
}

uint8_t NANDHardwareAPI::SM_StatusDecode(uint8_t status, const char* who) {
    if (status & 0x01) {
        DebugPrintf("%s: SM timeout\n", who);
        return 0xFF;
    }
    if (status & 0xF0) {
        uint8_t m = uint8_t(status >> 4);
        DebugPrintf("%s: DUT timeout, mask 0x%X\n", who, m);
        return uint8_t(m * 0x11);
    }
    DebugPrintf("%s: unexpected failure \n", who);
    return 0xFF;
}

// The state machine ends a program transfer without looking at the devices' status, so a page
// that failed to program would pass. Read status once on every socket and compare only the fail
// bit (bit 0); the compare registers and switch masks are put back as they were.
uint8_t NANDHardwareAPI::SM_ProgStatusFailGet() {
    uint32_t masks[3];
    for (unsigned k = 0; k < 3; ++k) masks[k] = BusRead32(m_SwitchMaskReg[k]);
    SM_ResetSwitchMask();
    uint16_t cmpData = BusRead16(m_CmpDataReg);
    uint16_t cmpMask = BusRead16(m_CmpMaskReg);
    BusWrite16(m_CmpMaskReg, 0xFFFE);
    BusWrite16(m_CmpDataReg, 0x0000);
    SetCLE(true);
    BusWrite16(m_GangSktPort, kCmdReadStatus);
    SetCLE(false);
    uint8_t failed = uint8_t(BusRead16(m_GangSktPort) & 0x0F);
    BusWrite16(m_CmpMaskReg, cmpMask);
    BusWrite16(m_CmpDataReg, cmpData);
    for (unsigned k = 0; k < 3; ++k) BusWrite32(m_SwitchMaskReg[k], masks[k]);
    return failed;
}

uint8_t NANDHardwareAPI::SM_ProgData_GetResult() {
    uint8_t status = SM_Poll(kProgPolls);
    if (status == 0) {
        uint8_t result = SM_ProgStatusFailGet();
        // With interleaved verify the machine compared the page it programmed.
        if (BusRead32(m_SM_COUNT_REG) & kCfgInterleavedVerify) result |= uint8_t(BusRead32(m_SM_COMP_Q_REG) & 0x0F);
        if (result != 0) DebugPrintf("ProgData_GetResult: program fail, mask 0x%X\n", result);
        return result;
    }
    uint8_t result = SM_StatusDecode(status, "ProgData_GetResult");
    SM_Reset();
    return result;
}

uint8_t NANDHardwareAPI::SM_VerData_GetResult() {
    uint8_t status = SM_Poll(kVerPolls);
    uint32_t result = 0;
    if (status == 0) {
        result = BusRead32(m_SM_COMP_Q_REG);
    } else {
        result = SM_StatusDecode(status, "VerData_GetResult");
        result |= BusRead32(m_SM_COMP_Q_REG);
        SM_Reset();
        result |= BusRead32(m_SM_COMP_Q_REG);
    }
    if (result > 0xFF) {
        DebugPrintf("VerData_GetResult: SM_COMP_Q_REG return 0x%X\n", unsigned(result));
        LmRaise(nullptr, kErrInternal, __LINE__, kFile, "VerData_GetResult: invalid SM_COMP_Q_REG");
        return 0xFF;
    }
    return uint8_t(result);
}

uint32_t NANDHardwareAPI::SM_BitErrorsGet() { return BusRead32(m_SM_BITERR_REG); }

void NANDHardwareAPI::SM_Clear() {
    BusWrite32(m_SM_CTRL_REG, kCtrlReset);
    uint16_t start = BusRead16(kFreeRunCounterAddr);
    for (uint32_t i = 0; i < kTickWaitReads && BusRead16(kFreeRunCounterAddr) == start; ++i) {
    }
    BusWrite32(m_SM_CTRL_REG, 0);
    uint32_t ctrl = BusRead32(m_SM_CTRL_REG);
    if (ctrl & 1) return LmRaise(nullptr, kErrInternal, __LINE__, kFile, "Clear: SM busy fail");
    if (ctrl != 0) return LmRaise(nullptr, kErrInternal, __LINE__, kFile, "Clear: SM reset failed");
    if (BusRead32(m_SM_COMP_Q_REG) != 0) return LmRaise(nullptr, kErrInternal, __LINE__, kFile,
                                                        "Clear: Compare result reset failed");
    if (BusRead32(m_SM_BITERR_REG) != 0) return LmRaise(nullptr, kErrInternal, __LINE__, kFile,
                                                        "Clear: BitError result reset failed");
}

void NANDHardwareAPI::SetFPGADefaults() {
    BusWrite32(m_SM_COUNT_REG, 0);
    BusWrite32(m_SM_START_ADDR_REG, 0);
    SM_ResetSwitchMask();
    BusWrite32(m_SM_START_ADDR_REG, 0);
    BusWrite32(m_PinRoutingReg, 0);
    SM_Clear();
    if (m_SpeedUpInstalled && m_Revision >= 5) ExtPinEnable(false);
    const BusAddr regs[] = {m_SM_COUNT_REG, m_SM_START_ADDR_REG, m_SwitchMaskReg[0],
                            m_SwitchMaskReg[1], m_SwitchMaskReg[2], m_PinRoutingReg};
    for (BusAddr r : regs)
        if (BusRead32(r) != 0) return LmRaise(nullptr, kErrInternal, __LINE__, kFile,
                                              "SetFPGADefaults: Register reset fail");
}

void NANDHardwareAPI::ExtPinEnable(bool on) {
    if (!IsDUTSpecificCESupported()) return LmRaise(nullptr, kErrInternal, __LINE__, kFile,
                                                    "assert failed: IsDUTSpecificCESupported()==true");
    uint16_t reg5 = BusRead16(m_Reg5);
    if (on) {
        // The chip-enable masks of the external outputs are the low nibble of register 5.
        BusWrite32(m_ExtPinReg, reg5 & 0x0Fu);
        BusWrite16(m_Reg5, uint16_t(reg5 | 0x4000));
    } else {
        BusWrite16(m_Reg5, uint16_t(reg5 & ~0x4000));
    }
}

// ---- self-tests ----

uint16_t NANDHardwareAPI::RegisterTestRun() {
    const BusAddr regs[7] = {m_CmpDataReg, m_SktAddrReg[0], m_SktAddrReg[1], m_SktAddrReg[2],
                             m_SktAddrReg[3], m_Reg7, m_Reg9};
    uint16_t code = 0;
    for (unsigned iter = 0; iter < 1000; ++iter) {
        for (unsigned k = 0; k < 4; ++k) {
            for (unsigned j = 0; j < 7; ++j) BusWrite16(regs[j], g_RegTestPatterns[k + j]);
            for (unsigned j = 0; j < 7; ++j) {
                uint16_t got = BusRead16(regs[j]);
                uint16_t want = g_RegTestPatterns[k + j];
                uint16_t cmp = j == 6 ? 0x00FF : 0xFFFF;   // register 9: low byte only
                if ((got ^ want) & cmp) code = uint16_t(j + 1);
            }
        }
        for (uint16_t& p : g_RegTestPatterns) p = uint16_t(p + 1);
    }
    return code;
}

void NANDHardwareAPI::FPGARegisterTest() {
    DebugPrintf("FPGARegisterTest\n");
    const BusAddr regs[7] = {m_CmpDataReg, m_SktAddrReg[0], m_SktAddrReg[1], m_SktAddrReg[2],
                             m_SktAddrReg[3], m_Reg7, m_Reg9};
    uint16_t saved[7];
    for (unsigned j = 0; j < 7; ++j) saved[j] = BusRead16(regs[j]);
    uint16_t code = RegisterTestRun();
    for (unsigned j = 0; j < 7; ++j) BusWrite16(regs[j], saved[j]);
    if (code != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "FPGARegisterTest failed - code %d\n", code);
        return LmRaise(nullptr, kErrInternal, __LINE__, kFile, text);
    }
    FPGATest_BRAM();
}

uint32_t NANDHardwareAPI::BRAMAddressPass() {
    bool upper = m_Revision >= 4;
    for (uint32_t i = 0; i < 1000; ++i) {
        for (uint32_t k = 0; k < kPageRamWords; ++k) {
            BusWrite32(m_PageRAM + 4 * k, k * i);
            if (upper) BusWrite32(m_UpperPageRAM + 4 * k, k * (i + 1));
        }
        for (uint32_t k = 0; k < kPageRamWords; ++k) {
            if (BusRead32(m_PageRAM + 4 * k) != k * i) return 1;
            if (upper && BusRead32(m_UpperPageRAM + 4 * k) != k * (i + 1)) return 2;
        }
    }
    return 0;
}

uint32_t NANDHardwareAPI::BRAMDataPass(uint32_t* buf) {
    bool upper = m_Revision >= 4;
    for (uint32_t k = 0; k < kPageRamWords; ++k) BusWrite32(m_PageRAM + 4 * k, buf[k]);
    for (uint32_t k = 0; k < kAddrRamWords; ++k) BusWrite32(m_AddrRAM + 4 * k, buf[k]);
    if (upper)
        for (uint32_t k = 0; k < kPageRamWords; ++k) BusWrite32(m_UpperPageRAM + 4 * k, buf[kPageRamWords + k]);
    for (uint32_t k = 0; k < kPageRamWords; ++k)
        if (BusRead32(m_PageRAM + 4 * k) != buf[k]) return 50;
    for (uint32_t k = 0; k < kAddrRamWords; ++k)
        if (BusRead32(m_AddrRAM + 4 * k) != buf[k]) return 51;
    if (upper)
        for (uint32_t k = 0; k < kPageRamWords; ++k)
            if (BusRead32(m_UpperPageRAM + 4 * k) != buf[kPageRamWords + k]) return 52;
    return 0;
}

void NANDHardwareAPI::BRAMClear() {
    for (uint32_t k = 0; k < kPageRamWords; ++k) BusWrite32(m_PageRAM + 4 * k, 0);
    for (uint32_t k = 0; k < kAddrRamWords; ++k) BusWrite32(m_AddrRAM + 4 * k, 0);
    if (m_Revision >= 4)
        for (uint32_t k = 0; k < kPageRamWords; ++k) BusWrite32(m_UpperPageRAM + 4 * k, 0);
}

void NANDHardwareAPI::FPGATest_BRAM() {
    DebugPrintf("FPGATest_BRAM\n");
    HostBuf mem{m_api_p, m_api_p->MemAlloc(kBramTestBytes)};
    if (mem.p == nullptr) return LmRaise(nullptr, kErrConfig, __LINE__, kFile,
                                         "No enough memory for the block RAM test");
    uint32_t* buf = static_cast<uint32_t*>(mem.p);
    for (uint32_t k = 0; k < kBramTestBytes / 4; ++k) buf[k] = kBramPattern[k % 8];
    uint32_t code = BRAMAddressPass();
    for (uint32_t pass = 0; pass < 1000 && code == 0; ++pass) {
        code = BRAMDataPass(buf);
        for (uint32_t k = 0; k < kBramTestBytes / 4; ++k) buf[k] += uint32_t(std::rand());
    }
    BRAMClear();
    mem.api->MemFree(mem.p);
    mem.p = nullptr;
    if (code != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "FPGATest_BRAM failed - code %d", int(code));
        LmRaise(nullptr, kErrInternal, __LINE__, kFile, text);
    }
}
