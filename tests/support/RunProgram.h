#pragma once
// Runs a program built by this project (or one installed), without a shell, and collects its
// output.
#include <cstdint>
#include <string>
#include <vector>

namespace kadrell::test {

struct ProgramResult {
    int exitStatus = -1; // -1 when it did not exit normally
    int signal = 0;      // the signal that ended it, if one did
    std::string output;  // standard output and standard error together
};

// `program` is relative to the build folder, e.g. "tools/kadrell-pack". A non-zero
// `addressSpace` caps the program's address space (RLIMIT_AS) in bytes, standing in for a
// machine with that much memory.
ProgramResult runBuiltProgram(const std::string& program, const std::vector<std::string>& arguments,
                              uint64_t addressSpace = 0);

// A program found on the PATH, such as python3 checking a file the engine wrote.
ProgramResult runInstalledProgram(const std::string& program, const std::vector<std::string>& arguments);

} // namespace kadrell::test
