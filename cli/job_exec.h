// Runs a parsed job on the simulated programmer and writes what it produced: the event log, raw
// dumps of the sockets asked for, the data Read returned and the JSON report (last, so that a
// report on disk always belongs to a finished run). What an earlier run left in the output
// folder under these names is removed first, so that nothing old stands beside new results.
#pragma once
#include <ostream>
#include <string>

#include "cli/job_file.h"

namespace cli {

// Which sockets get a raw dump: by default those that failed, whose contents a user looks into;
// a passed socket holds what its verify confirmed.
enum class DumpPolicy { kFailed, kAll, kNone };
// "failed", "all", "none"; false for another text.
bool DumpPolicyByName(const std::string& name, DumpPolicy* policy);

struct RunOptions {
    std::string job_label;          // shown in the report: the job file, or the demonstration
    std::string out_dir;            // empty: nothing is written
    std::ostream* progress = nullptr;   // a terminal to show progress on; null: none
    DumpPolicy dumps = DumpPolicy::kFailed;
};

// Exit codes of nandalg.
constexpr int kExitPassed = 0;
constexpr int kExitFailed = 1;      // a socket failed, or the job did not run to its end
constexpr int kExitBadInput = 2;    // the job, its files, the command line, or a configuration
                                    // the module refused before any device was written

// Runs the job, prints the summary to out and problems to err; returns the exit code.
int JobExecute(const JobFile& job, const RunOptions& options, std::ostream& out, std::ostream& err);

// Names of what a run writes into its output folder.
inline constexpr const char* kEventLogFile = "events.log";
inline constexpr const char* kReportFile = "report.json";
inline constexpr const char* kReadFile = "read.bin";
inline constexpr const char* kDumpPrefix = "socket";   // + index + ".bin"

} // namespace cli
