/*
 * Reads the linter's command line into LintOptions and one game folder, runs lintGame on that
 * folder, and prints each problem through formatProblem on standard output. A count of errors and
 * warnings follows on standard error. Arguments are read left to right. --help and --version end
 * the run at once with status 0, and any argument that fits no rule prints the usage and returns
 * 2. Only errors set the exit status to 1; warnings alone still give 0.
 */
#include "LintCommand.h"

#include <cstdio>
#include <filesystem>
#include <optional>

#include "GameLinter.h"

namespace kadrell {

namespace {

void printUsage(std::FILE* out, const std::string& program) {
    std::fprintf(out,
                 "Usage: %s [OPTION]... GAME_DIR\n"
                 "Checks a whole game the way the engine would load it, archives and loose files:\n"
                 "scripts that do not parse (precompiled ones included), unknown tags and macros,\n"
                 "jump, call and handler targets that do not exist, pictures, sounds, movies and\n"
                 "font files that no archive or folder holds, attributes a tag does not read\n"
                 "(warnings), and system.ini values the engine would refuse. Values holding $\n"
                 "are not checked.\n"
                 "Problems are printed as FILE(LINE): error: MESSAGE or FILE(LINE): warning: ...\n"
                 "\n"
                 "Options:\n"
                 "  -packkey HEX            the 40-hex-digit table the archives were packed with\n"
                 "  --help                  show this help and exit\n"
                 "  --version               show the version and exit\n"
                 "\n"
                 "Exit status: 0 when there are no errors, 1 when there are, 2 on wrong arguments.\n",
                 program.c_str());
}

} // namespace

int runLintCommand(const std::string& programName, const std::vector<std::string>& arguments) {
    LintOptions options;
    std::optional<std::string> folder;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help") {
            printUsage(stdout, programName);
            return 0;
        }
        if (argument == "--version") {
            std::printf("%s %s\n", programName.c_str(), KADRELL_VERSION);
            return 0;
        }
        // A -packkey given as the last argument has no value, so it drops to the branches below.
        // It begins with '-' and is not a folder, so it ends in the usage and status 2.
        if ((argument == "-packkey" || argument == "--packkey") && i + 1 < arguments.size()) {
            options.indexTable = parseArchiveKey(arguments[++i]);
            if (!options.indexTable) {
                std::fprintf(stderr, "%s: -packkey needs 40 hexadecimal digits\n", programName.c_str());
                return 2;
            }
        } else if (!folder && (argument.empty() || argument[0] != '-' ||
                               std::filesystem::is_directory(argument))) {
            folder = argument;
        } else {
            printUsage(stderr, programName);
            return 2;
        }
    }
    if (!folder) {
        printUsage(stderr, programName);
        return 2;
    }
    std::error_code error;
    // The error_code overload keeps a failing check, such as one denied by permissions, from
    // throwing; it is reported as no folder.
    if (!std::filesystem::is_directory(*folder, error)) {
        std::fprintf(stderr, "%s: there is no folder \"%s\"\n", programName.c_str(), folder->c_str());
        return 2;
    }

    std::size_t errors = 0, warnings = 0;
    for (const LintProblem& problem : lintGame(*folder, options)) {
        std::printf("%s\n", formatProblem(problem).c_str());
        (problem.severity == LintProblem::Severity::Error ? errors : warnings) += 1;
    }
    std::fflush(stdout); // the summary comes after the problems, also when both are piped
    std::fprintf(stderr, "%s: %zu error%s, %zu warning%s\n", programName.c_str(), errors,
                 errors == 1 ? "" : "s", warnings, warnings == 1 ? "" : "s");
    return errors > 0 ? 1 : 0;
}

} // namespace kadrell
