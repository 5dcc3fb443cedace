// The main window's handling of the player's window actions, over a window that only records
// what it is asked to do and a clock that moves only when slept on.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "app/CMainWindow.h"
#include "app/WindowGeometry.h"
#include "core/CDynamicVariables.h"
#include "core/Encoding.h"
#include "input/CKadrellInput.h"
#include "input/CScriptedInputDevice.h"
#include "script/CKadrell.h"
#include "support/TempGameFolder.h"

using namespace kadrell;

namespace {

// create returns true when the client size plus the frame would not fit the desktop, where a
// frameless layout adds nothing to the size. Otherwise it takes the requested client size and
// returns false. Every request is recorded, so a test can see a refused first try and the retry.
class FakeWindow : public IWindow {
  public:
    WindowRect desktopArea() const override { return desktop; }
    // frame supplies the extra width and height of a framed window, 16 and 38 here, which is why a
    // 1366x768 desktop leaves 1350x730 of client area in the shrink test.
    WindowRect frameExtra(const WindowSpec& layout) const override { return layout.frameless ? WindowRect{} : frame; }
    bool create(const WindowSpec& layout) override {
        created.push_back(layout);
        if (layout.width + frameExtra(layout).width > desktop.width ||
            layout.height + frameExtra(layout).height > desktop.height)
            return true;
        width = layout.width;
        height = layout.height;
        return false;
    }
    // Each pump runs the next scripted step, if any.
    bool pumpEvents(IWindowEvents& events) override {
        // Pumps past the last step run nothing but are still counted, and the tests read that
        // count as the number of frames run.
        if (pumps < steps.size()) steps[pumps](events);
        ++pumps;
        return true;
    }
    int clientWidth() const override { return width; }
    int clientHeight() const override { return height; }
    void setClientSize(int w, int h) override { width = w, height = h; }
    void setResizable(bool on) override { resizable = on; }
    bool isFullScreen() const override { return fullScreen; }
    void setFullScreen(bool on) override { fullScreen = on; }
    bool isMinimized() const override { return false; }
    bool isMaximized() const override { return false; }
    void minimize() override {}
    // Counts calls, so a test can see that a maximise or minimise was undone.
    void restore() override { ++restores; }
    void setTitle(const std::string&) override {}
    bool hasTouchDevice() const override { return false; }
    // Counts the frames actually shown, and the pixels are ignored.
    void present(const FramePixels*, std::span<const WindowRect>) override { ++presents; }

    WindowRect desktop{0, 0, 1920, 1080};
    WindowRect frame{8, 30, 16, 38};
    std::vector<WindowSpec> created;
    std::vector<std::function<void(IWindowEvents&)>> steps;
    std::size_t pumps = 0;
    int width = 0, height = 0;
    bool resizable = true, fullScreen = false;
    int restores = 0, presents = 0;
};

// Time moves only through sleeps, so the pacing of a run can be measured exactly in elapsed
// milliseconds.
class FakeClock : public IClock {
  public:
    uint32_t nowMs() override { return time; }
    void sleepMs(uint32_t ms) override { time += ms; }
    uint32_t time = 1000;
};

// Counts save-on-close calls through a reference to the fixture's counter, because the spy itself
// is owned by the engine's services.
class SaveSpy : public ISaveService {
  public:
    explicit SaveSpy(int& closes) : m_closes(closes) {}
    void saveOnClose() override { ++m_closes; }

  private:
    int& m_closes;
};

class MainWindow : public ::testing::Test {
  protected:
    // Each test starts from a fresh settings singleton with the boot script set to main.iet and
    // UTF-8 text, and the destructor destroys the singleton again so no setting leaks into the
    // next test.
    MainWindow() {
        CDynamicVariables::destroy();
        CDynamicVariables& settings = CDynamicVariables::instance();
        settings.setString("ini.Boot", "main.iet");
        setEngineEncoding(TextEncoding::Utf8);
    }
    ~MainWindow() override { CDynamicVariables::destroy(); }

    // Writes the boot script and a macro whose label pressed copies the status variable naming the
    // pressed window button into f.button. The save spy is installed only when creation finished.
    MainWindowResult create(const std::string& script, MainWindowRequest request = {}, ArgumentMap arguments = {}) {
        folder.write("main.iet", script);
        folder.write("macro.iet", "*pressed\n[var name=f.button data=$s.status.windowbutton]\n[return]\n");
        const MainWindowResult result = main.create(request, arguments);
        if (result == MainWindowResult::Finished)
            main.engine().services().save = std::make_unique<SaveSpy>(saveOnCloseCalls);
        return result;
    }
    std::string var(const std::string& name) { return main.engine().variables().GetString(name); }
    // Makes the label pressed the handler for the given window button, so that button runs the
    // macro instead of its default action.
    void handleButton(int button) {
        CScriptBlock handler("setonwindowbutton");
        handler.set("handler", "pressed");
        main.engine().setWindowButtonHandler(button, handler);
    }

    test::TempGameFolder folder;
    FakeWindow window;
    CScriptedInputDevice device;
    FakeClock clock;
    std::vector<MessageBoxRequest> messages;
    // Message box requests are collected in messages instead of being shown.
    CMainWindow main{window, device, device, clock, [this](const MessageBoxRequest& m) { messages.push_back(m); }};
    int saveOnCloseCalls = 0;
};

constexpr const char* kIdle = "*start\n[stop]\n";
// The handler tests register their handler in code through handleButton, so their script is the
// same idle one.
constexpr const char* kWithHandler = kIdle;

} // namespace

// The first 1920x1080 request does not fit, so a second is made. The space available is 1366-16 by
// 768-38, which is 1350x730. Keeping 16:9, a height of 730 gives a width of 730*16/9, about
// 1297.8, which becomes 1298, centred at (1350-1298)/2 = 26.
TEST_F(MainWindow, TooLargeForTheDesktopShrinksToTheSameShape) {
    window.desktop = {0, 0, 1366, 768};
    ASSERT_EQ(create(kIdle, {1920, 1080, kStyleFixed}), MainWindowResult::Finished);
    ASSERT_EQ(window.created.size(), 2u);
    const WindowSpec& retry = window.created[1];
    // 1350 x 730 available: height leads.
    EXPECT_EQ(retry.height, 730);
    EXPECT_EQ(retry.width, 1298);
    EXPECT_EQ(retry.x, (1350 - 1298) / 2);
    EXPECT_EQ(retry.y, 0);
}

// With the fsr switch, a window that would need shrinking is refused with kDesktopTooSmallText and
// no caption, and a window that fits is made non-resizable.
TEST_F(MainWindow, SoftwareRendererRefusesAShrunkWindow) {
    window.desktop = {0, 0, 1366, 768};
    EXPECT_EQ(create(kIdle, {1920, 1080, kStyleFixed}, {{"fsr", ""}}), MainWindowResult::Failed);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, CMainWindow::kDesktopTooSmallText);
    EXPECT_EQ(messages[0].caption, "");

    messages.clear();
    window.desktop = {0, 0, 1920, 1080};
    ASSERT_EQ(create(kIdle, {800, 600, kStyleOverlapped}, {{"fsr", ""}}), MainWindowResult::Finished);
    EXPECT_FALSE(window.resizable) << "the software renderer cannot scale";
}

// A 10x10 desktop cannot hold even a shrunk window, which gives NoWindow. A boot setting that
// names a file which is not there gives EngineFailed instead.
TEST_F(MainWindow, NoFitAtAllIsNoWindowAndNoBootScriptIsAnEngineFailure) {
    window.desktop = {0, 0, 10, 10};
    EXPECT_EQ(create(kIdle, {800, 600, kStyleFixed}), MainWindowResult::NoWindow);
    window.desktop = {0, 0, 1920, 1080};
    CDynamicVariables::instance().setString("ini.Boot", "missing.iet");
    EXPECT_EQ(create(kIdle), MainWindowResult::EngineFailed);
}

// The close arrives on the third pump, so run() stops after exactly three pumps and saves once.
TEST_F(MainWindow, CloseWithoutAHandlerSavesAndEnds) {
    ASSERT_EQ(create(kIdle), MainWindowResult::Finished);
    window.steps = {[](IWindowEvents&) {}, [](IWindowEvents&) {}, [](IWindowEvents& e) { e.closeRequested(); }};
    main.run();
    EXPECT_EQ(saveOnCloseCalls, 1);
    EXPECT_EQ(window.pumps, 3u);
    EXPECT_EQ(window.presents, 1) << "without power saving too, an unchanged frame is not presented";
}

// With power saving on, the idle scene is presented at the first frame and again after the exposed
// event, giving two presents over five pumps.
TEST_F(MainWindow, PowerSavingPresentsAnIdleSceneOnceAndAgainWhenExposed) {
    CDynamicVariables::instance().setInt("ini.PowerSaving", 1);
    ASSERT_EQ(create(kIdle), MainWindowResult::Finished);
    window.steps = {[](IWindowEvents&) {}, [](IWindowEvents&) {}, [](IWindowEvents& e) { e.exposed(); },
                    [](IWindowEvents&) {}, [](IWindowEvents& e) { e.closeRequested(); }};
    main.run();
    EXPECT_EQ(window.presents, 2);
}

// The first close goes to the handler for button 0, which records 0 in f.button and keeps the
// window open. The handler is removed on the third pump, so the close on the fourth pump saves and
// ends.
TEST_F(MainWindow, HandledCloseKeepsTheWindow) {
    ASSERT_EQ(create(kWithHandler), MainWindowResult::Finished);
    handleButton(0);
    window.steps = {[](IWindowEvents& e) { e.closeRequested(); }, [](IWindowEvents&) {},
                    [&](IWindowEvents&) { main.engine().removeWindowButtonHandler(0); },
                    [](IWindowEvents& e) { e.closeRequested(); }};
    main.run();
    EXPECT_EQ(var("f.button"), "0");
    EXPECT_EQ(window.pumps, 4u) << "the first close was refused";
    EXPECT_EQ(saveOnCloseCalls, 1);
}

// An [exit] in the boot script ends the engine by itself, and that end is not saved as a close.
TEST_F(MainWindow, GameEndingByItselfIsNotSavedOnClose) {
    ASSERT_EQ(create("[exit]\n"), MainWindowResult::Finished);
    main.run();
    EXPECT_EQ(main.engine().status(), CKadrell::Exit);
    EXPECT_EQ(saveOnCloseCalls, 0);
}

// Alt+Enter and the fullscreen window command both toggle full screen. Once button 1 has a
// handler, the key goes to the handler instead and the status variable reads 1.
TEST_F(MainWindow, AltEnterTogglesFullScreenUnlessButtonOneIsHandled) {
    ASSERT_EQ(create(kWithHandler), MainWindowResult::Finished);
    main.fullScreenKey();
    EXPECT_TRUE(window.fullScreen);
    main.windowCommand("fullscreen"); // the exec tag's request
    EXPECT_FALSE(window.fullScreen);
    handleButton(1);
    main.fullScreenKey();
    EXPECT_FALSE(window.fullScreen);
    EXPECT_EQ(var("s.status.windowbutton"), "1");
}

// While s.enablemaximizedwindow is 1 a maximise is left alone. At 0 it turns into full screen and
// the window is restored. A minimise is restored too when button 2 is handled.
TEST_F(MainWindow, MaximiseIsAFullScreenRequestUnlessMaximisedWindowsAreAllowed) {
    ASSERT_EQ(create(kWithHandler), MainWindowResult::Finished);
    main.engine().variables().SetInt("s.enablemaximizedwindow", 1);
    main.maximized();
    EXPECT_FALSE(window.fullScreen);
    EXPECT_EQ(window.restores, 0);
    main.engine().variables().SetInt("s.enablemaximizedwindow", 0);
    main.maximized();
    EXPECT_TRUE(window.fullScreen);
    EXPECT_EQ(window.restores, 1);
    handleButton(2);
    main.minimized();
    EXPECT_EQ(window.restores, 2) << "a handled minimise is undone";
}

// Two moves to the same position do not end the run; the move to a different position on the third
// pump does, and that end saves like a close.
TEST_F(MainWindow, ScreenSaverEndsOnTheSecondDifferentMousePosition) {
    CDynamicVariables::instance().setBool("ini.ScreenSaver", true);
    ASSERT_EQ(create(kIdle), MainWindowResult::Finished);
    window.steps = {[](IWindowEvents& e) { e.mouseMoved(10, 10); }, [](IWindowEvents& e) { e.mouseMoved(10, 10); },
                    [](IWindowEvents& e) { e.mouseMoved(11, 10); }};
    main.run();
    EXPECT_EQ(window.pumps, 3u);
    EXPECT_EQ(saveOnCloseCalls, 1);
}

// With the ratio fixed, the dimension that moved more leads. Going from 800x600 to 1000x610, the
// width moved more, so 1000 wide gives 750 high. Then 900 high gives 1200 wide.
TEST_F(MainWindow, ResizingKeepsTheAspectRatioWhenFixed) {
    CDynamicVariables::instance().setBool("ini.FixedAspectRatio", true);
    ASSERT_EQ(create(kIdle, {800, 600, kStyleOverlapped}), MainWindowResult::Finished);
    main.resized(1000, 610); // the width was dragged
    EXPECT_EQ(window.width, 1000);
    EXPECT_EQ(window.height, 750);
    main.resized(1000, 900); // then the height
    EXPECT_EQ(window.width, 1200);
    EXPECT_EQ(window.height, 900);
}

// A wheel turn of -1 is a WheelDown press, and the first isDown query consumes it.
TEST_F(MainWindow, WheelNotchesReachTheInput) {
    ASSERT_EQ(create(kIdle), MainWindowResult::Finished);
    main.wheelTurned(-1);
    EXPECT_TRUE(main.engine().input().isDown(key::WheelDown));
    EXPECT_FALSE(main.engine().input().isDown(key::WheelDown)) << "consumed by the first query";
}

// Sixty-one empty steps and then a close; with the clock moved only by sleeps, the 60 intervals
// between the 61 frames add up to about 1000 ms.
TEST_F(MainWindow, RunsAtSixtyFramesPerSecond) {
    ASSERT_EQ(create(kIdle), MainWindowResult::Finished);
    window.steps.resize(61, [](IWindowEvents&) {});
    window.steps.push_back([](IWindowEvents& e) { e.closeRequested(); });
    const uint32_t start = clock.time;
    main.run();
    // 61 frames: the first takes the reference, then 60 intervals.
    EXPECT_NEAR(static_cast<double>(clock.time - start), 1000.0, 1.0);
}

// fitClientArea keeps the ratio and centres the result. 4:3 in 1366x768 is 1024x768 at x =
// (1366-1024)/2 = 171, and 16:9 in 1024x768 is 1024x576 at y = (768-576)/2 = 96.
TEST(WindowGeometry, FitsTheLargestAreaOfTheSameShape) {
    const WindowRect wide = fitClientArea(4.0f / 3.0f, 1366, 768);
    EXPECT_EQ(wide.height, 768);
    EXPECT_EQ(wide.width, 1024);
    EXPECT_EQ(wide.x, 171);
    const WindowRect tall = fitClientArea(16.0f / 9.0f, 1024, 768);
    EXPECT_EQ(tall.width, 1024);
    EXPECT_EQ(tall.height, 576);
    EXPECT_EQ(tall.y, 96);
}
