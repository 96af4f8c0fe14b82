#pragma once
#include <ostream>

namespace cli {
// The built-in demonstration: loads the module on the simulated programmer, completes the
// handshake and shows what the module has. Returns the process exit code.
int RunDemo(std::ostream& out);
}
