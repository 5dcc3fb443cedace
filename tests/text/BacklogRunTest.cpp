// The backlog as a player meets it in the headless executable: the wheel and the arrow keys
// open it, step through the pages and leave it, seen in --shot pictures and --dump-vars.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "data/file/CFile.h"
#include "graphics/CSurface.h"
#include "graphics/image/CPng.h"
#include "support/RunProgram.h"
#include "support/TempGameFolder.h"
#include "text/TinyFont.h"

namespace kadrell {
namespace {

using test::ProgramResult;
using test::runBuiltProgram;

class BacklogRun : public ::testing::Test {
  protected:
    void SetUp() override {
        folder.write("system.ini", "[WINDOWS]\nWIDTH=64\nHEIGHT=48\nCHARSET=UTF-8\n");
        test::writeTinyFonts(folder);
    }
    std::string path(const std::string& name) const { return (folder.path() / name).string(); }
    ProgramResult run(const std::string& script, const std::string& events, int frames, const std::string& shots) {
        folder.write("main.iet", script);
        folder.write("events.txt", events);
        return runBuiltProgram("src/kadrell", {"--headless", "--frames", std::to_string(frames), "--events",
                                               path("events.txt"), "--shot", shots, "--dump-vars",
                                               path("vars.json"), "--save-dir", path("saves"), folder.path().string()});
    }
    // Is the pixel of a shot inked (the tiny font's glyphs are solid white).
    bool inked(const std::string& shot, int x, int y) {
        CSurface picture;
        CFile file;
        EXPECT_FALSE(file.Open(path(shot)));
        EXPECT_FALSE(CPng().load(picture, file));
        return (static_cast<uint32_t>(picture.getPixel({x, y})) & 0xFFFFFF) == 0xFFFFFF;
    }
    std::string vars() {
        std::ifstream in(path("vars.json"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    test::TempGameFolder folder;
};

// Pages "A" and "BBBB" (12-pixel glyphs): x = 40 is inked only on the second.
constexpr const char* kStory = "[fontdefault face=t rubyface=r size=24 rubysize=8 width=64 height=48]\n"
                               "[chgmsg id=msg]\n"
                               "A\n@\n[rp]\nBBBB\n@\n[rp]\n"
                               "[var name=f.size system=get_backlog_size]\n"
                               "[var name=f.tags system=get_backlog_tags page=1]\n"
                               "C\n@\n[var name=f.after data=1]\n[stop]\n";

TEST_F(BacklogRun, TheWheelAndTheArrowsOpenStepAndLeaveIt) {
    const ProgramResult result = run(kStory,
                                     "5 click 60 40\n10 click 60 40\n"
                                     "20 wheel +1\n"        // opens on the newest page
                                     "30 down 38\n31 up 38\n" // one page back
                                     "40 down 38\n41 up 38\n" // the oldest page stays
                                     "50 wheel -1\n"          // forward
                                     "60 down 40\n61 up 40\n" // past the newest page: leave
                                     ,
                                     80, "15:before.png,25:newest.png,45:oldest.png,55:forward.png,70:left.png");
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    // The message window shows "C"; the backlog hides it and shows "BBBB".
    EXPECT_TRUE(inked("before.png", 5, 10));
    EXPECT_FALSE(inked("before.png", 40, 10));
    EXPECT_TRUE(inked("newest.png", 40, 10));
    EXPECT_TRUE(inked("oldest.png", 5, 10));
    EXPECT_FALSE(inked("oldest.png", 40, 10));
    EXPECT_TRUE(inked("forward.png", 40, 10));
    EXPECT_TRUE(inked("left.png", 5, 10));
    EXPECT_FALSE(inked("left.png", 40, 10));
    const std::string dump = vars();
    EXPECT_NE(dump.find("\"f.size\": \"2\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"f.tags.0\": \"print,data,BBBB\""), std::string::npos) << dump;
    // Leaving did not pass the click wait.
    EXPECT_EQ(dump.find("\"f.after\""), std::string::npos) << dump;
}

TEST_F(BacklogRun, ASaveWithTheBacklogBringsItsPagesBack) {
    const ProgramResult result = run(
        "[fontdefault face=t rubyface=r size=24 rubysize=8 width=64 height=48]\n[chgmsg id=msg]\n"
        "A\n[rp]\nBBBB\n[rp]\n[save file=one.dat]\n"
        // Globals outlive the load: the second time here the slot's backlog is back.
        "[if estimate=$g.loaded<1][backlog clear=1][var name=f.cleared system=get_backlog_size]"
        "[var name=g.cleared data=$f.cleared][var name=g.loaded data=1][load file=one.dat][/if]\n"
        "[var name=f.loaded system=get_backlog_size]\n"
        "[var name=f.tags system=get_backlog_tags page=0]\n[stop]\n",
        "10 wheel +1\n", 20, "15:loaded.png");
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    const std::string dump = vars();
    EXPECT_NE(dump.find("\"g.cleared\": \"0\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"f.loaded\": \"2\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"f.tags.0\": \"print,data,A\""), std::string::npos) << dump;
    EXPECT_TRUE(inked("loaded.png", 40, 10));
}

} // namespace
} // namespace kadrell
