#pragma once
// Runs the game without a window: a virtual clock at exactly 60 frames per second, input from
// an events file, variables and log written to files for tests.
#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <string>

#include "app/CGameApplication.h"
#include "app/CommandLine.h"

namespace kadrell {

// Frame N runs at this frame-clock time (ms). It starts above 0 because 0 means "none" for
// deadlines and times.
uint32_t headlessFrameTime(uint64_t frame);

// The date headless runs start at without --date: 2000-01-01T00:00:00 UTC.
constexpr std::time_t kHeadlessStartDate = 946684800;

// The --shot list "FRAME:FILE[,FRAME:FILE...]" as frame -> file; none when a part is malformed.
std::optional<std::map<uint64_t, std::string>> parseShots(const std::string& text);

// Options are read from the arguments: -frames N, -seed N, -events FILE, -dump-vars FILE,
// -log FILE, -audio-out FILE, -speech-out FILE. Problems with them are reported through `showMessage`.
MainWindowResult runHeadless(const MainWindowRequest& request, const ArgumentMap& arguments,
                             const MessageBoxPresenter& showMessage);

} // namespace kadrell
