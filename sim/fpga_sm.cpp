// The simulated page state machine of the accelerated engine and its block RAM.
//
// Block RAM: big-endian 32-bit words (byte 4k of a bank is bits 31-24 of word k); page elements
// are bytes on an x8 bus and big-endian 16-bit words on x16. Page RAM 0x10000-0x11FFF, address
// RAM 0x12000-0x1203F (two address sets of five words at word 0 and word 8, one byte per socket
// per word, socket s in bits 8s..8s+7), upper page RAM 0x14000-0x15FFF on revision 4 and later
// (absent before: reads all ones, writes dropped).
//
// Choices where the real machine is not known:
// - The machine runs a whole transfer when it is started and advances the simulated clock by
//   kSmWordNs per page element and kSmPollNs per ready poll; the control register then reads 0
//   (done) or the failure status. Only accelerated builds (0xF110, 0xF111) start; on others a
//   start is ignored and the registers are plain storage.
// - Second buffer (transfer bit 0x20000000): the upper page RAM on revision 4 and later (the
//   offset field is not used there); on older revisions the page RAM at the offset field
//   (bits 16-28) counted in page elements.
// - A transfer fails with status 0x01 (state-machine time-out) when the data mask (switch
//   mask 0) is clear, the configuration is not x8 / x16 with 3-5 address bytes, or the page runs
//   past the end of its RAM; no device cycle is issued then.
// - Program: 0x80, the address set, the page, 0x10, wait ready. The machine does not read the
//   device status: a program failure is not in its result (the driver reads the status).
//   With interleaved verify (configuration bit 5) the page is read back and compared.
// - Read-and-compare (0x200 and 0x400 alike: no difference is known, both compare one page on a
//   fresh result): 0x00, the address set, 0x30 with the two-byte read command, wait ready, read
//   and compare the page under the data mask and the compare-mask register.
// - The compare result and the bit-error counts are cleared by a reset and at the start of
//   every transfer; counts are per socket in bits 8s..8s+7 and stop at 0xFF.
// - A socket not ready within kSmReadyPolls polls has timed out: status bits 4-7 and its
//   compare-result bit are set. Status stays until the next reset.
#include <bit>

#include "platform/clock.h"
#include "sim/fpga_engine.h"

namespace sim {
namespace {
constexpr uint64_t kSmWordNs = 80;
constexpr uint64_t kSmPollNs = 1000;
constexpr unsigned kSmReadyPolls = 10000;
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
    if (offset == kSmCtrl) return m_sm_ctrl_held | m_sm_status;
    uint32_t* slot = const_cast<FpgaEngine*>(this)->SmRegSlot(offset);
    return slot ? *slot : 0;
}

uint32_t FpgaEngine::BramWord(uint32_t offset) const {
    uint32_t* slot = const_cast<FpgaEngine*>(this)->BramSlot(offset & ~3u);
    return slot ? StuckApply(SmPageAddr() + (offset & ~3u), *slot) : 0xFFFFFFFFu;
}

uint32_t FpgaEngine::SmRead(uint32_t offset, unsigned bytes) {
    uint32_t mask = bytes >= 4 ? 0xFFFFFFFFu : ((1u << (8 * bytes)) - 1);
    if (offset < kSmPageRam) {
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

void FpgaEngine::SmAddressPhase(uint8_t targets, uint8_t cmd) {
    uint32_t set = (m_sm_transfer & kXferSecond) ? kAddrSetWords : 0;
    uint32_t count = m_sm_config & 7;
    for (unsigned s = 0; s < kSockets; ++s) {
        if (!(targets & (1u << s))) continue;
        m_ports[s]->Command(cmd);
        for (uint32_t k = 0; k < count; ++k)
            m_ports[s]->Address(uint8_t(StuckApply(SmPageAddr() + kSmAddrRam + 4 * (set + k),
                                                   m_addr_ram[set + k]) >> (8 * s)));
    }
}

uint8_t FpgaEngine::SmWaitReady(uint8_t targets) {
    // Busy-poll delay, in 48 MHz clocks.
    platform::SimTimeAdvance(uint64_t(m_sm_busywait) * 1000 / 48);
    uint8_t pending = targets & ~m_skt_timeout;
    for (unsigned poll = 0; pending && poll < kSmReadyPolls; ++poll) {
        for (unsigned s = 0; s < kSockets; ++s)
            if ((pending & (1u << s)) && m_ports[s]->Ready()) pending &= uint8_t(~(1u << s));
        if (pending) platform::SimTimeAdvance(kSmPollNs);
    }
    return uint8_t((pending | (targets & m_skt_timeout)) & 0xF);
}

void FpgaEngine::SmProgram(uint8_t targets, uint32_t start, uint32_t words, uint32_t eb) {
    SmAddressPhase(targets, 0x80);
    for (uint32_t i = 0; i < words; ++i) {
        uint16_t e = SmElement(start, i, eb);
        for (unsigned s = 0; s < kSockets; ++s)
            if (targets & (1u << s)) m_ports[s]->DataWrite(e);
        platform::SimTimeAdvance(kSmWordNs);
    }
    for (unsigned s = 0; s < kSockets; ++s)
        if (targets & (1u << s)) m_ports[s]->Command(0x10);
    uint8_t late = SmWaitReady(targets);
    m_sm_status |= uint8_t(late << 4);
    m_sm_compq |= late;
    if (m_sm_config & kCfgInterleavedVerify) SmCompare(targets & ~late, start, words, eb);
}

void FpgaEngine::SmCompare(uint8_t targets, uint32_t start, uint32_t words, uint32_t eb) {
    SmAddressPhase(targets, 0x00);
    if (m_sm_config & kCfgTwoByteRead)
        for (unsigned s = 0; s < kSockets; ++s)
            if (targets & (1u << s)) m_ports[s]->Command(0x30);
    uint8_t late = SmWaitReady(targets);
    m_sm_status |= uint8_t(late << 4);
    m_sm_compq |= late;
    uint8_t reading = targets & ~late;
    uint8_t floating = FloatingMask();   // read all ones, as on the gang port
    uint16_t compared = uint16_t(m_sm_switch[0] & ~uint32_t(m_cmp_mask));
    for (uint32_t i = 0; i < words; ++i) {
        uint16_t e = SmElement(start, i, eb);
        for (unsigned s = 0; s < kSockets; ++s) {
            if (!((reading | floating) & (1u << s))) continue;
            uint16_t w = (reading & (1u << s)) ? m_ports[s]->DataRead() : uint16_t(0xFFFF);
            if (eb == 1) w = uint16_t(0xFF00 | (w & 0xFF));
            unsigned bits = unsigned(std::popcount(unsigned((w ^ e) & compared)));
            if (bits == 0) continue;
            m_sm_compq |= 1u << s;
            uint32_t count = SmBitCount(s) + bits;
            m_sm_biterr = (m_sm_biterr & ~(0xFFu << (8 * s))) | ((count > 0xFF ? 0xFF : count) << (8 * s));
        }
        platform::SimTimeAdvance(kSmWordNs);
    }
}

void FpgaEngine::SmRun(bool program) {
    ++m_sm_transfers;
    TimeFlush();
    if (!Accelerated()) return;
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
    uint8_t targets = TargetMask();
    if (program)
        SmProgram(targets, start, words, eb);
    else
        SmCompare(targets, start, words, eb);
}

} // namespace sim
