// The simulated FPGA NAND engine: the one device on the controller's register bus. It drives up
// to four sockets through sim::NandPort and answers the addresses of sim/fpga_map.h.
//
// What it models, and the choices made where the real engine's behaviour is not known:
// - Registers are decoded by their address whatever the access width; a narrower access returns
//   the register's low bits (the FPGA puts a register on the low data lines).
// - Gang data port: one bus cycle to every socket that is active (register 6 bits 12-15), chip
//   selected and present. With the bus-control register's CLE bit it is a command cycle, with
//   the ALE bit an address cycle, with neither a data cycle; with both raised no socket sees a
//   cycle (the devices would latch nonsense; the engine refuses it). While register 7 is 0xFFFF,
//   socket s gets per-socket register s instead of the bus value.
// - Which bus-control bits are CLE and ALE is the socket adapter's wiring: bit n drives FPGA pin
//   0xA0 + n. In DUT-specific mode (mode register bit 0x100) the engine's own CLE 0x10 and ALE
//   0x20 are used and bus-control bits 0-3 are the sockets' chip enables (1 = deselected);
//   otherwise chip enable is a host pin and every socket counts as selected.
// - A gang read returns the mismatch mask against the compare-expected register (per-socket
//   registers 0-3 while mode bit 0x8 is set), bits set in the compare-mask register not
//   compared, and latches each socket's value in read-back registers 0xD-0x10. On an 8-bit bus
//   the upper byte of a read is 0xFF (data lines 8-15 float high through the pull-ups).
// - Every bus access costs kBusAccessNs of simulated time (handed to the clock in batches of at
//   most kTimeBatchNs, and always before a device cycle that can look at the clock, a counter
//   read or a register write; the data cycles of a page streaming through a device's page
//   register, on the gang port or the single-socket port, do not look at it).
//   The charge per access is one count; the count since the last hand-over is turned into time
//   only when the clock is brought up to date, so a batch ends at the same access as before.
// - Aligned 32-bit block-RAM words (nearly every access of the self-tests and page copies) are
//   answered before any other decode; other addresses are decoded by their 64 KB page.
// - The page state machine and its block RAM sit in the 64 KB page of the bus-control register
//   and the 64 KB above it (see sim/fpga_sm.cpp for its sequences and choices).
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "platform/bus.h"
#include "platform/clock.h"
#include "sim/fpga_map.h"
#include "sim/nand_geometry.h"
#include "sim/nand_port.h"

namespace sim {

class NandDevice;

// One row of the build table: what the version register reads.
struct FpgaBuild {
    const char* name;
    uint16_t version;
    uint8_t revision;
};
// The builds the driver tells apart.
inline constexpr FpgaBuild kFpgaStandardOld{"standard 7", 0x0007, 0};
inline constexpr FpgaBuild kFpgaStandard{"standard 8", 0x0008, 0};
inline constexpr FpgaBuild kFpgaNandx16{"Nandx16 TSOP", 0xF019, 0};
inline constexpr FpgaBuild kFpgaAccelObsolete{"accelerated rev 2", 0xF110, 2};
inline constexpr FpgaBuild kFpgaAccelRev3{"accelerated rev 3", 0xF111, 3};
inline constexpr FpgaBuild kFpgaAccelRev4{"accelerated rev 4", 0xF111, 4};
inline constexpr FpgaBuild kFpgaAccelRev5{"accelerated rev 5", 0xF110, 5};
inline constexpr FpgaBuild kFpgaAccelRev6{"accelerated rev 6", 0xF111, 6};
inline constexpr FpgaBuild kFpgaOther{"other", 0xA123, 1};

// Offsets within the state machine's page (the bus-control register's page).
enum FpgaSmOffset : uint32_t {
    kSmCtrl = 0x80,
    kSmConfig = 0x84,
    kSmTransfer = 0x88,
    kSmCompQ = 0x8C,
    kSmSwitchMask0 = 0x90,
    kSmSwitchMask1 = 0x94,
    kSmSwitchMask2 = 0x98,
    kSmPinRouting = 0xA0,
    kSmBitErrors = 0xA4,
    kSmExtPins = 0xA8,
    kSmBusyWait = 0xAC,
    kSmPageRam = 0x10000,
    kSmPageRamBytes = 0x2000,
    kSmAddrRam = 0x12000,
    kSmAddrRamBytes = 0x40,
    kSmUpperRam = 0x14000,
    kSmUpperRamBytes = 0x2000,
};

class FpgaEngine : public platform::BusDevice {
public:
    static constexpr unsigned kSockets = 4;
    static constexpr uint64_t kBusAccessNs = 100;
    static constexpr uint64_t kTimeBatchNs = 64 * kBusAccessNs;
    static constexpr uint32_t kRegBusCtl = 4;
    static constexpr uint32_t kRegCtrl = 5;
    static constexpr uint32_t kRegDutMask = 6;
    static constexpr uint32_t kRegSktData = 7;
    static constexpr uint32_t kRegVersion = 0xC;
    static constexpr uint32_t kRegReadBack0 = 0xD;
    static constexpr uint32_t kRegMode = 0x1A;
    static constexpr uint16_t kModePerSocketExpected = 0x8;
    static constexpr uint16_t kModeDutSpecific = 0x100;

    explicit FpgaEngine(const FpgaBuild& build = kFpgaAccelRev6);
    ~FpgaEngine() override;

    // ---- set-up ----
    void BuildSet(const FpgaBuild& build);
    void SocketAttach(unsigned socket, NandPort* port);
    // 8 or 16: how the register-path reads fill the upper byte.
    void BusWidthSet(unsigned bits) { m_bus_width = bits; }
    // The adapter's CLE and ALE pins (0xA0-0xBF) outside DUT-specific mode.
    void AdapterLatchPinsSet(uint32_t clePin, uint32_t alePin);
    // Attaches the engine to the platform bus (and detaches it in the destructor).
    void BusAttach();
    // The host switched socket number `socket` (1..4, index 4 - socket) on (1) or off (4).
    void HostSocketState(int state, int socket);

    // ---- faults ----
    // Bits that read 1 (stuck1) or 0 (stuck0) at a register or block-RAM word address.
    void StuckBitsSet(BusAddr addr, uint32_t stuck1, uint32_t stuck0);
    void StuckBitsClear() { m_stuck.clear(); }
    // The state machine never finishes: status 0x01 after every transfer.
    void SmTimeoutInject(bool on) { m_sm_timeout = on; }
    // These sockets never become ready for the state machine.
    void SocketTimeoutInject(uint8_t mask) { m_skt_timeout = mask & 0xF; }

    // ---- inspection ----
    uint32_t Reg(uint32_t id) const { return id < kFpgaRegCount ? m_reg[id] : 0; }
    void RegPreset(uint32_t id, uint32_t value) { if (id < kFpgaRegCount) m_reg[id] = value; }
    uint16_t CompareData() const { return m_cmp_data; }
    uint16_t CompareMask() const { return m_cmp_mask; }
    uint32_t SmReg(uint32_t offset) const;
    uint32_t BramWord(uint32_t offset) const;   // offset from the state machine's page
    static constexpr BusAddr kSmPage = FpgaRegAddr(kRegBusCtl) & 0xFFFF0000u;
    BusAddr SmPageAddr() const { return kSmPage; }
    uint64_t BusAccesses() const { return m_accesses; }
    // Hands the bus time gathered so far to the simulated clock.
    void TimeFlush();
    unsigned SmTransfers() const { return m_sm_transfers; }
    // Simulated time the state machine spent on its transfers, and the controller's bus
    // accesses that fell inside that time (they overlap it rather than add to it).
    uint64_t SmBusyNs() const { return m_sm_busy_ns; }
    uint64_t SmOverlapAccesses() const { return m_sm_overlap_accesses; }
    // True while a started transfer has not reached its end in simulated time.
    bool SmRunning();
    // The device cycle times the state machine runs at (the slowest attached device's; set
    // from each NandDevice at SocketAttach, the definition's typical values otherwise).
    void SmCycleTimesSet(uint64_t writeNs, uint64_t readNs) { m_sm_wc_ns = writeNs; m_sm_rc_ns = readNs; }
    uint64_t SmWriteCycleNs() const { return m_sm_wc_ns; }
    uint64_t SmReadCycleNs() const { return m_sm_rc_ns; }

    // ---- BusDevice ----
    uint8_t Read8(BusAddr addr) override;
    uint16_t Read16(BusAddr addr) override;
    uint32_t Read32(BusAddr addr) override {
        Tick();
        // The driver polls a running transfer thousands of times a page; the answer is known.
        if (addr == kSmPage + kSmCtrl && SmPollSeesRunning()) return m_sm_ctrl_held | kSmStatusRunning;
        if (const uint32_t* w = BramFastSlot(addr, true)) return *w;
        return Read(addr, 4);
    }
    void Write8(BusAddr addr, uint8_t value) override;
    void Write16(BusAddr addr, uint16_t value) override;
    void Write32(BusAddr addr, uint32_t value) override {
        Tick();
        if (uint32_t* w = BramFastSlot(addr, false)) *w = value;
        else Write(addr, value, 4);
    }

private:
    enum class Cycle { Command, Address, Data, None };
    struct Stuck { uint32_t one; uint32_t zero; };

    // One bus access: a count, and the clock brought up to date at the end of a batch.
    void Tick() {
        if (++m_accesses == m_flush_at) TimeFlush();
    }
    // The word of an aligned 32-bit access to the page RAM or the upper page RAM (where the
    // build has one), or null. Stuck bits only change what reads return, so a read with any set
    // takes the full decode.
    uint32_t* BramFastSlot(BusAddr addr, bool read) {
        uint32_t off = addr - (kSmPage + kSmPageRam);
        if ((off & 3) != 0 || (read && !m_stuck.empty())) return nullptr;
        if (off < kSmPageRamBytes) return &m_page_ram[off / 4];
        off -= kSmUpperRam - kSmPageRam;
        if (off < kSmUpperRamBytes && UpperRamPresent()) return &m_upper_ram[off / 4];
        return nullptr;
    }
    static constexpr uint8_t kSmStatusRunning = 0x02;
    // A poll of the control register now would read "running" (the same test as SmRunning,
    // without its accounting), and no stuck bit can change what it reads.
    bool SmPollSeesRunning() const {
        return m_sm_running && m_stuck.empty() &&
               platform::SimTimeNs() + (m_accesses - m_flushed) * kBusAccessNs < m_sm_end_ns;
    }
    bool UpperRamPresent() const { return (m_reg[kRegVersion] >> 24) >= 4; }
    // Bus decode after the tick: a value of `bytes` width at addr.
    uint32_t Read(BusAddr addr, unsigned bytes);
    void Write(BusAddr addr, uint32_t value, unsigned bytes);
    uint32_t PortRead(BusAddr addr, uint32_t mask);
    void PortWrite(BusAddr addr, uint32_t value);
    uint32_t WindowRead(BusAddr addr, unsigned bytes);
    void WindowWrite(BusAddr addr, uint32_t value, unsigned bytes);
    uint32_t StuckApply(BusAddr addr, uint32_t value) const;
    bool InRegWindow(BusAddr addr) const { return addr >= kFpgaBase && addr < kFpgaRegEnd; }
    uint32_t RegRead(uint32_t id) const;
    void RegWrite(uint32_t id, uint32_t value);

    // Sockets and cycles.
    uint8_t EnabledMask() const;
    uint8_t AttachedMask() const { return m_attached_mask; }
    bool PortPresent(unsigned s) const;
    uint8_t TargetMask() const;
    // Enabled, selected sockets with nothing in them: their data lines float high.
    uint8_t FloatingMask() const;
    bool Selected(unsigned s) const;
    void ChipEnablesUpdate();
    Cycle CycleKind() const;
    void SocketCycle(unsigned s, Cycle kind, uint16_t word);
    uint16_t SocketRead(unsigned s);
    void GangWrite(uint16_t value);
    uint16_t GangRead();
    void SingleWrite(uint16_t value);
    uint16_t SingleRead();
    unsigned SingleSocket() const { return (m_reg[kRegDutMask] >> 8) & 3; }

    // The state machine (sim/fpga_sm.cpp).
    uint32_t SmRead(uint32_t offset, unsigned bytes);
    void SmWrite(uint32_t offset, uint32_t value, unsigned bytes);
    uint32_t* SmRegSlot(uint32_t offset);
    uint32_t* BramSlot(uint32_t offset);
    void SmControl(uint32_t value);
    void SmReset();
    void SmRun(bool program);
    void SmFinish();
    void SmCycleTimesFromDevices();
    bool SmBank(uint32_t elementBytes, uint32_t words, uint32_t& start) const;
    uint16_t SmElement(uint32_t start, uint32_t i, uint32_t elementBytes) const;
    void SmPageLoad(uint32_t start, uint32_t words, uint32_t eb);
    void SmAddressPhase(uint8_t targets, uint8_t cmd);
    uint8_t SmWaitReady(uint8_t targets);
    bool SmSocketReady(unsigned s);
    void SmProgram(uint8_t targets, uint32_t words, uint32_t eb);
    void SmCompare(uint8_t targets, uint32_t words, uint32_t eb);
    bool Accelerated() const;
    uint32_t SmBitCount(unsigned s) const { return (m_sm_biterr >> (8 * s)) & 0xFF; }

    std::array<NandPort*, kSockets> m_ports{};
    uint8_t m_attached_mask = 0;                 // sockets with a port
    std::array<bool, kSockets> m_ce_on{};
    std::array<uint32_t, kFpgaRegCount> m_reg{};
    std::map<BusAddr, uint32_t> m_plain;        // other addresses in the register windows
    std::map<BusAddr, Stuck> m_stuck;
    uint16_t m_cmp_data = 0;
    uint16_t m_cmp_mask = 0;
    unsigned m_bus_width = 8;
    uint32_t m_cle_bit = 0;
    uint32_t m_ale_bit = 0;
    uint64_t m_accesses = 0;
    uint64_t m_flushed = 0;                  // accesses whose time the clock has
    uint64_t m_flush_at = kTimeBatchNs / kBusAccessNs;
    bool m_attached = false;

    // State machine.
    uint32_t m_sm_ctrl_held = 0;    // the reset bit while it is held
    uint8_t m_sm_status = 0;
    uint32_t m_sm_config = 0;
    uint32_t m_sm_transfer = 0;
    uint32_t m_sm_compq = 0;
    uint32_t m_sm_biterr = 0;
    std::array<uint32_t, 3> m_sm_switch{};
    uint32_t m_sm_routing = 0;
    uint32_t m_sm_extpins = 0;
    uint32_t m_sm_busywait = 0;
    std::vector<uint32_t> m_page_ram;
    std::vector<uint32_t> m_addr_ram;
    std::vector<uint32_t> m_upper_ram;
    unsigned m_sm_transfers = 0;
    // A transfer in flight: it ends at m_sm_end_ns with the results below, which the
    // registers show from then on (the status reads "running" until then).
    bool m_sm_running = false;
    uint64_t m_sm_start_ns = 0;
    uint64_t m_sm_end_ns = 0;
    uint64_t m_sm_start_accesses = 0;
    uint8_t m_sm_end_status = 0;
    uint32_t m_sm_end_compq = 0;
    uint32_t m_sm_end_biterr = 0;
    uint64_t m_sm_busy_ns = 0;
    uint64_t m_sm_overlap_accesses = 0;
    uint64_t m_sm_wc_ns = NandTimingsNs{}.write_cycle;
    uint64_t m_sm_rc_ns = NandTimingsNs{}.read_cycle;
    std::array<NandDevice*, kSockets> m_devs{};   // the ports that are simulated devices
    std::vector<uint16_t> m_sm_page;                     // the page being moved, by element
    std::vector<uint16_t> m_sm_read;                     // one socket's page as read
    bool m_sm_timeout = false;
    uint8_t m_skt_timeout = 0;
};

} // namespace sim
