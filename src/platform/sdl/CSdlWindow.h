#pragma once
// The game window on SDL2: creation with the start-up's styles, full screen on the desktop's
// own mode, and an event pump that keeps the input device current and reports the player's
// window actions. The window can carry an OpenGL 3.3 core context for the GPU renderer. Frames
// drawn in memory are shown, while no GL context lives on the window, through the window's own
// surface, pushing only the rectangles that changed (on X11 a shared-memory put of each); where
// the window has no such surface, through a streaming texture of an SDL renderer.
#include <memory>
#include <string>

#include "platform/GlContext.h"
#include "platform/MessageBox.h"
#include "platform/Window.h"
#include "platform/sdl/CSdlInputDevice.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace kadrell {

class CSdlGlContext;

class CSdlWindow : public IWindow, public IGlContextSource {
  public:
    // Starts SDL's video, events and joystick parts; `failed()` tells whether that worked.
    CSdlWindow();
    ~CSdlWindow() override;
    CSdlWindow(const CSdlWindow&) = delete;
    CSdlWindow& operator=(const CSdlWindow&) = delete;

    bool failed() const { return !m_sdlStarted; }
    // Why SDL could not be started.
    const std::string& error() const { return m_error; }
    CSdlInputDevice& device() { return m_device; }

    WindowRect desktopArea() const override;
    WindowRect frameExtra(const WindowSpec& layout) const override;
    bool create(const WindowSpec& layout) override;
    bool pumpEvents(IWindowEvents& events) override;
    int clientWidth() const override;
    int clientHeight() const override;
    void setClientSize(int width, int height) override;
    void setResizable(bool resizable) override;
    bool isFullScreen() const override;
    void setFullScreen(bool on) override;
    bool isMinimized() const override;
    bool isMaximized() const override;
    void minimize() override;
    void restore() override;
    void setTitle(const std::string& utf8) override;
    bool hasTouchDevice() const override;
    void present(const FramePixels* frame, std::span<const WindowRect> changed) override;
    void setTextInput(bool on, const WindowRect& area) override;
    std::string clipboardText() const override;
    std::string setClipboardText(const std::string& utf8) override;

    // Made on the window; while it lives, present(FramePixels*) shows nothing.
    std::shared_ptr<IGlContext> createGlContext(std::string& error) override;
    // The context version asked for (3.3 by default); a version no driver has makes context
    // creation fail, which is how the fallback to the software renderer is tested.
    void setRequestedGlVersion(int major, int minor) {
        m_glMajor = major;
        m_glMinor = minor;
    }

    // How frames in memory reach the screen. The window surface is the default; the texture
    // way is kept for windows without one and for measuring the two against each other.
    enum class Presentation { WindowSurface, Texture };
    void setPresentation(Presentation way) { m_presentation = way; }
    Presentation presentation() const { return m_presentation; }

  private:
    void handle(const union SDL_Event& event, IWindowEvents& events);
    // False when the window has no surface to show frames on.
    bool presentOnSurface(const FramePixels* frame, std::span<const WindowRect> changed);
    void presentThroughTexture(const FramePixels* frame, std::span<const WindowRect> changed);

    bool m_sdlStarted = false;
    std::string m_error;
    SDL_Window* m_window = nullptr;
    SDL_Renderer* m_renderer = nullptr;
    SDL_Texture* m_frameTexture = nullptr; // streaming, the size of the last frame shown
    int m_frameWidth = 0;
    int m_frameHeight = 0;
    Presentation m_presentation = Presentation::WindowSurface;
    // The pixels and size of the window surface that holds the whole of the last frame shown;
    // a new one (after a resize) is filled whole before rectangles are pushed.
    const void* m_filledPixels = nullptr;
    int m_filledWidth = 0;
    int m_filledHeight = 0;
    bool m_openGlWindow = false;
    int m_glMajor = 3;
    int m_glMinor = 3;
    std::weak_ptr<CSdlGlContext> m_glContext;
    CSdlInputDevice m_device;
    bool m_textInput = false;
    WindowRect m_textArea;
};

// An SDL message box, when a display can show one; waits for the player's OK.
void showSdlMessageBox(const MessageBoxRequest& request);
// Message boxes: standard error always, and an SDL box when a display can show one.
void showMessageBoxWithSdl(const MessageBoxRequest& request);

} // namespace kadrell
