// The job runner: drives an algorithm object through the host operations the way the
// programmer's control software does. Initialize, PowerUp, then the chosen operations (ID check,
// blank check, erase, program, verify, read; the image ones window by window), PowerDown and,
// when the caller gives one, the destroy request. It collects per-socket pass or fail with the
// failing addresses of each operation, the bad-block lists the scheme posted, the event log and
// simulated and wall time.
//
// Socket results: a socket fails an operation when a failure report names it; an operation that
// ends with a failure code or an error and names no socket fails every socket still active, so
// nothing counts as passed that did not pass. Failed sockets are switched off before the next
// operation (as the host drops a failed device), unless the job says otherwise.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "FlashAlg64.h"
#include "sim/host.h"

namespace sim {

enum class JobOp { kIdCheck, kBlankCheck, kErase, kProgram, kVerify, kRead };
const char* JobOpName(JobOp op);
bool JobOpByName(const std::string& name, JobOp* op);

struct JobStep;

struct JobSpec {
    std::vector<JobOp> ops;
    // Blocks per image window (0: the whole image in one window).
    uint32_t window_blocks = 0;
    // Image blocks the job covers (0: the image size rounded up to blocks, at most the device's).
    uint32_t image_blocks = 0;
    // Current-operation code of a Verify (0: 10 right after a Program, else 5).
    uint32_t verify_code = 0;
    bool drop_failed_sockets = true;
    // Called after the last operation and before PowerDown, while the scheme still holds this
    // power-up's placement; lets a checker read the scheme's translation. May be empty.
    std::function<void(KVAlgorithm*)> before_power_down;
    // Where the Read's data goes, window after window as each is read (a read-back file, say),
    // so that it is never gathered whole; empty: into JobResult::read_image.
    std::function<void(const uint8_t* data, size_t n)> read_sink;
    // Called as each step begins (ended null) and once it has ended (the finished step), with the
    // step's name as in JobStep; lets a display follow the job. May be empty.
    std::function<void(const std::string& name, const JobStep* ended)> on_step;
};

struct JobStep {
    std::string name;               // "Initialize", "PowerUp", an operation, "PowerDown", "Destroy"
    int result = 0;                 // the operation's result code (IDCheck: 0 passed, 1 not)
    std::optional<HostError> error;
    uint8_t failed_mask = 0;        // sockets (bit i = index i) that failed this step
    std::array<std::vector<uint32_t>, 4> fail_addresses;   // per socket index, in report order
    unsigned windows = 0;
    // Stop answers the host gave during the step: failure reports answered "stop" and stop
    // requests seen at SysEvtChk. Either ends the job after the step, whatever the step returned.
    unsigned failure_stops = 0;
    unsigned check_stops = 0;
    uint64_t sim_ns = 0;
    uint64_t wall_ns = 0;
    bool Passed() const { return result == 0 && !error && failed_mask == 0; }
};

struct JobResult {
    std::vector<JobStep> steps;
    std::array<bool, 4> socket_passed{};       // by socket index; false for a socket off at the start
    std::array<std::vector<uint32_t>, 4> bad_blocks;   // from the scheme's summary lines
    std::vector<uint8_t> read_image;           // what Read returned, window after window (no read_sink)
    std::vector<std::string> event_log;
    uint64_t sim_ns = 0;
    uint64_t wall_ns = 0;
    bool completed = false;                    // every step ran and none raised or stopped
    const JobStep* Step(const std::string& name) const;
};

// Per-socket bad-block lists from the summary lines "Skt%d bad blocks= <%2d> b, b, ..." (socket
// shown as 4 - index; a long list continues on the following lines). The last summary counts.
std::array<std::vector<uint32_t>, 4> BadBlockListsParse(const std::vector<std::string>& log);

class JobRunner {
public:
    // algo: the object the handshake gave; destroy: called last (the destroy request), may be empty.
    JobRunner(Host& host, KVAlgorithm* algo, std::function<bool()> destroy = {});
    JobResult Run(const JobSpec& spec);

    // Image bytes per block and blocks of the device, from the algorithm's DEVPARMS.
    uint32_t BlockBytes() const { return m_block_bytes; }
    uint32_t DeviceBlocks() const { return m_dev_blocks; }

private:
    using StepFn = std::function<int(JobStep&)>;
    JobStep StepRun(const std::string& name, const StepFn& fn);
    void StepNotify(const std::string& name, const JobStep* ended) const;
    int OpRun(JobOp op, JobStep& step, const JobSpec& spec, JobResult& result, JobOp prev);
    int WindowsRun(JobOp op, JobStep& step, const JobSpec& spec, JobResult& result);
    void FailuresCollect(JobStep& step, size_t from, uint8_t activeBefore);
    uint8_t ActiveMask() const;
    void FailedDrop(uint8_t mask);

    Host& m_host;
    KVAlgorithm* m_algo;
    FlashAlg* m_flash;
    AlgImagePaging* m_paging;
    std::function<bool()> m_destroy;
    uint32_t m_block_bytes = 0;
    uint32_t m_dev_blocks = 0;
    const JobSpec* m_spec = nullptr;    // the job Run is running, for its step callback
};

// Loads the module, completes the handshake, runs the job and destroys the algorithm object.
// A module that does not answer the handshake gives a result with one failed "Handshake" step.
JobResult JobRunOnModule(Host& host, const JobSpec& spec);

} // namespace sim
