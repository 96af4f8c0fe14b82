/*
 * Answers the host calls of the programming module from values set beforehand and records what the
 * module asked for, so a test can look at both afterwards. Errors leave the module as a thrown
 * HostError and are collected by RunOp, so operations should run through it. Counters for
 * allocations, stop checks and failure reports decide when a preset fault or stop takes effect.
 * Delays move the simulated clock instead of waiting, and hooks pass on image and socket changes.
 */
#include "sim/host.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/debug.h"
#include "sim/fpga_map.h"

namespace sim {

// The base class is built before the members, so the message can still read f and t before they
// are moved into file and text.
HostError::HostError(uint32_t c, uint16_t l, std::string f, std::string t)
    : std::runtime_error("error 0x" + [&] {
          char buf[16];
          std::snprintf(buf, sizeof buf, "%X", c);
          return std::string(buf);
      }() + " at " + f + " line " + std::to_string(l) + (t.empty() ? "" : ": " + t)),
      code(c), line(l), file(std::move(f)), text(std::move(t)) {}

// The work space holds the largest scratch a scheme keeps there: five 17280-byte DPS table copies.
Host::Host() : m_workspace(128 * 1024, 0) {}

Host::~Host() {
    // Releases what was never handed to MemFree, so a leak in the module does not become one of
    // the process.
    for (auto& [p, n] : m_allocs) std::free(p);
}

void Host::ImageSet(std::vector<uint8_t> image) {
    // Each call makes a new shared vector; whoever holds the previous image keeps it unchanged.
    m_image = std::make_shared<const std::vector<uint8_t>>(std::move(image));
    if (m_image_hook) m_image_hook(m_image);
}

// Catches HostError alone; anything else, such as the logic_error from MemFree, passes through to
// the caller.
std::optional<HostError> Host::RunOp(const std::function<void()>& op) {
    try {
        op();
    } catch (const HostError& e) {
        m_errors.push_back(e);
        return e;
    }
    return std::nullopt;
}

// Adds up the live allocations afresh instead of reading the running total m_mem_in_use.
uint64_t Host::MemBytesInUse() const {
    uint64_t n = 0;
    for (auto& [p, bytes] : m_allocs) n += bytes;
    return n;
}

void Host::Supply1Set(uint16_t level, int last) { m_supplies.push_back({1, level, last}); }
void Host::Supply2Set(uint16_t level, int last) { m_supplies.push_back({2, level, last}); }
void Host::Supply3Set(uint16_t level, int last) { m_supplies.push_back({3, level, last}); }
// The event has two value fields, so the last two arguments are stored as their sum.
void Host::PinSet(uint32_t pin, int level, int a3, int a4) { m_pins.push_back({"set", pin, level, a3 + a4}); }
void Host::PinModeSet(uint32_t pin, int mode, int level) { m_pins.push_back({"mode", pin, mode, level}); }
void Host::PinsInit(uint32_t arg) { m_pins.push_back({"init", arg, 0, 0}); }
int Host::IsPinValid(uint32_t pin) { return pin != 0 && pin != 0x1F; }
void Host::PinDriverEnable(int on) { m_pins.push_back({"drivers", 0, on, 0}); }
void Host::AccessTimingSet(uint32_t value) { m_pins.push_back({"timing", value, 0, 0}); }
void Host::Delay1(uint32_t count) {
    m_delays.push_back({1, count});
    platform::SimTimeAdvance(uint64_t(count) * kDelay1UnitNs);
}
void Host::Delay2(uint32_t count) {
    m_delays.push_back({2, count});
    // Widened before multiplying: 500000 counts are 5,000,000,000 ns, more than 32 bits hold. A
    // count of 5 gives 50 us.
    platform::SimTimeAdvance(uint64_t(count) * kDelay2UnitNs);
}

BusAddr Host::AddrPortGet() { return kAddrPort; }
BusAddr Host::GangSktBaseAddrGet() { return kGangSktPort; }
BusAddr Host::SingleSktBaseAddrGet() { return kSingleSktPort; }
BusAddr Host::CompareDataAddrGet() { return kCompareDataReg; }
BusAddr Host::CompareMaskAddrGet() { return kCompareMaskReg; }
BusAddr Host::FPGARegAddrGet(uint32_t reg) { return FpgaRegAddr(reg); }

int Host::SFValueGet(const char* name, uint32_t* value) {
    if (name == nullptr) return 0;
    // Noted before the lookup, so ParamsRead also lists names that were asked for but not set.
    m_params_read.insert(name);
    auto it = m_params.find(name);
    if (it == m_params.end()) return 0;
    // Left untouched when the parameter is absent. A null value pointer just asks whether it
    // exists.
    if (value != nullptr) *value = it->second;
    return 1;
}

int Host::SFStringGet(const char* name, char** text) {
    if (name == nullptr || text == nullptr || *text == nullptr) return 0;
    m_params_read.insert(name);
    auto it = m_strings.find(name);
    if (it == m_strings.end()) return 0;
    // The caller's buffer must hold 257 bytes, as all of them are cleared. Text is cut at 256,
    // which leaves a final zero.
    constexpr size_t kBuf = 257;
    size_t n = std::min(it->second.size(), kBuf - 1);
    std::memset(*text, 0, kBuf);
    std::memcpy(*text, it->second.data(), n);
    return 1;
}

const char* Host::InfoStringGet(uint32_t index) {
    auto it = m_info_strings.find(index);
    // A text set for 18 or 19 takes precedence over the computed image size.
    if (it != m_info_strings.end()) return it->second.c_str();
    if (index == 18 || index == 19) {
        // Made at each call: the image may have changed since the last one.
        m_image_size_text = std::to_string(m_image->size());
        return m_image_size_text.c_str();
    }
    return "";
}

int Host::InfoFlagGet(uint32_t index) {
    auto it = m_info_flags.find(index);
    return it == m_info_flags.end() ? 0 : it->second;
}

void Host::EvtLogPost(const char* text) { m_evtlog.emplace_back(text ? text : ""); }

void Host::ExceptionThrow(uint32_t code, uint16_t line, const char* file, const char* text) {
    // Does not return to the module; null texts become empty strings.
    throw HostError(code, line, file ? file : "", text ? text : "");
}

int Host::SysEvtChk() {
    ++m_checks;
    // Once reached, the stop stays: with 3 set, checks 1 and 2 answer 0 and each later one answers
    // 1.
    bool stop = m_stop_at_check != 0 && m_checks >= m_stop_at_check;
    if (stop) ++m_stops_answered;
    return stop ? 1 : 0;
}

void Host::SktStateSet(int state, int socket) {
    if (socket >= 1 && socket <= 4) m_skt_state[socket - 1] = state;
    // Called for socket numbers outside 1 to 4 as well, although no state is stored for them.
    if (m_skt_hook) m_skt_hook(state, socket);
}
// Any state other than 1 reads as 0, while SktState returns the stored value.
int Host::SktStateGet(int socket) { return SktState(socket) == 1 ? 1 : 0; }
int Host::SktState(int socket) const { return (socket >= 1 && socket <= 4) ? m_skt_state[socket - 1] : 0; }
void Host::SktStatePreset(int socket, int state) { SktStateSet(state, socket); }

uint32_t* Host::CurOpGet() { return m_curop; }

void* Host::MemAlloc(uint32_t bytes) {
    // Failed calls count too, so the n-th call means the n-th request, not the n-th success.
    ++m_alloc_calls;
    bool fail = (m_fail_alloc_from != 0 && m_alloc_calls >= m_fail_alloc_from) ||
                (m_fail_alloc_at != 0 && m_alloc_calls == m_fail_alloc_at) ||
                (m_mem_limit != 0 && m_mem_in_use + bytes > m_mem_limit);
    // A request for 0 bytes still gets a pointer of its own and is accounted as 0 bytes.
    void* p = fail ? nullptr : std::malloc(bytes ? bytes : 1);
    if (p == nullptr) {
        ++m_alloc_failures;
        return nullptr;
    }
    m_allocs[p] = bytes;
    m_alloc_order[p] = m_alloc_calls;
    m_mem_in_use += bytes;
    m_mem_peak = std::max(m_mem_peak, m_mem_in_use);
    return p;
}

void Host::MemFree(void* memory) {
    if (memory == nullptr) return;
    auto it = m_allocs.find(memory);
    // Also reached by a second free of the same pointer, because its entry is erased below.
    if (it == m_allocs.end()) throw std::logic_error("MemFree of memory the host did not hand out");
    m_mem_in_use -= it->second;
    std::free(memory);
    m_allocs.erase(it);
    m_alloc_order.erase(memory);
}

std::vector<std::string> Host::LeakCheck() const {
    std::vector<std::pair<unsigned, uint32_t>> left;
    for (const auto& [p, bytes] : m_allocs) left.push_back({m_alloc_order.at(p), bytes});
    // m_allocs is ordered by address, so sorting by call number restores the allocation order.
    std::sort(left.begin(), left.end());
    std::vector<std::string> out;
    for (const auto& [call, bytes] : left)
        out.push_back(std::to_string(bytes) + " bytes (allocation " + std::to_string(call) + ")");
    return out;
}

std::vector<std::string> Host::EvtLogOverlong() const {
    std::vector<std::string> out;
    for (const auto& line : m_evtlog) {
        size_t n = line.size();
        // A line of 85 characters plus its line break still passes.
        if (n > 0 && line[n - 1] == '\n') --n;
        if (n > kEvtLogLineMax) out.push_back(line);
    }
    return out;
}

std::string Host::DebugText() const { return platform::DebugText(); }
void Host::DebugClear() { platform::DebugClear(); }

uint8_t Host::MisCompare(AlgorithmTypes::DEV_OP_E op, uint8_t mask, uint32_t address, uint16_t expected) {
    m_failures.push_back({op, mask, address, expected});
    // The report is stored first and so counts itself: with 2 set, the first answers 1 and the
    // second 0. FailuresClear restarts the count.
    bool stop = m_stop_at_failure != 0 && m_failures.size() >= m_stop_at_failure;
    if (stop) ++m_miscompare_stops;
    return stop ? 0 : 1;
}

int Host::BlockFlagGet(int kind, uint32_t block) {
    // The mask keeps the index within the two maps; the log below keeps kind as it was passed.
    const auto& flags = m_block_flags[kind & 1];
    auto it = flags.find(block);
    return it == flags.end() ? 1 : (it->second ? 1 : 0);
}

void Host::BlockFlagSet(int kind, uint32_t block, int on) {
    m_block_flags[kind & 1][block] = on != 0;
    m_flag_log.push_back({kind, block, on});
}
void Host::BlockFlagsNotify() {
    ++m_flags_notified;
    // The -1 entry shows where the notification fell among the flag changes.
    m_flag_log.push_back({-1, 0, 0});
}

uint32_t Host::WorkSpaceGet(uint8_t** workspace) {
    // Points into m_workspace itself, so what the module writes stays for the next call;
    // WorkSpaceResize may invalidate the pointer.
    if (workspace != nullptr) *workspace = m_workspace.data();
    return static_cast<uint32_t>(m_workspace.size());
}

uint32_t Host::ImageBufGet(uint32_t offset, uint8_t** buffer, uint32_t length) {
    uint32_t n = 0;
    if (buffer != nullptr && *buffer != nullptr && offset < m_image->size()) {
        // A read across the end is shortened: 200 bytes at offset 900 of a 1000-byte image copy
        // 100, and the rest of the buffer is untouched.
        n = static_cast<uint32_t>(std::min<size_t>(length, m_image->size() - offset));
        std::memcpy(*buffer, m_image->data() + offset, n);
    }
    // Reads that copied nothing are logged as well, with 0 as the copied count.
    m_image_reads.push_back({offset, length, n});
    return n;
}

void Host::BBScanDoneSet(int done) { m_bbscan_done = done != 0; }

} // namespace sim
