#pragma once
// system.ini values the engine would refuse or misread: numbers that are not numbers, an
// unknown CHARSET, keys it never reads, and a boot script or side picture the game lacks.
#include <functional>
#include <string>
#include <vector>

#include "GameLinter.h"

namespace kadrell {

// `fileExists` answers for a game file name (engine encoding) through the archive layer;
// `bootScriptExists` does the same with the script loader's rule.
void checkSystemIni(const std::string& shownName, const std::string& text,
                    const std::function<bool(const std::string&)>& fileExists,
                    const std::function<bool(const std::string&)>& scriptExists,
                    std::vector<LintProblem>& problems);

} // namespace kadrell
