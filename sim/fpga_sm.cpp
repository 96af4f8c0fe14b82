// The simulated page state machine of the accelerated engine and its block RAM.
//
// Block RAM: big-endian 32-bit words (byte 4k of a bank is bits 31-24 of word k); page elements
// are bytes on an x8 bus and big-endian 16-bit words on x16. Page RAM 0x10000-0x11FFF, address
// RAM 0x12000-0x1203F (two address sets of five words at word 0 and word 8, one byte per socket
// per word, socket s in bits 8s..8s+7), upper page RAM 0x14000-0x15FFF on revision 4 and later
// (absent before: reads all ones, writes dropped).
//
// Choices where the real machine is not known:
// - Time: a started transfer runs in simulated time beside the controller. The machine strobes
//   every socket at once at the device's cycle time (tWC for command, address and data-in
//   cycles, tRC for data-out; the slowest attached device's), waits the busy-poll delay
//   (0xAC, in 48 MHz clocks) after the cycle that makes the devices busy, and sees R/B rise
//   when the devices release it (it samples R/B every FPGA clock; the at most 21 ns of lag are
//   not modelled). The sequence is worked out when the transfer starts, with the devices seeing
//   the machine's own times, and the shared clock then goes back to the controller's time, so
//   the controller's bus accesses (the copy of the next page into the other bank, polls) overlap
//   the transfer instead of following it. The control register reads 0x02 ("running", a bit
//   outside the failure bits) until the transfer's end time, then 0 (done) or the failure
//   status; the compare result and the bit-error counts read 0 until then.
// - A start while a transfer runs is latched and begins when that one ends (its results
//   replace the earlier ones). A reset while a transfer runs abandons it; the devices have
//   already had the transfer's cycles then (they are not taken back).
// - Only accelerated builds (0xF110, 0xF111) start; on others a start is ignored and the
//   registers are plain storage.
// - Second buffer (transfer bit 0x20000000): the upper page RAM on revision 4 and later (the
//   offset field is not used there); on older revisions the page RAM at the offset field
//   (bits 16-28) counted in page elements.
// - A transfer fails at once with status 0x01 (state-machine time-out) when the data mask
//   (switch mask 0) is clear, the configuration is not x8 / x16 with 3-5 address bytes, or the
//   page runs past the end of its RAM; no device cycle is issued then.
// - Program: 0x80, the address set, the page, 0x10, wait ready. The machine does not read the
//   device status: a program failure is not in its result (the driver reads the status).
//   With interleaved verify (configuration bit 5) the page is read back and compared.
// - Read-and-compare (0x200 and 0x400 alike: no difference is known, both compare one page on a
//   fresh result): 0x00, the address set, 0x30 with the two-byte read command, wait ready, read
//   and compare the page under the data mask and the compare-mask register.
// - The compare result and the bit-error counts are cleared by a reset and at the start of
//   every transfer; counts are per socket in bits 8s..8s+7 and stop at 0xFF.
// - A socket not ready kSmReadyTimeoutNs after the busy-poll delay has timed out: status bits
//   4-7 and its compare-result bit are set. The limit sits well below the driver's shorter
//   poll window (100,001 control reads, about 10 ms of bus time), so the driver sees the
//   machine's own time-out status, not a machine still waiting. Status stays until the next
//   reset.
#include <algorithm>
#include <bit>

#include "platform/clock.h"
#include "sim/fpga_engine.h"
#include "sim/nand_device.h"

namespace sim {
namespace {
// Steps of the ready wait for a socket that does not tell when its busy period ends.
constexpr uint64_t kSmPollNs = 1000;
constexpr uint64_t kSmReadyTimeoutNs = 5000000;
constexpr uint32_t kCtrlReset = 0x10000;
constexpr uint32_t kCtrlProgram = 0x100;
constexpr uint32_t kCtrlCompare = 0x200;
constexpr uint32_t kCtrlCompareNext = 0x400;
constexpr uint8_t kStatusSmTimeout = 0x01;
constexpr uint32_t kCfgTwoByteRead = 0x10;
constexpr uint32_t kCfgInterleavedVerify = 0x20;
constexpr uint32_t kXferSecond = 0x20000000;
constexpr uint32_t kAddrSetWords = 8;
} // namespace

bool FpgaEngine::Accelerated() const {
    uint16_t v = uint16_t(m_reg[kRegVersion]);
    return v == 0xF110 || v == 0xF111;
}

uint32_t* FpgaEngine::SmRegSlot(uint32_t offset) {
    switch (offset) {
    case kSmConfig: return &m_sm_config;
    case kSmTransfer: return &m_sm_transfer;
    case kSmCompQ: return &m_sm_compq;
    case kSmSwitchMask0: return &m_sm_switch[0];
    case kSmSwitchMask1: return &m_sm_switch[1];
    case kSmSwitchMask2: return &m_sm_switch[2];
    case kSmPinRouting: return &m_sm_routing;
    case kSmBitErrors: return &m_sm_biterr;
    case kSmExtPins: return &m_sm_extpins;
    case kSmBusyWait: return &m_sm_busywait;
    default: return nullptr;
    }
}

uint32_t* FpgaEngine::BramSlot(uint32_t offset) {
    auto in = [offset](uint32_t base, uint32_t bytes) { return offset >= base && offset < base + bytes; };
    if (in(kSmPageRam, kSmPageRamBytes)) return &m_page_ram[(offset - kSmPageRam) / 4];
    if (in(kSmAddrRam, kSmAddrRamBytes)) return &m_addr_ram[(offset - kSmAddrRam) / 4];
    bool upper = UpperRamPresent();
    if (upper && in(kSmUpperRam, kSmUpperRamBytes)) return &m_upper_ram[(offset - kSmUpperRam) / 4];
    return nullptr;
}

uint32_t FpgaEngine::SmReg(uint32_t offset) const {
    // Inspection sees a transfer that has reached its end as finished.
    const bool ended = m_sm_running && platform::SimTimeNs() >= m_sm_end_ns;
    if (offset == kSmCtrl) return m_sm_ctrl_held | (ended ? m_sm_end_status : m_sm_status);
    if (ended && offset == kSmCompQ) return m_sm_end_compq;
    if (ended && offset == kSmBitErrors) return m_sm_end_biterr;
    uint32_t* slot = const_cast<FpgaEngine*>(this)->SmRegSlot(offset);
    return slot ? *slot : 0;
}

bool FpgaEngine::SmRunning() {
    if (!m_sm_running) return false;
    // The controller polls a running machine once per bus access: the time is read with the
    // accesses not yet handed to the clock added, rather than handing them over on every poll.
    if (platform::SimTimeNs() + (m_accesses - m_flushed) * kBusAccessNs < m_sm_end_ns) return true;
    SmFinish();
    return false;
}

// The transfer has ended: its results become visible, its time is accounted.
void FpgaEngine::SmFinish() {
    m_sm_running = false;
    m_sm_status = m_sm_end_status;
    m_sm_compq = m_sm_end_compq;
    m_sm_biterr = m_sm_end_biterr;
    const uint64_t span = m_sm_end_ns - m_sm_start_ns;
    m_sm_busy_ns += span;
    m_sm_overlap_accesses += std::min<uint64_t>(m_accesses - m_sm_start_accesses, span / kBusAccessNs);
}

uint32_t FpgaEngine::BramWord(uint32_t offset) const {
    uint32_t* slot = const_cast<FpgaEngine*>(this)->BramSlot(offset & ~3u);
    return slot ? StuckApply(SmPageAddr() + (offset & ~3u), *slot) : 0xFFFFFFFFu;
}

uint32_t FpgaEngine::SmRead(uint32_t offset, unsigned bytes) {
    uint32_t mask = bytes >= 4 ? 0xFFFFFFFFu : ((1u << (8 * bytes)) - 1);
    if (offset < kSmPageRam) {
        if (offset == kSmCtrl || offset == kSmCompQ || offset == kSmBitErrors) SmRunning();
        if (offset != kSmCtrl && !SmRegSlot(offset)) return 0;
        return StuckApply(SmPageAddr() + offset, SmReg(offset)) & mask;
    }
    uint32_t word = BramWord(offset);
    unsigned shift = 8 * (4 - bytes - (offset & 3));
    return (word >> shift) & mask;
}

void FpgaEngine::SmWrite(uint32_t offset, uint32_t value, unsigned bytes) {
    if (offset < kSmPageRam) {
        if (offset == kSmCtrl) return SmControl(value);
        if (offset == kSmCompQ || offset == kSmBitErrors) return;   // results: read only
        if (uint32_t* slot = SmRegSlot(offset)) *slot = value;
        return;
    }
    uint32_t* slot = BramSlot(offset & ~3u);
    if (!slot) return;
    uint32_t mask = bytes >= 4 ? 0xFFFFFFFFu : ((1u << (8 * bytes)) - 1);
    unsigned shift = 8 * (4 - bytes - (offset & 3));
    *slot = (*slot & ~(mask << shift)) | ((value & mask) << shift);
}

void FpgaEngine::SmReset() {
    if (m_sm_running) SmFinish();
    m_sm_status = 0;
    m_sm_compq = 0;
    m_sm_biterr = 0;
}

void FpgaEngine::SmControl(uint32_t value) {
    if (value & kCtrlReset) {
        SmReset();
        m_sm_ctrl_held = kCtrlReset;
        return;
    }
    m_sm_ctrl_held = 0;
    if (value & kCtrlProgram) return SmRun(true);
    if (value & (kCtrlCompare | kCtrlCompareNext)) return SmRun(false);
}

// The bank of this transfer as a byte offset from the state machine's page; false when the page
// does not fit the RAM it starts in.
bool FpgaEngine::SmBank(uint32_t elementBytes, uint32_t words, uint32_t& start) const {
    bool second = m_sm_transfer & kXferSecond;
    uint32_t base = kSmPageRam, size = kSmPageRamBytes, offset = 0;
    if (second && UpperRamPresent()) {
        base = kSmUpperRam;
        size = kSmUpperRamBytes;
    } else if (second) {
        offset = ((m_sm_transfer >> 16) & 0x1FFF) * elementBytes;
    }
    start = base + offset;
    return offset + words * elementBytes <= size;
}

uint16_t FpgaEngine::SmElement(uint32_t start, uint32_t i, uint32_t elementBytes) const {
    uint32_t off = start + i * elementBytes;
    uint32_t word = BramWord(off);
    if (elementBytes == 1) return uint16_t((word >> (8 * (3 - (off & 3)))) & 0xFF);
    return uint16_t((word >> (8 * (2 - (off & 2)))) & 0xFFFF);
}

// The page's elements, taken from the block RAM at the start of the data phase. SmBank has
// checked that the page lies in one bank; without stuck bits the bank's words are unpacked
// directly.
void FpgaEngine::SmPageLoad(uint32_t start, uint32_t words, uint32_t eb) {
    m_sm_page.resize(words);
    const uint32_t* bank = nullptr;
    uint32_t byte = 0;
    if (m_stuck.empty()) {
        if (start >= kSmPageRam && start < kSmPageRam + kSmPageRamBytes) {
            bank = m_page_ram.data();
            byte = start - kSmPageRam;
        } else if (start >= kSmUpperRam && start < kSmUpperRam + kSmUpperRamBytes && UpperRamPresent()) {
            bank = m_upper_ram.data();
            byte = start - kSmUpperRam;
        }
    }
    if (bank == nullptr) {
        for (uint32_t i = 0; i < words; ++i) m_sm_page[i] = SmElement(start, i, eb);
        return;
    }
    uint16_t* out = m_sm_page.data();
    if (eb == 1 && (byte & 3) == 0) {
        // Whole words: four page bytes each, the first in bits 31-24.
        const uint32_t* w = bank + byte / 4;
        uint32_t i = 0;
        for (; i + 4 <= words; i += 4, ++w) {
            const uint32_t v = *w;
            out[i] = uint16_t(v >> 24);
            out[i + 1] = uint16_t((v >> 16) & 0xFF);
            out[i + 2] = uint16_t((v >> 8) & 0xFF);
            out[i + 3] = uint16_t(v & 0xFF);
        }
        for (byte += i; i < words; ++i, ++byte) out[i] = uint16_t((bank[byte >> 2] >> (8 * (3 - (byte & 3)))) & 0xFF);
    } else if (eb == 1) {
        for (uint32_t i = 0; i < words; ++i, ++byte) out[i] = uint16_t((bank[byte >> 2] >> (8 * (3 - (byte & 3)))) & 0xFF);
    } else {
        for (uint32_t i = 0; i < words; ++i, byte += 2)
            out[i] = uint16_t((bank[byte >> 2] >> (8 * (2 - (byte & 2)))) & 0xFFFF);
    }
}

// Each cycle takes effect at the end of its strobe: the clock moves first.
void FpgaEngine::SmAddressPhase(uint8_t targets, uint8_t cmd) {
    uint32_t set = (m_sm_transfer & kXferSecond) ? kAddrSetWords : 0;
    uint32_t count = m_sm_config & 7;
    platform::SimTimeAdvance((1 + count) * m_sm_wc_ns);
    for (unsigned s = 0; s < kSockets; ++s) {
        if (!(targets & (1u << s))) continue;
        m_ports[s]->Command(cmd);
        for (uint32_t k = 0; k < count; ++k)
            m_ports[s]->Address(uint8_t(StuckApply(SmPageAddr() + kSmAddrRam + 4 * (set + k),
                                                   m_addr_ram[set + k]) >> (8 * s)));
    }
}

// One command cycle to every target.
static void SmCommandAll(const std::array<NandPort*, FpgaEngine::kSockets>& ports, uint8_t targets, uint8_t cmd,
                         uint64_t cycleNs) {
    platform::SimTimeAdvance(cycleNs);
    for (unsigned s = 0; s < FpgaEngine::kSockets; ++s)
        if (targets & (1u << s)) ports[s]->Command(cmd);
}

// Waits for R/B on every target: a simulated device tells when its busy period ends, so the
// wait jumps there; other ports are looked at every kSmPollNs.
uint8_t FpgaEngine::SmWaitReady(uint8_t targets) {
    platform::SimTimeAdvance(uint64_t(m_sm_busywait) * 1000 / 48);
    uint8_t pending = targets & ~m_skt_timeout;
    const uint64_t deadline = platform::SimTimeNs() + kSmReadyTimeoutNs;
    while (pending) {
        const uint64_t now = platform::SimTimeNs();
        uint64_t next = deadline;
        for (unsigned s = 0; s < kSockets; ++s) {
            if (!(pending & (1u << s))) continue;
            if (m_ports[s]->Ready()) {
                pending &= uint8_t(~(1u << s));
                continue;
            }
            const uint64_t until = m_devs[s] ? m_devs[s]->BusyUntilNs() : 0;
            next = std::min(next, until > now ? until : now + kSmPollNs);
        }
        if (!pending || now >= deadline) break;
        platform::SimTimeAdvance(std::min(next, deadline) - now);
    }
    return uint8_t((pending | (targets & m_skt_timeout)) & 0xF);
}

void FpgaEngine::SmProgram(uint8_t targets, uint32_t words, uint32_t eb) {
    SmAddressPhase(targets, 0x80);
    platform::SimTimeAdvance(words * m_sm_wc_ns);
    for (unsigned s = 0; s < kSockets; ++s)
        if (targets & (1u << s)) m_ports[s]->DataWriteBlock(m_sm_page.data(), words);
    SmCommandAll(m_ports, targets, 0x10, m_sm_wc_ns);
    uint8_t late = SmWaitReady(targets);
    m_sm_status |= uint8_t(late << 4);
    m_sm_compq |= late;
    if (m_sm_config & kCfgInterleavedVerify) SmCompare(targets & ~late, words, eb);
}

void FpgaEngine::SmCompare(uint8_t targets, uint32_t words, uint32_t eb) {
    SmAddressPhase(targets, 0x00);
    if (m_sm_config & kCfgTwoByteRead) SmCommandAll(m_ports, targets, 0x30, m_sm_wc_ns);
    uint8_t late = SmWaitReady(targets);
    m_sm_status |= uint8_t(late << 4);
    m_sm_compq |= late;
    uint8_t reading = targets & ~late;
    uint8_t floating = FloatingMask();   // read all ones, as on the gang port
    uint16_t compared = uint16_t(m_sm_switch[0] & ~uint32_t(m_cmp_mask));
    platform::SimTimeAdvance(words * m_sm_rc_ns);
    m_sm_read.resize(words);
    for (unsigned s = 0; s < kSockets; ++s) {
        if (!((reading | floating) & (1u << s))) continue;
        if (reading & (1u << s))
            m_ports[s]->DataReadBlock(m_sm_read.data(), words);
        else
            std::fill(m_sm_read.begin(), m_sm_read.end(), uint16_t(0xFFFF));
        const uint16_t high = eb == 1 ? 0xFF00 : 0;
        const uint16_t* got = m_sm_read.data();
        const uint16_t* want = m_sm_page.data();
        // Nearly every page matches: find that out in one pass before counting bits.
        uint16_t differ = 0;
        for (uint32_t i = 0; i < words; ++i) differ |= uint16_t(((got[i] | high) ^ want[i]) & compared);
        if (differ == 0) continue;
        uint32_t bits = 0;
        for (uint32_t i = 0; i < words; ++i)
            bits += unsigned(std::popcount(unsigned(((got[i] | high) ^ want[i]) & compared)));
        m_sm_compq |= 1u << s;
        uint32_t count = SmBitCount(s) + bits;
        m_sm_biterr = (m_sm_biterr & ~(0xFFu << (8 * s))) | ((count > 0xFF ? 0xFF : count) << (8 * s));
    }
}

void FpgaEngine::SmRun(bool program) {
    ++m_sm_transfers;
    TimeFlush();
    if (!Accelerated()) return;
    const uint64_t now = platform::SimTimeNs();
    const uint64_t begin = m_sm_running ? std::max(now, m_sm_end_ns) : now;
    if (m_sm_running) SmFinish();
    m_sm_status = 0;
    m_sm_compq = 0;
    m_sm_biterr = 0;
    uint32_t code = (m_sm_config >> 8) & 7;
    uint32_t eb = code == 3 ? 1 : code == 4 ? 2 : 0;
    uint32_t addrBytes = m_sm_config & 7;
    uint32_t words = m_sm_transfer & 0xFFFF;
    uint32_t start = 0;
    if (m_sm_timeout || m_sm_switch[0] == 0 || eb == 0 || addrBytes < 3 || addrBytes > 5 ||
        !SmBank(eb, words, start)) {
        m_sm_status = kStatusSmTimeout;
        return;
    }
    // The machine's own timeline: the devices see its times while it drives them.
    platform::SimTimeAdvance(begin - now);
    SmPageLoad(start, words, eb);
    uint8_t targets = TargetMask();
    if (program)
        SmProgram(targets, words, eb);
    else
        SmCompare(targets, words, eb);
    m_sm_start_ns = begin;
    m_sm_end_ns = platform::SimTimeNs();
    m_sm_start_accesses = m_accesses;
    m_sm_end_status = m_sm_status;
    m_sm_end_compq = m_sm_compq;
    m_sm_end_biterr = m_sm_biterr;
    m_sm_status = kSmStatusRunning;
    m_sm_compq = 0;
    m_sm_biterr = 0;
    m_sm_running = true;
    // Back to the controller's time (unsigned wrap-around moves the clock back): its accesses
    // from here on overlap the transfer.
    platform::SimTimeAdvance(now - m_sm_end_ns);
}

} // namespace sim
