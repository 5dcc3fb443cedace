#pragma once
// The engine as the program builds it for a headless run, over a temporary game folder of 64 x 48:
// the subsystem tags, the stage on the software renderer, sound without a device and, when
// asked, the save service with its saves in "saves". Tests add what they need before the reset.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/CEngineGraphics.h"
#include "app/CEngineSound.h"
#include "app/EngineTags.h"
#include "core/CDynamicVariables.h"
#include "core/Encoding.h"
#include "save/CSaveService.h"
#include "input/CScriptedInputDevice.h"
#include "script/CKadrell.h"
#include "support/TempGameFolder.h"

namespace kadrell::test {

class AppEngineFixture : public ::testing::Test {
protected:
    struct NoHost : IEngineHost {};
    struct Window : IRenderWindow {
        TRect<int> getClientRect() const override { return {0, 0, 64, 48}; }
    };

    // Builds a new engine up to its reset (taking down one built before).
    void build(bool withSaveService) {
        stop();
        setEngineEncoding(TextEncoding::Utf8);
        CDynamicVariables& settings = CDynamicVariables::instance();
        settings.setString("ini.Boot", "main.iet");
        settings.setInt("ini.Width", 64);
        settings.setInt("ini.Height", 48);
        settings.setInt("ini.DebugMode", 1);
        settings.setInt("ini.DebugLevel", 1);
        settings.setBool("ini.NoSave", false);
        settings.setString("GameDataPath", folder.path().string());
        settings.setString("SaveDataPath", (folder.path() / "saves").string());
        engine = std::make_unique<CKadrell>(device, device, host, 1);
        bindSubsystemTags(*engine);
        engine->logger().setSink([this](std::string_view line) { log += std::string(line) + "\n"; });
        graphics = std::make_unique<CEngineGraphics>(*engine, window);
        ASSERT_FALSE(graphics->init());
        sound = std::make_unique<CEngineSound>(*engine, nullptr);
        if (!withSaveService) return;
        auto service = std::make_unique<CSaveService>(*engine, graphics->saveData(), &sound->service());
        save = service.get();
        service->bindTags();
        engine->services().save = std::move(service);
    }
    // The save service keeps the graphics' records and the sound, a backlog a test installed
    // keeps the message layers: they go before those do.
    void stop() {
        if (!engine) return;
        engine->services().save = std::make_unique<ISaveService>();
        engine->services().backlog = std::make_unique<IBacklogService>();
        save = nullptr;
        sound.reset();
        graphics.reset();
        engine.reset();
    }
    void TearDown() override { stop(); }

    void frames(int count) {
        for (int i = 0; i < count; ++i) engine->frame(now += 16);
    }
    std::string var(const std::string& name) { return engine->variables().GetString(name); }
    bool has(const std::string& name) { return engine->variables().Find(name) != nullptr; }

    TempGameFolder folder;
    CScriptedInputDevice device;
    NoHost host;
    Window window;
    std::unique_ptr<CKadrell> engine;
    std::unique_ptr<CEngineGraphics> graphics;
    std::unique_ptr<CEngineSound> sound;
    CSaveService* save = nullptr;
    std::string log;
    uint32_t now = 1000;
};

} // namespace kadrell::test
