// Scripts made of the engine's own tag names with hostile attribute values, run for a few
// frames through the engine with its subsystem tags, stage and software renderer, with clicks
// and keys scripted in between. The sanitizers find the faults; a runaway script ends its
// frames at a low turn limit so one input stays fast.
//
// The input is read as a little program: each step takes one byte to pick what comes next
// (a tag, a label, a text line, a click wait) and more bytes for the tag's name, attributes
// and values. Values are picked from a table of hostile ones or taken from the input itself.
//
// Writing tags (file, lysave, savess) get only values from the input with the path separators
// taken out, so they can only touch the fuzzer's own temporary folder.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/CEngineGraphics.h"
#include "app/EngineTags.h"
#include "core/CDynamicVariables.h"
#include "core/Encoding.h"
#include "input/CScriptedInputDevice.h"
#include "script/CKadrell.h"
#include "script/TagNames.h"
#include "support/TempGameFolder.h"

using namespace kadrell;

namespace {

constexpr int kFrames = 6;
constexpr std::size_t kTurnLimit = 20000;

const char* const kAttributeNames[] = {
    "file", "label", "id", "name", "data", "time", "left", "top", "width", "height", "alpha",
    "xscale", "yscale", "rotate", "mode", "type", "call", "handler", "key", "layer", "mask",
    "rule", "vague", "ease", "loop", "delay", "target", "source", "text", "color", "clip",
    "visible", "allow", "input", "se", "video", "command", "estimate", "exp", "0", "1",
    "intermediate_render", "anchorx", "anchory", "layermode", "repeat", "yoyo", "min", "max",
    "position", "length", "format", "to", "from", "system", "string", "level", "button",
};

const char* const kHostileValues[] = {
    "", "0", "1", "-1", "2147483647", "-2147483648", "4294967296", "99999999999999999999",
    "NaN", "nan", "inf", "-inf", "1e308", "0x7fffffff", "+", "-", " 12", "\t", "0.5", "-0.0",
    "$", "$$", "$f.x", "$f.x+1", "$1/0", "$s.nosuch", "$(", "$\"", "f.x", "s.status.automode",
    "nosuch.png", "nosuch.iet", "nosuch", "main.iet", "top", "*top", "layer.child", "..",
    ".", "a..b", "a.", ".a", "a,b,c", "a=b", "\"", "'", "[", "]", "\\", "\\\\", "|",
    "日本語のテキスト", "ｱｲｳ", "\xe3\x81", "\xff\xfe", "\x81\x40", "@", "*", ";", "//",
    "ffffff", "0xffffff", "#ff00ff", "1000", "100000", "-100000", "255", "256",
};

class Reader {
public:
    Reader(const uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool done() const { return m_at >= m_size; }
    uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    template <typename T, std::size_t N> const T& pick(const T (&table)[N]) { return table[byte() % N]; }
    std::string bytes(std::size_t most, bool stripSeparators) {
        std::string text;
        for (std::size_t count = byte() % (most + 1); count > 0 && !done(); --count) {
            const char c = static_cast<char>(byte());
            if (c == '\n' || c == '\r' || c == '\0') continue;
            if (stripSeparators && (c == '/' || c == '\\')) continue;
            text += c;
        }
        return text;
    }

private:
    const uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

const std::vector<std::string_view>& tagNames() {
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> all;
        for (const TagGroup& group : engineTagGroups())
            for (std::string_view name : group.names) all.push_back(name);
        return all;
    }();
    return names;
}

std::string quoted(const std::string& value) {
    std::string out = "\"";
    for (char c : value) out += c == '"' ? '\'' : c;
    return out + "\"";
}

std::string makeScript(Reader& in) {
    std::string script;
    while (!in.done() && script.size() < 4096) {
        switch (in.byte() % 8) {
        case 0: script += "*top\n"; break;
        case 1: script += "@\n"; break;
        case 2: script += "Text line " + in.bytes(8, false) + "\n"; break;
        default: {
            const std::string_view name = tagNames()[in.byte() % tagNames().size()];
            const bool writes = name == "file" || name == "lysave" || name == "savess";
            script += "[" + std::string(name);
            for (int count = in.byte() % 5; count > 0; --count) {
                script += std::string(" ") + in.pick(kAttributeNames) + "=";
                const bool fromInput = writes || in.byte() % 4 == 0;
                script += quoted(fromInput ? in.bytes(16, writes) : std::string(in.pick(kHostileValues)));
            }
            script += "]\n";
        }
        }
    }
    return script;
}

class SilentHost : public IEngineHost {
public:
    void showMessage(const std::string&, const std::string&) override {}
};

class FrameWindow : public IRenderWindow {
public:
    TRect<int> getClientRect() const override { return {0, 0, 64, 48}; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static kadrell::test::TempGameFolder folder; // the current folder from here on
    if (size < 2) return 0;
    Reader in(data, size);
    const bool verbose = in.byte() & 1;
    const uint8_t clickEvery = static_cast<uint8_t>(1 + in.byte() % 3);

    CDynamicVariables::destroy();
    CDynamicVariables& settings = CDynamicVariables::instance();
    settings.setString("ini.Boot", "main.iet");
    settings.setString("GameDataPath", folder.path().string());
    settings.setString("SaveDataPath", folder.path().string());
    settings.setInt("ini.DebugMode", verbose ? 1 : 0);
    settings.setInt("ini.DebugLevel", 3);
    setEngineEncoding(TextEncoding::Utf8);
    folder.write("main.iet", makeScript(in));
    folder.write("macro.iet", "*mac\n[mac]\n[return]\n*top\n[return]\n");

    CScriptedInputDevice device;
    device.setClientSize(64, 48);
    SilentHost host;
    CKadrell engine(device, device, host, 1);
    bindSubsystemTags(engine);
    engine.setFrameTurnLimit(kTurnLimit);
    engine.logger().setSink([](std::string_view) {});
    FrameWindow window;
    CEngineGraphics graphics(engine, window);
    if (graphics.init() || engine.reset(false)) return 0;
    for (int frame = 0; frame < kFrames && engine.status() != CKadrell::Exit; ++frame) {
        device.setKeyDown(1, frame % clickEvery == 0);
        device.setKeyDown(13, frame == 3);
        engine.frame(static_cast<uint32_t>(1000 + frame * 1000 / 60));
        graphics.draw();
    }
    return 0;
}
