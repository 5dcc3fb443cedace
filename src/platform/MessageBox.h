#pragma once
// Message boxes of the host. Until the desktop host is wired in, and always when headless,
// they go to standard error.
#include <functional>
#include <string>

namespace kadrell {

enum class MessageBoxIcon { None, Error, Information };

struct MessageBoxRequest {
    std::string caption; // UTF-8
    std::string text;    // UTF-8
    MessageBoxIcon icon = MessageBoxIcon::None;
};

using MessageBoxPresenter = std::function<void(const MessageBoxRequest&)>;

// Writes "caption: text" to standard error.
void showMessageBoxOnStderr(const MessageBoxRequest& request);

} // namespace kadrell
