#include "cli/reasons.h"

#include <cctype>
#include <map>

namespace cli {
namespace {

// The numbers written after position at: "4", "4, 1, " (a list), stopping at anything else.
void NumbersAt(const std::string& line, size_t at, bool list, std::vector<unsigned>& out) {
    while (at < line.size()) {
        while (at < line.size() && line[at] == ' ') ++at;
        if (at >= line.size() || !std::isdigit(static_cast<unsigned char>(line[at]))) return;
        unsigned v = 0;
        while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at])) && v < 1000)
            v = v * 10 + unsigned(line[at++] - '0');
        out.push_back(v);
        if (!list || at >= line.size() || line[at] != ',') return;
        ++at;
    }
}

void NumbersAfter(const std::string& line, const std::string& word, bool list, std::vector<unsigned>& out) {
    for (size_t at = line.find(word); at != std::string::npos; at = line.find(word, at + 1))
        NumbersAt(line, at + word.size(), list, out);
}

// The span the host recorded for result step k: the k-th one of its name.
const ProgressHost::StepSpan* SpanOf(const std::vector<ProgressHost::StepSpan>& spans, const sim::JobResult& result,
                                     size_t k) {
    size_t nth = 0;
    for (size_t j = 0; j < k; ++j) nth += result.steps[j].name == result.steps[k].name;
    for (const auto& s : spans)
        if (s.name == result.steps[k].name && nth-- == 0) return &s;
    return nullptr;
}

// The last line in [from, to) that names the socket.
std::string LineNaming(const std::vector<std::string>& log, size_t from, size_t to, unsigned shown) {
    for (size_t k = std::min(to, log.size()); k > from; --k)
        if (LineNamesSocket(log[k - 1], shown) == LineSocket::kThis) return OneLine(log[k - 1]);
    return "";
}

// The first line in [from, to) that names the socket.
std::string FirstLineNaming(const std::vector<std::string>& log, size_t from, size_t to, unsigned shown) {
    for (size_t k = from; k < std::min(to, log.size()); ++k)
        if (LineNamesSocket(log[k], shown) == LineSocket::kThis) return OneLine(log[k]);
    return "";
}

// The line of report r: the module posts it just before the report ("To many bad blocks on
// Skt4, ...") or just after it ("StdNand::IDCheckLoop(): failed on socket(s): 1, "); failing
// both, the last line of the step before it that names the socket.
std::string ReportLine(const ProgressHost& host, const ProgressHost::StepSpan& span, size_t r, unsigned shown) {
    const auto& log = host.EventLog();
    const auto& at = host.ReportLogAt();
    const size_t before = r > span.reports_from ? at[r - 1] : span.log_from;
    const size_t after = r + 1 < span.reports_to && r + 1 < at.size() ? at[r + 1] : span.log_to;
    std::string line = LineNaming(log, before, at[r], shown);
    if (line.empty()) line = FirstLineNaming(log, at[r], after, shown);
    if (line.empty()) line = LineNaming(log, span.log_from, at[r], shown);
    return line;
}

// An error's text; when the module posted it to the event log too, with the line posted just
// before it in the step, which gives its context ("Datafile has invalid bad block mark: ...").
std::string ErrorReason(const sim::HostError& e, const std::vector<std::string>& log, size_t from, size_t to) {
    const std::string text = OneLine(e.text);
    for (size_t k = std::min(to, log.size()); k > from; --k) {
        if (OneLine(log[k - 1]) != text) continue;
        if (k - 1 > from && OneLine(log[k - 2]) != text) return OneLine(log[k - 2]) + "; " + text;
        break;
    }
    return text;
}

std::string StepReason(const sim::JobStep& step, const ProgressHost::StepSpan* span, const ProgressHost& host,
                       unsigned i) {
    const auto& log = host.EventLog();
    const unsigned shown = 4 - i;
    if (span == nullptr) return step.error ? OneLine(step.error->text) : "";
    const auto& reports = host.Failures();
    const auto& at = host.ReportLogAt();
    for (size_t r = span->reports_from; r < span->reports_to && r < reports.size() && r < at.size(); ++r) {
        if ((reports[r].mask >> i) & 1) return ReportLine(host, *span, r, shown);
    }
    if (step.error) return ErrorReason(*step.error, log, span->log_from, span->log_to);
    return LineNaming(log, span->log_from, span->log_to, shown);
}

} // namespace

std::string SocketName(unsigned i) { return "socket " + std::to_string(i) + " (Skt" + std::to_string(4 - i) + ")"; }

LineSocket LineNamesSocket(const std::string& line, unsigned shown) {
    std::vector<unsigned> named;
    NumbersAfter(line, "Skt", false, named);
    NumbersAfter(line, "DUT", false, named);
    NumbersAfter(line, "socket(s):", true, named);
    if (named.empty()) return LineSocket::kNone;
    for (unsigned n : named)
        if (n == shown) return LineSocket::kThis;
    return LineSocket::kOther;
}

std::array<std::string, 4> FailureReasons(const sim::JobResult& result, const ProgressHost& host) {
    std::array<std::string, 4> reasons;
    std::array<bool, 4> done{};
    for (size_t k = 0; k < result.steps.size(); ++k) {
        const sim::JobStep& step = result.steps[k];
        for (unsigned i = 0; i < 4; ++i) {
            if (done[i] || !((step.failed_mask >> i) & 1)) continue;
            done[i] = true;
            reasons[i] = StepReason(step, SpanOf(host.Spans(), result, k), host, i);
        }
    }
    return reasons;
}

std::vector<AddressCount> AddressesCounted(const std::vector<uint32_t>& addresses) {
    std::vector<AddressCount> out;
    std::map<uint32_t, size_t> where;
    for (uint32_t a : addresses) {
        auto [it, fresh] = where.emplace(a, out.size());
        if (fresh) out.push_back({a, 0});
        ++out[it->second].count;
    }
    return out;
}

std::string OneLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

} // namespace cli
