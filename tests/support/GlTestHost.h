#pragma once
// One SDL window and one GL context for a whole test program; each test makes its own renderer.
// Without a display the context is null and `why` says why, so tests can skip.
#include <memory>
#include <string>

#include "platform/sdl/CSdlWindow.h"

namespace kadrell::test {

struct GlHost {
    std::unique_ptr<CSdlWindow> window;
    std::shared_ptr<IGlContext> context;
    std::string why;
};

// The window is made at the first call with that call's size.
inline GlHost& glTestHost(int width, int height) {
    static GlHost host = [&] {
        GlHost made;
        made.window = std::make_unique<CSdlWindow>();
        if (made.window->failed()) {
            made.why = "no display: " + made.window->error();
            return made;
        }
        WindowSpec layout;
        layout.width = width;
        layout.height = height;
        if (made.window->create(layout)) {
            made.why = "no window";
            return made;
        }
        made.context = made.window->createGlContext(made.why);
        return made;
    }();
    return host;
}

} // namespace kadrell::test
