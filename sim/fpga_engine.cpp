// The simulated FPGA NAND engine: bus decode, registers, ports and socket cycles. The choices
// made where the real engine is not known are listed at the head of sim/fpga_engine.h.
#include "sim/fpga_engine.h"

#include "platform/clock.h"

namespace sim {
namespace {

constexpr uint32_t kDutCle = 0x10;
constexpr uint32_t kDutAle = 0x20;
constexpr uint32_t kLatchPinFirst = 0xA0;
constexpr uint32_t kLatchPinLast = 0xBF;
// The controller's free-running counter: one count per microsecond of simulated time.
constexpr uint64_t kFreeRunTickNs = 1000;

uint32_t WidthMask(unsigned bytes) {
    return bytes >= 4 ? 0xFFFFFFFFu : ((1u << (8 * bytes)) - 1);
}

uint32_t PinBit(uint32_t pin) {
    return (pin >= kLatchPinFirst && pin <= kLatchPinLast) ? 1u << (pin - kLatchPinFirst) : 0;
}

// Register widths: which bits a register holds. Read-only ones are written by the engine only.
struct RegDesc {
    uint32_t id;
    uint32_t bits;
    bool readOnly;
};
constexpr RegDesc kRegDescs[] = {
    {0, 0xFFFF, false}, {1, 0xFFFF, false}, {2, 0xFFFF, false}, {3, 0xFFFF, false},
    {5, 0xFFFF, false}, {6, 0xFFFF, false}, {7, 0xFFFF, false},
    {9, 0x00FF, false},     // eight bits wide: the upper byte reads 0
    {0xC, 0xFFFFFFFF, true},
    {0xD, 0xFFFF, true}, {0xE, 0xFFFF, true}, {0xF, 0xFFFF, true}, {0x10, 0xFFFF, true},
    {0x1A, 0xFFFF, false},
};

const RegDesc* RegDescFind(uint32_t id) {
    for (const RegDesc& d : kRegDescs)
        if (d.id == id) return &d;
    return nullptr;
}

} // namespace

FpgaEngine::FpgaEngine(const FpgaBuild& build)
    : m_page_ram(kSmPageRamBytes / 4, 0), m_addr_ram(kSmAddrRamBytes / 4, 0),
      m_upper_ram(kSmUpperRamBytes / 4, 0) {
    m_reg[kRegDutMask] = 0xF000;   // all four sockets active
    AdapterLatchPinsSet(0xBD, 0xBC);
    BuildSet(build);
}

FpgaEngine::~FpgaEngine() {
    if (m_attached && platform::BusAttached() == this) platform::BusAttach(nullptr);
}

void FpgaEngine::BuildSet(const FpgaBuild& build) {
    m_reg[kRegVersion] = build.version | (uint32_t(build.revision) << 24);
}

void FpgaEngine::SocketAttach(unsigned socket, NandPort* port) {
    if (socket >= kSockets) return;
    m_ports[socket] = port;
    m_ce_on[socket] = false;
    ChipEnablesUpdate();
}

void FpgaEngine::AdapterLatchPinsSet(uint32_t clePin, uint32_t alePin) {
    m_cle_bit = PinBit(clePin);
    m_ale_bit = PinBit(alePin);
}

void FpgaEngine::BusAttach() {
    platform::BusAttach(this);
    m_attached = true;
}

void FpgaEngine::HostSocketState(int state, int socket) {
    if (socket < 1 || socket > 4) return;
    uint32_t bit = 1u << (12 + 4 - socket);
    if (state == 1) m_reg[kRegDutMask] |= bit;
    if (state == 4) m_reg[kRegDutMask] &= ~bit;
}

void FpgaEngine::StuckBitsSet(BusAddr addr, uint32_t stuck1, uint32_t stuck0) {
    m_stuck[addr] = Stuck{stuck1, stuck0};
}

uint32_t FpgaEngine::StuckApply(BusAddr addr, uint32_t value) const {
    if (m_stuck.empty()) return value;
    auto it = m_stuck.find(addr);
    if (it == m_stuck.end()) return value;
    return (value | it->second.one) & ~it->second.zero;
}

// ---- bus ----

uint8_t FpgaEngine::Read8(BusAddr addr) { return uint8_t(Read(addr, 1)); }
uint16_t FpgaEngine::Read16(BusAddr addr) { return uint16_t(Read(addr, 2)); }
uint32_t FpgaEngine::Read32(BusAddr addr) { return Read(addr, 4); }
void FpgaEngine::Write8(BusAddr addr, uint8_t value) { Write(addr, value, 1); }
void FpgaEngine::Write16(BusAddr addr, uint16_t value) { Write(addr, value, 2); }
void FpgaEngine::Write32(BusAddr addr, uint32_t value) { Write(addr, value, 4); }

// Bus time is gathered here and handed to the clock in batches (the clock is shared between
// threads and costly to advance per access on the 32-bit controller); every device cycle,
// counter read and state-machine run sees the clock up to date.
void FpgaEngine::Tick() {
    ++m_accesses;
    m_pending_ns += kBusAccessNs;
    if (m_pending_ns >= kTimeBatchNs) TimeFlush();
}

void FpgaEngine::TimeFlush() {
    if (m_pending_ns == 0) return;
    platform::SimTimeAdvance(m_pending_ns);
    m_pending_ns = 0;
}

uint32_t FpgaEngine::Read(BusAddr addr, unsigned bytes) {
    Tick();
    // Aligned block-RAM words first: the self-tests and page copies are nearly all of them.
    uint32_t ram = addr - (SmPageAddr() + kSmPageRam);
    if (bytes == 4 && ram < kSmPageRamBytes && (ram & 3) == 0 && m_stuck.empty()) return m_page_ram[ram / 4];
    uint32_t upper = addr - (SmPageAddr() + kSmUpperRam);
    if (bytes == 4 && upper < kSmUpperRamBytes && (upper & 3) == 0 && m_stuck.empty() && (m_reg[kRegVersion] >> 24) >= 4)
        return m_upper_ram[upper / 4];
    uint32_t mask = WidthMask(bytes);
    if (addr == kFreeRunCounter) {
        TimeFlush();
        return uint32_t(platform::SimTimeNs() / kFreeRunTickNs) & 0xFFFF;
    }
    if (addr == kGangSktPort || addr == kSingleSktPort) {
        TimeFlush();
        return (addr == kGangSktPort ? GangRead() : SingleRead()) & mask;
    }
    if (addr == kCompareDataReg) return StuckApply(addr, m_cmp_data) & mask;
    if (addr == kCompareMaskReg) return StuckApply(addr, m_cmp_mask) & mask;
    if (!InRegWindow(addr)) return mask;
    BusAddr rel = addr - kFpgaBase;
    uint32_t id = rel >> kFpgaRegShift;
    if (id == kRegBusCtl && (addr - SmPageAddr()) >= kSmCtrl) return SmRead(addr - SmPageAddr(), bytes);
    if ((rel & ((1u << kFpgaRegShift) - 1)) == 0) return StuckApply(addr, RegRead(id)) & mask;
    auto it = m_plain.find(addr);
    return (it == m_plain.end() ? 0 : it->second) & mask;
}

void FpgaEngine::Write(BusAddr addr, uint32_t value, unsigned bytes) {
    Tick();
    uint32_t ram = addr - (SmPageAddr() + kSmPageRam);
    if (bytes == 4 && ram < kSmPageRamBytes && (ram & 3) == 0) {
        m_page_ram[ram / 4] = value;
        return;
    }
    uint32_t upper = addr - (SmPageAddr() + kSmUpperRam);
    if (bytes == 4 && upper < kSmUpperRamBytes && (upper & 3) == 0 && (m_reg[kRegVersion] >> 24) >= 4) {
        m_upper_ram[upper / 4] = value;
        return;
    }
    value &= WidthMask(bytes);
    if (addr == kGangSktPort || addr == kSingleSktPort || addr == kAddrPort) TimeFlush();
    if (addr == kGangSktPort) return GangWrite(uint16_t(value));
    if (addr == kSingleSktPort) return SingleWrite(uint16_t(value));
    if (addr == kCompareDataReg) { m_cmp_data = uint16_t(value); return; }
    if (addr == kCompareMaskReg) { m_cmp_mask = uint16_t(value); return; }
    if (addr == kAddrPort) {
        for (unsigned s = 0; s < kSockets; ++s)
            if (TargetMask() & (1u << s)) SocketCycle(s, Cycle::Address, uint16_t(value));
        return;
    }
    if (!InRegWindow(addr)) return;
    BusAddr rel = addr - kFpgaBase;
    uint32_t id = rel >> kFpgaRegShift;
    if (id == kRegBusCtl && (addr - SmPageAddr()) >= kSmCtrl) return SmWrite(addr - SmPageAddr(), value, bytes);
    if ((rel & ((1u << kFpgaRegShift) - 1)) == 0) {
        TimeFlush();
        return RegWrite(id, value);
    }
    m_plain[addr] = value;
}

uint32_t FpgaEngine::RegRead(uint32_t id) const {
    const RegDesc* d = RegDescFind(id);
    return d ? (m_reg[id] & d->bits) : m_reg[id];
}

void FpgaEngine::RegWrite(uint32_t id, uint32_t value) {
    const RegDesc* d = RegDescFind(id);
    if (d && d->readOnly) return;
    m_reg[id] = d ? (value & d->bits) : value;
    if (id == kRegBusCtl || id == kRegMode || id == kRegDutMask) ChipEnablesUpdate();
}

// ---- sockets ----

bool FpgaEngine::Selected(unsigned s) const {
    if (!(m_reg[kRegMode] & kModeDutSpecific)) return true;
    return (m_reg[kRegBusCtl] & (1u << s)) == 0;
}

void FpgaEngine::ChipEnablesUpdate() {
    for (unsigned s = 0; s < kSockets; ++s) {
        bool on = m_ports[s] && m_ports[s]->Present() && Selected(s);
        if (m_ports[s] && on != m_ce_on[s]) m_ports[s]->ChipEnable(on);
        m_ce_on[s] = on;
    }
}

uint8_t FpgaEngine::TargetMask() const {
    uint8_t mask = 0;
    uint32_t active = (m_reg[kRegDutMask] >> 12) & 0xF;
    for (unsigned s = 0; s < kSockets; ++s)
        if ((active & (1u << s)) && m_ports[s] && m_ports[s]->Present() && Selected(s)) mask |= 1u << s;
    return mask;
}

FpgaEngine::Cycle FpgaEngine::CycleKind() const {
    bool dut = m_reg[kRegMode] & kModeDutSpecific;
    bool cle = m_reg[kRegBusCtl] & (dut ? kDutCle : m_cle_bit);
    bool ale = m_reg[kRegBusCtl] & (dut ? kDutAle : m_ale_bit);
    if (cle && ale) return Cycle::None;
    if (cle) return Cycle::Command;
    if (ale) return Cycle::Address;
    return Cycle::Data;
}

void FpgaEngine::SocketCycle(unsigned s, Cycle kind, uint16_t word) {
    NandPort* p = m_ports[s];
    switch (kind) {
    case Cycle::Command: p->Command(uint8_t(word)); break;
    case Cycle::Address: p->Address(uint8_t(word)); break;
    case Cycle::Data: p->DataWrite(m_bus_width == 8 ? uint16_t(word & 0xFF) : word); break;
    case Cycle::None: break;
    }
}

uint16_t FpgaEngine::SocketRead(unsigned s) {
    uint16_t w = m_ports[s]->DataRead();
    return m_bus_width == 8 ? uint16_t(0xFF00 | (w & 0xFF)) : w;
}

void FpgaEngine::GangWrite(uint16_t value) {
    Cycle kind = CycleKind();
    bool perSocket = (m_reg[kRegSktData] & 0xFFFF) == 0xFFFF;
    uint8_t targets = TargetMask();
    for (unsigned s = 0; s < kSockets; ++s)
        if (targets & (1u << s)) SocketCycle(s, kind, perSocket ? uint16_t(m_reg[s]) : value);
}

uint16_t FpgaEngine::GangRead() {
    uint8_t targets = TargetMask();
    bool perSocket = m_reg[kRegMode] & kModePerSocketExpected;
    uint16_t mismatch = 0;
    for (unsigned s = 0; s < kSockets; ++s) {
        if (!(targets & (1u << s))) continue;
        uint16_t w = SocketRead(s);
        m_reg[kRegReadBack0 + s] = w;
        uint16_t expected = perSocket ? uint16_t(m_reg[s]) : m_cmp_data;
        if ((w ^ expected) & ~m_cmp_mask) mismatch |= 1u << s;
    }
    return mismatch;
}

void FpgaEngine::SingleWrite(uint16_t value) {
    unsigned s = SingleSocket();
    if (m_ports[s] && m_ports[s]->Present() && Selected(s)) SocketCycle(s, CycleKind(), value);
}

uint16_t FpgaEngine::SingleRead() {
    unsigned s = SingleSocket();
    if (!m_ports[s] || !m_ports[s]->Present() || !Selected(s)) return 0xFFFF;
    return SocketRead(s);
}

} // namespace sim
