// The FPGA NAND engine driver: register protocol of the gang and compare ports, pin routing,
// build identification, and the pin and timing defaults restored at the end.
// The page state machine, block RAM and self-tests are in NANDAPI_SM.cpp.
#include "hardware/NANDAPI.h"

#include <bit>
#include <cstdio>
#include <new>
#include <span>

#include "hardware/LM_Phapi.h"
#include "hardware/NANDAPI_impl.h"
#include "platform/bus.h"
#include "platform/debug.h"

using namespace nandapi;
using platform::BusRead16;
using platform::BusRead32;
using platform::BusWrite16;
using platform::BusWrite32;

namespace {

// Host register ids.
enum : uint32_t {
    // The four read-back registers take consecutive ids from 0xD, so socket 3 is id 0x10.
    // AddrFetch turns these ids into bus addresses through the host.
    kIdBusCtl = 4, kIdReg5 = 5, kIdReg7 = 7, kIdReg8 = 8, kIdReg9 = 9, kIdVersion = 0xC,
    kIdReadBack0 = 0xD, kIdPinFunc = 0x15, kIdMode = 0x1A,
};
// PinSet handles this one pin number itself when chip enables are per socket; other pins go to the
// host.
constexpr uint32_t kPinCE = 8;
// Set by PinsDutSpecific and cleared again by RestoreHWDefaults.
constexpr uint16_t kModeDutSpecific = 0x100;
// Mode register bit: the next gang-port read compares each socket with its own per-socket
// register instead of the compare-expected register.
constexpr uint16_t kModePerSocketExpected = 0x8;
constexpr uint32_t kBusCtlDataPins = 0x40;

// Latch pins of the accelerated build: the bus-control bit and the routing it needs.
struct LatchPin {
    uint32_t pin;
    uint32_t bit;
    uint32_t routing;
};
// Each bit equals 1 << (pin - 0xA0), the rule LatchBitGet computes for other builds: 0xB2 gives
// bit 18, 0x00040000. A routing of 0 means the routing register is left alone.
constexpr LatchPin kAlePins[] = {
    {0xB2, 0x00040000, 0}, {0xBC, 0x10000000, 0x02000000}, {0xBE, 0x40000000, 0x20000000},
};
constexpr LatchPin kClePins[] = {
    {0xB1, 0x00020000, 0}, {0xBD, 0x20000000, 0x0C000000},
};

// Engine page offsets of the driver's state-machine registers.
struct EngineSlot {
    // The pointer to member lets AddrFetch fill the address fields from a table in one loop.
    BusAddr NANDHardwareAPI::*member;
    uint32_t offset;
};

} // namespace

namespace nandapi {

// The flag is tested on each call because set-up does nothing without a host. A call made too
// early gets an object that is not set up, and a later one tries again.
LM_Phapi& Phapi() {
    if (!LM_Phapi::m_initialized) theLM_Phapi.Initialize();
    return theLM_Phapi;
}

} // namespace nandapi

// ---- lifecycle ----

NANDHardwareAPI::NANDHardwareAPI()
    : m_SingleSktPort(0), m_GangSktPort(0), m_CmpDataReg(0), m_BusCtlReg(0), m_SktAddrReg{},
      m_SktReadBackReg{}, m_Reg7(0), m_ModeReg(0), m_PinFuncReg(0), m_Reg8(0), m_Reg9(0),
      m_Reg5(0), m_ExtPinReg(0), m_PageRAM(0), m_AddrRAM(0), m_UpperPageRAM(0), m_SM_CTRL_REG(0),
      m_SM_COUNT_REG(0), m_SM_START_ADDR_REG(0), m_SwitchMaskReg{}, m_PinRoutingReg(0),
      m_SM_COMP_Q_REG(0), m_SM_BITERR_REG(0), m_SM_BUSYWAIT_REG(0), m_CmpMaskReg(0),
      m_DataMask(0), m_PinFuncWord(0), m_PinFlags(0), m_AleBit(0), m_CleBit(0),
      m_SecondBufOffset(0), m_PageBytes(0), m_api_p(nullptr), m_DutSpecificCE(0),
      m_SpeedUpInstalled(0), m_FPGAVersion(12), m_Revision(0), m_PinCE(0), m_PinWE(0),
      m_PinOE(0), m_PinALE(0), m_PinCLE(0) {}

// Restoring the hardware may raise (a state machine that does not reset); the error goes to
// the host's handler like any other, so the destructor lets it through.
NANDHardwareAPI::~NANDHardwareAPI() noexcept(false) {
    // A null host pointer means Initialize never ran or was given null, so no register addresses
    // were fetched and there is nothing to restore.
    if (m_api_p != nullptr) RestoreHWDefaults();
}

// The object lives in the pool through placement new, so it must be released with DeleteObj and
// not with delete. The result is null when the pool has no room and the error report returns.
NANDHardwareAPI* NANDHardwareAPI::CreateObj() {
    void* p = LM_Phapi::AlignedBufGet(sizeof(NANDHardwareAPI));
    if (p == nullptr) return nullptr;
    return new (p) NANDHardwareAPI();
}

void NANDHardwareAPI::DeleteObj(NANDHardwareAPI* obj) {
    // The pool releases only its last block, so objects placed after the driver must be gone
    // before this call.
    if (obj == nullptr) return;
    // The pool block goes back even when restoring the hardware raises an error.
    struct Release {
        void* p;
        ~Release() { LM_Phapi::AlignedBufFree(p); }
    } release{obj};
    obj->~NANDHardwareAPI();
}

// The order matters: AddrFetch supplies the register addresses, then VersionCheck decides whether
// the build is accelerated, and only then can the register test be chosen. The CE mode is stored
// even when api is null.
int NANDHardwareAPI::Initialize(FlashProgAPI* api, bool dutSpecificCE) {
    m_DutSpecificCE = dutSpecificCE ? 1 : 0;
    m_api_p = api;
    if (api == nullptr) return 1;
    AddrFetch();
    VersionCheck();
    if (m_SpeedUpInstalled) FPGARegisterTest();
    return 0;
}

void NANDHardwareAPI::AddrFetch() {
    m_SingleSktPort = m_api_p->SingleSktBaseAddrGet();
    m_GangSktPort = m_api_p->GangSktBaseAddrGet();
    m_CmpDataReg = m_api_p->CompareDataAddrGet();
    m_BusCtlReg = m_api_p->FPGARegAddrGet(kIdBusCtl);
    for (uint32_t s = 0; s < 4; ++s) m_SktAddrReg[s] = m_api_p->FPGARegAddrGet(s);
    for (uint32_t s = 0; s < 4; ++s) m_SktReadBackReg[s] = m_api_p->FPGARegAddrGet(kIdReadBack0 + s);
    m_Reg7 = m_api_p->FPGARegAddrGet(kIdReg7);
    m_ModeReg = m_api_p->FPGARegAddrGet(kIdMode);
    m_PinFuncReg = m_api_p->FPGARegAddrGet(kIdPinFunc);
    m_Reg8 = m_api_p->FPGARegAddrGet(kIdReg8);
    m_Reg9 = m_api_p->FPGARegAddrGet(kIdReg9);
    m_Reg5 = m_api_p->FPGARegAddrGet(kIdReg5);
    m_CmpMaskReg = m_api_p->CompareMaskAddrGet();

    static constexpr EngineSlot kSlots[] = {
        {&NANDHardwareAPI::m_ExtPinReg, 0xA8},          {&NANDHardwareAPI::m_PageRAM, 0x10000},
        {&NANDHardwareAPI::m_AddrRAM, 0x12000},         {&NANDHardwareAPI::m_UpperPageRAM, 0x14000},
        {&NANDHardwareAPI::m_SM_CTRL_REG, 0x80},        {&NANDHardwareAPI::m_SM_COUNT_REG, 0x84},
        {&NANDHardwareAPI::m_SM_START_ADDR_REG, 0x88},  {&NANDHardwareAPI::m_PinRoutingReg, 0xA0},
        {&NANDHardwareAPI::m_SM_COMP_Q_REG, 0x8C},      {&NANDHardwareAPI::m_SM_BITERR_REG, 0xA4},
        {&NANDHardwareAPI::m_SM_BUSYWAIT_REG, 0xAC},
    };
    // The engine has no host ids, so its addresses come from the 64 KB page that holds the
    // bus-control register. With that register at 0x12340010 the page is 0x12340000, the control
    // register 0x12340080 and the page RAM 0x12350000.
    BusAddr page = m_BusCtlReg & 0xFFFF0000u;
    for (const EngineSlot& slot : kSlots) this->*slot.member = page + slot.offset;
    // The three switch-mask registers sit at offsets 0x90, 0x94 and 0x98.
    for (uint32_t k = 0; k < 3; ++k) m_SwitchMaskReg[k] = page + 0x90 + 4 * k;
}

void NANDHardwareAPI::VersionCheck() {
    // The low half is the version and the top byte the revision: 0x0500F111 reads as version
    // 0xF111, revision 5. Bits 16-23 are ignored.
    uint32_t reg = BusRead32(m_api_p->FPGARegAddrGet(kIdVersion));
    m_FPGAVersion = uint16_t(reg & 0xFFFF);
    m_Revision = uint8_t(reg >> 24);
    EvtLogPrintf(m_api_p, "FPGA version (0x%X; revision %d)\n", m_FPGAVersion, m_Revision);
    // A zero top digit marks a standard build, which must be version 8 or higher. A version that
    // matches none of the branches is accepted without a further message and without acceleration.
    if ((m_FPGAVersion & 0xF000) == 0) {
        if (m_FPGAVersion < 8) {
            EvtLogPrintf(m_api_p, "I expect to see a standard FPGA version 8 or higher, but this is version 0x%X\n",
                         m_FPGAVersion);
            LmRaise(nullptr, kErrConfig, __LINE__, kFile, "wrong FPGA version");
            return;
        }
        EvtLogPrintf(m_api_p, "Using standard FPGA (0x%X)\n", m_FPGAVersion);
    } else if (m_FPGAVersion == 0xF019) {
        EvtLogPrintf(m_api_p, "Using Nandx16 TSOP FPGA (0x%X)\n", m_FPGAVersion);
    } else if (m_FPGAVersion == 0xF110 || m_FPGAVersion == 0xF111) {
        EvtLogPrintf(m_api_p, "Using Nand accelerated FPGA (0x%X; revision %d)\n", m_FPGAVersion, m_Revision);
        m_SpeedUpInstalled = 1;
        if (m_Revision < 3) {
            char text[64];
            std::snprintf(text, sizeof text, "obsolete FPGA revision 0x%X", m_Revision);
            platform::DebugPrintf("%s\n", text);
            // Cleared before the error is raised, so if the report returns, the driver carries on
            // without the state machine.
            m_SpeedUpInstalled = 0;
            LmRaise(nullptr, kErrInternal, __LINE__, kFile, text);
        }
    }
}

void NANDHardwareAPI::ExceptionThrow(uint32_t code, uint16_t line, const char* file, const char* text) {
    LmRaise(m_api_p, code, line, file, text);
}

// ---- pins ----

void NANDHardwareAPI::BusCtlModify(uint32_t set, uint32_t clear) {
    // Clearing comes before setting, so a bit named in both ends up set. The other bits must
    // survive, because this register carries the socket chip enables, the latch lines and the
    // data-pin bit together.
    BusWrite32(m_BusCtlReg, (BusRead32(m_BusCtlReg) & ~clear) | set);
}

void NANDHardwareAPI::PinSet(PIN_NAME_E pin, PIN_LEVEL_E level) {
    if (!(m_DutSpecificCE && pin == kPinCE)) {
        if (m_api_p != nullptr) m_api_p->PinSet(pin, level, 0, 0);
        return;
    }
    // Bits 0-3 are the sockets' active-low chip enables. Low reaches only the active sockets: a
    // mask of 0x5 clears bits 0 and 2. High sets all four, so a socket that has left the mask
    // since is deselected too.
    if (level == PIN_LOW)
        BusCtlModify(0, Phapi().ActiveDUTMaskGet() & 0xF);
    else if (level == PIN_HIGH)
        BusCtlModify(0xF, 0);
    else
        LmRaise(nullptr, kErrConfig, __LINE__, kFile, nullptr);
}

// Needs a successful Initialize, since it uses the host pointer without a test. The routing
// register and the tracked words are zeroed first because the pin set-up ORs its bits into them.
void NANDHardwareAPI::InitPins(PIN_NAME_E ce, PIN_NAME_E we, PIN_NAME_E oe, PIN_NAME_E ale, PIN_NAME_E cle) {
    m_PinCE = ce;
    m_PinWE = we;
    m_PinOE = oe;
    m_PinALE = ale;
    m_PinCLE = cle;
    m_PinFuncWord = 0;
    m_PinFlags = 0;
    BusWrite32(m_PinRoutingReg, 0);
    m_api_p->PinsInit(0x10);
    if (m_DutSpecificCE)
        PinsDutSpecific(we, oe, ale, cle);
    else
        PinsHost(ce, we, oe, ale, cle);
    // Only now are the latch bits known, so both lines are lowered after the routing.
    SetCLE(false);
    SetALE(false);
}

void NANDHardwareAPI::PinsDutSpecific(PIN_NAME_E we, PIN_NAME_E oe, PIN_NAME_E ale, PIN_NAME_E cle) {
    Phapi().SetNandLegacyMode(true);
    // Bits 0-5 end up set and bits 6-7 clear; SetDataPins later raises bit 6 around a single
    // access.
    BusWrite32(m_Reg8, (BusRead32(m_Reg8) | 0x0F | 0x30) & ~0xC0u);
    BusWrite16(m_Reg9, uint16_t(BusRead16(m_Reg9) & ~0x3u));
    // These match pins 0xA4 (CLE) and 0xA5 (ALE) under the pin - 0xA0 rule. The pins are fixed in
    // this mode, and the check at the end raises an error for any other choice.
    m_CleBit = 0x10;
    m_AleBit = 0x20;
    BusWrite16(m_ModeReg, uint16_t(BusRead16(m_ModeReg) | kModeDutSpecific));
    m_PinFuncWord = 0xF0;
    m_PinFlags = 0;
    if (we != 0xA6 || oe != 0xA7 || ale != 0xA5 || cle != 0xA4) LmRaise(nullptr, kErrInternal, __LINE__, kFile,
                                                                        nullptr);
}

// The bus-control bit that drives ALE (ale) or CLE; 0 when the pin cannot carry it.
uint32_t NANDHardwareAPI::LatchBitGet(PIN_NAME_E pin, bool ale) {
    // Here pins 0xA0 to 0xBF map straight to bits 0-31, with no routing. An accelerated build
    // accepts only the pins in its tables and also records the bit in m_PinFuncWord.
    if (!m_SpeedUpInstalled) return (pin >= 0xA0 && pin <= 0xBF) ? 1u << (pin - 0xA0) : 0;
    for (const LatchPin& p : ale ? std::span<const LatchPin>(kAlePins) : std::span<const LatchPin>(kClePins)) {
        if (p.pin != pin) continue;
        if (p.routing) BusWrite32(m_PinRoutingReg, BusRead32(m_PinRoutingReg) | p.routing);
        m_PinFuncWord |= p.bit;
        return p.bit;
    }
    return 0;
}

// OE, WE, ALE and CLE are all checked before a pin mode is set, so an unsupported pin leaves the
// host's pin modes as PinsInit made them.
void NANDHardwareAPI::PinsHost(PIN_NAME_E ce, PIN_NAME_E we, PIN_NAME_E oe, PIN_NAME_E ale, PIN_NAME_E cle) {
    if (oe == 5 || oe == 9) {
        m_PinFlags |= 1;
    } else if (oe == 0xBB) {
        // This clears bits 0-11, so it has to run before the WE step, which keeps bits 10-15.
        // Starting from 0, OE on 0xBB gives 0x0800 and WE on 0xBA then gives 0x0900; in reverse
        // order the WE bit would be lost.
        BusWrite16(m_PinFuncReg, uint16_t((BusRead16(m_PinFuncReg) & 0xF000) | 0x800));
        m_PinFuncWord |= 0x08000000;
        BusWrite32(m_PinRoutingReg, BusRead32(m_PinRoutingReg) | 0x00400000);
    } else {
        return LmRaise(nullptr, kErrNotImplemented, __LINE__, kFile, "unsupported setting for OE pin");
    }
    if (we == 6 || we == 10) {
        m_PinFlags |= 2;
    } else if (we == 0xBA) {
        BusWrite16(m_PinFuncReg, uint16_t((BusRead16(m_PinFuncReg) & 0xFC00) | 0x100));
        m_PinFuncWord |= 0x04000000;
        BusWrite32(m_PinRoutingReg, BusRead32(m_PinRoutingReg));
    } else {
        return LmRaise(nullptr, kErrNotImplemented, __LINE__, kFile, "unsupported setting for WE pin");
    }
    m_AleBit = LatchBitGet(ale, true);
    if (m_AleBit == 0) return LmRaise(nullptr, kErrNotImplemented, __LINE__, kFile,
                                      "unsupported setting for ALE pin");
    m_CleBit = LatchBitGet(cle, false);
    if (m_CleBit == 0) return LmRaise(nullptr, kErrNotImplemented, __LINE__, kFile,
                                      "unsupported setting for CLE pin");
    // The latch lines start low and the active-low CE, WE and OE start high, so the device sees no
    // command or address cycle.
    m_api_p->PinModeSet(ale, 1, PIN_LOW);
    m_api_p->PinModeSet(cle, 1, PIN_LOW);
    m_api_p->PinModeSet(ce, 1, PIN_HIGH);
    m_api_p->PinModeSet(we, 4, PIN_HIGH);
    m_api_p->PinModeSet(oe, 4, PIN_HIGH);
}

void NANDHardwareAPI::SetDataPins(uint16_t value, bool write) {
    if (!m_DutSpecificCE) return;
    // The bus-control bit stays set after the call, while bit 6 of register 8 is up only for the
    // one gang-port access. For a read, the bus cycle is what counts and the value is dropped.
    BusCtlModify(kBusCtlDataPins, 0);
    BusWrite32(m_Reg8, BusRead32(m_Reg8) | 0x40);
    if (write)
        BusWrite16(m_GangSktPort, value);
    else
        (void)BusRead16(m_GangSktPort);
    BusWrite32(m_Reg8, BusRead32(m_Reg8) & ~0x40u);
}

// Both latch setters depend on the bits found by InitPins. Before that the bits are 0 and the
// register is written back unchanged.
void NANDHardwareAPI::SetCLE(bool on) { BusCtlModify(on ? m_CleBit : 0, on ? 0 : m_CleBit); }
void NANDHardwareAPI::SetALE(bool on) { BusCtlModify(on ? m_AleBit : 0, on ? 0 : m_AleBit); }

// The per-socket registers feed address cycles, data cycles and the per-socket compare alike.
void NANDHardwareAPI::SktRegsLoad(const uint16_t* values) {
    for (unsigned s = 0; s < 4; ++s) BusWrite16(m_SktAddrReg[s], values[s]);
}

void NANDHardwareAPI::SktRegsClear() {
    for (unsigned s = 0; s < 4; ++s) BusWrite16(m_SktAddrReg[s], 0);
}

void NANDHardwareAPI::AddrWriteSet(const uint16_t* addr) {
    SktRegsLoad(addr);
    uint16_t saved = BusRead16(m_Reg7);
    // With 0xFFFF here each socket takes its own register's value, so the 0 written to the gang
    // port is only the strobe. The old value must return afterwards, or later buffer writes would
    // not send the same data to all sockets.
    BusWrite16(m_Reg7, 0xFFFF);
    SetALE(true);
    BusWrite16(m_GangSktPort, 0);
    SetALE(false);
    BusWrite16(m_Reg7, saved);
    SktRegsClear();
}

// ---- data ----
// The loops go four elements at a time when they can; the port sequence is the same.

void NANDHardwareAPI::DataWriteBuff8(const uint8_t* buf, uint32_t n) {
    uint32_t i = 0;
    // The test is on the whole count, not on what is left: 8 elements take two passes here, while
    // 6 skip this loop and go one by one below.
    for (; n % 4 == 0 && i < n; i += 4) {
        BusWrite16(m_GangSktPort, buf[i]);
        BusWrite16(m_GangSktPort, buf[i + 1]);
        BusWrite16(m_GangSktPort, buf[i + 2]);
        BusWrite16(m_GangSktPort, buf[i + 3]);
    }
    for (; i < n; ++i) BusWrite16(m_GangSktPort, buf[i]);
}

void NANDHardwareAPI::DataWriteBuff16(const uint16_t* buf, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) BusWrite16(m_GangSktPort, buf[i]);
}

// The expected value must be written before each gang read, because that read does the comparing.
// Masks are ORed, so 0x1 and then 0x4 give 0x5. There is no early exit: all n elements are read
// out of the device even after a mismatch. An n of 0 returns 0.
uint16_t NANDHardwareAPI::DataCompareBuff8(const uint8_t* buf, uint32_t n) {
    uint16_t result = 0;
    for (uint32_t i = 0; i < n; ++i) {
        BusWrite16(m_CmpDataReg, buf[i]);
        result |= BusRead16(m_GangSktPort);
    }
    return result;
}

uint16_t NANDHardwareAPI::DataCompareBuff16(const uint16_t* buf, uint32_t n) {
    uint16_t result = 0;
    for (uint32_t i = 0; i < n; ++i) {
        BusWrite16(m_CmpDataReg, buf[i]);
        result |= BusRead16(m_GangSktPort);
    }
    return result;
}

// A negative allowance would let every socket pass unseen (no count ever starts), so it counts
// as 0. The count in firstFail's top byte stops at 0xFF rather than running into the index.
uint16_t NANDHardwareAPI::CompareCounted(uint32_t n, int allowed, uint32_t* firstFail, bool wide,
                                         const void* buf) {
    uint32_t errors[4] = {0, 0, 0, 0};
    uint32_t allow = allowed < 0 ? 0 : uint32_t(allowed);
    // For byte data the upper half of the read-back word is left out of the bit count.
    uint16_t width = wide ? 0xFFFF : 0x00FF;
    for (uint32_t i = 0; i < n; ++i) {
        uint16_t expected = wide ? static_cast<const uint16_t*>(buf)[i] : static_cast<const uint8_t*>(buf)[i];
        BusWrite16(m_CmpDataReg, expected);
        uint16_t mask = BusRead16(m_GangSktPort);
        for (unsigned s = 0; s < 4; ++s) {
            // A socket already over its allowance is skipped, which keeps its first failing index
            // and saves read-backs. The read-back registers hold the last gang read, so they must
            // be read before the next element.
            if (!(mask & (1u << s)) || errors[s] > allow) continue;
            uint16_t got = BusRead16(m_SktReadBackReg[s]);
            errors[s] += unsigned(std::popcount(unsigned((expected ^ got) & width)));
            // With an allowance of 1, expected 0xFF and 0xFC read at index 5 make 2 errors, stored
            // as 0x02000005. Entries of sockets that pass are not written, so the caller must
            // preset them. Only 24 bits of the index are kept.
            if (errors[s] > allow && firstFail != nullptr)
                firstFail[s] = (i & 0x00FFFFFFu) | ((errors[s] > 0xFF ? 0xFFu : errors[s]) << 24);
        }
    }
    uint16_t over = 0;
    for (unsigned s = 0; s < 4; ++s)
        if (errors[s] > allow) over |= 1u << s;
    return over;
}

uint16_t NANDHardwareAPI::DataCompareBuff8(const uint8_t* buf, uint32_t n, int allowed, uint32_t* firstFail) {
    return CompareCounted(n, allowed, firstFail, false, buf);
}

uint16_t NANDHardwareAPI::DataCompareBuff16(const uint16_t* buf, uint32_t n, int allowed, uint32_t* firstFail) {
    return CompareCounted(n, allowed, firstFail, true, buf);
}

// ---- single accesses ----

uint16_t NANDHardwareAPI::GangDataRead() { return BusRead16(m_GangSktPort); }
uint16_t NANDHardwareAPI::SingleDataRead() { return BusRead16(m_SingleSktPort); }
void NANDHardwareAPI::CompareDataSet(uint16_t value) { BusWrite16(m_CmpDataReg, value); }
uint16_t NANDHardwareAPI::CompareDataGet() { return BusRead16(m_CmpDataReg); }
void NANDHardwareAPI::CompareMaskSet(uint16_t value) { BusWrite16(m_CmpMaskReg, value); }
uint16_t NANDHardwareAPI::CompareMaskGet() { return BusRead16(m_CmpMaskReg); }

// A socket index from the caller's loop never reaches past the four read-back registers.
uint16_t NANDHardwareAPI::ReadBackGet(unsigned socket) {
    return socket < 4 ? BusRead16(m_SktReadBackReg[socket]) : 0xFFFF;
}

// ---- per-socket data ----

void NANDHardwareAPI::DataWriteSet(const uint16_t* words) {
    SktRegsLoad(words);
    const uint16_t saved = BusRead16(m_Reg7);
    BusWrite16(m_Reg7, 0xFFFF);
    BusWrite16(m_GangSktPort, 0);   // a data cycle: no latch line raised
    BusWrite16(m_Reg7, saved);
    SktRegsClear();
}

// Unlike the buffer compares, this leaves the compare-expected register untouched, so a value
// armed there is still in place afterwards.
uint16_t NANDHardwareAPI::DataCompareSet(const uint16_t* expected) {
    SktRegsLoad(expected);
    const uint16_t mode = BusRead16(m_ModeReg);
    BusWrite16(m_ModeReg, uint16_t(mode | kModePerSocketExpected));
    const uint16_t mask = BusRead16(m_GangSktPort);
    // The bit must not outlast this one read, or later buffer compares would check against the
    // per-socket registers, which are cleared next.
    BusWrite16(m_ModeReg, mode);
    SktRegsClear();
    return mask;
}

// ---- defaults ----

void NANDHardwareAPI::RestoreHWDefaults() {
    Phapi().SetNandLegacyMode(false);
    Phapi().SetFPGAAccessWS(-1);
    // The layer calls above work without a host object, but the access timing belongs to the host
    // and is skipped when there is none.
    if (m_api_p != nullptr) m_api_p->AccessTimingSet(0);
    BusWrite16(m_ModeReg, uint16_t(BusRead16(m_ModeReg) & ~kModeDutSpecific));
    // Only accelerated builds have the state machine. It comes last, so the wait states, timing
    // and mode bit are already restored if resetting it raises an error.
    if (m_SpeedUpInstalled) {
        SM_ResetSwitchMask();
        SM_Clear();
    }
}
