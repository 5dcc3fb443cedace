// How a frame drawn in memory reaches an X11 window, measured with the X server's share by
// bench/idle/idle.py (run under Xvfb). A 1280 x 720 frame is presented 60 times a second, a
// 24 x 24 square of it changing each time, through the window's surface pushing only that
// square or all of it, or through a streaming texture updated there or whole.
//
//   bench_present surface|surface-whole|texture|texture-whole [seconds]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/sdl/CSdlWindow.h"

namespace {

using namespace kadrell;

struct Ignored : IWindowEvents {
    void closeRequested() override {}
    void fullScreenKey() override {}
    void maximized() override {}
    void minimized() override {}
    void resized(int, int) override {}
    void exposed() override {}
    void pressed() override {}
    void mouseMoved(int, int) override {}
    void wheelTurned(int) override {}
    void touched(TouchPhase, int64_t, int, int) override {}
};

} // namespace

int main(int argc, char** argv) {
    const std::string way = argc > 1 ? argv[1] : "surface";
    const double seconds = argc > 2 ? std::atof(argv[2]) : 15;
    const bool whole = way.ends_with("-whole");
    constexpr int kWidth = 1280, kHeight = 720, kSide = 24;

    CSdlWindow window;
    if (window.failed()) {
        std::fprintf(stderr, "bench_present: %s\n", window.error().c_str());
        return 1;
    }
    window.setPresentation(way.starts_with("texture") ? CSdlWindow::Presentation::Texture
                                                      : CSdlWindow::Presentation::WindowSurface);
    WindowSpec spec;
    spec.titleUtf8 = "bench_present " + way;
    spec.width = kWidth;
    spec.height = kHeight;
    if (window.create(spec)) {
        std::fprintf(stderr, "bench_present: no window\n");
        return 1;
    }
    std::vector<uint32_t> pixels(size_t(kWidth) * kHeight, 0x00406080u);
    const FramePixels frame{reinterpret_cast<const uint8_t*>(pixels.data()), kWidth * 4, kWidth, kHeight};
    window.present(&frame, {});

    Ignored events;
    const WindowRect square{900, 634, kSide, kSide};
    const auto start = std::chrono::steady_clock::now();
    auto next = start;
    int frames = 0;
    for (; std::chrono::steady_clock::now() - start < std::chrono::duration<double>(seconds); ++frames) {
        window.pumpEvents(events);
        const uint32_t colour = (frames & 32) ? 0x00F0E0D0u : 0x00203040u + uint32_t(frames & 31) * 0x040404u;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) pixels[size_t(square.y + y) * kWidth + size_t(square.x + x)] = colour;
        if (whole)
            window.present(&frame, {});
        else
            window.present(&frame, std::span<const WindowRect>(&square, 1));
        next += std::chrono::microseconds(16667);
        std::this_thread::sleep_until(next);
    }
    std::printf("%s: %d frames presented, the window %s\n", way.c_str(), frames,
                window.presentation() == CSdlWindow::Presentation::WindowSurface ? "surface" : "texture");
    return 0;
}
