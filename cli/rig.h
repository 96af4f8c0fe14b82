// The simulated programmer a job runs on (sim::Programmer), with a host that can show progress
// while a long operation runs (the module asks the host for stop requests throughout, which is
// where the display is brought up to date) and that remembers, for the verdict, where in the
// event log each failure report and each step fell.
#pragma once
#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "sim/host.h"
#include "sim/job.h"
#include "sim/programmer.h"

namespace cli {

// Progress of the running step, per socket, on one line rewritten in place; a new line for each
// step the job runner begins. Shown only when the caller says the stream is a terminal.
class ProgressHost : public sim::Host {
public:
    void ProgressTo(std::ostream* out) {
        m_out = out;
        m_op_at_start = CurOpGet()[0];
    }
    int SysEvtChk() override;
    // Ends the progress line, if one is shown.
    void ProgressEnd();
    // The job with its step callback set to bring the display up to date as each step begins
    // and ends (a step that never asks for stop requests still shows); a callback the job
    // already had is called first.
    sim::JobPlan Followed(const sim::JobPlan& plan);
    // What the callback does: name is the step, ended null as it begins.
    void StepShow(const std::string& name, const sim::JobStep* ended);

    // The devices whose work the display counts, and the image pages a Program, Verify or Read
    // covers: with them a long step shows its share done and an estimate of the time left.
    void WorkSet(std::array<const sim::NandDevice*, 4> devices, uint32_t image_pages);

    uint8_t MisCompare(AlgorithmTypes::DEV_OP_E op, uint8_t mask, uint32_t address, uint16_t expected) override;
    // Per failure report (as Failures()), the event-log lines posted before it.
    const std::vector<size_t>& ReportLogAt() const { return m_report_log_at; }
    // Each step the runner told, with the failure reports and event-log lines of its span.
    struct StepSpan {
        std::string name;
        size_t reports_from = 0, reports_to = 0;
        size_t log_from = 0, log_to = 0;
    };
    const std::vector<StepSpan>& Spans() const { return m_spans; }

private:
    void Show(bool now = false);
    const char* StepName();
    std::string WorkText();
    std::ostream* m_out = nullptr;
    std::string m_step;             // the job runner's step, once it has told one
    uint32_t m_op = 0xFFFFFFFF;
    uint64_t m_last_wall_ms = 0;
    bool m_line_open = false;
    uint32_t m_op_at_start = 0;
    bool m_op_seen = false;
    std::vector<size_t> m_report_log_at;
    std::vector<StepSpan> m_spans;
    std::array<const sim::NandDevice*, 4> m_devices{};
    uint32_t m_image_pages = 0;
    std::array<uint64_t, 4> m_work_at_start{};   // each device's counter when the step began
    uint64_t m_step_wall_ms = 0;
};

// The simulated programmer with a ProgressHost for its host.
class Rig {
public:
    static constexpr unsigned kSockets = sim::Programmer::kSockets;
    Rig(const sim::NandGeometry& geometry, const sim::FpgaBuild& build) : m_prog(m_host, geometry, build) {}

    ProgressHost& host() { return m_host; }
    sim::FpgaEngine& engine() { return m_prog.engine(); }
    sim::NandDevice& Device(unsigned socket) { return m_prog.Device(socket); }

private:
    ProgressHost m_host;        // before the programmer, which is wired to it
    sim::Programmer m_prog;
};

// Name of a host current-operation code ("Program", ...); "" for one the job runner never sets.
const char* CurOpName(uint32_t code);

} // namespace cli
