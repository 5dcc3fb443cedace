#pragma once
// Starting another program without a shell: the arguments reach it exactly as given, whatever
// characters they hold.
#include <string>
#include <vector>

namespace kadrell {

// Starts `arguments[0]` (found through PATH when it holds no "/") with the rest as its
// arguments. With `wait` returns once it has ended; otherwise at once, and the ended process is
// reaped on a thread of its own so it leaves no zombie. Returns an error text, empty when the
// program was started.
std::string startProgram(std::vector<std::string> arguments, bool wait);

} // namespace kadrell
