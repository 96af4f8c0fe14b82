#pragma once
#include <ostream>

#include "cli/job_exec.h"

namespace cli {
// The job of the built-in demonstration: the compiled-in device in four sockets with different
// factory bad blocks, a generated image, the Skip scheme; erase, program, verify and read back.
extern const char* const kDemoJob;

// Runs the demonstration and prints its per-socket summary. Returns the process exit code.
int RunDemo(std::ostream& out, std::ostream& err, RunOptions options = {});
}
