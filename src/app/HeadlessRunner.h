#pragma once
// Runs the game without a window: a virtual clock at exactly 60 frames per second, input from
// an events file, variables and log written to files for tests.
#include "app/CGameApplication.h"
#include "app/CommandLine.h"

namespace kadrell {

// Frame N runs at this frame-clock time (ms). It starts above 0 because 0 means "none" for
// deadlines and times.
uint32_t headlessFrameTime(uint64_t frame);

// Options are read from the arguments: -frames N, -seed N, -events FILE, -dump-vars FILE,
// -log FILE. Problems with them are reported through `showMessage`.
MainWindowResult runHeadless(const MainWindowRequest& request, const ArgumentMap& arguments,
                             const MessageBoxPresenter& showMessage);

} // namespace kadrell
