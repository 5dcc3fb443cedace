#pragma once
// --help, --version and wrong arguments, answered the same way by the tools.
#include <iostream>
#include <optional>
#include <string_view>

namespace kadrell {

// --help or --version alone on the command line: prints the answer and gives the exit status;
// nothing for any other command line.
inline std::optional<int> answerHelpOrVersion(int argc, char** argv, std::string_view program,
                                              std::string_view usage) {
    if (argc != 2) return std::nullopt;
    const std::string_view argument = argv[1];
    if (argument == "--help") {
        std::cout << usage;
        return 0;
    }
    if (argument == "--version") {
        std::cout << program << " " KADRELL_VERSION "\n";
        return 0;
    }
    return std::nullopt;
}

// Wrong arguments: the usage on standard error, exit status 2.
inline int usageError(std::string_view usage) {
    std::cerr << usage;
    return 2;
}

} // namespace kadrell
