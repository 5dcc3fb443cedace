#pragma once
// A small game run by the headless executable: its script, scripted input, a screenshot of
// one frame, the variables at the end and the log.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "data/file/CFile.h"
#include "graphics/CSurface.h"
#include "graphics/image/CPng.h"
#include "support/RunProgram.h"
#include "support/TempGameFolder.h"

namespace kadrell::test {

class HeadlessGame : public ::testing::Test {
  protected:
    // `charset` is the game's CHARSET setting.
    void writeSettings(const std::string& charset = "UTF-8") {
        folder.write("game/system.ini", "[WINDOWS]\nWIDTH=64\nHEIGHT=48\nCHARSET=" + charset +
                                            "\nDEBUG_MODE=1\nDEBUG_LEVEL=1\n");
    }
    void SetUp() override { writeSettings(); }

    // Runs `frames` frames; a shot of the last one goes to shot.png.
    ProgramResult run(const std::string& script, int frames, const std::string& events = "") {
        shot.reset();
        folder.write("game/main.iet", script);
        folder.write("events.txt", events);
        return runBuiltProgram("src/kadrell",
                               {"--headless", "--frames", std::to_string(frames), "--events",
                                path("events.txt"), "--shot",
                                std::to_string(frames - 1) + ":" + path("shot.png"), "--dump-vars",
                                path("vars.json"), "--log", path("log.txt"), path("game")});
    }
    std::string path(const std::string& name) const { return (folder.path() / name).string(); }
    void writePicture(const std::string& name, int width, int height, uint32_t argb) {
        CSurface picture;
        ASSERT_FALSE(picture.create(width, height, ISurface::kFormatBGRA));
        picture.fill(argb);
        ASSERT_FALSE(CPng().save(picture, path("game/" + name)));
    }
    // The shot's pixel as 0xRRGGBB.
    uint32_t at(int x, int y) {
        if (!shot) {
            shot = std::make_unique<CSurface>();
            CFile file;
            EXPECT_FALSE(file.Open(path("shot.png")));
            EXPECT_FALSE(CPng().load(*shot, file));
        }
        return static_cast<uint32_t>(shot->getPixel({x, y})) & 0xFFFFFF;
    }
    // A variable of the dump written at the end of the run, as JSON text ("\"12\"").
    std::string variable(const std::string& name) const {
        const std::string vars = folder.read("vars.json");
        const std::string key = "\"" + name + "\":";
        size_t at = vars.find(key);
        if (at == std::string::npos) return "(missing)";
        at += key.size();
        while (at < vars.size() && vars[at] == ' ') ++at;
        size_t end = at + 1;
        while (end < vars.size() && !(vars[end] == '"' && vars[end - 1] != '\\')) ++end;
        return vars.substr(at + 1, end - at - 1);
    }
    std::string log() const { return folder.read("log.txt"); }

    TempGameFolder folder;
    std::unique_ptr<CSurface> shot;
};

} // namespace kadrell::test
