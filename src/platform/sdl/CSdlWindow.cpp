/*
 * Runs the game's SDL2 window. The constructor starts SDL; create() makes a hidden window,
 * OpenGL-capable when possible, then shows it and gives the input device its size and focus. Each
 * pumpEvents() resets the device's latched keys, then passes every pending event first to the
 * device and then, translated, to an IWindowEvents sink. present() shows software frames on the
 * window surface, or on a renderer's streaming texture once that fails, and does nothing while a
 * context from createGlContext() is alive; making a context destroys the renderer and texture.
 */
#include "platform/sdl/CSdlWindow.h"

#include <SDL.h>

#include <cstdlib>
#include <vector>

#include "platform/MessageBox.h"

namespace kadrell {

// Holds the window and context given by createGlContext. The window keeps only a weak pointer, so
// the context lasts as long as its users' shared pointers, or until the window's destructor calls
// release(). After that, every call does nothing or reports failure.
class CSdlGlContext : public IGlContext {
  public:
    CSdlGlContext(SDL_Window* window, SDL_GLContext context) : m_window(window), m_context(context) {}
    ~CSdlGlContext() override { release(); }
    CSdlGlContext(const CSdlGlContext&) = delete;
    CSdlGlContext& operator=(const CSdlGlContext&) = delete;

    // The window goes first; later calls do nothing.
    void release() {
        if (m_context) SDL_GL_DeleteContext(m_context);
        m_context = nullptr;
        m_window = nullptr;
    }

    // True means failure, as with CSdlWindow::create: SDL returns 0 on success, and a released
    // context counts as failed.
    bool makeCurrent() override { return !m_context || SDL_GL_MakeCurrent(m_window, m_context) != 0; }
    void swapBuffers() override {
        if (m_context) SDL_GL_SwapWindow(m_window);
    }
    void* getProcAddress(const char* name) override { return m_context ? SDL_GL_GetProcAddress(name) : nullptr; }
    bool setSwapInterval(int interval) override { return !m_context || SDL_GL_SetSwapInterval(interval) != 0; }
    // The drawable size is in pixels and can exceed the window size on high-DPI displays; it is 0
    // once released.
    int drawableWidth() const override {
        int w = 0;
        if (m_window) SDL_GL_GetDrawableSize(m_window, &w, nullptr);
        return w;
    }
    int drawableHeight() const override {
        int h = 0;
        if (m_window) SDL_GL_GetDrawableSize(m_window, nullptr, &h);
        return h;
    }

  private:
    SDL_Window* m_window;
    SDL_GLContext m_context;
};

CSdlWindow::CSdlWindow() {
    // An idle game must not keep the screen awake any less than other programs do, and a
    // click on an inactive window should also reach the game.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // The window surface is the display's own (on X11 shared memory pushed by rectangle), not a
    // texture that SDL would present whole through a renderer of its own each time.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
#ifdef __EMSCRIPTEN__
    // In a browser the frames drawn in memory go to the canvas as they are (a 2D canvas),
    // with no WebGL context between.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
#endif
    // SDL_Init returns 0 on success; on failure SDL's message is kept for error(), and failed()
    // reports true.
    m_sdlStarted = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_JOYSTICK) == 0;
    if (!m_sdlStarted) {
        m_error = SDL_GetError();
        return;
    }
    // Without a display SDL falls back to drivers nobody can see; a game there would wait
    // for clicks forever. They are used only when asked for by name.
    const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    // Setting SDL_VIDEODRIVER explicitly still lets the offscreen or dummy driver through;
    // otherwise SDL is shut down again and the error names the display variables.
    if (!std::getenv("SDL_VIDEODRIVER") && (driver == "offscreen" || driver == "dummy")) {
        SDL_Quit();
        m_sdlStarted = false;
        m_error = "no display (set DISPLAY or WAYLAND_DISPLAY, or run with --headless)";
    }
}

// Teardown follows dependencies: the GL context is released while its window exists, the texture
// goes before the renderer that made it, the renderer before the window, then the device forgets
// the window and SDL_Quit comes last.
CSdlWindow::~CSdlWindow() {
    if (auto context = m_glContext.lock()) context->release();
    if (m_frameTexture) SDL_DestroyTexture(m_frameTexture);
    if (m_renderer) SDL_DestroyRenderer(m_renderer);
    if (m_window) SDL_DestroyWindow(m_window);
    m_device.attach(nullptr);
    if (m_sdlStarted) SDL_Quit();
}

// Gives an empty rect when SDL is not running or display 0's usable bounds cannot be read;
// create() reads a zero width as an unknown desktop.
WindowRect CSdlWindow::desktopArea() const {
#ifdef __EMSCRIPTEN__
    // The page scales the canvas to the browser's window: the screen does not bound the game.
    return {};
#else
    SDL_Rect area{};
    if (!m_sdlStarted || SDL_GetDisplayUsableBounds(0, &area) != 0) return {};
    return {area.x, area.y, area.w, area.h};
#endif
}

WindowRect CSdlWindow::frameExtra(const WindowSpec& layout) const {
    // The window manager's frame is known only once a window exists; ours tells for the rest.
    if (layout.frameless || !m_window) return {};
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(m_window, &top, &left, &bottom, &right) != 0) return {};
    // Width and height are the total extra on each axis: borders of 30 on top and 1 elsewhere give
    // {1, 30, 2, 31}.
    return {left, top, left + right, top + bottom};
}

bool CSdlWindow::create(const WindowSpec& layout) {
    // True means no new window was made, as on every failing path below.
    if (!m_sdlStarted || m_window) return true;
    const WindowRect desktop = desktopArea();
    const WindowRect frame = frameExtra(layout);
    int width = layout.width, height = layout.height, x = layout.x, y = layout.y;
    if (width <= 0 || height <= 0) {
        width = desktop.width;
        height = desktop.height;
        x = desktop.x;
        y = desktop.y;
    } else if (desktop.width > 0 &&
               (width + frame.width > desktop.width || height + frame.height > desktop.height)) {
        // A window whose frame would not fit is refused, not shrunk: a 1920x1080 client with a
        // frame height of 31 on a 1080-high desktop gives 1111 > 1080. The check is skipped when
        // the desktop size is unknown.
        return true;
    }
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if (layout.frameless) flags |= SDL_WINDOW_BORDERLESS;
    if (layout.resizable) flags |= SDL_WINDOW_RESIZABLE;
    const int wx = x == kWindowCentred ? SDL_WINDOWPOS_CENTERED : x;
    const int wy = y == kWindowCentred ? SDL_WINDOWPOS_CENTERED : y;
    // A window that may carry a GL context must be made for one; without a GL library the
    // software frames still have a plain window.
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
#ifndef __EMSCRIPTEN__ // a canvas with a WebGL context could not take the 2D frames
    m_window = SDL_CreateWindow(layout.titleUtf8.c_str(), wx, wy, width, height, flags | SDL_WINDOW_OPENGL);
    // Records whether the GL attempt worked; createGlContext refuses a window made by the plain
    // fallback below.
    m_openGlWindow = m_window != nullptr;
#endif
    if (!m_window) m_window = SDL_CreateWindow(layout.titleUtf8.c_str(), wx, wy, width, height, flags);
    if (!m_window) return true;
    m_device.attach(m_window);
    // Typed text is wanted only while a widget takes it, so no input method pops up in play.
    SDL_StopTextInput();
    m_device.setClientSize(width, height);
    SDL_ShowWindow(m_window);
    m_device.setForeground((SDL_GetWindowFlags(m_window) & SDL_WINDOW_INPUT_FOCUS) != 0);
    return false;
}

bool CSdlWindow::pumpEvents(IWindowEvents& events) {
    SDL_Event event;
    bool any = false;
    // Resets the latched keys to those held now before this batch's events arrive, so presses
    // within the batch stay readable until the next pump.
    m_device.beginEvents();
    while (SDL_PollEvent(&event)) {
        any = true;
        handle(event, events);
    }
    return any;
}

void CSdlWindow::handle(const SDL_Event& event, IWindowEvents& events) {
    // The device sees every event first, so key state is current when the Alt checks below ask for
    // it.
    const int pressedKey = m_device.handleEvent(event);
    switch (event.type) {
    case SDL_QUIT: events.closeRequested(); break;
    case SDL_WINDOWEVENT:
        if (event.window.windowID != SDL_GetWindowID(m_window)) break;
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE: events.closeRequested(); break;
        case SDL_WINDOWEVENT_MAXIMIZED: events.maximized(); break;
        case SDL_WINDOWEVENT_MINIMIZED: events.minimized(); break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            // A size reaches resized() only in the normal state, so maximized or minimized sizes
            // are not passed on; exposed() follows in every case.
            if (!isMinimized() && !isMaximized()) events.resized(event.window.data1, event.window.data2);
            events.exposed();
            break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_RESTORED: events.exposed(); break;
        default: break;
        }
        break;
    case SDL_KEYDOWN:
        // Every press, auto-repeat included, reports pressed() and the typed key; the shortcuts
        // below act only on the first press.
        events.pressed();
        if (pressedKey != 0) events.keyTyped(pressedKey);
        if (event.key.repeat) break;
        // 13 is Enter (main or keypad) and 18 the generic Alt, so this is Alt+Enter.
        if (pressedKey == 13 && m_device.isKeyDown(18)) events.fullScreenKey();
        // F4 is 112 + 3 = 115 in the key map's F-key range.
        if (pressedKey == 115 && m_device.isKeyDown(18)) events.closeRequested(); // Alt+F4
        break;
    case SDL_MOUSEBUTTONDOWN:
        // SDL also turns touches into mouse events marked SDL_TOUCH_MOUSEID; they are dropped
        // because the finger events below carry them.
        if (event.button.which == SDL_TOUCH_MOUSEID) break;
        events.pressed();
        if (event.button.button == SDL_BUTTON_LEFT) events.buttonPressed(event.button.x, event.button.y);
        break;
    case SDL_TEXTINPUT: events.textTyped(event.text.text); break;
    case SDL_TEXTEDITING: events.textEditing(event.edit.text); break;
    case SDL_MOUSEMOTION:
        if (event.motion.which != SDL_TOUCH_MOUSEID) events.mouseMoved(event.motion.x, event.motion.y);
        break;
    case SDL_MOUSEWHEEL: {
        events.pressed();
        int notches = event.wheel.y;
        // SDL reports a flipped wheel with reversed values, so the sign is turned back; a fast
        // turn of y = 3 still gives one wheelTurned(1).
        if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
        // One notch per event, as a wheel message of exactly one detent.
        if (notches > 0) events.wheelTurned(1);
        if (notches < 0) events.wheelTurned(-1);
        break;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
        const auto phase = event.type == SDL_FINGERDOWN   ? IWindowEvents::TouchPhase::Down
                           : event.type == SDL_FINGERUP ? IWindowEvents::TouchPhase::Up
                                                          : IWindowEvents::TouchPhase::Move;
        // Finger positions come normalised to the window.
        const int x = static_cast<int>(event.tfinger.x * static_cast<float>(clientWidth()));
        const int y = static_cast<int>(event.tfinger.y * static_cast<float>(clientHeight()));
        events.touched(phase, static_cast<int64_t>(event.tfinger.fingerId), x, y);
        break;
    }
    default: break;
    }
}

int CSdlWindow::clientWidth() const {
    int w = 0;
    if (m_window) SDL_GetWindowSize(m_window, &w, nullptr);
    return w;
}

int CSdlWindow::clientHeight() const {
    int h = 0;
    if (m_window) SDL_GetWindowSize(m_window, nullptr, &h);
    return h;
}

void CSdlWindow::setClientSize(int width, int height) {
    if (m_window) SDL_SetWindowSize(m_window, width, height);
}

void CSdlWindow::setResizable(bool resizable) {
    if (m_window) SDL_SetWindowResizable(m_window, resizable ? SDL_TRUE : SDL_FALSE);
}

bool CSdlWindow::isFullScreen() const {
    return m_window && (SDL_GetWindowFlags(m_window) & SDL_WINDOW_FULLSCREEN) != 0;
}

// A minimized window is restored first; full screen uses the desktop's current mode, so the
// display mode never changes.
void CSdlWindow::setFullScreen(bool on) {
    if (!m_window) return;
    if (isMinimized()) SDL_RestoreWindow(m_window);
    SDL_SetWindowFullscreen(m_window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

bool CSdlWindow::isMinimized() const {
    return m_window && (SDL_GetWindowFlags(m_window) & SDL_WINDOW_MINIMIZED) != 0;
}

bool CSdlWindow::isMaximized() const {
    return m_window && (SDL_GetWindowFlags(m_window) & SDL_WINDOW_MAXIMIZED) != 0;
}

void CSdlWindow::minimize() {
    if (m_window) SDL_MinimizeWindow(m_window);
}

void CSdlWindow::restore() {
    if (m_window) SDL_RestoreWindow(m_window);
}

void CSdlWindow::setTitle(const std::string& utf8) {
    if (m_window) SDL_SetWindowTitle(m_window, utf8.c_str());
}

bool CSdlWindow::hasTouchDevice() const { return m_sdlStarted && SDL_GetNumTouchDevices() > 0; }

std::shared_ptr<IGlContext> CSdlWindow::createGlContext(std::string& error) {
    // Only a window created with the OpenGL flag can take a context, and only one at a time; the
    // weak pointer expires once every user drops the last one.
    if (!m_window || !m_openGlWindow) {
        error = "the window was not made for OpenGL";
        return nullptr;
    }
    if (!m_glContext.expired()) {
        error = "the window has a GL context already";
        return nullptr;
    }
    // The SDL renderer would draw with a context of its own over ours.
    if (m_frameTexture) SDL_DestroyTexture(m_frameTexture);
    if (m_renderer) SDL_DestroyRenderer(m_renderer);
    m_frameTexture = nullptr;
    m_renderer = nullptr;
    // With the frame size and m_filledPixels cleared, the first software frame after the context
    // is gone is uploaded and filled whole.
    m_frameWidth = m_frameHeight = 0;
    m_filledPixels = nullptr;
    // Asks for the version from setRequestedGlVersion (3.3 unless changed) in the core profile; a
    // version the driver lacks makes the creation below fail.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, m_glMajor);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, m_glMinor);
    SDL_GLContext context = SDL_GL_CreateContext(m_window);
    if (!context) {
        error = SDL_GetError();
        if (error.empty()) error = "SDL_GL_CreateContext failed";
        return nullptr;
    }
    auto made = std::make_shared<CSdlGlContext>(m_window, context);
    // Only a weak reference is kept: the caller owns the context, and present() stays silent while
    // it lives.
    m_glContext = made;
    return made;
}

void CSdlWindow::present(const FramePixels* frame, std::span<const WindowRect> changed) {
    if (!m_window || !m_glContext.expired()) return;
    // The surface is tried only while no renderer exists; a window that has fallen back to the
    // texture stays with it.
    if (m_presentation == Presentation::WindowSurface && !m_renderer) {
        if (presentOnSurface(frame, changed)) return;
        // No surface here: the texture way from now on.
        m_presentation = Presentation::Texture;
    }
    presentThroughTexture(frame, changed);
}

bool CSdlWindow::presentOnSurface(const FramePixels* frame, std::span<const WindowRect> changed) {
    // Asked for each time: SDL makes a new one after the window changed size.
    SDL_Surface* surface = SDL_GetWindowSurface(m_window);
    if (!surface) return false;
    // A missing or empty frame blanks the window to black and forgets the filled frame, so the
    // next real frame is copied whole.
    if (!frame || !frame->bits || frame->width <= 0 || frame->height <= 0) {
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
        m_filledPixels = nullptr;
        return SDL_UpdateWindowSurface(m_window) == 0;
    }
    // Little-endian B, G, R, X bytes are SDL's XRGB8888 words.
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint8_t*>(frame->bits), frame->width, frame->height, 32, frame->pitch,
        SDL_PIXELFORMAT_RGB888);
    // The source wraps the frame's bits in place; if it cannot be made, false is returned and
    // present() switches to the texture for good.
    if (!source) return false;
    const bool sameSize = surface->w == frame->width && surface->h == frame->height;
    const bool holdsLastFrame = surface->pixels == m_filledPixels && surface->w == m_filledWidth &&
                                surface->h == m_filledHeight;
    bool shown;
    // Only the rectangles are copied when the surface matches the frame's size, is the same
    // surface filled whole last time, and something is listed. An empty list means the whole
    // frame.
    if (sameSize && holdsLastFrame && !changed.empty()) {
        std::vector<SDL_Rect> rects;
        rects.reserve(changed.size());
        for (const WindowRect& r : changed) {
            SDL_Rect rect{r.x, r.y, r.width, r.height};
            SDL_Rect whole{0, 0, frame->width, frame->height};
            SDL_Rect inside;
            // Each rectangle is clipped to the frame: {790, 0, 20, 10} on an 800-wide frame
            // becomes {790, 0, 10, 10}, and one wholly outside is skipped.
            if (!SDL_IntersectRect(&rect, &whole, &inside)) continue;
            // SDL_BlitSurface writes the final rect into its destination argument, so it gets a
            // copy and `inside` stays as it was for the update list.
            SDL_Rect at = inside;
            SDL_BlitSurface(source, &inside, surface, &at);
            rects.push_back(inside);
        }
        // If every rectangle fell outside, nothing needs pushing and the frame counts as shown.
        shown = rects.empty() || SDL_UpdateWindowSurfaceRects(m_window, rects.data(), int(rects.size())) == 0;
    } else {
        // A window of another size (a scaled display) gets the frame stretched over it.
        const int copied = sameSize ? SDL_BlitSurface(source, nullptr, surface, nullptr)
                                    : SDL_BlitScaled(source, nullptr, surface, nullptr);
        shown = copied == 0 && SDL_UpdateWindowSurface(m_window) == 0;
        // The surface is marked as holding the whole frame only if both the copy and the update
        // worked, so a failed frame is redone whole.
        m_filledPixels = shown ? surface->pixels : nullptr;
        m_filledWidth = surface->w;
        m_filledHeight = surface->h;
    }
    SDL_FreeSurface(source);
    return shown;
}

void CSdlWindow::presentThroughTexture(const FramePixels* frame, std::span<const WindowRect> changed) {
    if (!m_renderer) {
        // Tries an accelerated renderer first, then a software one; with neither, nothing is
        // shown.
        m_renderer = SDL_CreateRenderer(m_window, -1, 0);
        if (!m_renderer) m_renderer = SDL_CreateRenderer(m_window, -1, SDL_RENDERER_SOFTWARE);
        if (!m_renderer) return;
    }
    SDL_SetRenderDrawColor(m_renderer, 0, 0, 0, 255);
    SDL_RenderClear(m_renderer);
    if (frame && frame->bits && frame->width > 0 && frame->height > 0) {
        bool fresh = false;
        // The texture follows the frame's size: after a change it is remade and marked fresh, and
        // since it holds none of the last frame it is uploaded whole.
        if (!m_frameTexture || m_frameWidth != frame->width || m_frameHeight != frame->height) {
            if (m_frameTexture) SDL_DestroyTexture(m_frameTexture);
            // Little-endian B, G, R, X bytes are SDL's XRGB8888 words.
            m_frameTexture = SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_RGB888,
                                               SDL_TEXTUREACCESS_STREAMING, frame->width, frame->height);
            // A failed creation leaves the size at 0, so the next frame tries again.
            m_frameWidth = m_frameTexture ? frame->width : 0;
            m_frameHeight = m_frameTexture ? frame->height : 0;
            fresh = true;
        }
        bool updated = m_frameTexture != nullptr;
        if (updated && (fresh || changed.empty())) {
            updated = SDL_UpdateTexture(m_frameTexture, nullptr, frame->bits, frame->pitch) == 0;
        } else if (updated) {
            // The texture keeps the last frame: only what changed is uploaded.
            for (const WindowRect& r : changed) {
                SDL_Rect rect{r.x, r.y, r.width, r.height};
                SDL_Rect whole{0, 0, frame->width, frame->height};
                SDL_Rect inside;
                if (!SDL_IntersectRect(&rect, &whole, &inside)) continue;
                // First pixel of the rectangle at 4 bytes a pixel: x 10, y 20 with a pitch of 3200
                // gives 20 * 3200 + 10 * 4 = 64040 bytes in.
                const uint8_t* first = frame->bits + static_cast<size_t>(inside.y) * frame->pitch +
                                       static_cast<size_t>(inside.x) * 4;
                // One failed upload leaves updated false, and the texture is then not drawn this
                // frame; only the black clear shows.
                updated = SDL_UpdateTexture(m_frameTexture, &inside, first, frame->pitch) == 0 && updated;
            }
        }
        if (updated) SDL_RenderCopy(m_renderer, m_frameTexture, nullptr, nullptr);
    }
    SDL_RenderPresent(m_renderer);
}

void showMessageBoxWithSdl(const MessageBoxRequest& request) {
    // Standard error comes first, so the text survives when no display can show the box.
    showMessageBoxOnStderr(request);
    showSdlMessageBox(request);
}

void showSdlMessageBox(const MessageBoxRequest& request) {
    const Uint32 flags = request.icon == MessageBoxIcon::Error         ? SDL_MESSAGEBOX_ERROR
                         : request.icon == MessageBoxIcon::Information ? SDL_MESSAGEBOX_INFORMATION
                                                                        : 0;
    // Fails quietly without a display.
    SDL_ShowSimpleMessageBox(flags, request.caption.c_str(), request.text.c_str(), nullptr);
}

void CSdlWindow::setTextInput(bool on, const WindowRect& area) {
    if (!m_window) return;
    if (!on) {
        if (m_textInput) SDL_StopTextInput();
        m_textInput = false;
        return;
    }
    const bool moved = area.x != m_textArea.x || area.y != m_textArea.y || area.width != m_textArea.width ||
                       area.height != m_textArea.height;
    // The input-method rectangle is sent again only when it moved or input is just starting;
    // SDL_StartTextInput runs once for each time input is switched on.
    if (moved || !m_textInput) {
        SDL_Rect rect{area.x, area.y, area.width, area.height};
        SDL_SetTextInputRect(&rect);
        m_textArea = area;
    }
    if (!m_textInput) SDL_StartTextInput();
    m_textInput = true;
}

std::string CSdlWindow::clipboardText() const {
    // Empty when the clipboard holds no text; SDL's string is copied into the std::string, then
    // freed with SDL_free.
    if (!SDL_HasClipboardText()) return {};
    char* text = SDL_GetClipboardText();
    std::string utf8 = text ? text : "";
    SDL_free(text);
    return utf8;
}

std::string CSdlWindow::setClipboardText(const std::string& utf8) {
    // Empty string on success, otherwise SDL's error text.
    return SDL_SetClipboardText(utf8.c_str()) == 0 ? std::string() : SDL_GetError();
}

} // namespace kadrell
