// The kadrell executable in a real window on an X display (scripts/test runs this program
// under xvfb-run), driven with xdotool and closed through the window manager protocol the
// way a close box does. Without a display or xdotool every case is skipped.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "data/file/CFile.h"
#include "graphics/CSurface.h"
#include "graphics/image/CPng.h"
#include "support/TempGameFolder.h"

using kadrell::test::TempGameFolder;
using namespace std::chrono_literals;

namespace {

std::string capture(const std::string& command) {
    std::string output;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
        ::pclose(pipe);
    }
    return output;
}

struct Geometry {
    int width = 0;
    int height = 0;
};

class WindowedGame : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
        m_display = XOpenDisplay(nullptr);
        if (!m_display) GTEST_SKIP() << "the X display cannot be opened";
        if (std::system("xdotool version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xdotool";
        folder.write("game/system.ini", "[WINDOWS]\nCHARSET=UTF-8\nWIDTH=320\nHEIGHT=240\nRESIZABLE=1\n");
    }
    void TearDown() override {
        for (pid_t* pid : {&m_pid, &m_windowManager}) {
            if (*pid <= 0) continue;
            ::kill(*pid, SIGKILL);
            ::waitpid(*pid, nullptr, 0);
        }
        if (m_display) XCloseDisplay(m_display);
    }

    // Full screen is the window manager's business on X; false when none can be started.
    bool startWindowManager() {
        if (std::system("command -v openbox >/dev/null 2>&1") != 0) return false;
        m_windowManager = ::fork();
        if (m_windowManager == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execlp("openbox", "openbox", nullptr);
            ::_exit(127);
        }
        const Atom check = XInternAtom(m_display, "_NET_SUPPORTING_WM_CHECK", False);
        for (int i = 0; i < 100; ++i) {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            XGetWindowProperty(m_display, DefaultRootWindow(m_display), check, 0, 1, False, XA_WINDOW, &type,
                               &format, &count, &after, &data);
            if (data) XFree(data);
            if (count > 0) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    // What the window shows now, as 0xRRGGBB per pixel, row by row.
    std::vector<uint32_t> windowPixels() {
        const Geometry size = geometry();
        std::vector<uint32_t> pixels;
        XImage* image = XGetImage(m_display, m_window, 0, 0, unsigned(size.width), unsigned(size.height),
                                  AllPlanes, ZPixmap);
        if (!image) return pixels;
        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x) pixels.push_back(uint32_t(XGetPixel(image, x, y)) & 0xFFFFFFu);
        XDestroyImage(image);
        return pixels;
    }
    // The frame a headless run of the same game writes at `frame`, in the same form.
    std::vector<uint32_t> headlessPixels(int frame) {
        const char* buildDir = std::getenv("KADRELL_BINARY_DIR");
        const std::string program = std::string(buildDir ? buildDir : ".") + "/src/kadrell";
        const std::string shot = path("shot.png");
        const std::string command = program + " --headless --frames " + std::to_string(frame + 1) + " --shot " +
                                    std::to_string(frame) + ":" + shot + " " + path("game") + " >/dev/null 2>&1";
        std::vector<uint32_t> pixels;
        if (std::system(command.c_str()) != 0) return pixels;
        kadrell::CFile file;
        kadrell::CSurface picture;
        if (file.Open(shot) || kadrell::CPng().load(picture, file)) return pixels;
        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = 0; x < picture.getWidth(); ++x)
                pixels.push_back(uint32_t(picture.getPixel({x, y})) & 0xFFFFFFu);
        return pixels;
    }

    // Starts the game and waits for its window; false when none appeared.
    bool start(const std::string& script) {
        folder.write("game/main.iet", script);
        const char* buildDir = std::getenv("KADRELL_BINARY_DIR");
        const std::string program = std::string(buildDir ? buildDir : ".") + "/src/kadrell";
        const std::string vars = path("vars.json"), game = path("game"), output = path("output.txt");
        m_pid = ::fork();
        if (m_pid == 0) {
            const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::execl(program.c_str(), program.c_str(), "--dump-vars", vars.c_str(), game.c_str(), nullptr);
            ::_exit(127);
        }
        const std::string found =
            capture("timeout 10 xdotool search --sync --onlyvisible --pid " + std::to_string(m_pid));
        m_window = std::strtoul(found.c_str(), nullptr, 10);
        // The first frames run before the window answers input for sure.
        std::this_thread::sleep_for(300ms);
        return m_window != 0;
    }
    // The exit status, or -1 when the game was still running after `limit`.
    int waitForExit(std::chrono::milliseconds limit = 5s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = 0;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }
    bool running() {
        int status = 0;
        return m_pid > 0 && ::waitpid(m_pid, &status, WNOHANG) == 0;
    }
    void xdotool(const std::string& arguments) {
        ASSERT_EQ(std::system(("xdotool " + arguments + " >/dev/null 2>&1").c_str()), 0) << arguments;
        std::this_thread::sleep_for(200ms); // a few frames to see it
    }
    // What the close box of a window manager sends.
    void closeBox() {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = m_window;
        event.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(m_display, m_window, False, NoEventMask, &event);
        XFlush(m_display);
    }
    Geometry geometry() {
        XWindowAttributes attributes{};
        XGetWindowAttributes(m_display, m_window, &attributes);
        return {attributes.width, attributes.height};
    }
    Geometry screen() {
        return {DisplayWidth(m_display, DefaultScreen(m_display)), DisplayHeight(m_display, DefaultScreen(m_display))};
    }
    std::map<std::string, std::string> vars() const {
        std::map<std::string, std::string> all;
        // One "name": "value" pair a line; the test games use no quotes in names or values.
        std::istringstream json(folder.read("vars.json"));
        for (std::string line; std::getline(json, line);) {
            std::vector<std::size_t> quotes;
            for (std::size_t i = line.find('"'); i != std::string::npos; i = line.find('"', i + 1)) quotes.push_back(i);
            if (quotes.size() == 4)
                all[line.substr(quotes[0] + 1, quotes[1] - quotes[0] - 1)] =
                    line.substr(quotes[2] + 1, quotes[3] - quotes[2] - 1);
        }
        return all;
    }
    std::string output() const { return folder.read("output.txt"); }
    std::string path(const std::string& name) const { return (folder.path() / name).string(); }
    std::string window() const { return std::to_string(m_window); }

    TempGameFolder folder;
    Display* m_display = nullptr;
    pid_t m_pid = 0;
    pid_t m_windowManager = 0;
    unsigned long m_window = 0;
};

} // namespace

TEST_F(WindowedGame, ClickEndsAClickWait) {
    ASSERT_TRUE(start("[var name=f.before data=1]\n@\n[var name=f.after data=1]\n[exit]\n")) << output();
    EXPECT_EQ(geometry().width, 320);
    EXPECT_EQ(geometry().height, 240);
    EXPECT_TRUE(running()) << "waits for the click";
    xdotool("mousemove --window " + window() + " 100 100 click 1");
    ASSERT_EQ(waitForExit(), 0) << output();
    EXPECT_EQ(vars()["f.before"], "1");
    EXPECT_EQ(vars()["f.after"], "1");
}

TEST_F(WindowedGame, AltEnterTogglesFullScreenWithoutDeciding) {
    if (!startWindowManager()) GTEST_SKIP() << "no window manager (openbox) to make a window full screen";
    ASSERT_TRUE(start("@\n[var name=f.after data=1]\n[stop]\n")) << output();
    xdotool("windowfocus --sync " + window());
    xdotool("key alt+Return");
    EXPECT_EQ(geometry().width, screen().width);
    EXPECT_EQ(geometry().height, screen().height);
    xdotool("key alt+Return");
    EXPECT_EQ(geometry().width, 320);
    EXPECT_EQ(geometry().height, 240);
    closeBox();
    ASSERT_EQ(waitForExit(), 0) << output();
    EXPECT_EQ(vars().count("f.after"), 0u) << "Alt+Enter is no decide press";
}

TEST_F(WindowedGame, ClosingWithoutAHandlerEndsWithStatusZero) {
    ASSERT_TRUE(start("[var name=f.started data=1]\n[stop]\n")) << output();
    closeBox();
    ASSERT_EQ(waitForExit(), 0) << output();
    EXPECT_EQ(vars()["f.started"], "1") << "the variables are written at exit";
}

TEST_F(WindowedGame, KeysReachTheScript) {
    // Enter decides like a click; Escape without a right-click script does nothing.
    ASSERT_TRUE(start("@\n[var name=f.one data=1]\n[wait time=100]\n@\n[var name=f.two data=1]\n[exit]\n"))
        << output();
    xdotool("windowfocus --sync " + window());
    xdotool("key Return");
    xdotool("key Escape");
    EXPECT_TRUE(running());
    xdotool("key Return");
    ASSERT_EQ(waitForExit(), 0) << output();
    EXPECT_EQ(vars()["f.two"], "1");
}

TEST_F(WindowedGame, ARunawayScriptLeavesTheWindowClosable) {
    // Jumps for ever without a wait: the engine ends each frame after its turn limit, so the
    // close box still reaches it.
    ASSERT_TRUE(start("[var name=f.started data=1]\n*top\n[jump label=top]\n")) << output();
    closeBox();
    ASSERT_EQ(waitForExit(30s), 0) << output();
    EXPECT_EQ(vars()["f.started"], "1");
}

TEST_F(WindowedGame, TypedTextReachesTheCaptureAndTheField) {
    // Keys typed into the window come as text; Backspace and Return edit and finish. The
    // field takes Return only after its first second.
    ASSERT_TRUE(start("[ime varname=f.name default=ab]\n"
                      "[ime type=field left=10 top=10 width=200 height=24 varname=f.field default=x]\n"
                      "[exit]\n"))
        << output();
    xdotool("windowfocus --sync " + window());
    xdotool("type cdz");
    xdotool("key BackSpace");
    xdotool("key Return");
    std::this_thread::sleep_for(1200ms);
    xdotool("type yz");
    xdotool("key Home");
    xdotool("key Delete");
    xdotool("key Return");
    ASSERT_EQ(waitForExit(), 0) << output();
    EXPECT_EQ(vars()["f.name"], "abcd");
    EXPECT_EQ(vars()["f.field"], "yz");
}

TEST_F(WindowedGame, TheDialogIsAnsweredByAClickOnItsButton) {
    // A 240x80 client area centred with its caption on 320x240: Cancel's middle is at
    // (40 + 120 + 10 + 50, 90 + 40 + 15).
    ASSERT_TRUE(start("[dialog title=T message=Sure? varname=f.answer]\n[exit]\n")) << output();
    std::this_thread::sleep_for(600ms);
    xdotool("mousemove --window " + window() + " 220 145");
    xdotool("click 1");
    ASSERT_EQ(waitForExit(), 0) << output();
    EXPECT_EQ(vars()["f.answer"], "0");
}

TEST_F(WindowedGame, TextLuaPutsOnTheClipboardIsPastedIntoAField) {
    ASSERT_TRUE(start("[lua]function copy(e) e:writeClipboard('copied') end[/lua]\n[calllua function=copy]\n"
                      "[ime type=field left=10 top=10 width=200 height=24 varname=f.field]\n[exit]\n"))
        << output();
    xdotool("windowfocus --sync " + window());
    xdotool("key ctrl+v");
    std::this_thread::sleep_for(1200ms); // the field takes Return after its first second
    xdotool("key Return");
    ASSERT_EQ(waitForExit(), 0) << output();
    EXPECT_EQ(vars()["f.field"], "copied");
}

TEST_F(WindowedGame, OnceMotionStopsTheWindowShowsWhatTheHeadlessRunShows) {
    // A box slides across, a square fades out, a bar turns, text appears; then all is still.
    // The window draws only what changes, the headless run every frame whole: any pixel left
    // behind by a partial redraw would show as a difference.
    ASSERT_TRUE(start("[lyc id=bg width=320 height=240 color=203050]\n"
                      "[lyc id=box width=40 height=30 color=ff8040]\n[lyprop id=box left=0 top=20]\n"
                      "[lyc id=fade width=60 height=60 color=40ff40]\n[lyprop id=fade left=200 top=90]\n"
                      "[lyc id=bar width=80 height=14 color=8080ff]\n"
                      "[lyprop id=bar left=90 top=120 anchorx=40 anchory=7]\n[flip]\n"
                      "[lytween id=box param=left from=0 to=250 time=700]\n"
                      "[lytween id=fade param=alpha from=255 to=0 time=700]\n"
                      "[lytween id=bar param=rotate from=0 to=135 time=700]\n"
                      "[chgmsg id=msg]\n"
                      "[font face=\"DejaVu Sans\" size=20 color=FFFFFF left=10 top=190 width=300 height=40]\n"
                      "Hello, window.@\n[exit]\n"))
        << output();
    std::this_thread::sleep_for(3s);
    const std::vector<uint32_t> shown = windowPixels();
    const std::vector<uint32_t> expected = headlessPixels(240);
    ASSERT_EQ(shown.size(), 320u * 240u);
    ASSERT_EQ(expected.size(), shown.size()) << "the headless run wrote no frame";
    int differing = 0, first = -1;
    for (size_t i = 0; i < shown.size(); ++i)
        if (shown[i] != expected[i]) {
            if (first < 0) first = int(i);
            ++differing;
        }
    EXPECT_EQ(differing, 0) << "first at " << first % 320 << "," << first / 320 << ": window " << std::hex
                            << shown[size_t(std::max(first, 0))] << ", headless " << expected[size_t(std::max(first, 0))];
    closeBox();
    EXPECT_EQ(waitForExit(), 0) << output();
}
