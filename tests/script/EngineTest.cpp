#include "tween/TTween.h"
#include "script/EngineFixture.h"

using namespace kadrell;
using kadrell::test::EngineFixture;

namespace {

// The var tag lives in another library; these tests set variables with a small stand-in so
// they exercise the engine alone.
class Engine : public EngineFixture {
protected:
    Engine() {
        engine.tags().bind("var", [this](CScriptBlock& block, bool) {
            engine.variables().SetString(block.get("name"), block.get("data"));
        });
    }

    // Boots a script under a file name of its own, game variables cleared: the engine's script
    // cache outlives a reset, so each script of a table of cases needs its own file.
    std::string bootCase(const std::string& script) {
        const std::string file = "case" + std::to_string(++m_cases) + ".iet";
        CDynamicVariables::instance().setString("ini.Boot", file);
        folder.write(file, script);
        engine.variables().ResetGameVariables();
        EXPECT_FALSE(engine.reset(false));
        return file;
    }

private:
    int m_cases = 0;
};

} // namespace

TEST_F(Engine, ScriptWithoutWaitsRunsToItsEndInOneFrame) {
    boot("[var name=f.a data=1]\n[var name=f.b data=2]\n");
    frame();
    EXPECT_EQ(engine.status(), CKadrell::Exit);
    EXPECT_EQ(var("f.b"), "2");
}

TEST_F(Engine, ReturnWithAnEmptyStackEndsTheGame) {
    boot("[return]\n[var name=f.after data=1]\n");
    frame();
    EXPECT_EQ(engine.status(), CKadrell::Exit);
    EXPECT_FALSE(has("f.after"));
}

TEST_F(Engine, ClickWaitEndsOnTheFrameOfTheClick) {
    boot("[var name=f.a data=1]\n[@]\n[var name=f.b data=1]\n[stop]\n");
    frames_(3);
    EXPECT_EQ(engine.status(), CKadrell::ClickWait);
    EXPECT_FALSE(has("f.b"));
    device.setKeyDown(kClick, true);
    frame();
    EXPECT_EQ(var("f.b"), "1");
    EXPECT_EQ(engine.status(), CKadrell::Stopped);
}

// With no text display to finish, each click wait is passed at once by a decide: the one
// decide of a frame must move the script past one wait only, whatever follows it.
TEST_F(Engine, OneClickPassesOneWait) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"two click waits", "[@]\n[var name=f.one data=1]\n[@]\n[var name=f.two data=1]\n[stop]\n"},
        {"click wait then wait input", "[@]\n[var name=f.one data=1]\n[wait input=1 time=60000]\n"
                                       "[var name=f.two data=1]\n[stop]\n"},
    };
    for (const auto& [name, script] : cases) {
        SCOPED_TRACE(name);
        bootCase(script);
        frames_(2);
        press(kClick);
        EXPECT_EQ(var("f.one"), "1");
        EXPECT_FALSE(has("f.two"));
        EXPECT_EQ(engine.status(), CKadrell::ClickWait);
        press(kClick);
        EXPECT_EQ(var("f.two"), "1");
    }
}

TEST_F(Engine, TimedWaitEndsOnceItsTimeHasPassed) {
    boot("[wait time=500]\n[var name=f.done data=1]\n[stop]\n");
    frame(); // t = 1000: deadline 1500
    int waited = 0;
    while (!has("f.done") && waited < 100) {
        frame();
        ++waited;
    }
    // 1000 + 30 frames * 16.67 ms = 1500 is not past the deadline; frame 31 (1516 ms) is.
    EXPECT_EQ(waited, 31);
}

TEST_F(Engine, WaitWithInputEndsAtTheFirstDecideOrItsTime) {
    boot("[wait input=1 time=3000]\n[var name=f.done data=1]\n[stop]\n");
    frames_(5);
    EXPECT_FALSE(has("f.done"));
    press(kClick);
    EXPECT_EQ(var("f.done"), "1");
    EXPECT_EQ(var("s.clickskip"), "1");
}

TEST_F(Engine, WaitOnAMissingSoundChannelReturnsAtOnce) {
    boot("[wait se=voice1]\n[var name=f.done data=1]\n[stop]\n");
    frame();
    EXPECT_EQ(var("f.done"), "1");
}

TEST_F(Engine, ConditionalsRunExactlyOneBranch) {
    boot("[var name=f.e data=1]\n"
         "[if estimate=0][var name=f.a data=A][elseif estimate=$f.e][var name=f.b data=B]"
         "[else][var name=f.c data=C][/if]\n"
         "[if estimate=$f.unset][var name=f.d data=D][/if]\n[stop]\n");
    frame();
    EXPECT_FALSE(has("f.a"));
    EXPECT_EQ(var("f.b"), "B");
    EXPECT_FALSE(has("f.c"));
    EXPECT_FALSE(has("f.d"));
}

TEST_F(Engine, DollarSignsResolveOneLevelEach) {
    boot("[var name=f.a data=f.b]\n[var name=f.b data=deep]\n"
         "[var name=f.one data=$f.a]\n[var name=f.two data=$$f.a]\n[stop]\n");
    frame();
    EXPECT_EQ(var("f.one"), "f.b");
    EXPECT_EQ(var("f.two"), "deep");
}

TEST_F(Engine, MacrosTakeTheirArgumentsAsLocalVariables) {
    boot("[macroadd file=more.iet]\n[macroadd file=more.iet]\n[greet who=you]\n"
         "[var name=f.after data=$who]\n[stop]\n",
         {{"macro.iet", "*greet\n[var name=f.from data=macro]\n[return]\n"},
          {"more.iet", "*greet\n[var name=f.from data=more]\n[var name=f.who data=$who]\n[return]\n"
                       "*stop\n[var name=f.stopmacro data=1]\n[return]\n"}});
    frame();
    EXPECT_EQ(var("f.from"), "more"); // the file added last wins
    EXPECT_EQ(var("f.who"), "you");
    EXPECT_EQ(var("f.after"), "0");   // the argument was local to the call
    EXPECT_FALSE(has("f.stopmacro")); // a registered tag never reaches the macros
    EXPECT_EQ(engine.macroFiles(), (std::vector<std::string>{"macro.iet", "more.iet"}));
    EXPECT_TRUE(engine.callStack().empty());
}

TEST_F(Engine, UnknownTagIsLoggedAndTheScriptGoesOn) {
    boot("[nosuchtag x=1]\n[var name=f.after data=1]\n[stop]\n");
    frame();
    EXPECT_EQ(var("f.after"), "1");
    EXPECT_TRUE(logged("main.iet(1): [nosuchtag x=\"1\"] 未知のタグ、または未定義のマクロです。"));
}

TEST_F(Engine, TagDataBuildsAndRunsABlock) {
    // In a quoted value the script's own escape takes one backslash: the tag sees "a\,b".
    boot("[tag data=\"jump,file,other.iet,label,there\"]\n[var name=f.skipped data=1]\n",
         {{"other.iet", "*there\n[tag data=\"var,name,f.x,data,a\\\\,b\"]\n[tag data=\"jump,file\"]\n[stop]\n"}});
    frame();
    EXPECT_FALSE(has("f.skipped"));
    EXPECT_EQ(var("f.x"), "a,b");
    EXPECT_TRUE(logged("パラメータが不正です。"));
}

TEST_F(Engine, JumpAndCallFailuresAreReported) {
    boot("[jump file=none.iet]\n[call label=nolabel]\n[var name=f.after data=1]\n[stop]\n");
    frame();
    EXPECT_EQ(var("f.after"), "1");
    EXPECT_TRUE(logged("指定された場所は見つかりません。"));
    EXPECT_TRUE(engine.callStack().empty());
}

TEST_F(Engine, CallReturnsAfterTheCallingBlock) {
    boot("[call file=sub.iet label=go]\n[var name=f.back data=$f.local]\n[stop]\n",
         {{"sub.iet", "*go\n[var name=f.in data=1]\n[return]\n"}});
    frame();
    EXPECT_EQ(var("f.in"), "1");
    EXPECT_EQ(var("f.back"), "0");
    EXPECT_TRUE(engine.callStack().empty());
}

TEST_F(Engine, RunningOffTheEndOfACalledFileReturns) {
    boot("[call file=sub.iet]\n[var name=f.back data=1]\n[stop]\n",
         {{"sub.iet", "[var name=f.in data=1]\n"}});
    frame();
    EXPECT_EQ(var("f.back"), "1");
}

TEST_F(Engine, FrozenStatusIgnoresStatusChanges) {
    boot("[stop]\n");
    frame();
    engine.forceStatus(CKadrell::Frozen);
    engine.setStatus(CKadrell::Running);
    EXPECT_EQ(engine.status(), CKadrell::Frozen);
    engine.forceStatus(CKadrell::Running);
    EXPECT_EQ(engine.status(), CKadrell::Running);
}

TEST_F(Engine, AutoModeAdvancesClickWaitsAfterItsDelay) {
    boot("[automode allow=1]\n[var name=s.automodewait data=100]\n[@]\n[var name=f.one data=1]\n[@]\n"
         "[var name=f.two data=1]\n[stop]\n");
    frame();
    press(kKeyA); // role 9, frames 1 and 2; the delay starts at frame 2 (1033 ms)
    EXPECT_EQ(var("s.status.automode"), "1");
    frames_(6); // up to 1133 ms: not yet past the delay
    EXPECT_FALSE(has("f.one"));
    frame();
    EXPECT_TRUE(has("f.one"));
    EXPECT_FALSE(has("f.two"));
    frames_(7);
    EXPECT_TRUE(has("f.two"));
    EXPECT_EQ(var("s.status.automode"), "0"); // stop ends auto mode
}

TEST_F(Engine, AutoModeNeedsPermission) {
    boot("[@]\n[stop]\n");
    frame();
    press(kKeyA);
    EXPECT_EQ(var("s.status.automode"), "0");
    EXPECT_EQ(engine.status(), CKadrell::ClickWait);
}

TEST_F(Engine, CommandSkipStopsAtTheFirstUnreadBlock) {
    // The timed waits keep each click wait to a frame of its own, also while skipping.
    boot("*again\n[var name=f.n data=$f.n+1]\n[wait time=20]\n[@]\n"
         "[if estimate=$f.n<2][jump label=again][/if]\n[@]\n[var name=f.end data=1]\n[stop]\n");
    frames_(4);
    ASSERT_EQ(engine.status(), CKadrell::ClickWait);
    press(kClick); // first pass: everything is new
    frames_(3);
    EXPECT_EQ(var("f.n"), "2");
    ASSERT_EQ(engine.status(), CKadrell::ClickWait);
    press(kShift); // command skip: the read click wait passes, the unread one holds
    frames_(2);
    EXPECT_EQ(var("s.status.commandskip"), "0");
    EXPECT_EQ(engine.status(), CKadrell::ClickWait);
    EXPECT_FALSE(has("f.end"));
}

TEST_F(Engine, SkipUnreadLetsCommandSkipRunThrough) {
    boot("[skip unread=1]\n[@]\n[@]\n[var name=f.end data=1]\n[stop]\n");
    frame();
    press(kShift);
    frames_(2);
    EXPECT_EQ(var("f.end"), "1");
    EXPECT_EQ(var("s.status.commandskip"), "1");
}

TEST_F(Engine, SkipDisallowedEndsCommandSkip) {
    boot("[skip unread=1]\n[@]\n[skip allow=0]\n[@]\n[stop]\n");
    frame();
    press(kShift);
    frames_(2);
    EXPECT_EQ(var("s.status.commandskip"), "0");
    EXPECT_EQ(engine.status(), CKadrell::ClickWait);
}

TEST_F(Engine, BlocksRunWithoutReadTrackingStayUnread) {
    boot("*top\n[alreadyread mode=$f.pass]\n[var name=\"$'f.seen' + f.pass\" data=$s.status.alreadyread]\n"
         "[var name=f.pass data=$f.pass+1]\n[if estimate=$f.pass<3][jump label=top][/if]\n[stop]\n");
    frame();
    EXPECT_EQ(var("f.seen0"), "0");
    EXPECT_EQ(var("f.seen1"), "0"); // run in pass 0 while tracking was off
    EXPECT_EQ(var("f.seen2"), "1");
}

TEST_F(Engine, ExecWaitsForTheNextFrame) {
    boot("[exec command=skip]\n[var name=f.after data=1]\n[stop]\n");
    frame();
    EXPECT_FALSE(has("f.after"));
    EXPECT_EQ(var("s.status.commandskip"), "1");
    frame();
    EXPECT_EQ(var("f.after"), "1");
}

TEST_F(Engine, ResetKeepsGlobalAndSystemVariables) {
    boot("[var name=g.n data=$g.n+1]\n[if estimate=$g.n==1][var name=g.keep data=1]"
         "[var name=f.gone data=1][reset][/if]\n[var name=f.end data=1]\n[stop]\n");
    frame();
    EXPECT_EQ(var("g.n"), "1"); // the game starts again at the next frame
    frame();
    EXPECT_EQ(var("g.n"), "2"); // the boot script ran again after the reset
    EXPECT_EQ(var("g.keep"), "1");
    EXPECT_FALSE(has("f.gone"));
    EXPECT_EQ(var("f.end"), "1");
    EXPECT_EQ(var("s.engineversion"), "2683");
}

TEST_F(Engine, SystemVariablesAfterBoot) {
    boot("[stop]\n");
    EXPECT_EQ(var("s.engineversion"), "2683");
    EXPECT_EQ(var("s.minimumsupportversion"), "1103");
    EXPECT_EQ(var("s.savedataversion"), "1002");
    EXPECT_EQ(var("s.automodewait"), "1000");
    EXPECT_EQ(var("s.builddate").size(), 24u);
    EXPECT_EQ(var("s.status.automode"), "0");
}

TEST_F(Engine, BootFailsWithoutTheBootScript) { EXPECT_TRUE(engine.reset(false)); }

TEST_F(Engine, EveryTagNameIsRegisteredOnceInOrder) {
    const auto& names = engine.tags().names();
    // The 149 of the tag language, then this engine's own: selfvoicing and rollback.
    EXPECT_EQ(names.size(), 151u);
    EXPECT_EQ(names.front(), "\x0Bgoto");
    EXPECT_EQ(names[149], "selfvoicing");
    EXPECT_EQ(names.back(), "rollback");
    EXPECT_EQ(std::count(names.begin(), names.end(), "print"), 1);
}

TEST_F(Engine, TagsOfMissingSubsystemsSayTheyAreNotAvailable) {
    boot("[lyc id=bg]\n[lua]\n[var name=f.after data=1]\n[stop]\n");
    frame();
    EXPECT_EQ(var("f.after"), "1");
    EXPECT_TRUE(logged("[lyc id=\"bg\"] this tag is not available in this build yet"));
    EXPECT_FALSE(logged("[lua]"));
}

TEST_F(Engine, LogLinesAreIndentedByCallDepth) {
    engine.logger().setDebugLevel(3);
    boot("[call file=sub.iet]\n[stop]\n", {{"sub.iet", "[var name=f.x data=$f.y]\n"}});
    CDynamicVariables::instance().setInt("ini.DebugLevel", 3);
    engine.reset(false);
    frame();
    EXPECT_TRUE(logged("main.iet(1): [call file=\"sub.iet\"]"));
    EXPECT_TRUE(logged("  sub.iet(1): [var data=\"$f.y\"(0) name=\"f.x\"]"));
}

TEST_F(Engine, HandlerRunsAsASubroutineAndComesBack) {
    boot("[@]\n[var name=f.after data=1]\n[stop]\n",
         {{"macro.iet", "*onkey\n[var name=f.handled data=$key]\n[return]\n"}});
    frame();
    CScriptBlock handler("setonpush");
    handler.set("handler", "onkey");
    handler.set("key", "70");
    engine.setKeyHandler(70, false, handler);
    press(70);
    EXPECT_EQ(var("f.handled"), "70");
    EXPECT_FALSE(has("f.after"));
    EXPECT_EQ(engine.status(), CKadrell::ClickWait); // back in the click wait it left
    press(kClick);
    EXPECT_EQ(var("f.after"), "1");
}

TEST_F(Engine, WindowButtonWithoutHandlerIsNotHandled) {
    boot("[stop]\n", {{"macro.iet", "*closing\n[var name=f.closing data=$s.status.windowbutton]\n[return]\n"}});
    frame();
    EXPECT_FALSE(engine.windowButton(0));
    CScriptBlock handler("setonwindowbutton");
    handler.set("handler", "closing");
    engine.setEventHandler(CKadrell::OnWindowButton, handler);
    EXPECT_TRUE(engine.windowButton(2));
    frame();
    EXPECT_EQ(var("f.closing"), "2");
}

TEST_F(Engine, CaptionReachesTheWindowAsUtf8) {
    setEngineEncoding(TextEncoding::ShiftJis);
    boot("[caption data=\"\x93\xfa\x96\x7b\"]\n[stop]\n"); // 日本 in Shift_JIS
    frame();
    EXPECT_EQ(host.caption, "日本");
}

TEST_F(Engine, FrameWithoutScriptRunsTweensOnly) {
    boot("[var name=f.a data=1]\n[stop]\n");
    float value = -1;
    engine.tweens().registerTween(
        std::make_unique<TTween<float>>([&](float v) { value = v; }, 0.0f, 10.0f, 100, 0));
    engine.frameWithoutScript(1000);
    EXPECT_EQ(value, 0);
    EXPECT_FALSE(has("f.a")); // no script ran
    engine.frameWithoutScript(1050);
    EXPECT_EQ(value, 5);
}

// F5 in debug mode and debugreload drop the cached scripts and read the files again, so an
// edited script takes effect at once; outside debug mode F5 is an ordinary key.
TEST_F(Engine, ScriptsAreReloadedByF5InDebugModeAndByDebugreload) {
    constexpr int kF5 = 116;
    struct Case {
        const char* name;
        int debugMode;
        const char* reloadScript; // "" presses F5 instead
        const char* caption;
        std::size_t messages;
    };
    const Case cases[] = {
        {"F5 in debug mode", 1, "", "new", 1},
        {"F5 outside debug mode", 0, "", "old", 0},
        {"debugreload", 0, "[debugreload]\n", "new", 1},
        {"debugreload without its dialog", 0, "[debugreload dialog=0]\n", "new", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDynamicVariables::instance().setInt("ini.DebugMode", c.debugMode);
        host.messages.clear();
        const std::string file = bootCase(std::string("[@]\n") + c.reloadScript + "[caption data=old]\n[stop]\n");
        frames_(2);
        // Edited while the game waits: a reload reads the new lines at the same position.
        folder.write(file, std::string("[@]\n") + c.reloadScript + "[caption data=new]\n[stop]\n");
        if (std::string(c.reloadScript).empty()) press(kF5);
        press(kClick);
        EXPECT_EQ(host.caption, c.caption);
        ASSERT_EQ(host.messages.size(), c.messages);
        if (c.messages) {
            EXPECT_EQ(host.messages[0], "デバッグ");
        }
    }
}

namespace {
class RecordingStage : public IStageService {
public:
    void setLayerVisible(const std::string& name, bool visible) override {
        shown.push_back(name + (visible ? " on" : " off"));
    }
    std::vector<std::string> shown;
};
} // namespace

// Each message layer has an auto-mode indicator of its own; the current layer's comes up.
TEST_F(Engine, AutoModeShowsTheCurrentMessageLayersIndicator) {
    auto owned = std::make_unique<RecordingStage>();
    RecordingStage& stage = *owned;
    engine.services().stage = std::move(owned);
    boot("[var name=s.current_message_layer data=msg]\n[automode layer=msg.icon]\n"
         "[var name=s.current_message_layer data=name]\n[automode layer=name.icon]\n"
         "[automode]\n" // the name layer's indicator is disabled again
         "[var name=s.current_message_layer data=msg]\n"
         "[exec command=automode mode=1]\n[var name=f.on data=1]\n"
         "[exec command=automode mode=0]\n[stop]\n");
    frames_(4);
    EXPECT_EQ(var("f.on"), "1");
    EXPECT_EQ(stage.shown, (std::vector<std::string>{"msg.icon on", "msg.icon off"}));
}

// The automode tag's switches: whether a click ends auto mode, whether stop does, and allow.
TEST_F(Engine, AutoModeSwitchesDecideWhatEndsIt) {
    struct Case {
        const char* name;
        const char* settings;
        int key; // pressed while auto mode waits
        const char* automodeAfter;
    };
    const Case cases[] = {
        {"a click ends it", "[automode allow=1]", kClick, "0"},
        {"stopbyclick=0 keeps it on a click", "[automode allow=1 stopbyclick=0]", kClick, "1"},
        {"stopbyclick=0 still ends it on A", "[automode allow=1 stopbyclick=0]", kKeyA, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bootCase(std::string(c.settings) + "\n[var name=s.automodewait data=100000]\n"
                                           "[exec command=automode mode=1]\n[@]\n[@]\n[stop]\n");
        frames_(3);
        ASSERT_EQ(var("s.status.automode"), "1");
        press(c.key);
        EXPECT_EQ(var("s.status.automode"), c.automodeAfter);
    }
}

TEST_F(Engine, AutoModeStopRulesAndPermission) {
    // stop ends auto mode unless stopbystop=0.
    bootCase("[automode allow=1 stopbystop=0]\n[exec command=automode mode=1]\n[stop]\n");
    frames_(3);
    EXPECT_EQ(var("s.status.automode"), "1");
    bootCase("[automode allow=1]\n[exec command=automode mode=1]\n[stop]\n");
    frames_(3);
    EXPECT_EQ(var("s.status.automode"), "0");
    // allow=0 while on turns it off, and role 9 (A) cannot turn it on again.
    bootCase("[automode allow=1]\n[exec command=automode mode=1]\n[automode allow=0]\n[@]\n[stop]\n");
    frames_(3);
    EXPECT_EQ(var("s.status.automode"), "0");
    press(kKeyA);
    EXPECT_EQ(var("s.status.automode"), "0");
}

namespace {
class RecordingVideo : public IVideoService {
public:
    void stopFullWindow() override { ++stops; }
    int stops = 0;
};
} // namespace

TEST_F(Engine, AResetStopsTheFullWindowMovie) {
    auto owned = std::make_unique<RecordingVideo>();
    RecordingVideo& video = *owned;
    engine.services().video = std::move(owned);
    boot("[stop]\n");
    const int atBoot = video.stops;
    CScriptBlock reset("reset");
    engine.execute(reset, false);
    EXPECT_EQ(video.stops, atBoot + 1);
}
