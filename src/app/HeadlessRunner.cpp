/*
 * Drives one game run without a window. runHeadless checks every option first, then builds the
 * engine on a scripted input device and adds graphics, backlog, sound, save, Lua and speech in
 * that order; each add-on is undone by a guard declared after it, so teardown runs in reverse.
 * Each frame feeds that frame's scripted events to the device and the widgets, then steps the
 * engine on the fixed clock of headlessFrameTime, advances speech and sound, draws, and writes any
 * --shot due at that frame. Afterwards the recording, any missed shots and the variable dump are
 * checked, and the first failure found decides the message and the result.
 */
#include "app/HeadlessRunner.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "app/CEngineGraphics.h"
#include "app/CEngineSound.h"
#include "app/CEngineSpeech.h"
#include "app/EngineTags.h"
#include "app/EventScript.h"
#include "app/LogSink.h"
#include "app/VariableDump.h"
#include "core/Encoding.h"
#include "save/CSaveService.h"
#include "input/CKadrellInput.h"
#include "input/CScriptedInputDevice.h"
#include "app/CLuaEnvironment.h"
#include "lua/LuaSetup.h"
#include "script/CKadrell.h"
#include "ui/tags/CKadrellUi.h"
#include "text/tags/CBacklogService.h"

namespace kadrell {

namespace {

// Hands each engine message to the presenter given to runHeadless, always with the information
// icon.
class CHeadlessEngineHost : public IEngineHost {
public:
    explicit CHeadlessEngineHost(MessageBoxPresenter show) : m_show(std::move(show)) {}
    void showMessage(const std::string& caption, const std::string& text) override {
        m_show({caption, text, MessageBoxIcon::Information});
    }

private:
    MessageBoxPresenter m_show;
};

// The window of a headless run: a frame of the game's size that nobody looks at.
class CHeadlessRenderWindow : public IRenderWindow {
public:
    // The client area is exactly the requested size at the origin, so the graphics build a frame
    // of the game's size.
    CHeadlessRenderWindow(int width, int height) : m_width(width), m_height(height) {}
    TRect<int> getClientRect() const override { return {0, 0, m_width, m_height}; }

private:
    int m_width, m_height;
};

// Accepts only a whole string of decimal digits that fits uint64_t: "12" gives 12, while "", "+3",
// "-1", "12a" or a value out of range give nullopt.
std::optional<uint64_t> parseCount(const std::string& text) {
    uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// The pointer points into `arguments` and is valid as long as the map is; it is null when the
// option was not given.
const std::string* option(const ArgumentMap& arguments, const char* name) {
    auto it = arguments.find(name);
    return it == arguments.end() ? nullptr : &it->second;
}

// The widgets get presses and typed text as a window would give them.
void typeEvent(const InputEvent& event, CKadrell& engine, CScriptedInputDevice& device, CKadrellUi& ui) {
    // Text goes to the widgets, and only key-down events go further: code 1, the button of a
    // click, becomes a press at the cursor converted to game coordinates, and any other code
    // becomes a key press with the down state of keys 16 and 17.
    if (event.kind == InputEvent::Kind::Text) ui.textTyped(event.text);
    if (event.kind != InputEvent::Kind::KeyDown) return;
    if (event.code == 1) {
        const TPoint<float> at = engine.input().gamePointOf(device.cursorClientPosition());
        ui.pointerPressed(at.x, at.y);
    } else {
        ui.keyPressed(event.code, device.isKeyDown(16), device.isKeyDown(17));
    }
}

// Sets the device and engine state that the next engine.frame reads; Text and Close change nothing
// here because typeEvent and the frame loop handle them.
void applyEvent(const InputEvent& event, CKadrell& engine, CScriptedInputDevice& device) {
    switch (event.kind) {
    case InputEvent::Kind::KeyDown:
    case InputEvent::Kind::KeyUp:
        device.setKeyDown(event.code, event.kind == InputEvent::Kind::KeyDown);
        break;
    case InputEvent::Kind::Move:
        // The cursor moves only when the game point maps to a client point, but the engine is told
        // of the move either way.
        if (auto client = engine.input().clientPointOf({event.x, event.y})) device.setCursor(*client);
        engine.mouseMoved();
        break;
    case InputEvent::Kind::Wheel: engine.input().wheelTurned(event.code); break;
    case InputEvent::Kind::Text: break; // for the widgets
    case InputEvent::Kind::Close: break; // handled by the frame loop
    }
}

} // namespace

// Integer milliseconds from 1000 at 60 frames per second: frame 0 is 1000, frame 1 is 1016
// (1000/60 rounds down), frame 2 is 1033 and frame 60 is 2000, so steps are 16 or 17 ms and never
// drift.
uint32_t headlessFrameTime(uint64_t frame) {
    return static_cast<uint32_t>(1000 + frame * 1000 / 60);
}

// "10:a.png,20:b.png" gives {10: a.png, 20: b.png}; an empty text, a doubled or trailing comma,
// "10:" or ":a.png" give nullopt, and a frame given twice keeps the later file.
std::optional<std::map<uint64_t, std::string>> parseShots(const std::string& text) {
    std::map<uint64_t, std::string> shots;
    size_t start = 0;
    // Looping while start <= size makes a trailing comma yield one last empty part, which is
    // rejected; after the final part start becomes size + 1.
    while (start <= text.size()) {
        const size_t end = std::min(text.find(',', start), text.size());
        const std::string part = text.substr(start, end - start);
        const size_t colon = part.find(':');
        if (colon == std::string::npos || colon + 1 == part.size()) return std::nullopt;
        const auto frame = parseCount(part.substr(0, colon));
        if (!frame) return std::nullopt;
        // The file is everything after the first colon, so it may itself hold colons.
        shots[*frame] = part.substr(colon + 1);
        start = end + 1;
    }
    return shots;
}

MainWindowResult runHeadless(const MainWindowRequest& request, const ArgumentMap& arguments,
                             const MessageBoxPresenter& showMessage) {
    // Shows the text with the error icon and yields Failed, so each option check can return it
    // directly.
    auto fail = [&](const std::string& text) {
        showMessage({"kadrell", text, MessageBoxIcon::Error});
        return MainWindowResult::Failed;
    };
    std::optional<uint64_t> frameLimit;
    if (const std::string* frames = option(arguments, "-frames")) {
        frameLimit = parseCount(*frames);
        if (!frameLimit) return fail("--frames needs a number of frames");
    }
    // Without -seed the seed comes from the wall clock, so only runs given -seed start from a
    // fixed seed.
    uint32_t seed = static_cast<uint32_t>(std::time(nullptr));
    if (const std::string* seedText = option(arguments, "-seed")) {
        const auto value = parseCount(*seedText);
        // parseCount already rejects signs, so only values above 4294967295 need checking before
        // the narrowing cast.
        if (!value || *value > UINT32_MAX) return fail("--seed needs a number from 0 to 4294967295");
        seed = static_cast<uint32_t>(*value);
    }
    CEventScript events;
    if (const std::string* eventsFile = option(arguments, "-events")) {
        std::ifstream in(*eventsFile, std::ios::binary);
        if (!in) return fail("cannot read the events file \"" + *eventsFile + "\"");
        std::stringstream text;
        text << in.rdbuf();
        std::string error;
        auto parsed = CEventScript::parse(text.str(), error);
        if (!parsed) return fail(error);
        events = std::move(*parsed);
    }
    std::map<uint64_t, std::string> shots;
    if (const std::string* shotText = option(arguments, "-shot")) {
        auto parsed = parseShots(*shotText);
        if (!parsed) return fail("--shot needs FRAME:FILE[,FRAME:FILE...]");
        shots = std::move(*parsed);
    }
    // Declared before the engine, so the file is closed only after the engine, whose log sink
    // writes to it, has been destroyed.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> logFile(nullptr, &std::fclose);
    if (const std::string* logPath = option(arguments, "-log")) {
        logFile.reset(std::fopen(logPath->c_str(), "wb"));
        if (!logFile) return fail("cannot write the log file \"" + *logPath + "\"");
    }

    CScriptedInputDevice device;
    device.setClientSize(request.width, request.height);
    CHeadlessEngineHost host(showMessage);
    CKadrell engine(device, device, host, seed);
    // Dates advance with the virtual clock from --date or a fixed day, so runs repeat exactly.
    const std::string* dateText = option(arguments, "-date");
    // Frame 0's clock time of 1000 ms is paired with the start date, so the virtual date advances
    // from the first frame.
    bindSubsystemTags(engine, VirtualDate{dateText ? parseDateOption(*dateText).value_or(0)
                                                   : kHeadlessStartDate,
                                          headlessFrameTime(0)});
    // Without -log the lines go to standard error.
    std::FILE* logTarget = logFile ? logFile.get() : stderr;
    sendLogTo(logTarget, engine, logInEnglish(arguments));

    CHeadlessRenderWindow renderWindow(request.width, request.height);
    CEngineGraphics graphics(engine, renderWindow);
    // A true result from init means the frame could not be made.
    if (graphics.init()) return fail("cannot create a frame of " + std::to_string(request.width) + "x" +
                                     std::to_string(request.height) + " pixels");

    // The backlog reads the stage and the message layers: it goes before they do.
    CBacklogService* backlog = nullptr;
    // Without message layers no backlog is installed, and speech gets null for it.
    if (CMessageLayers* messages = graphics.messageLayers())
        backlog = &installBacklog(engine, graphics.stage(), *messages);
    struct BacklogUnhook {
        CKadrell& engine;
        // Puts back an empty IBacklogService when the scope ends; this guard is declared after
        // graphics, so it runs before the stage and layers the backlog reads are destroyed.
        ~BacklogUnhook() { engine.services().backlog = std::make_unique<IBacklogService>(); }
    } backlogUnhook{engine};

    // No device: the mixer runs on the frame clock, so the sound of a run repeats exactly.
    CEngineSound sound(engine, nullptr);
    if (CMessageLayers* messages = graphics.messageLayers()) sound.recordVoicesOn(*messages);
    sound.installVideo(graphics.stage(), graphics.saveData(), true);
    if (const std::string* audioPath = option(arguments, "-audio-out"))
        if (sound.recordTo(*audioPath)) return fail("cannot write the audio file \"" + *audioPath + "\"");

    // The service gets the graphics' save records and the sound service, and binds its tags before
    // the engine takes ownership of it.
    auto save = std::make_unique<CSaveService>(engine, graphics.saveData(), &sound.service());
    save->bindTags();
    engine.services().save = std::move(save);
    // The service keeps the graphics' records and the sound: it goes before they do.
    struct Unhook {
        CKadrell& engine;
        // Runs before sound and graphics are destroyed, since they are declared earlier and
        // outlive this guard.
        ~Unhook() { engine.services().save = std::make_unique<ISaveService>(); }
    } unhook{engine};

    // Lua reaches the pictures and fonts through its environment: the state goes before it.
    CLuaEnvironment luaEnvironment(graphics);
    installLua(engine, &luaEnvironment);
    struct LuaUnhook {
        CKadrell& engine;
        // Declared after luaEnvironment, so Lua is uninstalled before the environment it reaches
        // is destroyed.
        ~LuaUnhook() { uninstallLua(engine); }
    } luaUnhook{engine};

    // eSpeak NG only, on the frame clock through the mixer: a run's speech repeats exactly.
    CEngineSpeech speech(engine, graphics, sound, backlog, SpeechChoice::Headless);
    // As with the other recordTo and write calls here, a true result means failure.
    if (const std::string* speechPath = option(arguments, "-speech-out"))
        if (speech.recordTo(*speechPath)) return fail("cannot write the speech file \"" + *speechPath + "\"");

    // What ends the run early; empty when it ran to its end.
    auto runFrames = [&]() -> std::string {
        // Without -frames the loop ends only on a close, an engine exit or a failed shot write.
        for (uint64_t frame = 0; !frameLimit || frame < *frameLimit; ++frame) {
            bool closeRequested = false;
            // A frame's events are all applied in file order before the engine steps that frame,
            // each to the device and engine first and then to the widgets if there are any.
            for (const InputEvent& event : events.at(frame)) {
                if (event.kind == InputEvent::Kind::Close) closeRequested = true;
                applyEvent(event, engine, device);
                if (CKadrellUi* ui = graphics.ui()) typeEvent(event, engine, device, *ui);
            }
            // A scripted close calls saveOnClose and ends the run only when windowButton(0)
            // returns false; otherwise the frame goes on as usual.
            if (closeRequested && !engine.windowButton(0)) {
                engine.services().save->saveOnClose();
                break;
            }
            // The engine gets this frame's fixed clock time, not real time, so timing depends only
            // on the frame number.
            engine.frame(headlessFrameTime(frame));
            speech.endFrame();
            sound.advanceFrame();
            // An exit stops before drawing, so a shot due at this frame is never written and is
            // reported after the loop as missed.
            if (engine.status() == CKadrell::Exit) break;
            graphics.draw();
            // A browser talking to the debug server needs the run to last in real time.
            engine.services().debug->idle(1000 / 60);
            // Shots are taken after draw, so each one holds the frame just drawn; a shot once
            // written is erased, which leaves in the map only the shots still missing when the
            // loop ends.
            if (auto shot = shots.find(frame); shot != shots.end()) {
                if (graphics.writeFrame(shot->second))
                    return "cannot write frame " + std::to_string(frame) + " to \"" + shot->second + "\"";
                shots.erase(shot);
            }
        }
        return {};
    };
    // A true result from reset means the engine did not start; then no frame runs, but the
    // recording is still finished and the variables are still dumped.
    const bool bootFailed = engine.reset(false);
    std::string failure = bootFailed ? std::string() : runFrames();
    // However the run ended, its sound and variables are written: they tell most when it went
    // wrong.
    if (sound.finishRecording() && failure.empty())
        failure = "cannot write the audio file \"" + *option(arguments, "-audio-out") + "\"";
    // shots.begin() is the lowest frame never reached: with -frames 100 and shots at 50 and 150,
    // only 150 is left and named.
    if (!shots.empty() && failure.empty())
        failure = "the run ended before frame " + std::to_string(shots.begin()->first) + " of --shot";
    // A dump failure is shown at once, but it decides the result only when nothing failed earlier.
    bool dumpFailed = false;
    if (const std::string* dumpPath = option(arguments, "-dump-vars"))
        if (dumpVariables(engine.variables(), *dumpPath)) {
            dumpFailed = true;
            fail("cannot write the variables to \"" + *dumpPath + "\"");
        }
    // A boot failure returns without a message of its own.
    if (bootFailed) return MainWindowResult::EngineFailed;
    if (!failure.empty()) return fail(failure);
    if (dumpFailed) return MainWindowResult::Failed;
    return MainWindowResult::Finished;
}

} // namespace kadrell
