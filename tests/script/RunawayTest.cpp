// Scripts that never stop: a call stack that would grow without end, and loops that never
// reach a wait.
#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "script/EngineFixture.h"

using namespace kadrell;
using kadrell::test::EngineFixture;

namespace {

class Runaway : public EngineFixture {
protected:
    Runaway() {
        engine.tags().bind("var", [this](CScriptBlock& block, bool) {
            engine.variables().SetString(block.get("name"), block.get("data"));
        });
    }
    std::size_t loggedCount(const std::string& text) const {
        return static_cast<std::size_t>(std::count_if(log.begin(), log.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        }));
    }
};

} // namespace

TEST_F(Runaway, EndlessRecursionIsRefusedAtTheLimitAndTheScriptGoesOn) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        const char* errorAt; // file(line) of the refused call
        std::size_t depthAfter;
    };
    // The first file of each case is its boot script.
    const Case cases[] = {
        {"a call to its own label", {{"label.iet", "*top\n[call label=top]\n[var name=f.after data=1]\n[stop]\n"}},
         "label.iet(2): [call label=\"top\"]", CKadrell::kMaxCallDepth},
        {"a call with neither file nor label", {{"bare.iet", "[call]\n[var name=f.after data=1]\n[stop]\n"}},
         "bare.iet(1): [call]", CKadrell::kMaxCallDepth},
        {"a macro calling itself",
         {{"macrocall.iet", "[again]\n[var name=f.after data=1]\n[stop]\n"},
          {"macro.iet", "*again\n[again]\n[return]\n"}},
         "macro.iet(2): [again]", 0}, // each level returns after the refused call
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        engine.variables().SetString("f.after", "0");
        for (const auto& [name, text] : c.files) folder.write(name, text);
        CDynamicVariables::instance().setString("ini.Boot", c.files.begin()->first);
        ASSERT_FALSE(engine.reset(false));
        frame();
        EXPECT_EQ(engine.callStack().size(), c.depthAfter);
        EXPECT_EQ(loggedCount("calls deep; this call is refused"), 1u);
        EXPECT_TRUE(logged(c.errorAt));
        EXPECT_EQ(var("f.after"), "1"); // the deepest level went on after the refused call
        EXPECT_EQ(engine.status(), CKadrell::Stopped);
    }
}

TEST_F(Runaway, AHandlerCallCountsTowardsTheLimit) {
    boot("*top\n[call label=top]\n[stop]\n");
    frame();
    ASSERT_EQ(engine.callStack().size(), CKadrell::kMaxCallDepth);
    log.clear();
    CScriptBlock handler("event");
    handler.set("label", "top");
    handler.set("call", "1");
    EXPECT_FALSE(engine.runHandler(handler));
    EXPECT_EQ(engine.callStack().size(), CKadrell::kMaxCallDepth);
    EXPECT_TRUE(logged("calls deep; this call is refused"));
}

TEST_F(Runaway, ALoopWithoutWaitEndsEachFrameAndIsReportedOnce) {
    engine.setFrameTurnLimit(1000);
    boot("[var name=f.a data=1]\n*top\n[var name=f.b data=1]\n[jump label=top]\n");
    frames_(5);
    EXPECT_EQ(engine.status(), CKadrell::Running);
    EXPECT_EQ(loggedCount("seems to be looping"), 1u);
    // Named by where the script goes on: one of the loop's two lines.
    EXPECT_TRUE(logged("main.iet(3): [var") || logged("main.iet(4): [jump")) << log.back();
}

TEST_F(Runaway, AScriptThatResetsAtOnceStartsAgainOncePerFrame) {
    int runs = 0;
    engine.tags().bind("var", [&runs](CScriptBlock&, bool) { ++runs; });
    engine.setFrameTurnLimit(1000);
    boot("[var]\n[reset]\n");
    frames_(3);
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(loggedCount("seems to be looping"), 0u);
}

// A text doubled in a loop stops at what a variable may hold: the "$" value that would pass
// it fails its tag, the variable keeps its last value and the script goes on.
TEST_F(Runaway, ATextDoubledInALoopStopsAtTheVariableLimit) {
    boot("[var name=f.s data=x]\n"
         "[var name=f.n data=0]\n"
         "*top\n"
         "[var name=f.s data=$f.s+f.s]\n"
         "[var name=f.n data=$f.n+1]\n"
         "[if estimate=$f.n<40][jump label=top][/if]\n"
         "[var name=f.done data=$f.n]\n"
         "[stop]\n");
    frame();
    EXPECT_EQ(var("f.done"), "40");
    EXPECT_EQ(var("f.s").size(), CVariables::kMaxTextBytes); // 2^26: the last doubling that fit
    EXPECT_EQ(loggedCount("main.iet(4): [var data=\"$f.s+f.s\" name=\"f.s\"] the value of data would be "
                          "longer than the 64 MiB a text may have; the tag is not run"),
              14u);
}

// An allocation that fails inside a tag is that tag's failure: reported, and the game runs on.
TEST_F(Runaway, RunningOutOfMemoryInATagFailsOnlyThatTag) {
    engine.tags().bind("trophy", [](CScriptBlock&, bool) { throw std::bad_alloc(); });
    boot("[trophy id=1]\n[var name=f.after data=1]\n[stop]\n");
    frame();
    EXPECT_EQ(var("f.after"), "1");
    EXPECT_EQ(engine.status(), CKadrell::Stopped);
    EXPECT_EQ(loggedCount("main.iet(1): [trophy id=\"1\"] out of memory; the tag stopped and the game goes on"), 1u);
}
