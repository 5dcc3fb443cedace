/*
 * Turns a file and an option string into an argument list and hands it to startProgram. When the
 * file is an executable path or a name found in PATH, it becomes the program and the option string
 * is split into its arguments. Otherwise the file goes to xdg-open and the option string is not
 * used. The splitting is done here, so no shell syntax beyond double quotes and blanks is
 * understood.
 */
#include "lua/ShellLaunch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/Process.h"

namespace kadrell {

namespace {

// Blanks outside quotes end an argument. A quote character is dropped but still marks an argument
// as started, so `-a "b c" ""` gives -a, b c and an empty argument, and x"y z" joins into the
// single argument xy z.
std::vector<std::string> splitArguments(const std::string& option) {
    std::vector<std::string> arguments;
    std::string current;
    bool quoted = false, started = false;
    for (char c : option) {
        if (c == '"') {
            quoted = !quoted;
            started = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (started) arguments.push_back(current);
            current.clear();
            started = false;
        } else {
            current += c;
            started = true;
        }
    }
    if (started) arguments.push_back(current);
    return arguments;
}

bool isExecutableFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// A bare name is a program when PATH has it; a path is one when it is an executable file.
bool isProgram(const std::string& file) {
    if (file.find('/') != std::string::npos) return isExecutableFile(file);
    const char* path = std::getenv("PATH");
    // With no PATH set, only /usr/bin and /bin are searched. Empty entries, as from a doubled or
    // trailing colon, are skipped rather than meaning the current folder.
    std::string folders = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        if (!folder.empty() && isExecutableFile(folder + "/" + file)) return true;
        start = end + 1;
    }
    return false;
}

} // namespace

std::string launchShell(const std::string& file, const std::string& option, bool wait) {
    std::vector<std::string> arguments;
    if (isProgram(file)) {
        arguments.push_back(file);
        for (std::string& argument : splitArguments(option)) arguments.push_back(std::move(argument));
    } else {
        // Documents and addresses open in the desktop's default application.
        arguments = {"xdg-open", file};
    }
    return startProgram(std::move(arguments), wait);
}

} // namespace kadrell
