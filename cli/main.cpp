/*
 * Hands the arguments after the program name to cli::Main and returns its result as exit status.
 */
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const bool terminal = isatty(STDOUT_FILENO) && isatty(STDERR_FILENO);
    return cli::Main(args, cli::Io{std::cout, std::cerr, terminal});
}
