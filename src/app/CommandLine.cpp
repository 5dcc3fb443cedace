/*
 * Converts between an argv-style list and the single command line the engine parses, and reads the
 * --date option. parseCommandLine splits a line at spaces into options and positional values.
 * joinArguments builds a line that parseCommandLine splits back into the same entries, quoting
 * wherever a plain word would be misread. lastArgumentIsGameFolder decides whether joinArguments
 * should treat the last element as the game folder.
 */
#include "app/CommandLine.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace kadrell {

ArgumentMap parseCommandLine(std::string_view line) {
    ArgumentMap arguments;
    std::size_t i = 0, positional = 0;
    // Only the space character separates words; a tab is part of a word.
    auto skipSpaces = [&] {
        while (i < line.size() && line[i] == ' ') ++i;
    };
    while (true) {
        skipSpaces();
        if (i >= line.size()) break;
        std::string key;
        if (line[i] == '/' || line[i] == '-') {
            // The key is the rest of the word after its one leading character, so "--x" gives the
            // key "-x".
            const std::size_t start = ++i;
            while (i < line.size() && line[i] != ' ') ++i;
            key.assign(line.substr(start, i - start));
            skipSpaces();
            // No value follows when the line ends or the next word is itself an option, so a value
            // can start with '/' or '-' only when quoted. Example: -a -b x 'c d' /e gives a and e
            // empty, b = x and positional 0 = c d.
            if (i >= line.size() || line[i] == '/' || line[i] == '-') {
                arguments[key].clear();
                continue;
            }
        } else {
            key = std::to_string(positional++);
        }
        std::string value;
        // A quoted value runs to the next matching quote, or to the end of the line when the quote
        // is never closed; a closing quote is consumed.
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
        // operator[] overwrites an earlier entry with the same key.
        arguments[key] = std::move(value);
    }
    return arguments;
}

namespace {

bool isValueless(const std::string& argument, const std::vector<std::string>& valuelessOptions) {
    return std::find(valuelessOptions.begin(), valuelessOptions.end(), argument) !=
           valuelessOptions.end();
}

void appendQuoted(std::string& line, const std::string& argument) {
    // The parser has no escapes: pick the quote the text does not hold.
    const char quote = argument.find('"') == std::string::npos ? '"' : '\'';
    line += quote;
    line += argument;
    line += quote;
}

} // namespace

std::string joinArguments(const std::vector<std::string>& arguments,
                          const std::vector<std::string>& valuelessOptions,
                          bool gameFolderLast) {
    std::string line;
    std::vector<std::string> ordered, flags;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // The last element is appended while the line is still empty, so it comes first; the other
        // elements are only sorted into two lists here.
        if (gameFolderLast && i + 1 == arguments.size()) appendQuoted(line, argument);
        else (isValueless(argument, valuelessOptions) ? flags : ordered).push_back(argument);
    }
    // Valueless options follow all other arguments and keep their relative order.
    ordered.insert(ordered.end(), flags.begin(), flags.end());

    for (const std::string& argument : ordered) {
        if (!line.empty()) line.push_back(' ');
        // "/fsr" stays a bare word and reads back as an option; "/a/b" is quoted and reads back as
        // a positional value.
        const bool absolutePath = !argument.empty() && argument[0] == '/' &&
                                  argument.find('/', 1) != std::string::npos;
        // An empty argument is quoted so that it still yields an entry. Example: {-w, 800,
        // --headless, /g/d} with --headless valueless and the folder last gives "/g/d" -w 800
        // --headless.
        if (argument.empty() || absolutePath || argument.find(' ') != std::string::npos)
            appendQuoted(line, argument);
        else
            line += argument;
    }
    return line;
}

bool lastArgumentIsGameFolder(const std::vector<std::string>& arguments,
                              const std::vector<std::string>& valuelessOptions) {
    if (arguments.empty() || isValueless(arguments.back(), valuelessOptions)) return false;
    std::error_code error;
    // The error_code overload returns false for a missing or unreadable path instead of throwing.
    return std::filesystem::is_directory(arguments.back(), error);
}

std::optional<std::time_t> parseDateOption(std::string_view text) {
    static constexpr std::string_view shape = "dddd-dd-ddTdd:dd:dd";
    // Length and shape are checked first, so the number lambda reads only digits.
    if (text.size() != shape.size()) return std::nullopt;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (shape[i] == 'd' ? !digit : text[i] != shape[i]) return std::nullopt;
    }
    auto number = [&](std::size_t at, std::size_t length) {
        int value = 0;
        for (std::size_t i = at; i < at + length; ++i) value = value * 10 + (text[i] - '0');
        return value;
    };
    std::tm date{};
    date.tm_year = number(0, 4) - 1900;
    date.tm_mon = number(5, 2) - 1;
    date.tm_mday = number(8, 2);
    date.tm_hour = number(11, 2);
    date.tm_min = number(14, 2);
    date.tm_sec = number(17, 2);
    // timegm folds 31 April into 1 May; a date that comes back changed was not a real one.
    std::tm normalised = date;
    // timegm reads the fields as UTC and normalises its copy; the original fields are kept for the
    // comparison.
    const std::time_t seconds = timegm(&normalised);
    // Years before 1970 are refused. Any field that normalisation changed, such as a day past the
    // month's end, hour 24 or second 60, means the date was not a real one.
    if (date.tm_year < 70 || normalised.tm_year != date.tm_year || normalised.tm_mon != date.tm_mon ||
        normalised.tm_mday != date.tm_mday || normalised.tm_hour != date.tm_hour ||
        normalised.tm_min != date.tm_min || normalised.tm_sec != date.tm_sec)
        return std::nullopt;
    return seconds;
}

} // namespace kadrell
