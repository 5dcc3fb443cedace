/*
 * Checks the text of system.ini and appends a LintProblem for each value the engine would refuse
 * or misread. The text is read twice: CIni parses it in the engine's encoding for the values, and
 * keyLines finds the line each kept value came from, so reports can point at it. First every key
 * outside [WINDOWS], or not among systemIniKeys, gets a warning. Then the game must have a boot
 * script. Then each known key with a value is checked by its kind, and an else-if chain gives each
 * key at most one problem. Messages are converted from the engine encoding to UTF-8.
 */
#include "SystemIniCheck.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "app/SystemIni.h"
#include "core/CIni.h"
#include "core/Encoding.h"

namespace kadrell {

namespace {

constexpr const char* kSection = "WINDOWS";

std::string trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

// Where each key of each section was last given: the reader keeps the last value.
std::map<std::pair<std::string, std::string>, int> keyLines(const std::string& text) {
    std::map<std::pair<std::string, std::string>, int> lines;
    std::string section;
    int number = 0;
    std::size_t start = 0;
    // `<=` lets the loop see a last line with no newline after it: "A=1" gives one pass with end
    // 3, then start 4 ends the loop. Empty text gives one empty line.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = trimmed(std::string_view(text).substr(start, end - start));
        ++number;
        if (!line.empty() && line[0] == '[') {
            // "[WINDOWS]" has ']' at 8, so 7 characters from position 1 give "WINDOWS". Without a
            // ']', everything after '[' is taken.
            section = line.substr(1, line.find(']') == std::string::npos ? std::string::npos
                                                                         : line.find(']') - 1);
        } else if (const std::size_t equals = line.find('='); equals != std::string::npos &&
                                                              !line.empty() && line[0] != ';') {
            lines[{section, trimmed(std::string_view(line).substr(0, equals))}] = number;
        }
        start = end + 1;
    }
    return lines;
}

// The engine reads numbers by their leading digits; anything else there is a mistake.
bool isWholeNumber(const std::string& value) {
    // Callers pass only non-empty values, so value[0] exists. "+12" and "-3" pass, while "-" and
    // "12px" fail.
    std::size_t i = value[0] == '-' || value[0] == '+' ? 1 : 0;
    return i < value.size() && std::all_of(value.begin() + static_cast<std::ptrdiff_t>(i),
                                           value.end(), [](unsigned char c) { return std::isdigit(c); });
}

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

} // namespace

void checkSystemIni(const std::string& shownName, const std::string& text,
                    const std::function<bool(const std::string&)>& fileExists,
                    const std::function<bool(const std::string&)>& scriptExists,
                    std::vector<LintProblem>& problems) {
    CIni ini(engineEncoding());
    ini.parse(text);
    const auto lines = keyLines(text);
    auto report = [&](const std::string& section, const std::string& key,
                      LintProblem::Severity severity, const std::string& message) {
        const auto line = lines.find({section, key});
        problems.push_back({shownName, line == lines.end() ? 0 : line->second, severity,
                            toUtf8(message, engineEncoding())});
    };
    const auto keys = systemIniKeys();
    auto known = [&](const std::string& key) {
        return std::any_of(keys.begin(), keys.end(),
                           [&](const SystemIniKey& k) { return key == k.iniName; });
    };

    for (const auto& [section, values] : ini.sections()) {
        for (const auto& [key, value] : values) {
            if (section != kSection) {
                report(section, key, LintProblem::Severity::Warning,
                       key + " is outside [WINDOWS], where the engine reads nothing else");
            } else if (!known(key)) {
                report(section, key, LintProblem::Severity::Warning,
                       "the engine does not read the key " + key);
            }
        }
    }
    const CIni::Section* windows = ini.section(kSection);
    // The default iterator is never dereferenced: when there is no [WINDOWS] section, `!windows`
    // decides the test below first.
    const auto boot = windows ? windows->find("BOOT") : CIni::Section::const_iterator();
    // This error needs both a missing or empty BOOT and no main.iet. A BOOT that names a script is
    // checked by the key loop below instead.
    if ((!windows || boot == windows->end() || boot->second.empty()) && !scriptExists("main.iet"))
        report(kSection, "BOOT", LintProblem::Severity::Error,
               "there is no boot script main.iet, and no BOOT= names another");
    if (!windows) return;
    for (const SystemIniKey& key : keys) {
        const auto it = windows->find(key.iniName);
        if (it == windows->end() || it->second.empty()) continue;
        const std::string& value = it->second;
        const std::string name = key.iniName;
        using Kind = SystemIniKey::Kind;
        // A key of kind Int or Bool must be a whole number. For WIDTH="abc" only this error is
        // given; "-5" passes here and is caught as negative by the next branch.
        if ((key.kind == Kind::Int || key.kind == Kind::Bool) && !isWholeNumber(value)) {
            report(kSection, name, LintProblem::Severity::Error,
                   name + "=" + value + " is not a whole number (the engine reads only the "
                   "leading digits, and 0 without any)");
        } else if ((name == "WIDTH" || name == "HEIGHT") && value[0] == '-') {
            report(kSection, name, LintProblem::Severity::Error,
                   name + "=" + value + ": a screen size cannot be negative");
        } else if (name == "CHARSET" && upper(value) != "UTF-8" && upper(value) != "SHIFT_JIS") {
            report(kSection, name, LintProblem::Severity::Warning,
                   "CHARSET=" + value + " is read as Shift_JIS; write UTF-8 or SHIFT_JIS");
        } else if (name == "BOOT" && value.find('$') == std::string::npos && !scriptExists(value)) {
            report(kSection, name, LintProblem::Severity::Error,
                   "the boot script " + value + " is in no archive and not in the game folder");
        } else if (name == "SIDE_PICTURE" && !fileExists(value)) {
            report(kSection, name, LintProblem::Severity::Error,
                   "the side picture " + value + " is in no archive and not in the game folder");
        }
    }
}

} // namespace kadrell
