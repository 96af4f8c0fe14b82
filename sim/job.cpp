/*
 * Runs one job as a chain of steps, each made by StepRun, which takes the host's running counts
 * before the module call and turns them into this step's own failures and stops afterwards. OpRun
 * chooses how an operation reaches the module: through WindowsRun for image operations when the
 * object has the paging interface, else through a plain FlashAlg call. Run folds each step into
 * two running values, whether the job may go on and which sockets have failed. The sockets' on or
 * off state lives in the host, so dropping a socket after one step changes what ActiveMask gives
 * the next.
 */
#include "sim/job.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>

#include "platform/clock.h"
#include "sim/loader.h"

namespace sim {
namespace {

struct OpRow {
    JobOp op;
    const char* name;
    uint32_t curop;          // the host's current-operation code while it runs
    bool windowed;
};
// Current-operation codes follow the failure-report operation numbers (Program is 3, which the
// module tests for); 10 is the host's program-and-verify, 13 a verify over the read range.
constexpr OpRow kOps[] = {
    {JobOp::kIdCheck, "IDCheck", 0, false},  {JobOp::kBlankCheck, "BlankCheck", 1, false},
    {JobOp::kErase, "Erase", 2, false},      {JobOp::kProgram, "Program", 3, true},
    {JobOp::kVerify, "Verify", 5, true},     {JobOp::kRead, "Read", 6, true},
};
constexpr uint32_t kCurOpProgramVerify = 10;

// Each enumerator has a row, so the fallback to the first row is reached only by a value cast from
// outside the enum.
const OpRow& RowOf(JobOp op) {
    for (const auto& r : kOps)
        if (r.op == op) return r;
    return kOps[0];
}

uint64_t WallNs() {
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch()).count());
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Edits (insert, delete, change a letter) from a to b, letter case aside.
size_t EditDistance(const std::string& a, const std::string& b) {
    // One row is enough: after pass i, row[j] is the distance from the first i letters of a to the
    // first j of b. "Size" to "sizes" gives 1.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diag = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            // The old row[j] is the next column's diagonal, so it must be saved before the line
            // below overwrites it.
            const size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1)});
            diag = up;
        }
    }
    return row[b.size()];
}

} // namespace

// If the module has read nothing there is no nearest name: near_only then returns an empty list,
// and the full check lists each name without a suggestion.
std::vector<std::string> ParamsUnread(const Host& host, bool near_only) {
    const std::set<std::string> read = host.ParamsRead();
    std::vector<std::string> out;
    for (const std::string& name : host.ParamNames()) {
        if (read.count(name)) continue;
        const std::string* nearest = nullptr;
        size_t best = std::string::npos;
        for (const std::string& known : read) {
            const size_t d = EditDistance(name, known);
            if (d < best) best = d, nearest = &known;
        }
        // The allowance grows with length: 2 edits up to 17 letters, 3 from 18, so a 21-letter
        // name may be 3 away. A name differing only in case has distance 0 and still counts as a
        // slip, since the lookup above is exact.
        const bool slip = nearest != nullptr && best <= std::max<size_t>(2, name.size() / 6);
        if (near_only && !slip) continue;
        std::string text = "parameter \"" + name + "\" is not one the module reads";
        if (nearest != nullptr) text += " (nearest known: \"" + *nearest + "\")";
        out.push_back(text);
    }
    return out;
}

const char* JobOpName(JobOp op) { return RowOf(op).name; }

// The match is exact, case included; *op is left untouched when nothing matches.
bool JobOpByName(const std::string& name, JobOp* op) {
    for (const auto& r : kOps) {
        if (name == r.name) {
            *op = r.op;
            return true;
        }
    }
    return false;
}

// Gives the first step of that name, so an operation listed twice in the plan shows only its first
// run. The pointer goes stale once steps is changed or destroyed.
const JobStep* JobResult::Step(const std::string& name) const {
    for (const auto& s : steps)
        if (s.name == name) return &s;
    return nullptr;
}

JobRunner::JobRunner(Host& host, KVAlgorithm* algo, std::function<bool()> destroy)
    : m_host(host), m_algo(algo), m_flash(dynamic_cast<FlashAlg*>(algo)),
      m_paging(dynamic_cast<AlgImagePaging*>(algo)), m_destroy(std::move(destroy)) {
    // Without usable DEVPARMS both sizes stay 0, which WindowsRun answers with code 6.
    DEVPARMS* parms = algo != nullptr ? algo->GetDevParms() : nullptr;
    if (parms != nullptr && parms->ulNumSectors != 0) {
        m_dev_blocks = parms->ulNumSectors;
        m_block_bytes = parms->ulDevSize / parms->ulNumSectors;
    }
}

// Bit i stands for socket 4 - i, so sockets 4 and 1 active give 0b1001. Only state 1 counts as
// active.
uint8_t JobRunner::ActiveMask() const {
    uint8_t mask = 0;
    for (int i = 0; i < 4; ++i)
        if (m_host.SktState(4 - i) == 1) mask |= uint8_t(1u << i);
    return mask;
}

void JobRunner::FailedDrop(uint8_t mask) {
    for (int i = 0; i < 4; ++i)
        if ((mask >> i) & 1) m_host.SktStatePreset(4 - i, 4);
}

// The host's report list runs on through the whole job; from is its length when the step began, so
// earlier steps' reports are not counted again. One report may name several sockets, and its
// address is then stored for each.
void JobRunner::FailuresCollect(JobStep& step, size_t from, uint8_t activeBefore) {
    const auto& reports = m_host.Failures();
    for (size_t k = from; k < reports.size(); ++k) {
        for (int i = 0; i < 4; ++i) {
            if (!((reports[k].mask >> i) & 1)) continue;
            step.failed_mask |= uint8_t(1u << i);
            step.fail_addresses[i].push_back(reports[k].address);
        }
    }
    // Sockets the module switched off during the step failed it as well.
    step.failed_mask |= uint8_t(activeBefore & ~ActiveMask());
    // StepRun must have settled result and error before this call, because they decide whether a
    // step that named no socket fails all that were active.
    bool ended_badly = step.result != 0 || step.error.has_value();
    if (ended_badly && step.failed_mask == 0) step.failed_mask = activeBefore;
}

void JobRunner::StepNotify(const std::string& name, const JobStep* ended) const {
    if (m_plan != nullptr && m_plan->on_step) m_plan->on_step(name, ended);
}

JobStep JobRunner::StepRun(const std::string& name, const StepFn& fn) {
    StepNotify(name, nullptr);
    JobStep step;
    step.name = name;
    size_t from = m_host.Failures().size();
    uint8_t active = ActiveMask();
    const unsigned failureStops0 = m_host.MisCompareStops(), checkStops0 = m_host.StopsAnswered();
    uint64_t sim0 = platform::SimTimeNs(), wall0 = WallNs();
    step.error = m_host.RunOp([&] { step.result = fn(step); });
    step.failure_stops = m_host.MisCompareStops() - failureStops0;
    step.check_stops = m_host.StopsAnswered() - checkStops0;
    // An error can cut fn off before it returns, leaving result at its initial 0, which would read
    // as success.
    if (step.error) step.result = -1;
    step.sim_ns = platform::SimTimeNs() - sim0;
    step.wall_ns = WallNs() - wall0;
    FailuresCollect(step, from, active);
    StepNotify(name, &step);
    return step;
}

int JobRunner::WindowsRun(JobOp op, JobStep& step, const JobPlan& plan, JobResult& result) {
    const auto& image = m_host.Image();
    uint32_t bb = m_block_bytes;
    if (bb == 0) return 6;
    uint32_t blocks = plan.image_blocks;
    // Rounds up so a partial last block is covered: 1000 bytes in blocks of 400 give 3.
    if (blocks == 0) blocks = uint32_t((image.size() + bb - 1) / bb);
    if (m_dev_blocks != 0) blocks = std::min(blocks, m_dev_blocks);
    uint32_t per = plan.window_blocks == 0 ? std::max<uint32_t>(blocks, 1) : plan.window_blocks;
    std::vector<uint8_t> window;
    for (uint32_t first = 0; first < blocks; first += per) {
        // The last window may be shorter: 10 blocks in windows of 4 run as 4, 4 and 2.
        uint32_t n = std::min(per, blocks - first);
        uint64_t offset = uint64_t(first) * bb;
        // Refilled for each window, so bytes past the image's end are 0xFF, as in erased flash,
        // and a Read never starts from image data or the previous window's contents.
        window.assign(size_t(n) * bb, 0xFF);
        if (op != JobOp::kRead && offset < image.size())
            std::memcpy(window.data(), image.data() + offset, std::min<size_t>(window.size(), image.size() - offset));
        // The second pointer is the window's last byte, not one past it.
        ImagePageInfo info{window.data(), window.data() + window.size() - 1, uint32_t(offset), first, n};
        int r = 0;
        if (op == JobOp::kProgram) r = m_paging->Program(info);
        else if (op == JobOp::kVerify) r = m_paging->Verify(info);
        else r = m_paging->Read(info);
        ++step.windows;
        // Data is handed on before r is checked, so the window on which a Read fails is still
        // delivered; later windows are not run.
        if (op == JobOp::kRead && plan.read_sink) plan.read_sink(window.data(), window.size());
        else if (op == JobOp::kRead) result.read_image.insert(result.read_image.end(), window.begin(), window.end());
        if (r != 0) return r;
    }
    return 0;
}

int JobRunner::OpRun(JobOp op, JobStep& step, const JobPlan& plan, JobResult& result, JobOp prev) {
    const OpRow& row = RowOf(op);
    uint32_t curop = row.curop;
    // An explicit verify_code wins. Otherwise only the operation just before counts: Program,
    // Verify gives 10, but Program, Read, Verify gives 5.
    if (op == JobOp::kVerify)
        curop = plan.verify_code != 0 ? plan.verify_code : (prev == JobOp::kProgram ? kCurOpProgramVerify : row.curop);
    m_host.CurOpSet(curop);
    if (row.windowed && m_paging != nullptr) return WindowsRun(op, step, plan, result);
    if (m_flash == nullptr) return 2;
    switch (op) {
    // IDCheck returns true for a match, the reverse of the other calls, where 0 is success.
    case JobOp::kIdCheck: return m_flash->IDCheck() ? 0 : 1;
    case JobOp::kBlankCheck: return m_flash->BlankCheck();
    case JobOp::kErase: return m_flash->Erase();
    case JobOp::kProgram: return m_flash->Program();
    case JobOp::kVerify: return m_flash->Verify();
    case JobOp::kRead: return m_flash->Read();
    }
    return 2;
}

JobResult JobRunner::Run(const JobPlan& plan) {
    m_plan = &plan;
    JobResult result;
    uint64_t sim0 = platform::SimTimeNs(), wall0 = WallNs();
    uint8_t start_mask = ActiveMask();
    uint8_t failed = 0;
    bool ok = m_algo != nullptr;
    // A result other than 0 or 1 does not end the run by itself: its sockets are marked failed and
    // the next operation goes ahead if any are still active.
    auto record = [&](JobStep step) {
        failed |= step.failed_mask;
        // A stop answer ends the run even when the operation returned its failure code (as a
        // failure report answered "stop" makes it do): the sockets not yet done are not done.
        if (step.error || step.result == 1 || step.failure_stops || step.check_stops) ok = false;
        if (plan.drop_failed_sockets && step.failed_mask) FailedDrop(step.failed_mask);
        result.steps.push_back(std::move(step));
    };
    if (ok) record(StepRun("Initialize", [&](JobStep&) { m_algo->Initialize(); return 0; }));
    // The module has read its parameters: a misspelt one stops the job before the devices.
    if (ok && plan.unread_params_refused) result.refusals = ParamsUnread(m_host, true);
    if (!result.refusals.empty()) ok = false;
    bool powered = false;
    if (ok) {
        // Set before the call, so PowerDown still follows a PowerUp that raised an error.
        powered = true;
        record(StepRun("PowerUp", [&](JobStep&) { m_algo->PowerUp(); return 0; }));
        result.bad_blocks = m_host.BadBlockLists();
    }
    JobOp prev = JobOp::kIdCheck;
    for (JobOp op : plan.ops) {
        // With no socket left active, the remaining operations are skipped and the job counts as
        // not completed.
        if (!ok || ActiveMask() == 0) {
            ok = false;
            break;
        }
        record(StepRun(JobOpName(op), [&](JobStep& step) { return OpRun(op, step, plan, result, prev); }));
        prev = op;
    }
    // Runs after a failed or stopped operation too, and outside RunOp, so it makes no step of its
    // own.
    if (powered && plan.before_power_down) plan.before_power_down(m_algo);
    if (powered) {
        JobStep down = StepRun("PowerDown", [&](JobStep&) { m_algo->PowerDown(); return 0; });
        if (down.error) ok = false;
        record(std::move(down));
    }
    if (m_destroy) {
        // Built by hand, since the request goes to the module's process and not through RunOp; it
        // carries no times and no socket mask. The algorithm object must not be called after this.
        JobStep d;
        d.name = "Destroy";
        StepNotify(d.name, nullptr);
        if (!m_destroy()) {
            d.result = 1;
            ok = false;
        }
        StepNotify(d.name, &d);
        result.steps.push_back(d);
    }
    // Only a job that ran to its end has given the module every chance to read its parameters.
    if (ok && plan.unread_params_refused) result.refusals = ParamsUnread(m_host, false);
    if (!result.refusals.empty()) ok = false;
    // With start_mask 0b0111 and failed 0b0010, indexes 0 and 2 pass.
    for (int i = 0; i < 4; ++i)
        result.socket_passed[i] = m_algo != nullptr && result.refusals.empty() && ((start_mask >> i) & 1) &&
                                  !((failed >> i) & 1);
    result.completed = ok;
    result.event_log = m_host.EventLog();
    result.sim_ns = platform::SimTimeNs() - sim0;
    result.wall_ns = WallNs() - wall0;
    m_plan = nullptr;
    return result;
}

JobResult JobRunOnModule(Host& host, const JobPlan& plan) {
    // Declared before the runner so that it outlives it: the destroy callback below holds a
    // reference to module.
    LoadedModule module(plan.device);
    KVAlgorithm* algo = module.Handshake(&host);
    if (algo == nullptr) {
        JobResult r;
        JobStep s;
        s.name = "Handshake";
        s.result = 1;
        // No socket can have been worked on, so all four are marked failed; completed and
        // socket_passed keep their false defaults.
        s.failed_mask = 0xF;
        r.steps.push_back(s);
        r.event_log = host.EventLog();
        return r;
    }
    JobRunner runner(host, algo, [&] { return module.Destroy(); });
    return runner.Run(plan);
}

} // namespace sim
