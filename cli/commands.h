// nandalg's front end: a table of subcommands, each its own function.
//   nandalg                  the built-in demonstration (as `nandalg run`)
//   nandalg schemes          the registered schemes, ID and display name, in registry order
//   nandalg schemes --params ID   the parameters that scheme reads
//   nandalg devices          the device shapes a job can name
//   nandalg faults           the fault knobs of a socket, with their descriptions
//   nandalg run [JOB] [-o DIR] [--dumps failed|all|none] [--no-dumps] [--no-progress]
//                            runs a job file; without one, the built-in demonstration
//   nandalg --version        the tool's name and version
//   nandalg campaign [--jobs N] [--seed S] [--no-sweeps]
//                            the fault campaign; exit 0 when clean, 1 with findings
#pragma once
#include <ostream>
#include <string>
#include <vector>

namespace cli {

struct Io {
    std::ostream& out;
    std::ostream& err;
    bool terminal = false;      // out and err are a terminal: show progress on err
};

// Parses the command line and runs the subcommand; returns the process exit code.
int Main(const std::vector<std::string>& args, Io io);

// The registered schemes, one "0x%02X  name" line each, in registry order.
std::string SchemesText();

} // namespace cli
