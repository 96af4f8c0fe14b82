/*
 * Parses a job held as a string constant and hands it to JobExecute, so the demonstration takes
 * the same path as a job read from disk.
 */
#include "cli/demo.h"

#include "cli/job_file.h"

namespace cli {

// The same text as examples/demo.toml.
const char* const kDemoJob = R"(name = "demonstration: Skip over four sockets"
device = "compiled"
operations = ["Erase", "Program", "Verify", "Read"]

[parameters]
"Bad block handling type" = 1

[image]
blocks = 8
seed = 1

[[sockets]]
socket = 0
bad_blocks = [3]

[[sockets]]
socket = 1
bad_blocks = [1, 6]

[[sockets]]
socket = 2
bad_blocks = [2, 4, 900]

[[sockets]]
socket = 3
bad_block_count = 6
bad_block_seed = 11
)";

int RunDemo(std::ostream& out, std::ostream& err, RunOptions options) {
    JobFile job;
    JobError error;
    if (!JobFileParse(kDemoJob, "", &job, &error)) {
        err << "nandalg: the built-in demonstration: " << error.Text() << "\n";
        return kExitBadInput;
    }
    // options was passed by value, so the label set here stays out of the caller's copy; the
    // output folder and progress stream go through as given.
    options.job_label = "built-in demonstration";
    out << "built-in demonstration (nandalg run JOB runs a job file)\n";
    return JobExecute(job, options, out, err);
}

} // namespace cli
