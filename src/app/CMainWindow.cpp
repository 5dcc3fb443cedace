/*
 * Runs a windowed game. create() builds the window, shrinking it to fit the desktop when the first
 * attempt fails. It then builds, in order, the engine, graphics, sound, speech, save service,
 * touch recogniser and Lua environment; run() or animationFrame() then drives the cycle of events,
 * updates and drawing. Window events come in through the IWindowEvents methods and go on to the
 * engine, the UI or the touch recogniser, and the engine's window buttons can claim close,
 * maximise and minimise first. A true result from the window, graphics or engine set-up calls is
 * taken as failure, and the destructor takes the pieces down so that none outlives what it still
 * reaches.
 */
#include "app/CMainWindow.h"

#include <charconv>
#include <ctime>
#include <optional>
#include <vector>

#include "app/CEngineGraphics.h"
#include "app/CEngineSound.h"
#include "app/CEngineSpeech.h"
#include "app/CLuaEnvironment.h"
#include "lua/LuaSetup.h"
#include "save/CSaveService.h"
#include "app/CommandLine.h"
#include "app/EngineTags.h"
#include "app/LogSink.h"
#include "core/CDynamicVariables.h"
#include "core/Encoding.h"
#include "input/CKadrellInput.h"
#include "input/touch/CKadrellTouch.h"
#include "platform/GlContext.h"
#include "platform/sdl/CSdlAudioDevice.h"
#ifdef __EMSCRIPTEN__
#include "platform/web/AnimationLoop.h"
#endif
#include "script/CKadrell.h"
#include "ui/tags/CKadrellUi.h"
#include "text/tags/CBacklogService.h"

namespace kadrell {

namespace {
// Style bits read by windowSpecOf; neither counts for a popup (frameless) window.
constexpr uint32_t kStyleThickFrame = 0x00040000u;
constexpr uint32_t kStyleMaximizeBox = 0x00010000u;
} // namespace

WindowSpec windowSpecOf(const MainWindowRequest& request) {
    WindowSpec layout;
    layout.width = request.width;
    layout.height = request.height;
    layout.frameless = (request.style & kStylePopup) != 0;
    // Example: style 0x00050000 without the popup bit gives a framed window that is both resizable
    // and maximizable; with the popup bit set, the other two bits are ignored.
    layout.resizable = !layout.frameless && (request.style & kStyleThickFrame) != 0;
    layout.maximizable = !layout.frameless && (request.style & kStyleMaximizeBox) != 0;
    return layout;
}

CMainWindow::CMainWindow(IWindow& window, IInputDevice& device, ICursorControl& cursor, IClock& clock,
                         MessageBoxPresenter show)
    : m_window(window), m_device(device), m_cursor(cursor), m_clock(clock), m_show(std::move(show)),
      m_fps(clock, 60) {}

CMainWindow::~CMainWindow() {
    // The engine goes first: it may still talk to the host while it is taken down.
    if (m_engine) m_engine->input().setTouch(nullptr);
    // Lua reaches the graphics and the touch through its environment.
    if (m_engine) uninstallLua(*m_engine);
    // Speech is built on the graphics, the sound and the backlog, so it goes before all of them.
    m_speech.reset();
    // The save service keeps the graphics' records and the sound: it goes before they do.
    if (m_engine) m_engine->services().save = std::make_unique<ISaveService>();
    // So does the backlog, which reads the stage and the message layers.
    if (m_engine) m_engine->services().backlog = std::make_unique<IBacklogService>();
    // Sound and then graphics, both built on the engine, which goes last.
    m_sound.reset();
    m_graphics.reset();
    m_engine.reset();
}

// Each failure returns at once and leaves whatever was built so far to the destructor.
MainWindowResult CMainWindow::create(const MainWindowRequest& request, const ArgumentMap& arguments) {
    const CDynamicVariables& settings = CDynamicVariables::instance();
    WindowSpec layout = windowSpecOf(request);
    // A true result means the window could not be made at the requested size, so it is retried
    // smaller.
    if (m_window.create(layout)) {
        // Too big for the desktop: the largest window of the same shape that fits.
        const WindowRect desktop = m_window.desktopArea();
        const WindowRect frame = m_window.frameExtra(layout);
        // Checked before the ratio is formed, so a zero height never divides.
        if (request.width <= 0 || request.height <= 0) return MainWindowResult::NoWindow;
        // fitClientArea gets the requested width/height ratio and the desktop space left after the
        // frame's own width and height; its x and y place the fitted area within the desktop.
        const WindowRect fit = fitClientArea(static_cast<float>(request.width) / static_cast<float>(request.height),
                                             desktop.width - frame.width, desktop.height - frame.height);
        layout.width = fit.width;
        layout.height = fit.height;
        layout.x = desktop.x + fit.x;
        layout.y = desktop.y + fit.y;
        // A second failure, or no room at all, ends the start-up.
        if (fit.width <= 0 || m_window.create(layout)) return MainWindowResult::NoWindow;
    }
    // The size actually obtained, which may differ from the request; resized() and the
    // software-renderer check compare against it.
    m_clientWidth = m_window.clientWidth();
    m_clientHeight = m_window.clientHeight();
    // The ratio that resized() keeps when FixedAspectRatio is on; 1 when the client height is
    // zero.
    m_ratio = m_clientHeight > 0 ? static_cast<float>(m_clientWidth) / static_cast<float>(m_clientHeight) : 1.0f;
    m_fixedAspectRatio = settings.getBool("ini.FixedAspectRatio");
    m_screenSaver = settings.getBool("ini.ScreenSaver");

    // The seed defaults to the current time, and from_chars leaves it unchanged when the text is
    // not a number. The key "-seed" comes from "--seed", because the parser strips only one
    // leading '-'.
    uint32_t seed = static_cast<uint32_t>(std::time(nullptr));
    if (auto it = arguments.find("-seed"); it != arguments.end()) {
        const std::string& text = it->second;
        std::from_chars(text.data(), text.data() + text.size(), seed);
    }
    m_engine = std::make_unique<CKadrell>(m_device, m_cursor, *this, seed);
    // The virtual date counts from the frame clock's reading at this moment.
    std::optional<VirtualDate> date;
    if (auto it = arguments.find("-date"); it != arguments.end())
        if (const auto start = parseDateOption(it->second)) date = VirtualDate{*start, m_fps.now()};
    bindSubsystemTags(*m_engine, date);
    if (auto it = arguments.find("-log"); it != arguments.end()) {
        // Opened for binary writing, replacing any earlier content; the deleter closes it when the
        // window goes.
        m_logFile.reset(std::fopen(it->second.c_str(), "wb"));
        if (!m_logFile) {
            m_show({"kadrell", "cannot write the log file \"" + it->second + "\"", MessageBoxIcon::Error});
            return MainWindowResult::Failed;
        }
    }
    std::FILE* logTarget = m_logFile ? m_logFile.get() : stderr;
    sendLogTo(logTarget, *m_engine, logInEnglish(arguments));

    // The software renderer when asked for on the command line or in system.ini; it cannot
    // scale, so a shrunk window is no use to it. Otherwise the GPU renderer on the window's GL
    // context; should that fail, the software one draws instead and the window stretches its
    // frames, so the window rules stay those of the GPU.
    m_softwareRenderer = settings.getBool("ini.ForceSoftwareRender") || arguments.count("fsr") ||
                         arguments.count("-fsr");
#ifdef __EMSCRIPTEN__
    // The GPU renderer's shaders are OpenGL 3.3's; a browser has WebGL 2 (ES 3.0) at most.
    m_softwareRenderer = true;
#endif
    if (m_softwareRenderer) {
        // The window was shrunk in create(), and the software renderer cannot draw into a shrunk
        // window.
        if (m_clientWidth != request.width || m_clientHeight != request.height) {
            m_show({"", kDesktopTooSmallText, MessageBoxIcon::None});
            return MainWindowResult::Failed;
        }
        m_window.setResizable(false);
    }

    // The dynamic_cast gives null when the window is not a GL context source.
    m_graphics = std::make_unique<CEngineGraphics>(*m_engine, *this, dynamic_cast<IGlContextSource*>(&m_window),
                                                   m_softwareRenderer, true);
    if (m_graphics->init()) return MainWindowResult::NoWindow;

    // Without a device the game runs silent; the mixer then follows the frame clock so that
    // sounds still end and waits on them still finish.
    std::string audioError;
    // May return no device and fill audioError; the sound object is built either way.
    std::unique_ptr<IAudioDevice> audio = openSdlAudioDevice(audioError);
    m_sound = std::make_unique<CEngineSound>(*m_engine, std::move(audio));
    m_sound->installVideo(m_graphics->stage(), m_graphics->saveData(), false);
    CBacklogService* backlog = nullptr;
    // Voice recording and the backlog need message layers; without them, speech gets a null
    // backlog.
    if (CMessageLayers* messages = m_graphics->messageLayers()) {
        m_sound->recordVoicesOn(*messages);
        backlog = &installBacklog(*m_engine, m_graphics->stage(), *messages);
    }
    m_speech = std::make_unique<CEngineSpeech>(*m_engine, *m_graphics, *m_sound, backlog, SpeechChoice::Desktop);
    if (CKadrellUi* ui = m_graphics->ui()) ui->setClipboard([this] { return m_window.clipboardText(); });
    // The save service binds its tags before it replaces the engine's save service, which
    // destroy() calls when the window closes.
    auto save = std::make_unique<CSaveService>(*m_engine, m_graphics->saveData(), &m_sound->service());
    save->bindTags();
    m_engine->services().save = std::move(save);

    // The engine's input and the Lua environment both hold shared handles to this recogniser.
    m_touch = std::make_shared<CKadrellTouch>(m_engine->input());
    m_touch->setAvailable(m_window.hasTouchDevice());
    m_engine->input().setTouch(m_touch);
    // Any non-empty error string from the window's clipboard write is logged at level 1.
    m_luaEnvironment = std::make_unique<CLuaEnvironment>(
        *m_graphics, m_touch, [this](const std::string& utf8) {
            const std::string error = m_window.setClipboardText(utf8);
            if (!error.empty()) m_engine->log(1, "writeClipboard: " + error);
        });
    installLua(*m_engine, m_luaEnvironment.get());
    // reset() runs only once Lua and every service are installed; a true result means the engine
    // could not start.
    if (m_engine->reset(false)) return MainWindowResult::EngineFailed;
    // Logged once the engine knows its debug mode.
    if (!m_sound->hasDevice()) m_engine->log(1, "no audio device (" + audioError + "): the game runs without sound");
    // Scripts read s.windowstouch as 1 when the window has a touch device, else 0.
    m_engine->variables().SetInt("s.windowstouch", m_touch->isAvailable() ? 1 : 0);
    return MainWindowResult::Finished;
}

void CMainWindow::run() {
#ifdef __EMSCRIPTEN__
    runAnimationLoop([this] { return animationFrame(); });
#else
    // Native loop: events, pacing, one update, then drawing unless the pacer skips it. m_quit is
    // checked after the events and after the update, so a closed window is never updated or drawn
    // again.
    while (!m_quit) {
        m_window.pumpEvents(*this);
        if (m_quit) break;
        m_fps.pace();
        update();
        if (m_quit) break;
        if (!m_fps.skipDrawing()) render();
    }
#endif
}

bool CMainWindow::animationFrame() {
    // Up to four frames catch up with a slow display or a busy moment; skipping runs more.
    constexpr int kFramesPerCallback = 4, kSkippingFramesPerCallback = 16;
    m_window.pumpEvents(*this);
    if (m_quit) return false;
    // framesDue caps the catch-up at 4 frames per callback, or 16 while skipping has turned pacing
    // off; a drawing follows only when at least one frame ran.
    const int due = m_fps.framesDue(m_fps.pacingOff() ? kSkippingFramesPerCallback : kFramesPerCallback);
    for (int frame = 0; frame < due; ++frame) {
        update();
        if (m_quit) return false;
    }
    if (due > 0) render();
    return true;
}

void CMainWindow::update() {
    const uint32_t now = m_fps.now();
    // The recogniser is not advanced while a dialog waits; otherwise it gets the frame time before
    // the engine runs the frame.
    if (m_engine->status() != CKadrell::DialogWait) m_touch->update(now);
    m_engine->frame(now);
    m_speech->endFrame();
    m_sound->advanceFrame();
    // The status is read again after the frame, because the frame may have changed it.
    m_touch->setDialogOpen(m_engine->status() == CKadrell::DialogWait);
    updateTextInput();
    // The engine allows auto mode only where it wants it, so a hold turns it on in a click
    // wait and does nothing elsewhere.
    m_touch->setHoldEnabled(m_engine->status() == CKadrell::ClickWait);
    // On exit the pacing setting is left as it was, and both loops stop on m_quit.
    if (m_engine->status() == CKadrell::Exit) {
        m_quit = true;
        return;
    }
    // While the engine skips, pacing is off, which lets animationFrame run up to 16 frames per
    // callback.
    m_fps.setPacingOff(m_engine->isSkipping());
}

void CMainWindow::textTyped(const std::string& utf8) {
    // Events that arrive before the graphics exist, or with no UI, are dropped.
    if (CKadrellUi* ui = m_graphics ? m_graphics->ui() : nullptr) ui->textTyped(utf8);
}

void CMainWindow::textEditing(const std::string& utf8) {
    if (CKadrellUi* ui = m_graphics ? m_graphics->ui() : nullptr) ui->textEditing(utf8);
}

void CMainWindow::keyTyped(int virtualKey) {
    if (CKadrellUi* ui = m_graphics ? m_graphics->ui() : nullptr)
        ui->keyPressed(virtualKey, m_device.isKeyDown(16), m_device.isKeyDown(17));
}

void CMainWindow::buttonPressed(int x, int y) {
    if (CKadrellUi* ui = m_graphics ? m_graphics->ui() : nullptr) {
        // Client pixels are mapped to game pixels before the UI sees them.
        const TPoint<float> at = m_engine->input().gamePointOf({x, y});
        ui->pointerPressed(at.x, at.y);
    }
}

void CMainWindow::updateTextInput() {
    CKadrellUi* ui = m_graphics ? m_graphics->ui() : nullptr;
    const std::optional<TRect<float>> area = ui ? ui->textInputArea() : std::nullopt;
    const CKadrellInput& input = m_engine->input();
    // When no widget takes text, or the input has no scale yet, text input is switched off.
    if (!area || input.getScale() <= 0) {
        m_window.setTextInput(false, {});
        return;
    }
    // Game pixels to client pixels: the inverse of the input's mapping.
    const float scale = input.getScale();
    // Example: scale 0.5, offset (10, 20) and an area at game (100, 40) of size 50 by 30 give the
    // client rectangle (210, 100, 100, 60).
    m_window.setTextInput(true, {static_cast<int>(area->left() / scale + input.getOffsetX()),
                                 static_cast<int>(area->top() / scale + input.getOffsetY()),
                                 static_cast<int>(area->width() / scale),
                                 static_cast<int>(area->height() / scale)});
}

void CMainWindow::render() {
    m_graphics->draw();
}

TRect<int> CMainWindow::getClientRect() const {
    return {0, 0, m_window.clientWidth(), m_window.clientHeight()};
}

void CMainWindow::present(const ISurface& frame, std::span<const TRect<int>> rects) {
    // The window reads the whole frame from row 0 with its pitch; the rectangles only say which
    // parts changed.
    const FramePixels pixels{frame.getRow(0), frame.getPitch(), frame.getWidth(), frame.getHeight()};
    std::vector<WindowRect> changed;
    changed.reserve(rects.size());
    for (const TRect<int>& r : rects) changed.push_back({r.left(), r.top(), r.width(), r.height()});
    m_window.present(&pixels, changed);
}

void CMainWindow::destroy() {
    // The m_quit guard makes save-on-close run at most once, however many close paths fire.
    if (m_quit) return;
    // A game that ended by itself is not saved here.
    if (m_engine->status() != CKadrell::Exit) m_engine->services().save->saveOnClose();
    m_quit = true;
}

void CMainWindow::closeRequested() {
    // A true result from windowButton means the engine handles the button itself, so the window
    // does nothing more.
    if (!m_engine->windowButton(0)) destroy();
}

void CMainWindow::fullScreenKey() {
    if (!m_engine->windowButton(1)) toggleFullScreen();
}

void CMainWindow::maximized() {
    // The engine took the maximise, so the window is put back.
    if (m_engine->windowButton(1)) {
        m_window.restore();
        return;
    }
    fullScreenRequest(true);
}

void CMainWindow::minimized() {
    if (m_engine->windowButton(2)) m_window.restore();
}

void CMainWindow::fullScreenRequest(bool fromMaximize) {
    // The software renderer cannot scale, so it never enters full screen.
    if (m_softwareRenderer) return;
    if (fromMaximize) {
        // With s.enablemaximizedwindow set, a maximise stays a plain maximised window; otherwise
        // the window is restored first and goes full screen instead.
        if (m_engine->variables().GetInt("s.enablemaximizedwindow") != 0) return;
        m_window.restore();
    }
    toggleFullScreen();
}

void CMainWindow::toggleFullScreen() {
    m_window.setFullScreen(!m_window.isFullScreen());
    relayout();
}

void CMainWindow::relayout() {
    if (m_graphics) m_graphics->relayout();
}

void CMainWindow::resized(int width, int height) {
    // The layout is redone first, so the frame follows the new size even if the ratio is corrected
    // afterwards.
    relayout();
    // In full screen, neither the ratio nor the remembered client size changes.
    if (m_window.isFullScreen()) return;
    if (m_fixedAspectRatio) {
        int w = width, h = height;
        // keepAspectRatio takes the ratio, the previous size and the sizing axis, and writes the
        // corrected size into w and h.
        keepAspectRatio(m_ratio, m_clientWidth, m_clientHeight, w, h, m_sizingAxis);
        if (w != width || h != height) {
            // The window is set to the corrected size and the layout is redone for it.
            m_window.setClientSize(w, h);
            width = w;
            height = h;
            relayout();
        }
    }
    // Remembered as the previous size for the next resize.
    m_clientWidth = width;
    m_clientHeight = height;
}

void CMainWindow::exposed() {
    if (m_graphics) m_graphics->requestRedraw();
}

void CMainWindow::pressed() {
    // In screen-saver mode, any press ends the run.
    if (m_screenSaver) destroy();
}

void CMainWindow::mouseMoved(int x, int y) {
    if (m_screenSaver) {
        // The first move only records the pointer. A later move to another point ends the screen
        // saver; a move reported at the same point does not.
        if (!m_haveFirstMouse) {
            m_haveFirstMouse = true;
            m_firstMouse = {x, y};
        } else if (m_firstMouse != TPoint<int>{x, y}) {
            destroy();
        }
    }
    m_engine->mouseMoved();
}

void CMainWindow::wheelTurned(int notches) {
    // pressed() has already ended a screen saver.
    m_engine->input().wheelTurned(notches);
}

void CMainWindow::touched(TouchPhase phase, int64_t finger, int x, int y) {
    // Touch times come from the host clock, not the frame clock.
    const uint32_t now = m_clock.nowMs();
    switch (phase) {
    case TouchPhase::Down: m_touch->touchDown(finger, {x, y}, now); break;
    case TouchPhase::Move: m_touch->touchMove(finger, {x, y}, now); break;
    case TouchPhase::Up: m_touch->touchUp(finger, {x, y}, now); break;
    }
}

// Commands other than these two are ignored.
void CMainWindow::windowCommand(const std::string& command) {
    if (command == "fullscreen") {
        fullScreenRequest(false);
    } else if (command == "minimize") {
        if (m_window.isMinimized())
            m_window.restore();
        else
            m_window.minimize();
    }
}

void CMainWindow::showMessage(const std::string& captionUtf8, const std::string& textUtf8) {
    m_show({captionUtf8, textUtf8, MessageBoxIcon::Information});
}

} // namespace kadrell
