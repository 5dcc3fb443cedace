#include "app/HeadlessRunner.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>

#include "app/EngineTags.h"
#include "app/EventScript.h"
#include "app/VariableDump.h"
#include "core/Encoding.h"
#include "input/CKadrellInput.h"
#include "input/CScriptedInputDevice.h"
#include "script/CKadrell.h"

namespace kadrell {

namespace {

class CHeadlessEngineHost : public IEngineHost {
public:
    explicit CHeadlessEngineHost(MessageBoxPresenter show) : m_show(std::move(show)) {}
    void showMessage(const std::string& caption, const std::string& text) override {
        m_show({caption, text, MessageBoxIcon::Information});
    }

private:
    MessageBoxPresenter m_show;
};

std::optional<uint64_t> parseCount(const std::string& text) {
    uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

const std::string* option(const ArgumentMap& arguments, const char* name) {
    auto it = arguments.find(name);
    return it == arguments.end() ? nullptr : &it->second;
}

void applyEvent(const InputEvent& event, CKadrell& engine, CScriptedInputDevice& device) {
    switch (event.kind) {
    case InputEvent::Kind::KeyDown:
    case InputEvent::Kind::KeyUp:
        device.setKeyDown(event.code, event.kind == InputEvent::Kind::KeyDown);
        break;
    case InputEvent::Kind::Move:
        if (auto client = engine.input().clientPointOf({event.x, event.y})) device.setCursor(*client);
        engine.mouseMoved();
        break;
    case InputEvent::Kind::Wheel: engine.input().wheelTurned(event.code); break;
    case InputEvent::Kind::Text: break; // no text field takes typed text yet
    case InputEvent::Kind::Close: break; // handled by the frame loop
    }
}

} // namespace

uint32_t headlessFrameTime(uint64_t frame) {
    return static_cast<uint32_t>(1000 + frame * 1000 / 60);
}

MainWindowResult runHeadless(const MainWindowRequest& request, const ArgumentMap& arguments,
                             const MessageBoxPresenter& showMessage) {
    auto fail = [&](const std::string& text) {
        showMessage({"kadrell", text, MessageBoxIcon::Error});
        return MainWindowResult::Failed;
    };
    std::optional<uint64_t> frameLimit;
    if (const std::string* frames = option(arguments, "-frames")) {
        frameLimit = parseCount(*frames);
        if (!frameLimit) return fail("--frames needs a number of frames");
    }
    uint32_t seed = static_cast<uint32_t>(std::time(nullptr));
    if (const std::string* seedText = option(arguments, "-seed")) {
        const auto value = parseCount(*seedText);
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
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> logFile(nullptr, &std::fclose);
    if (const std::string* logPath = option(arguments, "-log")) {
        logFile.reset(std::fopen(logPath->c_str(), "wb"));
        if (!logFile) return fail("cannot write the log file \"" + *logPath + "\"");
    }

    CScriptedInputDevice device;
    device.setClientSize(request.width, request.height);
    CHeadlessEngineHost host(showMessage);
    CKadrell engine(device, device, host, seed);
    bindSubsystemTags(engine);
    std::FILE* logTarget = logFile ? logFile.get() : stderr;
    engine.logger().setSink([logTarget](std::string_view line) {
        const std::string text = toUtf8(line, engineEncoding());
        std::fprintf(logTarget, "%s\n", text.c_str());
        std::fflush(logTarget);
    });

    if (engine.reset(false)) return MainWindowResult::EngineFailed;
    for (uint64_t frame = 0; !frameLimit || frame < *frameLimit; ++frame) {
        bool closeRequested = false;
        for (const InputEvent& event : events.at(frame)) {
            if (event.kind == InputEvent::Kind::Close) closeRequested = true;
            applyEvent(event, engine, device);
        }
        if (closeRequested && !engine.windowButton(0)) {
            engine.services().save->saveOnClose();
            break;
        }
        engine.frame(headlessFrameTime(frame));
        if (engine.status() == CKadrell::Exit) break;
    }
    if (const std::string* dumpPath = option(arguments, "-dump-vars"))
        if (dumpVariables(engine.variables(), *dumpPath))
            return fail("cannot write the variables to \"" + *dumpPath + "\"");
    return MainWindowResult::Finished;
}

} // namespace kadrell
