#include "app/CommandLine.h"

#include <algorithm>

namespace kadrell {

ArgumentMap parseCommandLine(std::string_view line) {
    ArgumentMap arguments;
    std::size_t i = 0, positional = 0;
    auto skipSpaces = [&] {
        while (i < line.size() && line[i] == ' ') ++i;
    };
    while (true) {
        skipSpaces();
        if (i >= line.size()) break;
        std::string key;
        if (line[i] == '/' || line[i] == '-') {
            const std::size_t start = ++i;
            while (i < line.size() && line[i] != ' ') ++i;
            key.assign(line.substr(start, i - start));
            skipSpaces();
            if (i >= line.size() || line[i] == '/' || line[i] == '-') {
                arguments[key].clear();
                continue;
            }
        } else {
            key = std::to_string(positional++);
        }
        std::string value;
        if (line[i] == '"' || line[i] == '\'') {
            const char quote = line[i++];
            const std::size_t end = std::min(line.find(quote, i), line.size());
            value.assign(line.substr(i, end - i));
            i = end < line.size() ? end + 1 : end;
        } else {
            const std::size_t start = i;
            while (i < line.size() && line[i] != ' ') ++i;
            value.assign(line.substr(start, i - start));
        }
        arguments[key] = std::move(value);
    }
    return arguments;
}

std::string joinArguments(const std::vector<std::string>& arguments,
                          const std::vector<std::string>& valuelessOptions) {
    std::vector<std::string> ordered, flags;
    for (const std::string& argument : arguments) {
        const bool valueless = std::find(valuelessOptions.begin(), valuelessOptions.end(),
                                         argument) != valuelessOptions.end();
        (valueless ? flags : ordered).push_back(argument);
    }
    ordered.insert(ordered.end(), flags.begin(), flags.end());

    std::string line;
    for (const std::string& argument : ordered) {
        if (!line.empty()) line.push_back(' ');
        const bool absolutePath = !argument.empty() && argument[0] == '/' &&
                                  argument.find('/', 1) != std::string::npos;
        if (argument.empty() || absolutePath || argument.find(' ') != std::string::npos) {
            // The parser has no escapes: pick the quote the text does not hold.
            const char quote = argument.find('"') == std::string::npos ? '"' : '\'';
            line += quote + argument + quote;
        } else {
            line += argument;
        }
    }
    return line;
}

} // namespace kadrell
