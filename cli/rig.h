// The simulated programmer a job runs on (sim::Programmer), with a host that can show progress
// while a long operation runs (the module asks the host for stop requests throughout, which is
// where the display is brought up to date).
#pragma once
#include <cstdint>
#include <ostream>
#include <string>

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
    sim::JobSpec Followed(const sim::JobSpec& spec);
    // What the callback does: name is the step, ended null as it begins.
    void StepShow(const std::string& name, const sim::JobStep* ended);

private:
    void Show(bool now = false);
    const char* StepName();
    std::ostream* m_out = nullptr;
    std::string m_step;             // the job runner's step, once it has told one
    uint32_t m_op = 0xFFFFFFFF;
    uint64_t m_last_wall_ms = 0;
    bool m_line_open = false;
    uint32_t m_op_at_start = 0;
    bool m_op_seen = false;
};

// The simulated programmer with a ProgressHost for its host.
class Rig {
public:
    static constexpr unsigned kSockets = sim::Programmer::kSockets;
    Rig(const sim::NandGeometry& geometry, const sim::FpgaBuild& build) : m_prog(m_host, geometry, build) {}

    ProgressHost& host() { return m_host; }
    sim::NandDevice& Device(unsigned socket) { return m_prog.Device(socket); }

private:
    ProgressHost m_host;        // before the programmer, which is wired to it
    sim::Programmer m_prog;
};

// Name of a host current-operation code ("Program", ...); "" for one the job runner never sets.
const char* CurOpName(uint32_t code);

} // namespace cli
