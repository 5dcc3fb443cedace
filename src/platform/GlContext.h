#pragma once
// An OpenGL 3.3 core context bound to the game window. The GPU renderer draws through it and
// never sees the windowing library.
#include <memory>
#include <string>

namespace kadrell {

class IGlContext {
  public:
    virtual ~IGlContext() = default;
    // True when it failed.
    virtual bool makeCurrent() = 0;
    virtual void swapBuffers() = 0;
    // The GL entry point of that name, or nullptr.
    virtual void* getProcAddress(const char* name) = 0;
    // 1 waits for the vertical retrace; true when the driver refused.
    virtual bool setSwapInterval(int interval) = 0;
    // Size of the window's default framebuffer in pixels.
    virtual int drawableWidth() const = 0;
    virtual int drawableHeight() const = 0;
};

// What can make a GL context for a window.
class IGlContextSource {
  public:
    virtual ~IGlContextSource() = default;
    // A 3.3 core context, current on the calling thread; nullptr with the reason on failure.
    virtual std::shared_ptr<IGlContext> createGlContext(std::string& error) = 0;
};

} // namespace kadrell
