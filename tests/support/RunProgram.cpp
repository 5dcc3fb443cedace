/*
 * Runs a program as a child process by fork and exec, with no shell, sending its standard output
 * and standard error down one pipe that the parent reads to the end before it waits for the child.
 * runBuiltProgram puts KADRELL_BINARY_DIR (or "." when unset) in front of the path and may cap the
 * address space; runInstalledProgram searches the PATH with no cap.
 */
#include "support/RunProgram.h"

#include <cstdlib>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kadrell::test {

namespace {

ProgramResult run(const std::string& path, const std::vector<std::string>& arguments, bool searchPath,
                  uint64_t addressSpace) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    int pipeFds[2];
    ProgramResult result;
    // When the pipe cannot be made, the result keeps its defaults: exit status -1, no signal, no
    // output.
    if (::pipe(pipeFds) != 0) return result;
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeFds[1], 1);
        ::dup2(pipeFds[1], 2);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        if (addressSpace) {
            const rlimit limit{addressSpace, addressSpace};
            // Exit 126 marks a limit that could not be set and 127 an exec that failed, so a test
            // sees either in exitStatus.
            if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
        }
        if (searchPath)
            ::execvp(path.c_str(), argv.data());
        else
            ::execv(path.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    // The read ends only once every write end is closed, which is why the parent closes its own
    // copy first.
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, static_cast<std::size_t>(got));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal leaves exitStatus at -1.
    if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

} // namespace

ProgramResult runBuiltProgram(const std::string& program, const std::vector<std::string>& arguments,
                              uint64_t addressSpace) {
    const char* buildDir = std::getenv("KADRELL_BINARY_DIR");
    return run(std::string(buildDir ? buildDir : ".") + "/" + program, arguments, false, addressSpace);
}

ProgramResult runInstalledProgram(const std::string& program, const std::vector<std::string>& arguments) {
    return run(program, arguments, true, 0);
}

} // namespace kadrell::test
