// Game Lua code inside a running engine: [lua] blocks, calllua, the engine functions with their
// argument errors, hooks, filters and include through the engine's file access.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <algorithm>
#include <filesystem>

#include "app/EngineTags.h"
#include "lua/CLua.h"
#include "lua/LuaSetup.h"
#include "input/CKadrellInput.h"
#include "input/touch/CKadrellTouch.h"
#include "script/EngineFixture.h"

namespace kadrell::test {
namespace {

// Each test boots its own engine with the subsystem tags bound and Lua installed, so hooks and
// chunks see the same engine object.
class LuaBridge : public EngineFixture {
protected:
    LuaBridge() {
        bindSubsystemTags(engine);
        lua = &installLua(engine);
        // Tests reach the engine object as the global `e`, as a hook would get it.
        lua->pushEngineObject();
        lua_setglobal(lua->state(), "e");
    }

    // Runs Lua code; fails the test when it raises an error.
    void run(const std::string& code) {
        std::string output;
        // An ASSERT inside a helper returns only from the helper. A failed chunk marks the test
        // failed, but the test body goes on.
        ASSERT_TRUE(lua->runChunk(code, output)) << output;
    }
    // The value of a Lua expression as text ("nil" for nil).
    std::string eval(const std::string& expression) {
        // The expression is pasted into Lua source and read back through the global __result.
        // Callers wrap calls that may return no value in parentheses, since Lua adjusts a
        // parenthesised call to exactly one value, nil when the call returns none.
        run("__result = tostring(" + expression + ")");
        lua_getglobal(lua->state(), "__result");
        std::string text = lua_tostring(lua->state(), -1);
        lua_pop(lua->state(), 1);
        return text;
    }
    void setDebugLevel(int level) {
        // Sets both the ini variable and the logger, so code reading either sees the same level.
        CDynamicVariables::instance().setInt("ini.DebugLevel", level);
        engine.logger().setDebugLevel(level);
    }

    CLua* lua = nullptr;
};

// calllua hands its attributes to the function as table p, including the function attribute
// itself. Values arrive as strings, so n = "21" goes through tonumber and stores 42.
TEST_F(LuaBridge, LuaBlocksDefineFunctionsThatLaterTagsCallWithTheirAttributes) {
    boot("[lua]\n"
         "function setup(e, p)\n"
         "  e:tag{'var', name = 'f.who', data = p.who}\n"
         "  e:tag{'var', name = 'f.n', data = tonumber(p.n) * 2}\n"
         "  e:tag{'var', name = 'f.fn', data = p['function']}\n"
         "end\n"
         "[/lua]\n"
         "[calllua function=setup who=alice n=21]\n"
         "[stop]\n");
    frame();
    EXPECT_EQ(var("f.who"), "alice");
    EXPECT_EQ(var("f.n"), "42");
    EXPECT_EQ(var("f.fn"), "setup");
}

// Lua's memory has a ceiling: a string doubled without end fails in Lua with Lua's memory
// error, and the state goes on working once the string is gone.
TEST_F(LuaBridge, AStringDoubledWithoutEndGetsLuasMemoryError) {
    // size is updated after each doubling that succeeds, so it keeps the last length that fit:
    // 67108864, which is 2^26. Forty doublings would need 2^40 bytes.
    boot("[lua]function grow() local s = 'x' for i = 1, 40 do s = s .. s; size = #s end end[/lua]\n"
         "[calllua function=grow]\n"
         "[var name=f.after data=1]\n"
         "[stop]\n");
    frame();
    EXPECT_EQ(var("f.after"), "1");
    EXPECT_TRUE(logged("[calllua function=\"grow\"] not enough memory"));
    EXPECT_EQ(eval("size"), "67108864"); // the last doubling within the ceiling
    run("collectgarbage()");
    EXPECT_EQ(eval("#string.rep('ab', 1000)"), "2000");
}

// Handing a tag's attributes to Lua happens outside any protected call: when Lua's memory is
// spent even that fails the tag alone, and Lua works again once memory is free.
TEST_F(LuaBridge, LuaOutOfMemoryOutsideAProtectedCallFailsTheTag) {
    boot("[lua]function count(e, p) calls = (calls or 0) + 1 end[/lua]\n"
         "[calllua function=count]\n"
         "[calllua function=count text=$f.text]\n"
         "[var name=f.after data=1]\n"
         "[stop]\n");
    // A 1 MiB string makes the second calllua's attributes larger than the 64 KiB of headroom set
    // next. The first calllua still fits and raises calls to 1.
    engine.variables().SetString("f.text", std::string(1 << 20, 't'));
    lua->setMemoryLimit(lua->memoryUsed() + 64 * 1024);
    frame();
    EXPECT_EQ(var("f.after"), "1");
    // The block is cut short on the log line so that the error after it stays.
    EXPECT_TRUE(logged("main.iet(3): [calllua function=\"count\" text=\"ttttt"));
    EXPECT_TRUE(logged("ttttt... out of memory; the tag stopped and the game goes on"));
    // The normal ceiling is restored before eval, which itself needs Lua memory.
    lua->setMemoryLimit(CLua::kMemoryLimit);
    EXPECT_EQ(eval("calls"), "1");
    run("calls = calls + 1");
    EXPECT_EQ(eval("calls"), "2");
}

// Dotted names are resolved through nested tables. A missing table on the path and a name that
// ends on a table both log the not-found message, and the script goes on.
TEST_F(LuaBridge, CallLuaFindsFunctionsInsideTablesAndReportsMissingOnes) {
    boot("[lua]game = {hooks = {mark = function(e) e:tag{'var', name = 'f.m', data = 'yes'} end}}[/lua]\n"
         "[calllua function=game.hooks.mark]\n"
         "[calllua function=game.nothing.here]\n"
         "[calllua function=game]\n"
         "[var name=f.after data=1]\n"
         "[stop]\n");
    frame();
    EXPECT_EQ(var("f.m"), "yes");
    EXPECT_EQ(var("f.after"), "1");
    EXPECT_TRUE(logged("[calllua function=\"game.nothing.here\"] 指定されたfunctionが見つかりません"));
    EXPECT_TRUE(logged("[calllua function=\"game\"] 指定されたfunctionが見つかりません"));
}

TEST_F(LuaBridge, ARuntimeErrorInCallLuaIsLoggedAndTheScriptGoesOn) {
    boot("[lua]function bad(e) error('no luck') end[/lua]\n"
         "[calllua function=bad]\n[var name=f.after data=1]\n[stop]\n");
    frame();
    EXPECT_TRUE(logged("no luck"));
    EXPECT_EQ(var("f.after"), "1");
}

TEST_F(LuaBridge, ABrokenLuaBlockIsReportedWhenItsFileLoads) {
    // A syntax error in a [lua] block is logged with the "[Lua] " prefix, and the lines after the
    // block still run.
    boot("[lua]x = = 1[/lua]\n[var name=f.after data=1]\n[stop]\n");
    frame();
    EXPECT_TRUE(logged("[Lua] "));
    EXPECT_EQ(var("f.after"), "1");
}

TEST_F(LuaBridge, LuaReadsAndWritesVariablesAndRunsTagsNowOrQueued) {
    boot("[var name=f.x data=5]\n[stop]\n");
    frame();
    // e:var evaluates an expression, not just a variable name.
    EXPECT_EQ(eval("e:var('f.x + 1')"), "6");
    EXPECT_EQ(eval("e:var('1 + 2')"), "3");
    run("e:tag{'var', name = 'f.now', data = 'a'}");
    EXPECT_EQ(var("f.now"), "a");
    // A queued tag waits for the script to run. The script is stopped at [stop], so its status is
    // forced to running before the frame that executes it.
    run("e:enqueueTag{'var', name = 'f.later', data = 'b'}");
    EXPECT_FALSE(has("f.later"));
    engine.forceStatus(CKadrell::Running);
    frame();
    EXPECT_EQ(var("f.later"), "b");
}

TEST_F(LuaBridge, NumbersBecomeFlooredAttributes) {
    // Level 3 makes the executed tag appear in the log with its attributes.
    setDebugLevel(3);
    boot("[stop]\n");
    frame();
    run("e:tag{'wait', time = 500.7}");
    EXPECT_TRUE(logged("[wait time=\"500\"]"));
    run("e:tag{'var', name = 'f.neg', data = -2.5}");
    // Numbers are floored, not truncated: 500.7 becomes 500 and -2.5 becomes -3.
    EXPECT_EQ(var("f.neg"), "-3");
}

TEST_F(LuaBridge, LuaCallsScripts) {
    boot("[stop]\n", {{"other.iet", "*here\n[var name=f.other data=1]\n[return]\n"}});
    frame();
    run("e:tag{'call', file = 'other.iet', label = 'here'}");
    engine.forceStatus(CKadrell::Running);
    frame();
    EXPECT_EQ(var("f.other"), "1");
    // The called label's [return] brings the caret back to the calling file.
    EXPECT_EQ(engine.caret().file, "main.iet");
}

// Every bad argument is logged with the function's own message; the caller goes on and
// functions with a result give nil.
TEST_F(LuaBridge, ArgumentErrorsAreLoggedAndReturnNilWithoutStoppingTheCaller) {
    boot("[stop]\n");
    frame();
    // Each case pairs a call with its expected message. The log is cleared before each case, so a
    // match can only come from that call, and every message carries the "Lua: " prefix.
    const std::pair<const char*, const char*> cases[] = {
        {"e:var(12)", "varの引数が不正です"},
        {"e:tag(5)", "tagの引数が不正です"},
        {"e:tag{5}", "tagの引数が不正です"},
        {"e:tag{'var', name = {}}", "tagの引数が不正です"},
        {"e:tag{'var', [2] = 'x'}", "tagの引数が不正です"},
        {"e:enqueueTag(true)", "tagの引数が不正です"},
        {"e:include(1)", "includeの引数が不正です"},
        {"e:include('missing.lua')", "includeで対象のファイルが見つかりません"},
        {"e:debug(1)", "debugの引数が不正です"},
        {"e:debug{level = 'x'}", "debugの引数が不正です"},
        {"e:debugSkip{index = 'x'}", "debugSkipの引数が不正です"},
        {"e:debugSkip{label = 'nowhere'}", "debugSkipのターゲットを見つけられませんでした"},
        {"e:setHttpResponse(1)", "setHttpResponseの引数が不正です"},
        {"e:convertEncoding{source = 1}", "convertEncodingの引数が不正です"},
        {"e:convertEncoding{source = 'a', bogus = 'b'}", "convertEncodingの引数が不正です"},
        {"e:file(1)", "fileの引数が不正です"},
        {"e:file('missing.txt')", "指定されたファイルが見つかりません"},
        {"e:isFileExists({})", "isFileExistsの引数が不正です"},
        {"e:setMagicPath{a = 1}", "setMagicPathの引数が不正です"},
        {"e:setTagFilter('x')", "setTagFilterの引数が不正です"},
        {"e:setEventFilter({})", "setEventFilterの引数が不正です"},
        {"e:setLogFilter(1)", "setLogFilterの引数が不正です"},
        {"e:setScriptStatus('x')", "setScriptStatusの引数が不正です"},
        {"e:setScriptStack(5)", "setScriptStackの引数が不正です"},
        {"e:setScriptStack{{file = 'nowhere.iet', index = 0}}", "setScriptStackの引数が不正です"},
        {"e:getScriptBlock{file = 1}", "getScriptBlockの引数が不正です"},
        {"e:getScriptBlock{file = 'main.iet', index = 99}", "getScriptBlockの引数が不正です。指定されたブロックは見つかりません"},
        {"e:restoreFontCache(1)", "loadFontCacheの引数が不正です"},
        {"e:setEventHandler{onSave = 1}", "setEventHandlerの引数が不正です"},
        {"e:bindSurface(1)", "bindSurfaceの引数が不正です"},
        {"e:bindSurfaceAsync(1)", "bindSurfaceAsyncの引数が不正です"},
        {"e:unbindSurface(1)", "unbindSurfaceの引数が不正です"},
        {"e:loadPngComments(1)", "loadPngCommentsの引数が不正です"},
        {"e:loadPngComments('missing.png')", "loadPngCommentsで対象のファイルが見つかりません"},
        {"e:isPush('a')", "isPushの引数が不正です"},
        {"e:isDown('a')", "isDownの引数が不正です"},
        {"e:isDownEdge('a')", "isDownEdgeの引数が不正です"},
        {"e:isUpEdge('a')", "isUpEdgeの引数が不正です"},
        {"e:isDecide('a')", "isDecideの引数が不正です"},
        {"e:setUseMultiTouch('a')", "setUseMultiTouchの引数が不正です"},
        {"e:setUseTouchHold(1)", "setUseTouchHoldの引数が不正です"},
        {"e:setFlickSensitivity('a')", "setFlickSensitivityの引数が不正です"},
        {"e:overrideKey{key = 'a'}", "overrideKeyの引数が不正です"},
        {"e:overrideKey{key = 999}", "overrideKeyの引数が不正です"},
        {"e:callShellExecute{file = 1}", "callShellExecuteの引数が不正です"},
        {"e:writeClipboard(1)", "writeClipboardの引数が不正です"},
    };
    for (const auto& [call, message] : cases) {
        log.clear();
        // Parentheses turn a call that returns no value into nil; without them tostring would get
        // no argument and raise an error.
        EXPECT_EQ(eval(std::string("(") + call + ")"), "nil") << call;
        EXPECT_TRUE(logged(std::string("Lua: ") + message)) << call;
    }
}

TEST_F(LuaBridge, ErrorsInLuaFilesNameTheFileAndLine) {
    boot("[stop]\n", {{"lib.lua", "function check(e)\n  return e:var(1)\nend\n"},
                      {"broken.lua", "x = = 1\n"}});
    frame();
    run("e:include('lib.lua')");
    EXPECT_EQ(eval("check(e)"), "nil");
    EXPECT_TRUE(logged("lib.lua(2): varの引数が不正です"));
    run("e:include('broken.lua')");
    // Syntax errors keep Lua's own "file:line:" form.
    EXPECT_TRUE(logged("broken.lua:1:"));
}

TEST_F(LuaBridge, FilesAreReadThroughTheEnginesFileAccess) {
    boot("[stop]\n", {{"data.txt", std::string("a\0b", 3)}});
    frame();
    // The contents come back as bytes, so the embedded NUL keeps the length at 3.
    EXPECT_EQ(eval("#e:file('data.txt')"), "3");
    EXPECT_EQ(eval("e:isFileExists('data.txt')"), "true");
    EXPECT_EQ(eval("e:isFileExists('nothing.txt')"), "false");
    std::filesystem::create_directories(folder.path() / "assets");
    folder.write("assets/x.txt", "via alias");
    run("e:setMagicPath{media = 'assets'}");
    // The doubled backslashes reach Lua as an escaped single backslash, so the path names x.txt
    // through the media alias.
    EXPECT_EQ(eval("e:file(':media\\\\x.txt')"), "via alias");
    // Setting the alias to an empty string removes it, so the same path no longer resolves.
    run("e:setMagicPath{media = ''}");
    EXPECT_EQ(eval("e:isFileExists(':media\\\\x.txt')"), "false");
}

TEST_F(LuaBridge, StatusStackAndBlocks) {
    boot("[var name=f.a data=1]\n*mark\n[stop]\n");
    frame();
    const int before = engine.status();
    EXPECT_EQ(eval("e:getScriptStatus()"), std::to_string(before));
    // The previous status is kept, so the engine can return to the status it had before.
    run("e:setScriptStatus(4)");
    EXPECT_EQ(engine.status(), CKadrell::Waiting);
    EXPECT_EQ(engine.previousStatus(), before);
    // A block is a table with the tag name at [1] and its attributes under parameter.
    EXPECT_EQ(eval("e:getScriptBlock{file = 'main.iet', index = 0}.parameter.name"), "f.a");
    EXPECT_EQ(eval("e:getScriptBlock{file = 'main.iet', index = 0}[1]"), "var");
    EXPECT_EQ(eval("#e:getScriptStack()"), "1");
    EXPECT_EQ(eval("e:getScriptStack()[1].file"), "main.iet");
    // Rewriting the stack moves the caret to the given block.
    run("e:setScriptStack{{file = 'main.iet', index = 0}}");
    EXPECT_EQ(engine.caret().index, 0);
    run("e:debugSkip{label = 'mark'}");
    EXPECT_TRUE(engine.isDebugSkipping());
}

TEST_F(LuaBridge, NowRandomAndConversion) {
    boot("[stop]\n");
    frame();
    EXPECT_EQ(eval("e:now()"), std::to_string(engine.now()));
    const int draw = std::stoi(eval("e:random()"));
    EXPECT_GE(draw, 0);
    // The draw lies in 0..65535 inclusive.
    EXPECT_LE(draw, 65535);
    EXPECT_EQ(eval("e:convertEncoding{source = 'abc', from = 'utf8', to = 'sjis'}"), "abc");
    // A three-byte UTF-8 character becomes two bytes in Shift_JIS.
    EXPECT_EQ(eval("#e:convertEncoding{source = '\\227\\129\\130', from = 'utf8', to = 'sjis'}"), "2");
    EXPECT_EQ(eval("e:dumpMemoryStatus()"), "nil");
}

TEST_F(LuaBridge, ShellExecuteStartsAProgramWithItsOptionsAndCanWaitForIt) {
    boot("[stop]\n");
    // block = true waits for the program to finish, so the files exist when checked. The quoted
    // name with spaces stays one argument, making two files in the fixture folder.
    run("e:callShellExecute{file = 'touch', option = '\"made by lua.txt\" second.txt', block = true}");
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "made by lua.txt"));
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "second.txt"));
}

TEST_F(LuaBridge, DebugWritesOnlyInDebugMode) {
    // Level 2 lets messages at level 2 through and drops level 3.
    setDebugLevel(2);
    boot("[stop]\n");
    frame();
    run("e:debug('plain line')");
    EXPECT_TRUE(logged("Lua: plain line"));
    // raw = true writes the text exactly, without the "Lua: " prefix.
    run("e:debug{data = 'raw line', raw = true, level = 2}");
    EXPECT_TRUE(std::find(log.begin(), log.end(), "raw line") != log.end());
    run("e:debug{data = 'too detailed', level = 3}");
    EXPECT_FALSE(logged("too detailed"));
    // With debug mode off, even a plain debug call writes nothing.
    engine.logger().setDebugMode(0);
    log.clear();
    run("e:debug('silent')");
    EXPECT_TRUE(log.empty());
}

TEST_F(LuaBridge, EventHandlerNamesSetTheEnginesHooks) {
    boot("[stop]\n");
    frame();
    // onClickWait sets the onClickWaitIn hook, and unknown names are ignored without an error.
    run("e:setEventHandler{onClickWait = 'f', onSave = 's', onLoad = 'l', onInputEvent = 'i', unknown = 'x'}");
    EXPECT_EQ(engine.onClickWaitIn, "f");
    EXPECT_EQ(engine.onSave, "s");
    EXPECT_EQ(engine.onLoad, "l");
    EXPECT_EQ(engine.onInputEvent, "i");
    // An empty string clears a hook.
    run("e:setEventHandler{onClickWaitIn = 'g', onSave = ''}");
    EXPECT_EQ(engine.onClickWaitIn, "g");
    EXPECT_EQ(engine.onSave, "");
}

TEST_F(LuaBridge, HooksAreCalledWithTheEngineAndABrokenFrameHookIsCleared) {
    boot("[lua]\n"
         "frames = 0\n"
         "function counter(e) frames = frames + 1; e:tag{'var', name = 'f.frames', data = frames} end\n"
         "function broken(e) error('hook failed') end\n"
         "[/lua]\n[stop]\n");
    run("e:setEventHandler{onEnterFrame = 'counter'}");
    frame();
    frame();
    EXPECT_EQ(var("f.frames"), "2");
    // A frame hook that raises is logged and then cleared, so it cannot fail again on every frame.
    run("e:setEventHandler{onEnterFrame = 'broken'}");
    frame();
    EXPECT_TRUE(logged("[Lua] onEnterFrame broken:"));
    EXPECT_TRUE(logged("hook failed"));
    EXPECT_EQ(engine.onEnterFrame, "");
}

TEST_F(LuaBridge, SaveHooksGetTheFileNameAndOtherHooksOnlyTheEngine) {
    boot("[stop]\n");
    run("function hooks_save(e, p) got = tostring(e == _G.e) .. ':' .. p.file end\n"
        "function plain(e, p) got_plain = tostring(e == _G.e) .. ':' .. tostring(p) end");
    std::string error;
    // Save hooks get a table holding the file name as p.file. Plain hooks get only the engine
    // object, so their p is nil.
    EXPECT_TRUE(lua->callSaveHook("hooks_save", "slot3.dat", error)) << error;
    EXPECT_EQ(eval("got"), "true:slot3.dat");
    EXPECT_TRUE(lua->callHook("plain", error)) << error;
    EXPECT_EQ(eval("got_plain"), "true:nil");
    // A missing hook makes the call return false with the not-found message in error.
    EXPECT_FALSE(lua->callHook("missing_hook", error));
    EXPECT_EQ(error, "指定されたfunctionが見つかりません");
}

TEST_F(LuaBridge, TheTagFilterHandlesOrPassesBlocks) {
    boot("[lua]\n"
         "seen = {}\n"
         "function swallow(e, p) seen[#seen + 1] = p.name; return 1 end\n"
         "function pass(e, p) return 0 end\n"
         "function fail(e, p) error('filter broke') end\n"
         "[/lua]\n"
         "[stop]\n");
    frame();
    // A tag filter returning 1 swallows the tag and 0 lets it run. A filter that raises is logged
    // and the tag runs anyway.
    run("e:setTagFilter{var = swallow}");
    run("e:tag{'var', name = 'f.swallowed', data = 1}");
    EXPECT_FALSE(has("f.swallowed"));
    EXPECT_EQ(eval("seen[1]"), "f.swallowed");
    run("e:setTagFilter{var = pass}");
    run("e:tag{'var', name = 'f.passed', data = 1}");
    EXPECT_TRUE(has("f.passed"));
    run("e:setTagFilter{var = fail}");
    run("e:tag{'var', name = 'f.despite', data = 1}");
    EXPECT_TRUE(has("f.despite"));
    EXPECT_TRUE(logged("[Lua] TagFilter var:"));
}

TEST_F(LuaBridge, TheEventFilterDecidesHandlers) {
    boot("[stop]\n");
    frame();
    run("events = {}\n"
        "e:setEventFilter(function(e, name, p) events[#events + 1] = name .. ':' .. (p.label or '')\n"
        "  if p.label == '*skip' then return 1 end end)");
    CScriptBlock handler("seton");
    handler.set("label", "*skip");
    // runHandler reports true when the event filter returns 1 for the handler.
    EXPECT_TRUE(engine.runHandler(handler));
    EXPECT_EQ(eval("events[1]"), "seton:*skip");
    run("e:setEventFilter(function() error('event filter broke') end)");
    CScriptBlock plain("seton");
    plain.set("label", "*nowhere");
    // When the filter raises, the error is logged and runHandler returns false for this handler.
    EXPECT_FALSE(engine.runHandler(plain));
    EXPECT_TRUE(logged("[Lua] EventFilter seton:"));
}

TEST_F(LuaBridge, TheLogFilterSwallowsLinesAndIsRemovedAfterAnError) {
    boot("[stop]\n");
    frame();
    // Returning 1 swallows the line.
    run("e:setLogFilter(function(e, line) if line:find('secret') then return 1 end return 0 end)");
    engine.log(1, "a secret line");
    engine.log(1, "an open line");
    EXPECT_FALSE(logged("a secret line"));
    EXPECT_TRUE(logged("an open line"));
    run("e:setLogFilter(function(e, line) error('log filter broke') end)");
    // After the filter raises, the error is logged and the filter is removed, so later lines reach
    // the log.
    engine.log(1, "first after");
    EXPECT_TRUE(logged("[Lua] LogFilter:"));
    engine.log(1, "second after");
    EXPECT_TRUE(logged("second after"));
}

TEST_F(LuaBridge, ChunksFromTheDebuggerGiveTheirResponseOrError) {
    boot("[stop]\n");
    std::string output;
    // A chunk that succeeds without setting a response leaves output empty.
    EXPECT_TRUE(lua->runChunk("x = 1", output));
    EXPECT_EQ(output, "");
    EXPECT_EQ(eval("x"), "1");
    EXPECT_TRUE(lua->runChunk("e:setHttpResponse('hello')", output));
    EXPECT_EQ(output, "hello");
    // Syntax and runtime errors both return false and put Lua's message in output.
    EXPECT_FALSE(lua->runChunk("x = = 2", output));
    EXPECT_NE(output.find("unexpected symbol"), std::string::npos) << output;
    EXPECT_FALSE(lua->runChunk("error('boom')", output));
    EXPECT_NE(output.find("boom"), std::string::npos) << output;
}

TEST_F(LuaBridge, TheStateHasTheStandardLibrariesTheSocketCoreAndPluto) {
    boot("[stop]\n");
    EXPECT_EQ(eval("type(string.format) .. type(os.time) .. type(io.open) .. type(debug.getinfo)"),
              "functionfunctionfunctionfunction");
    EXPECT_EQ(eval("type(package.loaded['socket.core'].tcp)"), "function");
    EXPECT_EQ(eval("type(pluto.persist) .. type(pluto.unpersist)"), "functionfunction");
    // The engine object's methods cannot be swapped out.
    EXPECT_EQ(eval("getmetatable(e)"), "false");
}

// The touch functions read and set the recogniser the environment hands over.
class LuaTouch : public EngineFixture {
protected:
    // Hands the recogniser to Lua through touch(). The recogniser is built on the engine's input.
    struct Environment : ILuaEnvironment {
        explicit Environment(CKadrellInput& input) : recogniser(input) {}
        CMultiTouchBase* touch() override { return &recogniser; }
        CKadrellTouch recogniser;
    };
    LuaTouch() {
        bindSubsystemTags(engine);
        // Runs in the constructor body, after environment has been built, so Lua gets a live
        // environment.
        lua = &installLua(engine, &environment);
        lua->pushEngineObject();
        lua_setglobal(lua->state(), "e");
    }
    // The destructor body runs before the members are destroyed, so Lua is uninstalled while
    // environment still exists.
    ~LuaTouch() override { uninstallLua(engine); }
    std::string eval(const std::string& expression) {
        std::string output;
        // EXPECT rather than ASSERT, so eval always goes on to read the result.
        EXPECT_TRUE(lua->runChunk("__result = tostring(" + expression + ")", output)) << output;
        lua_getglobal(lua->state(), "__result");
        std::string text = lua_tostring(lua->state(), -1);
        lua_pop(lua->state(), 1);
        return text;
    }

    Environment environment{engine.input()};
    CLua* lua = nullptr;
};

TEST_F(LuaTouch, FingersAndSettingsOfTheRecogniser) {
    boot("[stop]\n");
    frame();
    EXPECT_EQ(eval("e:getTouchCount()"), "0");
    environment.recogniser.touchDown(7, {30, 40}, engine.now());
    EXPECT_EQ(eval("e:getTouchCount()"), "1");
    // Touch points are keyed by finger id, here 7.
    EXPECT_EQ(eval("e:getTouchPoint()[7].x .. ',' .. e:getTouchPoint()[7].y"), "30,40");
    // Wrapped in parentheses because the setter returns no value and tostring needs one.
    eval("(e:setFlickSensitivity(55))");
    EXPECT_EQ(environment.recogniser.flickSensitivity(), 55);
    EXPECT_EQ(eval("e:getMousePoint().x ~= nil"), "true");
}

} // namespace
} // namespace kadrell::test
