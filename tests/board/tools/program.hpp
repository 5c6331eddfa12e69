// Runs a program of the board as a user would from the shell, and keeps
// what it printed and how it ended.
#pragma once

#include <string>
#include <vector>

namespace panel::vmtest::tools {

struct ProgramRun {
    int status = -1; // exit status, 128 + N when killed by signal N
    std::string out;
    std::string err;
};

// Runs @argv (argv[0] a path) to its end, @input on its stdin (empty: from
// /dev/null).
ProgramRun run_program(const std::vector<std::string> &argv, const std::string &input = "");

// /bin/panelctl with @args.
ProgramRun panelctl(const std::vector<std::string> &args);

} // namespace panel::vmtest::tools
