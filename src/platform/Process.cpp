/*
 * Spawns a program without a shell, then waits for it or reaps it on a detached thread.
 */
#include "platform/Process.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace kadrell {

std::string startProgram(std::vector<std::string> arguments, bool wait) {
    if (arguments.empty()) return "no program to start";
    std::vector<char*> argv;
    // `arguments` is owned here and not resized later, so these pointers stay valid.
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (const int error = posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ))
        return arguments[0] + " could not be started: " + std::strerror(error);
    // Captures the id by value so a detached thread outlives this call; EINTR retries the wait.
    const auto reap = [child] {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    };
    if (wait)
        reap();
    else
        std::thread(reap).detach();
    return {};
}

} // namespace kadrell
