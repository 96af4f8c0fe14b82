/*
 * Turns a finished job into its JSON report, its text summary and its exit code. SocketOutcomes
 * reduces the steps' failure masks and the runner's verdict to one outcome per socket; ReportJson
 * and SummaryText both show those outcomes, and ReportJson takes its passed flag from ExitCodeOf.
 * For the per-step view, StepSockets replays the steps in order to work out which sockets were
 * active. No state is kept between calls: the job, its result and the RunFacts must be complete
 * before a report is asked for.
 */
#include "cli/report.h"

#include <cstdio>
#include <sstream>

namespace cli {
namespace {

using nlohmann::json;

enum class StepSocket { kOff, kPassed, kFailed };
// Indexed by the StepSocket value, so the order must follow the enumerators.
constexpr const char* kStepSocketNames[] = {"off", "passed", "failed"};

uint8_t PresentMask(const JobFile& job) {
    uint8_t mask = 0;
    for (int i = 0; i < 4; ++i)
        if (job.sockets[i].present) mask |= uint8_t(1u << i);
    return mask;
}

// Each step's view of each socket: off (not in use when it began), passed or failed. Failed
// sockets are off for later steps when the job drops them, as the runner does.
std::vector<std::array<StepSocket, 4>> StepSockets(const JobFile& job, const sim::JobResult& result) {
    std::vector<std::array<StepSocket, 4>> out;
    uint8_t active = PresentMask(job);
    for (const auto& step : result.steps) {
        std::array<StepSocket, 4> row{};
        for (int i = 0; i < 4; ++i) {
            const bool on = (active >> i) & 1, failed = (step.failed_mask >> i) & 1;
            // Failure is tested first, so a failed bit shows as failed even for a socket no longer
            // active.
            row[i] = failed ? StepSocket::kFailed : on ? StepSocket::kPassed : StepSocket::kOff;
        }
        // Done after the row is filled, so the failing step itself shows failed and the socket is
        // off from the next step on: active 0b1111 with failed mask 0b0010 goes on as 0b1101.
        if (job.spec.drop_failed_sockets) active &= uint8_t(~step.failed_mask);
        out.push_back(row);
    }
    return out;
}

std::string Hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", unsigned(v));
    return b;
}

json ErrorJson(const sim::HostError& e) {
    return {{"code", e.code}, {"code_hex", Hex(e.code)}, {"line", e.line}, {"file", e.file}, {"text", e.text}};
}

json AddressesJson(const std::vector<uint32_t>& addresses) {
    json list = json::array();
    // The low 12 bits are the page and the rest the block: 0x5003 gives block 5, page 3.
    for (uint32_t a : addresses) list.push_back({{"address", a}, {"block", a >> 12}, {"page", a & 0xFFF}});
    return list;
}

json StepJson(const sim::JobStep& step, const std::array<StepSocket, 4>& sockets) {
    json s = {{"operation", step.name}, {"ran", true},       {"result", step.result},
              {"passed", step.Passed()}, {"windows", step.windows}, {"sim_ns", step.sim_ns},
              {"wall_ns", step.wall_ns}};
    s["error"] = step.error ? ErrorJson(*step.error) : json(nullptr);
    json per = json::array();
    for (int i = 0; i < 4; ++i)
        per.push_back({{"socket", i},
                       {"result", kStepSocketNames[int(sockets[i])]},
                       {"failing_addresses", AddressesJson(step.fail_addresses[i])}});
    s["sockets"] = per;
    return s;
}

// Operations of the job that did not run (the job ended before them).
std::vector<std::string> OpsNotRun(const JobFile& job, const sim::JobResult& result) {
    std::vector<std::string> missing;
    size_t ran = 0;
    for (const auto& step : result.steps) {
        // Steps are matched to the ops in order, and a step whose name is not the next op's, such
        // as PowerDown, is passed over. With ops A, B, C and steps A, PowerDown, ran stops at 1
        // and B and C are returned.
        if (ran < job.spec.ops.size() && step.name == sim::JobOpName(job.spec.ops[ran])) ++ran;
    }
    for (size_t k = ran; k < job.spec.ops.size(); ++k) missing.push_back(sim::JobOpName(job.spec.ops[k]));
    return missing;
}

// An error text on one line: the module's texts may end in a line break.
std::string OneLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // Trailing breaks are gone by now; those inside the text become spaces so that words stay
    // apart.
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

std::string List(const std::vector<uint32_t>& v) {
    std::string s;
    for (uint32_t b : v) s += (s.empty() ? "" : ", ") + std::to_string(b);
    return s.empty() ? "none" : s;
}

// The first failure of socket i: operation, error or first failing address.
std::string FirstFailure(const sim::JobResult& result, int i) {
    for (const auto& step : result.steps) {
        if (!((step.failed_mask >> i) & 1)) continue;
        std::string why = step.name;
        // An error takes precedence over failing addresses; the bare result code is the last
        // resort.
        if (step.error) {
            why += ": error " + Hex(step.error->code) + " (" + step.error->file + " line " +
                   std::to_string(step.error->line) + (step.error->text.empty() ? "" : ", " + OneLine(step.error->text)) + ")";
        } else if (!step.fail_addresses[i].empty()) {
            const uint32_t a = step.fail_addresses[i].front();
            why += " at block " + std::to_string(a >> 12) + " page " + std::to_string(a & 0xFFF);
            if (step.fail_addresses[i].size() > 1)
                why += " and " + std::to_string(step.fail_addresses[i].size() - 1) + " more";
        } else {
            why += ": result " + std::to_string(step.result);
        }
        return why;
    }
    return "";
}

} // namespace

const char* SocketOutcomeName(SocketOutcome o) {
    static const char* const kNames[] = {"unused", "passed", "failed", "incomplete"};
    return kNames[int(o)];
}

std::array<SocketOutcome, 4> SocketOutcomes(const JobFile& job, const sim::JobResult& result) {
    std::array<SocketOutcome, 4> out{};
    uint8_t failed = 0;
    // Masks are merged over the whole job, so one failing step marks the socket whatever later
    // steps report.
    for (const auto& step : result.steps) failed |= step.failed_mask;
    for (int i = 0; i < 4; ++i) {
        // The order of the tests decides: absent comes first, and failed goes before incomplete,
        // so a socket that failed in a job cut short is still reported as failed. The runner's own
        // socket_passed counts too, even when no step's mask names the socket.
        if (!job.sockets[i].present) out[i] = SocketOutcome::kUnused;
        else if ((failed >> i) & 1 || !result.socket_passed[i]) out[i] = SocketOutcome::kFailed;
        else if (!result.completed) out[i] = SocketOutcome::kIncomplete;
        else out[i] = SocketOutcome::kPassed;
    }
    return out;
}

int ExitCodeOf(const std::array<SocketOutcome, 4>& outcomes) {
    bool any = false;
    for (auto o : outcomes) {
        if (o == SocketOutcome::kFailed || o == SocketOutcome::kIncomplete) return 1;
        any |= o == SocketOutcome::kPassed;
    }
    // Unused sockets are ignored, but a job with no socket in use gives 1, not 0.
    return any ? 0 : 1;
}

std::string SchemeFromLog(const std::vector<std::string>& log) {
    static const std::string kPrefix = "Bad blocking scheme = ";
    for (const auto& line : log) {
        // rfind from position 0 can match only at the start of the line, so the prefix further
        // along does not count; the first matching line wins.
        if (line.rfind(kPrefix, 0) != 0) continue;
        std::string s = line.substr(kPrefix.size());
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        return s;
    }
    return "";
}

json ReportJson(const JobFile& job, const sim::JobResult& result, const RunFacts& facts) {
    const auto outcomes = SocketOutcomes(job, result);
    const auto per_step = StepSockets(job, result);
    // Operations that did not run stand in their place, before the power-down.
    json ops = json::array();
    // k runs on through both step loops, so each step is written once and in order. With steps A
    // and PowerDown and operation B not run, the list reads A, B, PowerDown.
    size_t k = 0;
    for (; k < result.steps.size() && result.steps[k].name != "PowerDown" && result.steps[k].name != "Destroy"; ++k)
        ops.push_back(StepJson(result.steps[k], per_step[k]));
    for (const auto& name : OpsNotRun(job, result)) ops.push_back({{"operation", name}, {"ran", false}, {"passed", false}});
    for (; k < result.steps.size(); ++k) ops.push_back(StepJson(result.steps[k], per_step[k]));
    json sockets = json::array();
    // The shown numbers run the other way from the indexes: index 0 is shown as 4, index 3 as 1.
    for (int i = 0; i < 4; ++i)
        sockets.push_back({{"socket", i},
                           {"shown_as", 4 - i},
                           {"present", job.sockets[i].present},
                           {"result", SocketOutcomeName(outcomes[i])},
                           {"factory_bad_blocks", facts.factory_bad[i]},
                           {"bad_blocks", result.bad_blocks[i]}});
    json r = {{"job", facts.job},
              {"name", job.name},
              {"device", job.device},
              {"engine", job.engine.name},
              {"scheme", facts.scheme},
              {"completed", result.completed},
              {"passed", ExitCodeOf(outcomes) == 0},
              {"operations", ops},
              {"sockets", sockets},
              {"sim_ns", result.sim_ns},
              {"wall_ns", result.wall_ns}};
    // Without a Read there was nothing to compare, which must not look like a mismatch, so -1
    // becomes null rather than false.
    r["read_matches_image"] = facts.read_matches < 0 ? json(nullptr) : json(facts.read_matches == 1);
    return r;
}

std::string SummaryText(const JobFile& job, const sim::JobResult& result, const RunFacts& facts) {
    std::ostringstream out;
    const auto outcomes = SocketOutcomes(job, result);
    out << "job: " << (job.name.empty() ? facts.job : job.name) << "\n";
    out << "scheme: " << (facts.scheme.empty() ? "(none chosen)" : facts.scheme) << "\n";
    std::string ops;
    for (auto op : job.spec.ops) ops += std::string(ops.empty() ? "" : ", ") + sim::JobOpName(op);
    out << "operations: " << (ops.empty() ? "none" : ops) << "\n";
    for (int i = 0; i < 4; ++i) {
        out << "  socket " << i << " (Skt" << 4 - i << "): " << SocketOutcomeName(outcomes[i]);
        if (outcomes[i] != SocketOutcome::kUnused) out << "; bad blocks: " << List(result.bad_blocks[i]);
        if (outcomes[i] == SocketOutcome::kFailed) out << "; failed " << FirstFailure(result, i);
        out << "\n";
    }
    for (const auto& name : OpsNotRun(job, result)) out << "  not run: " << name << "\n";
    if (facts.read_matches >= 0)
        out << "read back " << (facts.read_matches ? "matches" : "DIFFERS FROM") << " the image\n";
    char t[128];
    // Nanoseconds divided by 1e6 give milliseconds and by 1e9 seconds: 2500000 simulated prints as
    // 2.500 ms.
    std::snprintf(t, sizeof t, "simulated device time %.3f ms, wall time %.3f s\n", double(result.sim_ns) / 1e6,
                  double(result.wall_ns) / 1e9);
    out << t;
    return out.str();
}

} // namespace cli
