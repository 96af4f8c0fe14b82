// The simulated FPGA NAND engine: bus decode, registers, ports and socket cycles. The choices
// made where the real engine is not known are listed at the head of sim/fpga_engine.h.
#include "sim/fpga_engine.h"

#include <algorithm>

#include "platform/clock.h"
#include "sim/nand_device.h"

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

// The same table by register id, so a register access finds its width in one step. Registers
// absent from the table hold all 32 bits.
struct RegBits {
    uint32_t bits;
    bool readOnly;
};
using RegBitsTable = std::array<RegBits, kFpgaRegCount>;
constexpr RegBitsTable RegBitsBuild() {
    RegBitsTable t{};
    for (RegBits& r : t) r = {0xFFFFFFFFu, false};
    for (const RegDesc& d : kRegDescs) t[d.id] = {d.bits, d.readOnly};
    return t;
}
constexpr RegBitsTable kRegBits = RegBitsBuild();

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
    m_devs[socket] = dynamic_cast<NandDevice*>(port);
    m_attached_mask = uint8_t(port ? m_attached_mask | (1u << socket) : m_attached_mask & ~(1u << socket));
    m_ce_on[socket] = false;
    ChipEnablesUpdate();
    SmCycleTimesFromDevices();
}

// The machine strobes every socket at once, so the slowest attached device sets its pace.
void FpgaEngine::SmCycleTimesFromDevices() {
    uint64_t wc = 0, rc = 0;
    for (const NandDevice* d : m_devs) {
        if (d == nullptr) continue;
        wc = std::max(wc, d->Geometry().timings.write_cycle);
        rc = std::max(rc, d->Geometry().timings.read_cycle);
    }
    if (wc == 0) wc = NandTimingsNs{}.write_cycle;
    if (rc == 0) rc = NandTimingsNs{}.read_cycle;
    SmCycleTimesSet(wc, rc);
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

uint8_t FpgaEngine::Read8(BusAddr addr) {
    Tick();
    return uint8_t(Read(addr, 1));
}
uint16_t FpgaEngine::Read16(BusAddr addr) {
    Tick();
    if (addr == kGangSktPort) return GangRead();   // the register path's page data
    if (addr == kSingleSktPort) return SingleRead();   // the read-back's page data
    return uint16_t(Read(addr, 2));
}
void FpgaEngine::Write8(BusAddr addr, uint8_t value) {
    Tick();
    Write(addr, value, 1);
}
void FpgaEngine::Write16(BusAddr addr, uint16_t value) {
    Tick();
    // The register path's page data and the expected word of each compare.
    if (addr == kGangSktPort) return GangWrite(value);
    if (addr == kCompareDataReg) {
        m_cmp_data = value;
        return;
    }
    Write(addr, value, 2);
}

// Bus time is gathered here and handed to the clock in batches (the clock is shared between
// threads and costly to advance per access on the 32-bit controller); every device cycle,
// counter read and state-machine run sees the clock up to date. A batch ends kTimeBatchNs of
// bus time after the last hand-over, whatever caused that one.
void FpgaEngine::TimeFlush() {
    if (m_accesses == m_flushed) return;
    platform::SimTimeAdvance((m_accesses - m_flushed) * kBusAccessNs);
    m_flushed = m_accesses;
    m_flush_at = m_accesses + kTimeBatchNs / kBusAccessNs;
}

uint32_t FpgaEngine::Read(BusAddr addr, unsigned bytes) {
    if (bytes == 4)
        if (const uint32_t* w = BramFastSlot(addr, true)) return *w;
    if (InRegWindow(addr)) return WindowRead(addr, bytes);
    return PortRead(addr, WidthMask(bytes));
}

void FpgaEngine::Write(BusAddr addr, uint32_t value, unsigned bytes) {
    if (bytes == 4)
        if (uint32_t* w = BramFastSlot(addr, false)) {
            *w = value;
            return;
        }
    value &= WidthMask(bytes);
    if (InRegWindow(addr)) return WindowWrite(addr, value, bytes);
    PortWrite(addr, value);
}

// The ports and the counter: single addresses above and below the register windows.
uint32_t FpgaEngine::PortRead(BusAddr addr, uint32_t mask) {
    switch (addr) {
    case kFreeRunCounter:
        TimeFlush();
        return uint32_t(platform::SimTimeNs() / kFreeRunTickNs) & 0xFFFF;
    case kGangSktPort: return GangRead() & mask;   // flushes before any cycle that needs the time
    case kSingleSktPort: return SingleRead() & mask;   // flushes as GangRead does
    case kCompareDataReg: return StuckApply(addr, m_cmp_data) & mask;
    case kCompareMaskReg: return StuckApply(addr, m_cmp_mask) & mask;
    default: return mask;
    }
}

void FpgaEngine::PortWrite(BusAddr addr, uint32_t value) {
    switch (addr) {
    case kGangSktPort: return GangWrite(uint16_t(value));   // flushes as GangRead does
    case kSingleSktPort: TimeFlush(); return SingleWrite(uint16_t(value));
    case kCompareDataReg: m_cmp_data = uint16_t(value); return;
    case kCompareMaskReg: m_cmp_mask = uint16_t(value); return;
    case kAddrPort: {
        TimeFlush();
        const uint8_t targets = TargetMask();
        for (unsigned s = 0; s < kSockets; ++s)
            if (targets & (1u << s)) SocketCycle(s, Cycle::Address, uint16_t(value));
        return;
    }
    default: return;
    }
}

// A register window: the register at its first address, the state machine and its block RAM
// in the bus-control register's page and the one above it, plain storage elsewhere.
uint32_t FpgaEngine::WindowRead(BusAddr addr, unsigned bytes) {
    const BusAddr rel = addr - kFpgaBase;
    const uint32_t id = rel >> kFpgaRegShift;
    if (id == kRegBusCtl && (addr - kSmPage) >= kSmCtrl) return SmRead(addr - kSmPage, bytes);
    const uint32_t mask = WidthMask(bytes);
    if ((rel & ((1u << kFpgaRegShift) - 1)) == 0) return StuckApply(addr, RegRead(id)) & mask;
    auto it = m_plain.find(addr);
    return (it == m_plain.end() ? 0 : it->second) & mask;
}

void FpgaEngine::WindowWrite(BusAddr addr, uint32_t value, unsigned bytes) {
    const BusAddr rel = addr - kFpgaBase;
    const uint32_t id = rel >> kFpgaRegShift;
    if (id == kRegBusCtl && (addr - kSmPage) >= kSmCtrl) return SmWrite(addr - kSmPage, value, bytes);
    if ((rel & ((1u << kFpgaRegShift) - 1)) == 0) {
        TimeFlush();
        return RegWrite(id, value);
    }
    m_plain[addr] = value;
}

uint32_t FpgaEngine::RegRead(uint32_t id) const { return m_reg[id] & kRegBits[id].bits; }

void FpgaEngine::RegWrite(uint32_t id, uint32_t value) {
    const RegBits& d = kRegBits[id];
    if (d.readOnly) return;
    m_reg[id] = value & d.bits;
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

// Active (register 6 bits 12-15) and selected, whatever sits in the socket.
uint8_t FpgaEngine::EnabledMask() const {
    uint32_t mask = (m_reg[kRegDutMask] >> 12) & 0xF;
    if (m_reg[kRegMode] & kModeDutSpecific) mask &= ~m_reg[kRegBusCtl];   // bits 0-3: 1 = deselected
    return uint8_t(mask & 0xF);
}

bool FpgaEngine::PortPresent(unsigned s) const {
    if (m_devs[s]) return m_devs[s]->Present();
    return m_ports[s] && m_ports[s]->Present();
}

uint8_t FpgaEngine::TargetMask() const {
    uint8_t mask = EnabledMask();
    for (unsigned s = 0; s < kSockets; ++s)
        if ((mask & (1u << s)) && !PortPresent(s)) mask &= uint8_t(~(1u << s));
    return mask;
}

// Choice: a socket whose device is not there that the host has on reads all ones through the
// board's pull-ups, so it mismatches any compare that expects a zero bit; it takes no cycles.
// A socket with nothing attached takes no part at all.
uint8_t FpgaEngine::FloatingMask() const { return AttachedMask() & EnabledMask() & ~TargetMask(); }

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
    uint16_t w = m_devs[s] ? m_devs[s]->DataRead() : m_ports[s]->DataRead();
    return m_bus_width == 8 ? uint16_t(0xFF00 | (w & 0xFF)) : w;
}

void FpgaEngine::GangWrite(uint16_t value) {
    const Cycle kind = CycleKind();
    const bool perSocket = (m_reg[kRegSktData] & 0xFFFF) == 0xFFFF;
    if (kind == Cycle::Data && !perSocket) {
        // The page data of the register path: one word to every target, streamed into a
        // device's page register where it can be (a streaming device is present).
        const uint8_t enabled = EnabledMask() & m_attached_mask;
        const uint16_t word = m_bus_width == 8 ? uint16_t(value & 0xFF) : value;
        for (unsigned s = 0; s < kSockets; ++s) {
            if (!(enabled & (1u << s)) || (m_devs[s] && m_devs[s]->DataWriteStreamed(word))) continue;
            if (!PortPresent(s)) continue;
            TimeFlush();
            m_ports[s]->DataWrite(word);
        }
        return;
    }
    const uint8_t targets = TargetMask();
    if (targets == 0) return;
    TimeFlush();
    for (unsigned s = 0; s < kSockets; ++s)
        if (targets & (1u << s)) SocketCycle(s, kind, perSocket ? uint16_t(m_reg[s]) : value);
}

uint16_t FpgaEngine::GangRead() {
    const uint8_t enabled = EnabledMask() & m_attached_mask;
    const bool perSocket = (m_reg[kRegMode] & kModePerSocketExpected) != 0;
    uint16_t mismatch = 0;
    for (unsigned s = 0; s < kSockets; ++s) {
        if (!(enabled & (1u << s))) continue;
        // A socket with nothing in it floats high and takes no cycle.
        uint16_t w = 0xFFFF;
        if (m_devs[s] && m_devs[s]->DataReadStreamed(w)) {
            if (m_bus_width == 8) w = uint16_t(0xFF00 | (w & 0xFF));
        } else if (PortPresent(s)) {
            TimeFlush();
            w = SocketRead(s);
        }
        m_reg[kRegReadBack0 + s] = w;
        const uint16_t expected = perSocket ? uint16_t(m_reg[s]) : m_cmp_data;
        if ((w ^ expected) & ~m_cmp_mask) mismatch |= uint16_t(1u << s);
    }
    return mismatch;
}

void FpgaEngine::SingleWrite(uint16_t value) {
    unsigned s = SingleSocket();
    if (m_ports[s] && m_ports[s]->Present() && Selected(s)) SocketCycle(s, CycleKind(), value);
}

// The read-back path's page data: once the page's first word has come through the device's
// checked cycle, the rest streams out of its page register as the gang port's data does.
uint16_t FpgaEngine::SingleRead() {
    unsigned s = SingleSocket();
    if (!PortPresent(s) || !Selected(s)) {
        TimeFlush();
        return 0xFFFF;
    }
    uint16_t w = 0;
    if (m_devs[s] && m_devs[s]->DataReadStreamed(w)) return m_bus_width == 8 ? uint16_t(0xFF00 | (w & 0xFF)) : w;
    TimeFlush();
    return SocketRead(s);
}

} // namespace sim
