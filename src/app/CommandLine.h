#pragma once
// The engine's command line: "-a -b x 'c d' /e" style entries into a string map.
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kadrell {

using ArgumentMap = std::map<std::string, std::string>;

// Options start with '/' or '-'; positional entries are keyed "0", "1", ... Quoted values run
// to the same quote byte; a repeated key keeps its last value.
ArgumentMap parseCommandLine(std::string_view line);

// Joins argv (without the program name) back into one line for parseCommandLine. An element
// with a space, or an absolute path (starts with '/' and holds a further '/'), is quoted.
// `valuelessOptions` (such as "--headless") go last, so that they never take the next
// element as their value. With `gameFolderLast` the last element is the game folder whatever
// its shape ("/games", "-demo"): it goes first, quoted, so that it becomes positional "0".
std::string joinArguments(const std::vector<std::string>& arguments,
                          const std::vector<std::string>& valuelessOptions,
                          bool gameFolderLast = false);

// The last argument is the game folder when it names an existing folder and is not one of
// `valuelessOptions` (a Windows switch such as "/fsr" is always a switch).
bool lastArgumentIsGameFolder(const std::vector<std::string>& arguments,
                              const std::vector<std::string>& valuelessOptions);

// The --date value "YYYY-MM-DDTHH:MM:SS" as seconds since 1970, the text taken as UTC; none
// when it is malformed or names no real date (years 1970 to 9999).
std::optional<std::time_t> parseDateOption(std::string_view text);

} // namespace kadrell
