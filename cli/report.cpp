/*
 * Turns a finished job's result, with the facts gathered around the run, into a JSON report, a
 * short text summary and a 0 or 1 exit code. ReportJson and SummaryText both take their verdicts
 * from SocketOutcomes and their failure wording from FirstFailure and ReasonOf, so the two views
 * agree. Bit i of a mask stands for socket index i, and a failing address holds the page in its
 * low 12 bits with the block above them. The inputs are read through const references and never
 * changed.
 */
#include "cli/report.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "cli/reasons.h"

#ifndef NANDALG_VERSION
// Used when the build defines no version of its own. A replacement has to be a string too, since
// it is appended to a std::string and stored as JSON text.
#define NANDALG_VERSION "0.0.0"
#endif

namespace cli {
namespace {

using nlohmann::json;

// The values index kStepSocketNames below, so a new state needs its name at the same position.
enum class StepSocket { kOff, kPassed, kFailed };
constexpr const char* kStepSocketNames[] = {"off", "passed", "failed"};

// Sockets 0 and 2 present give 0x05, the same bit layout as a step's failed_mask, which lets
// StepSockets combine the two directly.
uint8_t PresentMask(const JobFile& job) {
    uint8_t mask = 0;
    for (int i = 0; i < 4; ++i)
        if (job.sockets[i].present) mask |= uint8_t(1u << i);
    return mask;
}

// Each step's view of each socket: off (not in use when it began), passed or failed. Failed
// sockets are off for later steps when the job drops them, as the runner does.
std::vector<std::array<StepSocket, 4>> StepSockets(const JobFile& job, const sim::JobResult& result) {
    // One row per step in the order of result.steps; ReportJson uses the same index for both.
    std::vector<std::array<StepSocket, 4>> out;
    uint8_t active = PresentMask(job);
    for (const auto& step : result.steps) {
        std::array<StepSocket, 4> row{};
        for (int i = 0; i < 4; ++i) {
            const bool on = (active >> i) & 1, failed = (step.failed_mask >> i) & 1;
            // A failure bit wins over the active mask, so a socket reported as failed shows that
            // even if it was already off.
            row[i] = failed ? StepSocket::kFailed : on ? StepSocket::kPassed : StepSocket::kOff;
        }
        // Cleared after the row is filled: the failing step itself shows "failed" and only later
        // steps show "off". With 0x0F active and 0x02 failed, the next step begins with 0x0D. When
        // the plan keeps failed sockets, the mask stays as it was.
        if (job.plan.drop_failed_sockets) active &= uint8_t(~step.failed_mask);
        out.push_back(row);
    }
    return out;
}

std::string Hex(uint32_t v) {
    char b[16];
    // Without leading zeros the longest text is "0x" and eight digits, which fits the buffer with
    // its terminator.
    std::snprintf(b, sizeof b, "0x%X", unsigned(v));
    return b;
}

json ErrorJson(const sim::HostError& e) {
    return {{"code", e.code}, {"code_hex", Hex(e.code)}, {"line", e.line}, {"file", e.file}, {"text", e.text}};
}

json AddressesJson(const std::vector<uint32_t>& addresses) {
    json list = json::array();
    // Repeated reports of one address become a single entry with its count. Address 0x5003 splits
    // into block 5 and page 3. A socket with no reports gives an empty array, not null.
    for (const AddressCount& a : AddressesCounted(addresses))
        list.push_back({{"address", a.address}, {"block", a.address >> 12}, {"page", a.address & 0xFFF}, {"count", a.count}});
    return list;
}

std::string Bytes(const std::vector<uint8_t>& bytes) {
    std::string s;
    char b[4];
    for (uint8_t v : bytes) {
        // Two digits and the terminator need three of the four bytes. The bytes 0x0A and 0xFF come
        // out as "0A FF".
        std::snprintf(b, sizeof b, "%02X", unsigned(v));
        s += (s.empty() ? "" : " ") + std::string(b);
    }
    return s;
}

json StepJson(const sim::JobStep& step, const std::array<StepSocket, 4>& sockets) {
    // "ran" is fixed at true because this is called for steps found in the result; ReportJson
    // builds the entries for operations that did not run.
    json s = {{"operation", step.name}, {"ran", true},       {"result", step.result},
              {"passed", step.Passed()}, {"windows", step.windows}, {"sim_ns", step.sim_ns},
              {"wall_ns", step.wall_ns}};
    // The key is present in either case, null when the step ended without an error.
    s["error"] = step.error ? ErrorJson(*step.error) : json(nullptr);
    json per = json::array();
    for (int i = 0; i < 4; ++i)
        per.push_back({{"socket", i},
                       {"name", SocketName(unsigned(i))},
                       {"result", kStepSocketNames[int(sockets[i])]},
                       {"failure_reports", step.fail_addresses[i].size()},
                       {"failing_addresses", AddressesJson(step.fail_addresses[i])}});
    s["sockets"] = per;
    return s;
}

// Operations of the job that did not run (the job ended before them).
std::vector<std::string> OpsNotRun(const JobFile& job, const sim::JobResult& result) {
    std::vector<std::string> missing;
    // Counts the planned operations matched so far, walking plan and steps in order. A step that
    // is not the operation waited for, such as Initialize, is passed over. With Program, Verify
    // and Read planned and the steps Initialize, Program, Verify and PowerDown, the count ends at
    // 2 and Read is returned. Matching by position keeps an operation planned twice but run once
    // in the list. The bound is tested first, as ran may reach the end of the plan.
    size_t ran = 0;
    for (const auto& step : result.steps) {
        if (ran < job.plan.ops.size() && step.name == sim::JobOpName(job.plan.ops[ran])) ++ran;
    }
    for (size_t k = ran; k < job.plan.ops.size(); ++k) missing.push_back(sim::JobOpName(job.plan.ops[k]));
    return missing;
}

std::string List(const std::vector<uint32_t>& v) {
    std::string s;
    for (uint32_t b : v) s += (s.empty() ? "" : ", ") + std::to_string(b);
    return s.empty() ? "none" : s;
}

// The first failure of socket i: operation, first failing address with how many reports and
// addresses there were, error, and the reason the module gave.
std::string FirstFailure(const sim::JobResult& result, const std::string& reason, int i) {
    // Steps are searched in run order and the first one with the socket's bit set decides the
    // text; later failures are not mentioned.
    for (const auto& step : result.steps) {
        if (!((step.failed_mask >> i) & 1)) continue;
        std::string why = step.name;
        const auto& addresses = step.fail_addresses[i];
        if (!addresses.empty()) {
            const uint32_t a = addresses.front();
            why += " at block " + std::to_string(a >> 12) + " page " + std::to_string(a & 0xFFF);
            const size_t distinct = AddressesCounted(addresses).size();
            // The bracket appears from the second report on. Reports at 0x5003, 0x5003 and 0x6000
            // during Program give "Program at block 5 page 3 (3 reports at 2 addresses)".
            if (addresses.size() > 1)
                why += " (" + std::to_string(addresses.size()) + " reports at " + std::to_string(distinct) +
                       (distinct == 1 ? " address)" : " addresses)");
        }
        // An error is shown whether or not there are addresses; the bare result number is used
        // only when there is neither.
        if (step.error)
            why += ": error " + Hex(step.error->code) + " (" + step.error->file + " line " + std::to_string(step.error->line) + ")";
        else if (addresses.empty())
            why += ": result " + std::to_string(step.result);
        if (!reason.empty()) why += ": " + reason;
        return why;
    }
    // Reached when no step's mask names the socket, which includes one that failed only by its
    // socket_passed flag.
    return "";
}

// The ID a socket answered, and what the device definition expects, when the bytes the ID
// check compares (manufacturer and device) differ.
std::string IdText(const RunFacts& facts, int i) {
    const auto& id = facts.id_read[i];
    const auto& want = facts.id_expected;
    // At most two bytes count, and fewer if the definition is shorter; an empty definition
    // compares nothing and so yields no text.
    const size_t compared = std::min<size_t>(2, want.size());
    // The size test must come before std::equal, which would otherwise read past the end of a
    // short ID. A difference from the third byte on is ignored here, though both IDs are printed
    // in full once an earlier byte differs.
    if (id.size() >= compared && std::equal(want.begin(), want.begin() + ptrdiff_t(compared), id.begin())) return "";
    return "ID read " + Bytes(id) + ", expected " + Bytes(facts.id_expected);
}

std::string ReasonOf(const RunFacts& facts, int i) {
    std::string reason = facts.reason[i];
    const std::string id = IdText(facts, i);
    // The right side is built completely before the append, so both tests see the original reason
    // and the brackets come as a pair. Without a reason the ID text stands alone.
    if (!id.empty()) reason += (reason.empty() ? "" : " (") + id + (reason.empty() ? "" : ")");
    return reason;
}

json ReadBackJson(const RunFacts& facts) {
    const ReadBack& r = facts.read;
    // Without a Read step the whole object is null, which differs from a Read that had no socket
    // to compare.
    if (!r.ran) return nullptr;
    json j = {{"socket", r.socket < 0 ? json(nullptr) : json(r.socket)},
              {"socket_name", r.socket < 0 ? json(nullptr) : json(SocketName(unsigned(r.socket)))},
              {"socket_failed_before_read", r.socket_failed},
              {"scheme_read_blocks", r.scheme_blocks},
              {"image_blocks", r.image_blocks},
              {"compared_blocks", r.compared_blocks},
              {"differing_bytes", r.differing_bytes}};
    // Three answers: null when no comparison was possible, otherwise true or false.
    j["matches_image"] = r.socket < 0 || r.socket_failed ? json(nullptr) : json(r.Matches());
    // The offset means something only when a byte differed, and the block size is a divisor below.
    if (r.differing_bytes != 0 && facts.block_bytes != 0) {
        const uint64_t page_bytes = facts.block_bytes / std::max<uint32_t>(facts.pages_per_block, 1);
        // With 135168 bytes per block and 64 pages, a page has 2112 bytes, so offset 137290 is
        // block 1, page 1, byte 10. The byte can be taken from the whole offset because a block is
        // a whole number of pages.
        j["first_difference"] = {{"offset", r.first_difference},
                                 {"block", r.first_difference / facts.block_bytes},
                                 {"page", r.first_difference % facts.block_bytes / page_bytes},
                                 {"byte", r.first_difference % page_bytes}};
    }
    return j;
}

// One line on the read-back: which socket was read and what it showed.
std::string ReadBackText(const RunFacts& facts) {
    // The caller checks that a Read ran, as the lines below do not tell that case apart.
    const ReadBack& r = facts.read;
    if (r.socket < 0) return "read back: not compared, no socket was on for the Read\n";
    const std::string from = "read back from " + SocketName(unsigned(r.socket));
    if (r.socket_failed) return from + ": not compared, the socket had failed before the Read\n";
    std::string text = from + ": ";
    // Zero blocks must be handled first, since the unsigned subtraction in the next branch would
    // wrap.
    if (r.compared_blocks == 0) text += "nothing to compare";
    else if (r.differing_bytes == 0) text += "blocks 0 to " + std::to_string(r.compared_blocks - 1) + " match the image";
    else {
        const uint64_t page_bytes = facts.block_bytes / std::max<uint32_t>(facts.pages_per_block, 1);
        text += "DIFFERS FROM the image in " + std::to_string(r.differing_bytes) + " bytes, the first at block " +
                std::to_string(r.first_difference / facts.block_bytes) + " page " +
                std::to_string(r.first_difference % facts.block_bytes / page_bytes) + " byte " +
                std::to_string(r.first_difference % page_bytes);
    }
    // Added after any of the three texts above, so a match over part of the image is not taken for
    // all of it. With 1000 blocks read of 1024, the line says blocks 0 to 999 match and then gives
    // both counts.
    if (r.scheme_blocks < r.image_blocks)
        text += " (the scheme reads back " + std::to_string(r.scheme_blocks) + " blocks of the image's " +
                std::to_string(r.image_blocks) + ")";
    return text + "\n";
}

} // namespace

std::string ToolVersion() { return std::string("nandalg ") + NANDALG_VERSION; }

const char* SocketOutcomeName(SocketOutcome o) {
    // Indexed by the enum's value, so the order must follow SocketOutcome in the header.
    static const char* const kNames[] = {"unused", "passed", "failed", "incomplete"};
    return kNames[int(o)];
}

std::array<SocketOutcome, 4> SocketOutcomes(const JobFile& job, const sim::JobResult& result) {
    std::array<SocketOutcome, 4> out{};
    uint8_t failed = 0;
    // One failure in any step marks the socket for the whole job, even if later steps passed it.
    for (const auto& step : result.steps) failed |= step.failed_mask;
    for (int i = 0; i < 4; ++i) {
        // The order of these tests is the order of precedence. An absent socket is unused whatever
        // its flags say, and a failure outranks an unfinished job, so "incomplete" is left for
        // sockets that had no failure when the job stopped early.
        if (!job.sockets[i].present) out[i] = SocketOutcome::kUnused;
        else if ((failed >> i) & 1 || !result.socket_passed[i]) out[i] = SocketOutcome::kFailed;
        else if (!result.completed) out[i] = SocketOutcome::kIncomplete;
        else out[i] = SocketOutcome::kPassed;
    }
    return out;
}

int ExitCodeOf(const std::array<SocketOutcome, 4>& outcomes) {
    // Stays false when all four sockets are unused, and the result is then 1: a job that tested
    // nothing does not count as passed.
    bool any = false;
    for (auto o : outcomes) {
        if (o == SocketOutcome::kFailed || o == SocketOutcome::kIncomplete) return 1;
        any |= o == SocketOutcome::kPassed;
    }
    return any ? 0 : 1;
}

std::string SchemeFromLog(const std::vector<std::string>& log) {
    static const std::string kPrefix = "Bad blocking scheme = ";
    for (const auto& line : log) {
        // Searching backwards from position 0 can match only at the start of the line, so this is
        // a prefix test. The first such line wins, and "Bad blocking scheme = Skip" with a line
        // break gives "Skip".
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
    // Shared by the two loops over the steps: the first stops at PowerDown or Destroy, the second
    // carries on from there. If Verify never ran, the list reads Initialize, Program, Verify with
    // "ran" false, then PowerDown.
    size_t k = 0;
    for (; k < result.steps.size() && result.steps[k].name != "PowerDown" && result.steps[k].name != "Destroy"; ++k)
        ops.push_back(StepJson(result.steps[k], per_step[k]));
    // These entries carry three keys only, so a reader has to look at "ran" before using results,
    // times or sockets.
    for (const auto& name : OpsNotRun(job, result)) ops.push_back({{"operation", name}, {"ran", false}, {"passed", false}});
    for (; k < result.steps.size(); ++k) ops.push_back(StepJson(result.steps[k], per_step[k]));
    json sockets = json::array();
    for (int i = 0; i < 4; ++i) {
        // The operator's number runs against the index: index 0 is shown as 4 and index 3 as 1.
        json s = {{"socket", i},
                  {"shown_as", 4 - i},
                  {"name", SocketName(unsigned(i))},
                  {"present", job.sockets[i].present},
                  {"result", SocketOutcomeName(outcomes[i])},
                  {"id_read", facts.id_read[i].empty() ? json(nullptr) : json(Bytes(facts.id_read[i]))},
                  {"factory_bad_blocks", facts.factory_bad[i]},
                  {"bad_blocks", result.bad_blocks[i]}};
        // Both texts are null for an incomplete socket as well, since no failure was recorded for
        // it.
        s["reason"] = outcomes[i] == SocketOutcome::kFailed ? json(ReasonOf(facts, i)) : json(nullptr);
        s["failure"] = outcomes[i] == SocketOutcome::kFailed ? json(FirstFailure(result, ReasonOf(facts, i), i)) : json(nullptr);
        sockets.push_back(s);
    }
    char crc[16];
    // Padded to eight digits, unlike Hex, so the checksum has a fixed width.
    std::snprintf(crc, sizeof crc, "0x%08X", unsigned(facts.image_crc32));
    json r = {{"tool", "nandalg"},
              {"version", NANDALG_VERSION},
              {"timestamp", facts.timestamp},
              {"job", facts.job},
              {"name", job.name},
              {"device", job.device},
              {"engine", job.engine.name},
              {"scheme", facts.scheme},
              {"image", {{"bytes", facts.image_bytes}, {"crc32", crc}}},
              {"id_expected", Bytes(facts.id_expected)},
              {"completed", result.completed},
              {"passed", ExitCodeOf(outcomes) == 0},
              {"operations", ops},
              {"sockets", sockets},
              {"sim_ns", result.sim_ns},
              {"wall_ns", result.wall_ns}};
    r["read_back"] = ReadBackJson(facts);
    // The same verdict as "matches_image" in the read-back object, but present at the top level
    // even when no Read ran.
    r["read_matches_image"] = facts.read.ran && facts.read.socket >= 0 && !facts.read.socket_failed
                                  ? json(facts.read.Matches()) : json(nullptr);
    return r;
}

std::string SummaryText(const JobFile& job, const sim::JobResult& result, const RunFacts& facts) {
    std::ostringstream out;
    const auto outcomes = SocketOutcomes(job, result);
    // A job without a name is shown by its source from the run facts.
    out << "job: " << (job.name.empty() ? facts.job : job.name) << "\n";
    out << "scheme: " << (facts.scheme.empty() ? "(none chosen)" : facts.scheme) << "\n";
    std::string ops;
    for (auto op : job.plan.ops) ops += std::string(ops.empty() ? "" : ", ") + sim::JobOpName(op);
    out << "operations: " << (ops.empty() ? "none" : ops) << "\n";
    for (int i = 0; i < 4; ++i) {
        out << "  " << SocketName(unsigned(i)) << ": " << SocketOutcomeName(outcomes[i]);
        // An unused socket gets no list, because "none" would read as a finding about a device.
        if (outcomes[i] != SocketOutcome::kUnused) out << "; bad blocks: " << List(result.bad_blocks[i]);
        if (outcomes[i] == SocketOutcome::kFailed) out << "; failed " << FirstFailure(result, ReasonOf(facts, i), i);
        out << "\n";
    }
    for (const auto& name : OpsNotRun(job, result)) out << "  not run: " << name << "\n";
    if (facts.read.ran) out << ReadBackText(facts);
    char t[128];
    // Nanoseconds are scaled differently for the two: 2500000 of device time print as 2.500 ms,
    // 1500000000 of wall time as 1.500 s.
    std::snprintf(t, sizeof t, "simulated device time %.3f ms, wall time %.3f s\n", double(result.sim_ns) / 1e6,
                  double(result.wall_ns) / 1e9);
    out << t;
    return out.str();
}

} // namespace cli
