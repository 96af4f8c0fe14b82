// The JSON report of a job: per operation and socket the result and failing addresses, the bad
// blocks of every socket, simulated device time and wall time. A socket is "passed" only when
// the job ran to its end and no operation failed it; a socket the job left off is "unused".
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/job_file.h"
#include "sim/job.h"

namespace cli {

// What the run adds beside the job runner's result.
struct RunFacts {
    std::string job;                                   // the job file, or "built-in demonstration"
    std::array<std::vector<uint32_t>, 4> factory_bad;  // what each device came with
    std::string scheme;                                // from the event log's "Bad blocking scheme = "
    int read_matches = -1;                             // Read data equal to the image: 1, 0; -1 no Read
};

enum class SocketOutcome { kUnused, kPassed, kFailed, kIncomplete };
const char* SocketOutcomeName(SocketOutcome o);

// Per socket index, the outcome of the whole job.
std::array<SocketOutcome, 4> SocketOutcomes(const JobFile& job, const sim::JobResult& result);
// 0 when every socket in use passed, 1 otherwise.
int ExitCodeOf(const std::array<SocketOutcome, 4>& outcomes);

// The scheme line of the event log, without its prefix; "" when none.
std::string SchemeFromLog(const std::vector<std::string>& log);

nlohmann::json ReportJson(const JobFile& job, const sim::JobResult& result, const RunFacts& facts);

// The short per-socket summary shown after a run.
std::string SummaryText(const JobFile& job, const sim::JobResult& result, const RunFacts& facts);

} // namespace cli
