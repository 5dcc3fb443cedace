#pragma once
// The main window of a windowed run: owns the engine and the touch recogniser, turns the
// window's events into engine calls (window buttons, full screen, save on close, wheel,
// touches, screen-saver exit) and runs the message pump with the frame pacer.
#include <cstdio>
#include <memory>

#include "app/CFps.h"
#include "app/CGameApplication.h"
#include "app/CommandLine.h"
#include "graphics/IGraphicsRenderer.h"
#include "app/WindowGeometry.h"
#include "input/IInputDevice.h"
#include "platform/Clock.h"
#include "platform/Window.h"
#include "script/EngineServices.h"

namespace kadrell {

class CEngineGraphics;
class CEngineSound;
class CEngineSpeech;
class CKadrell;
class CKadrellTouch;
class CLuaEnvironment;

// What the Windows style bits of the start-up ask of the window.
WindowSpec windowSpecOf(const MainWindowRequest& request);

class CMainWindow : public IWindowEvents, public IEngineHost, public IRenderWindow {
  public:
    static constexpr const char* kDesktopTooSmallText =
        "デスクトップ解像度が不足しているため起動できません。";

    // Everything passed must outlive the main window.
    CMainWindow(IWindow& window, IInputDevice& device, ICursorControl& cursor, IClock& clock,
                MessageBoxPresenter show);
    ~CMainWindow() override;

    // Creates the window (shrunk to the desktop when needed) and starts the engine. Finished
    // means ready to run.
    MainWindowResult create(const MainWindowRequest& request, const ArgumentMap& arguments);
    // The pump and frame loop, until the game ends or the window is closed. In a browser the
    // frames run as its animation callback and this never returns.
    void run();
    // One animation callback of the browser: events, the frames due, one drawing. False once
    // the game has ended.
    bool animationFrame();

    CKadrell& engine() { return *m_engine; }
    CFps& pacer() { return m_fps; }

    // IWindowEvents
    void closeRequested() override;
    void fullScreenKey() override;
    void maximized() override;
    void minimized() override;
    void resized(int width, int height) override;
    void exposed() override;
    void pressed() override;
    void mouseMoved(int x, int y) override;
    void wheelTurned(int notches) override;
    void touched(TouchPhase phase, int64_t finger, int x, int y) override;
    void textTyped(const std::string& utf8) override;
    void textEditing(const std::string& utf8) override;
    void keyTyped(int virtualKey) override;
    void buttonPressed(int x, int y) override;

    // IEngineHost
    void windowCommand(const std::string& command) override;
    void setCaption(const std::string& utf8) override { m_window.setTitle(utf8); }
    void showMessage(const std::string& captionUtf8, const std::string& textUtf8) override;

    // IRenderWindow
    TRect<int> getClientRect() const override;
    bool isMinimized() const override { return m_window.isMinimized(); }
    bool isFullScreen() const override { return m_window.isFullScreen(); }
    void restore() override { m_window.restore(); }
    // Only what the frame changed reaches the window.
    void present(const ISurface& frame, std::span<const TRect<int>> rects) override;

  private:
    void update();
    void render();
    // The window goes away: the game is saved unless it ended by itself.
    void destroy();
    void fullScreenRequest(bool fromMaximize);
    void toggleFullScreen();
    // The client area changed size: the frame and viewport follow.
    void relayout();
    // Text input on while a widget takes typed text, with the input method's window there.
    void updateTextInput();

    IWindow& m_window;
    IInputDevice& m_device;
    ICursorControl& m_cursor;
    IClock& m_clock;
    MessageBoxPresenter m_show;
    CFps m_fps;
    std::unique_ptr<CKadrell> m_engine;
    std::unique_ptr<CEngineGraphics> m_graphics; // goes before the engine
    std::unique_ptr<CEngineSound> m_sound;       // so does this
    std::unique_ptr<CEngineSpeech> m_speech;     // goes before the sound and the graphics
    std::shared_ptr<CKadrellTouch> m_touch;
    std::unique_ptr<CLuaEnvironment> m_luaEnvironment; // the engine's Lua is taken away first
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> m_logFile{nullptr, &std::fclose};

    float m_ratio = 4.0f / 3.0f;
    int m_clientWidth = 0, m_clientHeight = 0;
    SizingAxis m_sizingAxis = SizingAxis::Width;
    bool m_fixedAspectRatio = false;
    bool m_softwareRenderer = false;
    bool m_screenSaver = false;
    bool m_haveFirstMouse = false;
    TPoint<int> m_firstMouse;
    bool m_quit = false;
};

} // namespace kadrell
