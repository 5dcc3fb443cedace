#pragma once
// An engine over scripts written into a temporary game folder, driven frame by frame with a
// scripted keyboard and mouse.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/CDynamicVariables.h"
#include "input/CScriptedInputDevice.h"
#include "script/CKadrell.h"
#include "support/TempGameFolder.h"

namespace kadrell::test {

class RecordingHost : public IEngineHost {
public:
    void showMessage(const std::string& caption, const std::string&) override {
        messages.push_back(caption);
    }
    void setCaption(const std::string& utf8) override { caption = utf8; }
    std::vector<std::string> messages;
    std::string caption;
};

class EngineFixture : public ::testing::Test {
protected:
    static constexpr int kClick = 1;
    static constexpr int kShift = 16;
    static constexpr int kKeyA = 65;

    EngineFixture() {
        CDynamicVariables::destroy();
        CDynamicVariables& settings = CDynamicVariables::instance();
        settings.setString("ini.Boot", "main.iet");
        settings.setInt("ini.DebugMode", 1);
        settings.setInt("ini.DebugLevel", 1);
        setEngineEncoding(TextEncoding::Utf8);
        engine.logger().setSink([this](std::string_view line) { log.emplace_back(line); });
    }
    ~EngineFixture() override { CDynamicVariables::destroy(); }

    // Writes main.iet (and any other files) and boots; fails the test when boot fails.
    void boot(const std::string& mainScript, const std::map<std::string, std::string>& files = {}) {
        folder.write("main.iet", mainScript);
        for (const auto& [name, text] : files) folder.write(name, text);
        ASSERT_FALSE(engine.reset(false));
    }
    // Runs one frame at 60 frames per second from t = 1000 ms.
    void frame() { engine.frame(1000 + static_cast<uint32_t>(frames++ * 1000 / 60)); }
    void frames_(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // Holds a key for one frame and lets it go on the next.
    void press(int key) {
        device.setKeyDown(key, true);
        frame();
        device.setKeyDown(key, false);
        frame();
    }
    std::string var(const std::string& name) { return engine.variables().GetString(name); }
    bool has(const std::string& name) { return engine.variables().Find(name) != nullptr; }
    bool logged(const std::string& text) const {
        for (const std::string& line : log)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    TempGameFolder folder;
    CScriptedInputDevice device;
    RecordingHost host;
    CKadrell engine{device, device, host, 1};
    std::vector<std::string> log;
    uint64_t frames = 0;
};

} // namespace kadrell::test
