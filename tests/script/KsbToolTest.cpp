/*
 * Runs the built kadrell-ksb command-line tool in a temporary game folder and compares its results
 * with the in-process parser and loader. The compile test writes a Shift_JIS script full of tricky
 * syntax and compiles it. It then checks that CScriptLoader, reading the .ksb, yields the same
 * blocks as parsing the source with a matching tag.ini, once the Lua chunks the loader drops are
 * blanked. The list test checks the tool's text listing for both source and compiled input, its
 * parse messages, and its exit statuses for bad usage and missing files.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/Encoding.h"
#include "script/CScriptLoader.h"
#include "script/CScriptParser.h"
#include "support/RunProgram.h"
#include "support/TempGameFolder.h"

using namespace kadrell;
using kadrell::test::runBuiltProgram;
using kadrell::test::TempGameFolder;

namespace {

// Converts UTF-8 literals to Shift_JIS, so the test reads plainly while the scripts carry
// Shift_JIS bytes.
std::string sjis(const std::string& utf8) { return fromUtf8(utf8, TextEncoding::ShiftJis); }

// A script with every kind of content: labels, line tags, comments, conditionals, loops,
// insertion, Lua, and Shift_JIS text whose trail bytes look like syntax.
const char* kScript =
    "*start\r\n"
    "[&linetag allow=1]\n"
    "[&scpsupport mode=add char=」 command=@]\n"
    "bg room.png,500 ; not a comment here\n"
    "「ソ表ァー」\n"
    "[if exp=\"f.a==1\"] // branch\n"
    "[loop exp=\"t.i<3\"]ゾ[/loop]\n"
    "[elseif exp=\"f.a==2\"]\n"
    "/* skipped\n */[else]\n"
    "[/if]\n"
    "[lua]x = '[ok]'[/lua]\n"
    "*end\n";

} // namespace

TEST(KsbTool, CompiledScriptsLoadLikeTheirSource) {
    TempGameFolder folder;
    const std::string source = sjis(kScript);
    folder.write("game/scene.iet", source);
    // Written beside the script. The comparison below holds only if the tool resolved the "bg"
    // line tag with these same names.
    folder.write("game/tag.ini", "[bg]\n0=file\n1=time\n");

    const auto compiled =
        runBuiltProgram("tools/kadrell-ksb", {"compile", "game/scene.iet", "scene.ksb", "--charset", "sjis"});
    ASSERT_EQ(compiled.exitStatus, 0) << compiled.output;
    // A clean compile prints nothing, so any parse message fails the test here.
    EXPECT_EQ(compiled.output, "");

    // The reference parse is given an identical tag.ini built in memory.
    CKadrellParser parser(TextEncoding::ShiftJis,
                          [] {
                              auto ini = std::make_shared<CIni>(TextEncoding::ShiftJis);
                              ini->parse("[bg]\n0=file\n1=time\n");
                              return ini;
                          }());
    parser.setText(source);
    parser.run();
    ASSERT_EQ(parser.errors(), std::vector<std::string>{});
    const CScript expected = parser.takeScript();
    ASSERT_GT(expected.blocks.size(), 10u);

    // Loaded the engine's way (so the Lua chunk is dropped from both).
    CScriptLoader loader;
    // load reports failure with true, so ASSERT_FALSE means the compiled file was found and read.
    ASSERT_FALSE(loader.load("scene.ksb"));
    CScript fromKsb = *loader.find("scene.ksb");
    CScript fromText = expected;
    for (CScriptBlock& block : fromText.blocks) {
        if (block.name() == "lua") block.set("script", "");
    }
    EXPECT_EQ(fromKsb, fromText);

    // The compiled file itself keeps the chunk for the engine to run.
    EXPECT_NE(folder.read("scene.ksb").find("x = '[ok]'"), std::string::npos);
}

TEST(KsbTool, ListsBlocksWithIndicesLabelsAndLines) {
    TempGameFolder folder;
    folder.write("s.iet", "*start\nHello@\n[if a=1]\n表\n[/if]\n*end\n");
    // list prints each label as *name and each block as its index, its source line in parentheses
    // and its text. The if block's jump index is 4, one past the last block, because [/if] emits
    // nothing.
    const auto text = runBuiltProgram("tools/kadrell-ksb", {"list", "s.iet"});
    ASSERT_EQ(text.exitStatus, 0) << text.output;
    EXPECT_EQ(text.output,
              "*start\n"
              "0  (2)  [print data=\"Hello\"]\n"
              "1  (2)  [@]\n"
              "2  (3)  [if \\vindex=\"4\" a=\"1\"]\n"
              "3  (4)  [print data=\"表\"]\n"
              "*end\n");

    // The compiled file lists identically, so compiling keeps block indices, lines and labels.
    ASSERT_EQ(runBuiltProgram("tools/kadrell-ksb", {"compile", "s.iet", "s.ksb"}).exitStatus, 0);
    const auto ksb = runBuiltProgram("tools/kadrell-ksb", {"list", "s.ksb"});
    EXPECT_EQ(ksb.output, text.output);

    // Parse messages go to standard error with the file name; the script is still compiled.
    folder.write("bad.iet", "[/if]A");
    const auto bad = runBuiltProgram("tools/kadrell-ksb", {"compile", "bad.iet", "bad.ksb"});
    EXPECT_EQ(bad.exitStatus, 0);
    EXPECT_EQ(bad.output, "bad.iet(1): /if に対応する if が見つかりません。\n");

    // A missing file argument gives exit status 2, and an input that cannot be read gives 1.
    EXPECT_EQ(runBuiltProgram("tools/kadrell-ksb", {"list"}).exitStatus, 2);
    EXPECT_EQ(runBuiltProgram("tools/kadrell-ksb", {"list", "none.iet"}).exitStatus, 1);
}
