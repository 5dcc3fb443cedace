#pragma once
// The engine's command line: "-a -b x 'c d' /e" style entries into a string map.
#include <map>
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
// element as their value.
std::string joinArguments(const std::vector<std::string>& arguments,
                          const std::vector<std::string>& valuelessOptions);

} // namespace kadrell
