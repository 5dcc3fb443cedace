#pragma once
// Starts a program, or opens a document with the desktop's default application, the way a
// game asks the system shell to (callShellExecute).
#include <string>

namespace kadrell {

// `file` is a program (found through PATH) or a document; `option` holds the program's
// arguments separated by spaces, with "double quotes" around arguments that hold spaces. No
// shell reads either. With `wait`, returns only when the started process has ended. Returns
// why nothing could be started, empty when it was.
std::string launchShell(const std::string& file, const std::string& option, bool wait);

} // namespace kadrell
