// Scripts that loop without waiting, run by the executable headless.
#include <gtest/gtest.h>

#include "support/RunProgram.h"
#include "support/TempGameFolder.h"

using kadrell::test::ProgramResult;
using kadrell::test::runBuiltProgram;
using kadrell::test::TempGameFolder;

namespace {

// Each test writes its own main.iet into the folder, then reads the variable dump and the log that
// the run leaves beside it.
class RunawayScript : public ::testing::Test {
protected:
    void SetUp() override {
        folder.write("game/system.ini", "[WINDOWS]\nCHARSET=UTF-8\nDEBUG_MODE=1\nDEBUG_LEVEL=1\n");
    }
    // The result is returned without any check, so each test decides what exit status to expect.
    ProgramResult run(const std::string& script, int frames) {
        folder.write("game/main.iet", script);
        return runBuiltProgram("src/kadrell", {"--headless", "--frames", std::to_string(frames), "--dump-vars",
                                               path("vars.json"), "--log", path("log.txt"), path("game")});
    }
    std::string path(const std::string& name) const { return (folder.path() / name).string(); }
    std::string vars() const { return folder.read("vars.json"); }
    std::string log() const { return folder.read("log.txt"); }

    TempGameFolder folder;
};

// The next search starts one character after the last match, so overlapping matches count too:
// "aa" occurs twice in "aaa".
std::size_t occurrences(const std::string& text, const std::string& needle) {
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

} // namespace

TEST_F(RunawayScript, AnEndlessJumpLoopStillReachesTheFrameLimit) {
    // The jump never waits, so only a per-frame limit on script work lets the run reach its two
    // frames and exit with 0.
    const ProgramResult result = run("[var name=f.started data=1]\n*top\n[jump label=top]\n", 2);
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_NE(vars().find("\"f.started\": \"1\""), std::string::npos) << vars();
    // The warning is logged once, not once for every frame the loop uses.
    EXPECT_EQ(occurrences(log(), "seems to be looping"), 1u) << log();
    EXPECT_NE(log().find("main.iet(3): [jump label=\"top\"]"), std::string::npos) << log();
}

TEST_F(RunawayScript, ALongFiniteLoopCompletesWithTheRightResult) {
    // A million turns take more than one frame's share of script; the loop goes on in the
    // next frames and ends with the right count.
    const ProgramResult result =
        run("[var name=f.i data=0]\n*top\n[var name=f.i data=$f.i+1]\n"
            "[if estimate=$f.i<1000000][jump label=top][/if]\n[var name=f.done data=$f.i]\n[stop]\n",
            5);
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    // The loop's count is exact: it resumes in later frames and finishes within the five frames.
    EXPECT_NE(vars().find("\"f.done\": \"1000000\""), std::string::npos) << vars();
}
