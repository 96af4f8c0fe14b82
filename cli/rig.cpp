#include "cli/rig.h"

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

sim::JobSpec ProgressHost::Followed(const sim::JobSpec& spec) {
    sim::JobSpec followed = spec;
    followed.on_step = [this, before = spec.on_step](const std::string& name, const sim::JobStep* ended) {
        if (before) before(name, ended);
        StepShow(name, ended);
    };
    return followed;
}

// Each step shows once as it begins and once more as it ends, with its final figures.
void ProgressHost::StepShow(const std::string& name, const sim::JobStep*) {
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
    char line[160];
    if (op != m_op_at_start) m_op_seen = true;
    const char* name = StepName();
    int n = std::snprintf(line, sizeof line, "\r  %-10s sim %9.3f ms ", name, double(platform::SimTimeNs()) / 1e6);
    unsigned failures[4] = {};
    for (const auto& f : Failures())
        for (int i = 0; i < 4; ++i) failures[i] += (f.mask >> i) & 1;
    for (int i = 0; i < 4 && n > 0 && size_t(n) < sizeof line; ++i) {
        const char* state = SktState(4 - i) == 1 ? "on" : "off";
        n += std::snprintf(line + n, sizeof line - size_t(n), "  [%d] %-3s %u fail", i, state, failures[i]);
    }
    *m_out << line << std::flush;
    m_line_open = true;
}

void ProgressHost::ProgressEnd() {
    if (m_out != nullptr && m_line_open) *m_out << "\n" << std::flush;
    m_line_open = false;
    m_op = 0xFFFFFFFF;
    m_step.clear();
}

} // namespace cli
