#pragma once
// The start-up sequence: command line, paths, pack archive, system.ini, single instance,
// screen saver, save folder, then the main window until the game ends.
#include <functional>
#include <string>
#include <vector>

#include "platform/MessageBox.h"

namespace kadrell {

// What the start-up asks of the main window.
struct MainWindowRequest {
    int width = 800;  // client size in game pixels
    int height = 600;
    uint32_t style = 0; // Windows style bits, kept for the host to interpret
};

enum class MainWindowResult {
    Finished,      // the window ran until the game ended
    NoWindow,      // the window could not be created
    EngineFailed,  // the window existed but the engine did not start (boot script missing)
    NotAvailable,  // this build has no window host yet
    Failed,        // the host could not run the game and has said why
};

// The window the arguments ask for: headless with --headless; the desktop window otherwise.
MainWindowResult runMainWindow(const MainWindowRequest& request, const MessageBoxPresenter& show);

constexpr uint32_t kStylePopup = 0x80000000u;
constexpr uint32_t kStyleOverlapped = 0x00CF0000u;
constexpr uint32_t kStyleFixed = 0x00CA0000u;

class CGameApplication {
public:
    struct Host {
        MessageBoxPresenter showMessage = showMessageBoxOnStderr;
        std::function<MainWindowResult(const MainWindowRequest&)> runMainWindow =
            [](const MainWindowRequest& request) {
                return kadrell::runMainWindow(request, showMessageBoxOnStderr);
            };
        std::string executablePath; // empty: the running executable
    };

    explicit CGameApplication(Host host) : m_host(std::move(host)) {}

    // Runs the whole start-up and the game; returns the process exit status.
    int run(const std::vector<std::string>& arguments);

    // Options of the engine that never take a value.
    static const std::vector<std::string>& valuelessOptions();

private:
    int fail(const std::string& text);

    Host m_host;
};

} // namespace kadrell
