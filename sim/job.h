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

struct JobPlan {
    // The device the module is built for (JobRunOnModule loads that build); null: the compiled-in
    // device. Programmer::JobRun sets its devices' definition when the job names none.
    const DEVICE_DEFINITION* device = nullptr;
    std::vector<JobOp> ops;
    // Blocks per image window (0: the whole image in one window).
    uint32_t window_blocks = 0;
    // Image blocks the job covers (0: the image size rounded up to blocks, at most the device's).
    uint32_t image_blocks = 0;
    // Current-operation code of a Verify (0: 10 right after a Program, else 5).
    uint32_t verify_code = 0;
    bool drop_failed_sockets = true;
    // Parameters the module never reads (a misspelt name would otherwise pass unnoticed) refuse
    // the job: right after Initialize, a name a slip away from one the module read stops the job
    // before any device operation; once the job has run, any name still unread fails it.
    bool unread_params_refused = true;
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
    std::array<std::vector<uint32_t>, 4> bad_blocks;   // the scheme's lists after power-up (Host::BadBlockLists)
    std::vector<uint8_t> read_image;           // what Read returned, window after window (no read_sink)
    std::vector<std::string> event_log;
    uint64_t sim_ns = 0;
    uint64_t wall_ns = 0;
    bool completed = false;                    // every step ran and none raised or stopped
    // The job's own input refused by the host (parameters the module never read); any refusal
    // leaves every socket not passed.
    std::vector<std::string> refusals;
    const JobStep* Step(const std::string& name) const;
};

// Parameters the host holds that are not in `read`, each as a refusal naming the nearest name
// the module did read. near_only: only those a slip (case, a letter or two) away from a read name.
std::vector<std::string> ParamsUnread(const Host& host, bool near_only);

class JobRunner {
public:
    // algo: the object the handshake gave; destroy: called last (the destroy request), may be empty.
    JobRunner(Host& host, KVAlgorithm* algo, std::function<bool()> destroy = {});
    JobResult Run(const JobPlan& plan);

    // Image bytes per block and blocks of the device, from the algorithm's DEVPARMS.
    uint32_t BlockBytes() const { return m_block_bytes; }
    uint32_t DeviceBlocks() const { return m_dev_blocks; }

private:
    using StepFn = std::function<int(JobStep&)>;
    JobStep StepRun(const std::string& name, const StepFn& fn);
    void StepNotify(const std::string& name, const JobStep* ended) const;
    int OpRun(JobOp op, JobStep& step, const JobPlan& plan, JobResult& result, JobOp prev);
    int WindowsRun(JobOp op, JobStep& step, const JobPlan& plan, JobResult& result);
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
    const JobPlan* m_plan = nullptr;    // the job Run is running, for its step callback
};

// Loads the module, completes the handshake, runs the job and destroys the algorithm object.
// A module that does not answer the handshake gives a result with one failed "Handshake" step.
JobResult JobRunOnModule(Host& host, const JobPlan& plan);

} // namespace sim
