// The simulated host: the programmer's control software as the module sees it through
// FlashProgAPI. It holds the operator's parameters by exact name (absent is not zero), the image,
// the event log, the failure reports with their stop policy, block selections, the host
// allocator with accounting, and records supplies and pins. An error report (ExceptionThrow)
// throws HostError, which RunOp catches at the boundary of each host operation.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "algorithm/ProgAPI.h"

namespace sim {

// An error the module reported through ExceptionThrow.
struct HostError : std::runtime_error {
    HostError(uint32_t code, uint16_t line, std::string file, std::string text);
    uint32_t code;
    uint16_t line;
    std::string file;
    std::string text;   // empty when the module passed none
};

struct FailureReport {
    AlgorithmTypes::DEV_OP_E op;
    uint8_t mask;
    uint32_t address;
    uint16_t expected;
};

struct SupplyEvent {
    int supply;         // 1..3
    uint16_t level;
    int last;
};

struct BlockFlagEvent {
    int kind;           // 0 erase, 1 program; -1: a BlockFlagsNotify
    uint32_t block;
    int on;
};

struct DelayEvent {
    int which;          // 1 or 2
    uint32_t count;
};

struct PinEvent {
    std::string what;   // "set", "mode", "init", "drivers", "timing"
    uint32_t pin;
    int a;
    int b;
};

class Host : public FlashProgAPI {
public:
    Host();
    virtual ~Host();

    // ---- set-up by the job or the test ----
    void ParamSet(const std::string& name, uint32_t value) { m_params[name] = value; }
    void ParamErase(const std::string& name) { m_params.erase(name); }
    void StringParamSet(const std::string& name, const std::string& value) { m_strings[name] = value; }
    void ImageSet(std::vector<uint8_t> image);
    const std::vector<uint8_t>& Image() const { return *m_image; }
    // The image, held for as long as the caller keeps it (devices that share its pages do).
    std::shared_ptr<const std::vector<uint8_t>> ImageShared() const { return m_image; }
    // Called with the image each time one is set.
    void ImageHookSet(std::function<void(const std::shared_ptr<const std::vector<uint8_t>>&)> hook) {
        m_image_hook = std::move(hook);
    }
    void InfoStringSet(uint32_t index, const std::string& text) { m_info_strings[index] = text; }
    void InfoFlagSet(uint32_t index, int value) { m_info_flags[index] = value; }
    // Failure policy: 0 goes on after every report; n stops (answers 0) at the n-th report.
    void StopAtFailure(unsigned n) { m_stop_at_failure = n; }
    // A stop request becomes visible at the n-th SysEvtChk (0: never).
    void StopAtCheck(unsigned n) { m_stop_at_check = n; }
    // MemAlloc fails (returns null) from the n-th call on (0: never).
    void FailAllocFrom(unsigned n) { m_fail_alloc_from = n; }
    // MemAlloc fails at the n-th call only (0: never); counts from the start of the host.
    void FailAllocAt(unsigned n) { m_fail_alloc_at = n; }
    // MemAlloc fails once the host's memory in use would pass bytes (0: no limit).
    void MemLimitSet(uint64_t bytes) { m_mem_limit = bytes; }
    // Byte order of 16-bit image words (information flag 8).
    void ImageByteOrderSet(int flag) { m_info_flags[8] = flag; }
    void WorkSpaceResize(uint32_t bytes) { m_workspace.assign(bytes, 0); }
    void CurOpSet(uint32_t code) { m_curop[0] = code; }

    // Runs one host operation and records an error it reports; returns the error, if any.
    std::optional<HostError> RunOp(const std::function<void()>& op);

    // Simulated time of one count of Delay1 and Delay2 (the host's wait units). Calibration:
    // Delay2 is the only wait between an OTP read's confirm and its data phase, called with 5,
    // so 5 counts must cover a page read (tR 25 us): 10 us a count. Delay1(50000) before the
    // first OTP read is a settling wait: 1 us a count makes it 50 ms.
    static constexpr uint64_t kDelay1UnitNs = 1000;
    static constexpr uint64_t kDelay2UnitNs = 10000;
    // Event-log lines longer than this break the operator's display.
    static constexpr size_t kEvtLogLineMax = 85;

    // ---- what the module did ----
    // Lines of the event log longer than kEvtLogLineMax (a line break at the end not counted).
    std::vector<std::string> EvtLogOverlong() const;
    // Everything on the controller's debug channel since the last DebugClear.
    std::string DebugText() const;
    void DebugClear();
    // Errors that RunOp caught, in order.
    const std::vector<HostError>& Errors() const { return m_errors; }
    const std::vector<BlockFlagEvent>& BlockFlagLog() const { return m_flag_log; }
    const std::vector<DelayEvent>& Delays() const { return m_delays; }
    unsigned MemAllocCalls() const { return m_alloc_calls; }
    unsigned MemAllocFailures() const { return m_alloc_failures; }
    uint64_t MemBytesPeak() const { return m_mem_peak; }
    // Allocations not given back, as "N bytes" texts in allocation order; empty: no leak.
    std::vector<std::string> LeakCheck() const;
    // Image reads the module made: {offset, length asked, bytes copied}.
    struct ImageRead {
        uint32_t offset;
        uint32_t length;
        uint32_t copied;
    };
    const std::vector<ImageRead>& ImageReads() const { return m_image_reads; }
    // Stop requests answered nonzero.
    unsigned StopsAnswered() const { return m_stops_answered; }
    unsigned MisCompareStops() const { return m_miscompare_stops; }
    const std::vector<std::string>& EventLog() const { return m_evtlog; }
    const std::vector<FailureReport>& Failures() const { return m_failures; }
    void FailuresClear() { m_failures.clear(); }
    const std::vector<SupplyEvent>& Supplies() const { return m_supplies; }
    const std::vector<PinEvent>& Pins() const { return m_pins; }
    size_t MemInUse() const { return m_allocs.size(); }
    uint64_t MemBytesInUse() const;
    unsigned SysEvtChecks() const { return m_checks; }
    std::set<std::string> ParamsRead() const { return m_params_read; }

    // ---- FlashProgAPI ----
    void Supply1Set(uint16_t level, int last) override;
    void Supply2Set(uint16_t level, int last) override;
    void Supply3Set(uint16_t level, int last) override;
    void PinSet(uint32_t pin, int level, int arg3, int arg4) override;
    void PinModeSet(uint32_t pin, int mode, int level) override;
    void PinsInit(uint32_t arg) override;
    int IsPinValid(uint32_t pin) override;
    void PinDriverEnable(int on) override;
    void AccessTimingSet(uint32_t value) override;
    void Delay1(uint32_t count) override;
    void Delay2(uint32_t count) override;
    BusAddr AddrPortGet() override;
    BusAddr GangSktBaseAddrGet() override;
    BusAddr SingleSktBaseAddrGet() override;
    BusAddr CompareDataAddrGet() override;
    BusAddr CompareMaskAddrGet() override;
    BusAddr FPGARegAddrGet(uint32_t reg) override;
    int SFValueGet(const char* name, uint32_t* value) override;
    int SFStringGet(const char* name, char** text) override;
    const char* InfoStringGet(uint32_t index) override;
    int InfoFlagGet(uint32_t index) override;
    void EvtLogPost(const char* text) override;
    void ExceptionThrow(uint32_t code, uint16_t line, const char* file, const char* text) override;
    int SysEvtChk() override;
    void SktStateSet(int state, int socket) override;
    int SktStateGet(int socket) override;
    uint32_t* CurOpGet() override;
    void* MemAlloc(uint32_t bytes) override;
    void MemFree(void* memory) override;
    uint8_t MisCompare(AlgorithmTypes::DEV_OP_E op, uint8_t mask, uint32_t address,
                       uint16_t expected) override;
    int BlockFlagGet(int kind, uint32_t block) override;
    void BlockFlagSet(int kind, uint32_t block, int on) override;
    void BlockFlagsNotify() override;
    uint32_t WorkSpaceGet(uint8_t** workspace) override;
    uint32_t ImageBufGet(uint32_t offset, uint8_t** buffer, uint32_t length) override;
    void BBScanDoneSet(int done) override;

    // Block selections: unset blocks are selected.
    void BlockFlagPreset(int kind, uint32_t block, bool on) { m_block_flags[kind & 1][block] = on; }
    unsigned BlockFlagsNotified() const { return m_flags_notified; }
    int SktState(int socket) const;          // socket 1..4
    void SktStatePreset(int socket, int state);
    // Called after every SktStateSet (state, socket 1..4): the FPGA engine follows the host's
    // socket switches in its active-socket mask.
    void SktStateHookSet(std::function<void(int state, int socket)> hook) { m_skt_hook = std::move(hook); }
    bool BBScanDone() const { return m_bbscan_done; }

private:
    std::map<std::string, uint32_t> m_params;
    std::map<std::string, std::string> m_strings;
    std::set<std::string> m_params_read;
    std::shared_ptr<const std::vector<uint8_t>> m_image = std::make_shared<const std::vector<uint8_t>>();
    std::function<void(const std::shared_ptr<const std::vector<uint8_t>>&)> m_image_hook;
    std::map<uint32_t, std::string> m_info_strings;
    std::string m_image_size_text;
    std::map<uint32_t, int> m_info_flags;
    std::vector<std::string> m_evtlog;
    std::vector<FailureReport> m_failures;
    unsigned m_stop_at_failure = 0;
    unsigned m_stop_at_check = 0;
    unsigned m_checks = 0;
    unsigned m_fail_alloc_from = 0;
    unsigned m_alloc_calls = 0;
    std::map<void*, uint32_t> m_allocs;
    std::map<void*, unsigned> m_alloc_order;
    unsigned m_fail_alloc_at = 0;
    unsigned m_alloc_failures = 0;
    uint64_t m_mem_limit = 0;
    uint64_t m_mem_in_use = 0;
    uint64_t m_mem_peak = 0;
    std::vector<HostError> m_errors;
    std::vector<BlockFlagEvent> m_flag_log;
    std::vector<DelayEvent> m_delays;
    std::vector<ImageRead> m_image_reads;
    unsigned m_stops_answered = 0;
    unsigned m_miscompare_stops = 0;
    std::vector<uint8_t> m_workspace;
    uint32_t m_curop[8] = {};
    std::vector<SupplyEvent> m_supplies;
    std::vector<PinEvent> m_pins;
    std::map<uint32_t, bool> m_block_flags[2];
    unsigned m_flags_notified = 0;
    int m_skt_state[4] = {1, 1, 1, 1};
    std::function<void(int, int)> m_skt_hook;
    bool m_bbscan_done = false;
};

} // namespace sim
