// The JSON report of a job: the tool and its version, when it ran, the image (size, CRC-32), per
// operation and socket the result and the failing addresses (each with how often it was
// reported), per socket the ID it answered, its bad blocks and the reason it failed, the
// read-back comparison, simulated device time and wall time. A socket is "passed" only when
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

// What a Read brought back, set against the image.
struct ReadBack {
    bool ran = false;               // a Read step ran
    int socket = -1;                // the socket read; -1 none was on
    bool socket_failed = false;     // the socket had failed before the Read: nothing compared
    uint32_t scheme_blocks = 0;     // blocks the scheme reads back (NumBlocksReadGet)
    uint32_t image_blocks = 0;      // blocks the image holds
    uint32_t compared_blocks = 0;   // blocks compared: the fewer of the two
    uint64_t differing_bytes = 0;
    uint64_t first_difference = 0;  // byte offset in the image of the first differing byte
    bool Matches() const { return ran && socket >= 0 && !socket_failed && differing_bytes == 0; }
};

// What the run adds beside the job runner's result.
struct RunFacts {
    std::string job;                                   // the job file, or "built-in demonstration"
    std::string timestamp;                             // when the run began, UTC, ISO 8601
    std::array<std::vector<uint32_t>, 4> factory_bad;  // what each device came with
    std::string scheme;                                // from the event log's "Bad blocking scheme = "
    uint64_t image_bytes = 0;
    uint32_t image_crc32 = 0;                          // the standard reflected CRC-32
    std::array<std::vector<uint8_t>, 4> id_read;       // the ID each socket answers; empty: unused
    std::vector<uint8_t> id_expected;                  // the device definition's ID
    std::array<std::string, 4> reason;                 // why each failed socket failed
    ReadBack read;
    uint32_t block_bytes = 0;                          // image bytes per block (main and spare)
    uint32_t pages_per_block = 0;
};

// The tool's name and version, as `nandalg --version` prints them.
std::string ToolVersion();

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
