// kadrell-lint: checks a game folder for the mistakes the engine would meet while playing it.
#include <string>
#include <vector>

#include "LintCommand.h"

int main(int argc, char** argv) {
    return kadrell::runLintCommand("kadrell-lint", std::vector<std::string>(argv + 1, argv + argc));
}
