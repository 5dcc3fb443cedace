#pragma once
// The linter's command line, shared by kadrell-lint and `kadrell --lint`.
#include <string>
#include <vector>

namespace kadrell {

// Checks the game named by `arguments` (options and GAME_DIR, program name left out) and prints
// its problems on standard output. Exit status: 0 clean or warnings only, 1 errors, 2 misuse.
int runLintCommand(const std::string& programName, const std::vector<std::string>& arguments);

} // namespace kadrell
