/*
 * Prints a message box request as one line on standard error, flushed so it appears at once.
 */
#include "platform/MessageBox.h"

#include <cstdio>

namespace kadrell {

void showMessageBoxOnStderr(const MessageBoxRequest& request) {
    if (!request.caption.empty()) std::fprintf(stderr, "%s: ", request.caption.c_str());
    std::fprintf(stderr, "%s\n", request.text.c_str());
    std::fflush(stderr);
}

} // namespace kadrell
