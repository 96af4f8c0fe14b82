#include "cli/rig.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "platform/clock.h"

namespace cli {
namespace {

uint64_t WallMs() {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch()).count());
}

// Redrawn at most this often: the module checks for stop requests every page or block.
constexpr uint64_t kRedrawMs = 100;

struct CurOpRow {
    uint32_t code;
    const char* name;
};
// The codes the job runner sets (its current-operation table).
constexpr CurOpRow kCurOps[] = {
    {0, "IDCheck"}, {1, "BlankCheck"}, {2, "Erase"}, {3, "Program"},
    {5, "Verify"},  {6, "Read"},       {10, "Verify"}, {13, "Verify"},
};

} // namespace

const char* CurOpName(uint32_t code) {
    for (const auto& r : kCurOps)
        if (r.code == code) return r.name;
    return "";
}

int ProgressHost::SysEvtChk() {
    const int stop = sim::Host::SysEvtChk();
    if (m_out != nullptr) Show();
    return stop;
}

sim::JobPlan ProgressHost::Followed(const sim::JobPlan& plan) {
    sim::JobPlan followed = plan;
    followed.on_step = [this, before = plan.on_step](const std::string& name, const sim::JobStep* ended) {
        if (before) before(name, ended);
        StepShow(name, ended);
    };
    return followed;
}

uint8_t ProgressHost::MisCompare(AlgorithmTypes::DEV_OP_E op, uint8_t mask, uint32_t address, uint16_t expected) {
    m_report_log_at.push_back(EventLog().size());
    return sim::Host::MisCompare(op, mask, address, expected);
}

void ProgressHost::WorkSet(std::array<const sim::NandDevice*, 4> devices, uint32_t image_pages) {
    m_devices = devices;
    m_image_pages = image_pages;
}

namespace {

enum class Work { kNone, kErases, kPrograms, kReads };

struct WorkRow {
    const char* step;
    Work counted;
    bool image;     // the image's pages are the whole; else the device's blocks or pages
};
constexpr WorkRow kWork[] = {
    {"Erase", Work::kErases, false},  {"BlankCheck", Work::kReads, false}, {"Program", Work::kPrograms, true},
    {"Verify", Work::kReads, true},   {"Read", Work::kReads, true},
};

const WorkRow* WorkOf(const std::string& step) {
    for (const auto& r : kWork)
        if (step == r.step) return &r;
    return nullptr;
}

uint64_t Counter(const sim::NandDevice* d, Work w) {
    if (d == nullptr) return 0;
    const sim::NandStats& s = d->Stats();
    return w == Work::kErases ? s.block_erases : w == Work::kPrograms ? s.page_programs : w == Work::kReads ? s.page_reads : 0;
}

} // namespace

// Each step shows once as it begins and once more as it ends, with its final figures.
void ProgressHost::StepShow(const std::string& name, const sim::JobStep* ended) {
    if (ended == nullptr) {
        m_spans.push_back({name, Failures().size(), Failures().size(), EventLog().size(), EventLog().size()});
        const WorkRow* w = WorkOf(name);
        for (unsigned i = 0; i < 4; ++i) m_work_at_start[i] = Counter(m_devices[i], w ? w->counted : Work::kNone);
        m_step_wall_ms = WallMs();
    } else if (!m_spans.empty()) {
        m_spans.back().reports_to = Failures().size();
        m_spans.back().log_to = EventLog().size();
    }
    const bool changed = name != m_step;
    m_step = name;
    if (m_out == nullptr) return;
    if (changed && m_line_open) *m_out << "\n";
    if (changed) m_line_open = false;
    Show(true);
}

// The step the runner told; without one, the host's current operation once the runner has set
// one (until then the devices are being brought up).
const char* ProgressHost::StepName() {
    if (!m_step.empty()) return m_step.c_str();
    const uint32_t op = CurOpGet()[0];
    return m_op_seen && *CurOpName(op) ? CurOpName(op) : "start";
}

void ProgressHost::Show(bool now) {
    const uint32_t op = CurOpGet()[0];
    const uint64_t wall = WallMs();
    if (!now && op == m_op && wall - m_last_wall_ms < kRedrawMs) return;
    if (!now && op != m_op && m_line_open && m_step.empty()) *m_out << "\n";
    m_op = op;
    m_last_wall_ms = wall;
    char line[200];
    if (op != m_op_at_start) m_op_seen = true;
    const char* name = StepName();
    int n = std::snprintf(line, sizeof line, "\r  %-10s sim %9.3f ms ", name, double(platform::SimTimeNs()) / 1e6);
    unsigned failures[4] = {};
    for (const auto& f : Failures())
        for (int i = 0; i < 4; ++i) failures[i] += (f.mask >> i) & 1;
    for (int i = 0; i < 4 && n > 0 && size_t(n) < sizeof line; ++i) {
        const char* state = SktState(4 - i) == 1 ? "on" : "off";
        n += std::snprintf(line + n, sizeof line - size_t(n), "  [%d Skt%d] %-3s %u fail", i, 4 - i, state, failures[i]);
    }
    *m_out << line << WorkText() << std::flush;
    m_line_open = true;
}

// The share of the step's pages (an erase: blocks) done on the busiest socket still on, and,
// once the step has run a while, the wall time it will still take at this pace.
std::string ProgressHost::WorkText() {
    const WorkRow* w = m_step.empty() ? nullptr : WorkOf(m_step);
    if (w == nullptr) return "";
    const sim::NandDevice* any = nullptr;
    uint64_t done = 0;
    for (unsigned i = 0; i < 4; ++i) {
        if (m_devices[i] == nullptr || SktState(int(4 - i)) != 1) continue;
        any = m_devices[i];
        done = std::max(done, Counter(m_devices[i], w->counted) - m_work_at_start[i]);
    }
    if (any == nullptr) return "";
    const sim::NandGeometry& g = any->Geometry();
    const uint64_t whole = w->image ? m_image_pages : w->counted == Work::kErases ? g.blocks : uint64_t(g.blocks) * g.pages_per_block;
    if (whole == 0) return "";
    done = std::min(done, whole);
    char text[64];
    int n = std::snprintf(text, sizeof text, "  %3u%%", unsigned(done * 100 / whole));
    const uint64_t spent = WallMs() - m_step_wall_ms;
    if (done > 0 && done < whole && spent >= 1000)
        std::snprintf(text + n, sizeof text - size_t(n), " ~%llu s left",
                      static_cast<unsigned long long>((spent * (whole - done) / done + 999) / 1000));
    return text;
}

void ProgressHost::ProgressEnd() {
    if (m_out != nullptr && m_line_open) *m_out << "\n" << std::flush;
    m_line_open = false;
    m_op = 0xFFFFFFFF;
    m_step.clear();
}

} // namespace cli
