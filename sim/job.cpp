#include "sim/job.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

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

const OpRow& RowOf(JobOp op) {
    for (const auto& r : kOps)
        if (r.op == op) return r;
    return kOps[0];
}

uint64_t WallNs() {
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch()).count());
}

// Numbers of a summary text after its "<found>" field.
void NumbersAppend(const std::string& text, std::vector<uint32_t>& out) {
    const char* p = text.c_str();
    while (*p) {
        if (*p >= '0' && *p <= '9') {
            char* end = nullptr;
            unsigned long v = std::strtoul(p, &end, 10);
            if (*end == ',') out.push_back(uint32_t(v));
            p = end;
        } else {
            ++p;
        }
    }
}

bool ContinuationLine(const std::string& line) {
    if (line.empty()) return false;
    return std::all_of(line.begin(), line.end(),
                       [](char c) { return (c >= '0' && c <= '9') || c == ',' || c == ' ' || c == '\n'; });
}

} // namespace

const char* JobOpName(JobOp op) { return RowOf(op).name; }

bool JobOpByName(const std::string& name, JobOp* op) {
    for (const auto& r : kOps) {
        if (name == r.name) {
            *op = r.op;
            return true;
        }
    }
    return false;
}

const JobStep* JobResult::Step(const std::string& name) const {
    for (const auto& s : steps)
        if (s.name == name) return &s;
    return nullptr;
}

std::array<std::vector<uint32_t>, 4> BadBlockListsParse(const std::vector<std::string>& log) {
    std::array<std::vector<uint32_t>, 4> lists;
    int current = -1;
    for (const auto& line : log) {
        unsigned shown = 0;
        if (std::sscanf(line.c_str(), "Skt%u bad blocks=", &shown) == 1 && shown >= 1 && shown <= 4 &&
            line.find("bad blocks=") != std::string::npos) {
            current = int(4 - shown);
            lists[current].clear();
            size_t gt = line.find('>');
            if (gt != std::string::npos) NumbersAppend(line.substr(gt + 1), lists[current]);
        } else if (current >= 0 && ContinuationLine(line)) {
            NumbersAppend(line, lists[current]);
        } else {
            current = -1;
        }
    }
    return lists;
}

JobRunner::JobRunner(Host& host, KVAlgorithm* algo, std::function<bool()> destroy)
    : m_host(host), m_algo(algo), m_flash(dynamic_cast<FlashAlg*>(algo)),
      m_paging(dynamic_cast<AlgImagePaging*>(algo)), m_destroy(std::move(destroy)) {
    DEVPARMS* parms = algo != nullptr ? algo->GetDevParms() : nullptr;
    if (parms != nullptr && parms->ulNumSectors != 0) {
        m_dev_blocks = parms->ulNumSectors;
        m_block_bytes = parms->ulDevSize / parms->ulNumSectors;
    }
}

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
    bool ended_badly = step.result != 0 || step.error.has_value();
    if (ended_badly && step.failed_mask == 0) step.failed_mask = activeBefore;
}

void JobRunner::StepNotify(const std::string& name, const JobStep* ended) const {
    if (m_spec != nullptr && m_spec->on_step) m_spec->on_step(name, ended);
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
    if (step.error) step.result = -1;
    step.sim_ns = platform::SimTimeNs() - sim0;
    step.wall_ns = WallNs() - wall0;
    FailuresCollect(step, from, active);
    StepNotify(name, &step);
    return step;
}

int JobRunner::WindowsRun(JobOp op, JobStep& step, const JobSpec& spec, JobResult& result) {
    const auto& image = m_host.Image();
    uint32_t bb = m_block_bytes;
    if (bb == 0) return 6;
    uint32_t blocks = spec.image_blocks;
    if (blocks == 0) blocks = uint32_t((image.size() + bb - 1) / bb);
    if (m_dev_blocks != 0) blocks = std::min(blocks, m_dev_blocks);
    uint32_t per = spec.window_blocks == 0 ? std::max<uint32_t>(blocks, 1) : spec.window_blocks;
    std::vector<uint8_t> window;
    for (uint32_t first = 0; first < blocks; first += per) {
        uint32_t n = std::min(per, blocks - first);
        uint64_t offset = uint64_t(first) * bb;
        window.assign(size_t(n) * bb, 0xFF);
        if (op != JobOp::kRead && offset < image.size())
            std::memcpy(window.data(), image.data() + offset, std::min<size_t>(window.size(), image.size() - offset));
        ImagePageInfo info{window.data(), window.data() + window.size() - 1, uint32_t(offset), first, n};
        int r = 0;
        if (op == JobOp::kProgram) r = m_paging->Program(info);
        else if (op == JobOp::kVerify) r = m_paging->Verify(info);
        else r = m_paging->Read(info);
        ++step.windows;
        if (op == JobOp::kRead && spec.read_sink) spec.read_sink(window.data(), window.size());
        else if (op == JobOp::kRead) result.read_image.insert(result.read_image.end(), window.begin(), window.end());
        if (r != 0) return r;
    }
    return 0;
}

int JobRunner::OpRun(JobOp op, JobStep& step, const JobSpec& spec, JobResult& result, JobOp prev) {
    const OpRow& row = RowOf(op);
    uint32_t curop = row.curop;
    if (op == JobOp::kVerify)
        curop = spec.verify_code != 0 ? spec.verify_code : (prev == JobOp::kProgram ? kCurOpProgramVerify : row.curop);
    m_host.CurOpSet(curop);
    if (row.windowed && m_paging != nullptr) return WindowsRun(op, step, spec, result);
    if (m_flash == nullptr) return 2;
    switch (op) {
    case JobOp::kIdCheck: return m_flash->IDCheck() ? 0 : 1;
    case JobOp::kBlankCheck: return m_flash->BlankCheck();
    case JobOp::kErase: return m_flash->Erase();
    case JobOp::kProgram: return m_flash->Program();
    case JobOp::kVerify: return m_flash->Verify();
    case JobOp::kRead: return m_flash->Read();
    }
    return 2;
}

JobResult JobRunner::Run(const JobSpec& spec) {
    m_spec = &spec;
    JobResult result;
    uint64_t sim0 = platform::SimTimeNs(), wall0 = WallNs();
    uint8_t start_mask = ActiveMask();
    uint8_t failed = 0;
    bool ok = m_algo != nullptr;
    auto record = [&](JobStep step) {
        failed |= step.failed_mask;
        // A stop answer ends the run even when the operation returned its failure code (as a
        // failure report answered "stop" makes it do): the sockets not yet done are not done.
        if (step.error || step.result == 1 || step.failure_stops || step.check_stops) ok = false;
        if (spec.drop_failed_sockets && step.failed_mask) FailedDrop(step.failed_mask);
        result.steps.push_back(std::move(step));
    };
    if (ok) record(StepRun("Initialize", [&](JobStep&) { m_algo->Initialize(); return 0; }));
    bool powered = false;
    if (ok) {
        powered = true;
        record(StepRun("PowerUp", [&](JobStep&) { m_algo->PowerUp(); return 0; }));
        result.bad_blocks = BadBlockListsParse(m_host.EventLog());
    }
    JobOp prev = JobOp::kIdCheck;
    for (JobOp op : spec.ops) {
        if (!ok || ActiveMask() == 0) {
            ok = false;
            break;
        }
        record(StepRun(JobOpName(op), [&](JobStep& step) { return OpRun(op, step, spec, result, prev); }));
        prev = op;
    }
    if (powered && spec.before_power_down) spec.before_power_down(m_algo);
    if (powered) {
        JobStep down = StepRun("PowerDown", [&](JobStep&) { m_algo->PowerDown(); return 0; });
        if (down.error) ok = false;
        record(std::move(down));
    }
    if (m_destroy) {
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
    for (int i = 0; i < 4; ++i)
        result.socket_passed[i] = m_algo != nullptr && ((start_mask >> i) & 1) && !((failed >> i) & 1);
    result.completed = ok;
    result.event_log = m_host.EventLog();
    result.sim_ns = platform::SimTimeNs() - sim0;
    result.wall_ns = WallNs() - wall0;
    m_spec = nullptr;
    return result;
}

JobResult JobRunOnModule(Host& host, const JobSpec& spec) {
    LoadedModule module;
    KVAlgorithm* algo = module.Handshake(&host);
    if (algo == nullptr) {
        JobResult r;
        JobStep s;
        s.name = "Handshake";
        s.result = 1;
        s.failed_mask = 0xF;
        r.steps.push_back(s);
        r.event_log = host.EventLog();
        return r;
    }
    JobRunner runner(host, algo, [&] { return module.Destroy(); });
    return runner.Run(spec);
}

} // namespace sim
