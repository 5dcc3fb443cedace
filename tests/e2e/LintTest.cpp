// kadrell-lint on a game with one planted fault of each kind, and on the demo, which is clean.
#include <gtest/gtest.h>

#include <sstream>

#include <set>

#include "TagAttributes.h"
#include "data/file/ArchiveFormat.h"
#include "script/CScriptParser.h"
#include "script/KsbFormat.h"
#include "script/TagNames.h"
#include "support/RunProgram.h"
#include "support/TempGameFolder.h"

using namespace kadrell;
using kadrell::test::ProgramResult;
using kadrell::test::runBuiltProgram;
using kadrell::test::TempGameFolder;

namespace {

// The problem lines of a run, without the summary line.
std::vector<std::string> problemLines(const std::string& output) {
    // Keeps the lines that hold "): ", the shape of a problem line "file(line): severity:
    // message", in the order the tool printed them; the closing summary line "kadrell-lint: N
    // errors, M warnings" lacks that shape and is dropped, so tests can compare the problems alone
    // and in order.
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (line.find("): ") != std::string::npos) lines.push_back(line);
    return lines;
}

// Copies each char of the text into a byte, the entry form buildArchive takes.
std::vector<uint8_t> bytesOf(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Parses the text as UTF-8 and serialises the parsed script with writeKsb, giving the bytes of a
// precompiled script that a test can store under an .iet name or inside an archive.
std::string compiled(const std::string& text) {
    CKadrellParser parser(TextEncoding::Utf8, nullptr);
    parser.setText(text);
    parser.run();
    return writeKsb(parser.takeScript());
}

} // namespace

TEST(Lint, FindsOnePlantedFaultOfEachKind) {
    TempGameFolder folder;
    folder.write("game/system.ini", "[WINDOWS]\n"
                                    "WIDTH=80O\n"
                                    "CHARSET=UTF-8\n"
                                    "SIDE_PICTURE=bands.png\n"
                                    "WIDHT=640\n");
    folder.write("game/main.iet", "[lyc id=bg file=bg.png]\n"
                                  "[lyc id=bg file=missing.png]\n"
                                  "[lyprop id=bg lefy=10]\n"
                                  "[jump file=nowhere.iet]\n"
                                  "[call file=sub.iet label=nolabel]\n"
                                  "[setonclick id=bg label=gone]\n"
                                  "[frobnicate]\n"
                                  "[mymacro x=1]\n"
                                  "[splay file=bgm/theme]\n"
                                  "[seplay id=se file=click]\n"
                                  "[video file=opening]\n"
                                  "[font face=fonts/missing.ttf]\n"
                                  "[font face=\"IPAGothic\"]\n"
                                  "[lyc id=x file=$picture]\n"
                                  "[jump file=$next label=start]\n"
                                  "[/if]\n"
                                  "*here\n"
                                  "[call file=sub label=start]\n"
                                  "[setonclick id=bg label=here]\n"
                                  "[exit]\n");
    folder.write("game/macro.iet", "*mymacro\n[return]\n");
    // Loose names are found whatever their case, as the engine finds them.
    folder.write("game/BGM/Theme.OGG", "not decoded by the linter");
    // An archive with the called script and the picture, and a precompiled script cut short.
    const std::string sub = compiled("*start\n[return]\n");
    folder.write("game/root.pfs",
                 buildArchive(9, {{"sub.iet", bytesOf(sub)}, {"bg.png", bytesOf("png")}},
                              kDefaultArchiveIndexTable));
    const std::string cut = compiled("[lyc id=a file=bg.png]\n[lyc id=b file=bg.png]\n");
    folder.write("game/cut.iet", cut.substr(0, cut.size() - 3));

    // Lint is run on the game folder, not on a single script, so system.ini, the loose files and
    // the archives are all read.
    const ProgramResult result =
        runBuiltProgram("tools/kadrell-lint/kadrell-lint", {(folder.path() / "game").string()});
    // Exit status 1 means problems were found; the misuse test below expects 2 when the tool
    // cannot run at all.
    EXPECT_EQ(result.exitStatus, 1) << result.output;
    // The order here is cut.iet, main.iet, system.ini, each by line, and the comparison requires
    // exactly that order.
    const std::vector<std::string> expected = {
        "cut.iet(0): error: the precompiled script ends inside an entry: the engine loads only "
        "the blocks before it",
        "main.iet(2): error: [lyc file=missing.png]: no picture of that name in the archives or "
        "the game folder",
        "main.iet(3): warning: [lyprop] does not read the attribute lefy (did you mean left?)",
        "main.iet(4): error: [jump]: no script nowhere.iet in the archives or the game folder",
        "main.iet(5): error: [call]: no label *nolabel in sub.iet",
        "main.iet(6): error: [setonclick]: no label *gone in main.iet",
        "main.iet(7): error: unknown tag [frobnicate]: no engine tag and no macro label in "
        "macro.iet",
        "main.iet(10): error: [seplay file=click]: no sound of that name in the archives or the "
        "game folder",
        "main.iet(11): error: [video file=opening]: no movie of that name in the archives or the "
        "game folder",
        "main.iet(12): error: [font face=fonts/missing.ttf]: no font of that name in the archives "
        "or the game folder",
        "main.iet(16): error: /if に対応する if が見つかりません。",
        "system.ini(2): error: WIDTH=80O is not a whole number (the engine reads only the leading "
        "digits, and 0 without any)",
        "system.ini(4): error: the side picture bands.png is in no archive and not in the game "
        "folder",
        "system.ini(5): warning: the engine does not read the key WIDHT",
    };
    // Compared whole, so a problem reported that is not listed fails just as a missing one does.
    EXPECT_EQ(problemLines(result.output), expected) << result.output;
    EXPECT_NE(result.output.find("kadrell-lint: 12 errors, 2 warnings"), std::string::npos)
        << result.output;
}

// The later checks, each on a small game of its own: the planted line gives the problem, and
// its repaired twin in `clean` gives none.
TEST(Lint, FindsEachMistakeAMakerOftenMakes) {
    // One check: the faulty main.iet, its single expected problem line, and a corrected main.iet
    // that must give no problem.
    struct Case {
        const char* what;
        const char* planted;  // main.iet; the fault is on line 1
        const char* expected; // the one problem line
        const char* clean;    // the same done right: no problem
    };
    // The "clean" texts keep what the check must allow, such as an escaped ; or // followed by a
    // real comment, or a layer made again after [lydel].
    const Case cases[] = {
        {"slider picture", "[slider id=s x=0 y=0 width=9 background_path=gone.png controller_path=pic.png var_min=0 var_max=9 var_name=v]\n",
         "main.iet(1): error: [slider background_path=gone.png]: no picture of that name in the archives or the game folder",
         "[slider id=s x=0 y=0 width=9 background_path=pic.png controller_path=pic.png var_min=0 var_max=9 var_name=v]\n"},
        {"button macro picture", "[button id=ui.b picture=gone.png]\n",
         "main.iet(1): error: [button picture=gone.png]: no picture of that name in the archives or the game folder",
         "[button id=ui.b picture=pic.png]\n"},
        {"glyph layer", "[glyph layer=mark]\n",
         "main.iet(1): error: [glyph layer=mark]: no script makes a layer mark, so no click-wait mark is shown",
         "[glyph layer=mark]\n[lyc id=mark file=pic.png]\n"},
        {"layer under a picture", "[lyc id=a file=pic.png][lyc id=a.b file=pic.png]\n",
         "main.iet(1): error: [lyc id=a.b]: a is a layer without children (made by [lyc], [anime] or [video]), so this layer is not made",
         "[lyc id=a.b file=pic.png]\n[lyc id=a.c file=pic.png]\n[lydel id=a][lyc id=a file=pic.png]\n"},
        {"unclosed ruby", "[ruby text=kan]漢\n[ruby text=ji]字[/ruby]\n",
         "main.iet(1): error: [ruby] is not closed by [/ruby] before the next [ruby] or the end of the file",
         "[ruby text=kan]漢[/ruby]\n[ruby text=ji]字[/ruby]\n"},
        {"unclosed if", "[if estimate=$v==1]\nyes\n",
         "main.iet(1): error: [if] is never closed by [/if]", "[if estimate=$v==1]\nyes\n[/if]\n"},
        {"unclosed if with else", "\n[if estimate=$v==1]yes[else]no\n",
         "main.iet(2): error: the [if] of this [else] or [elseif] is never closed by [/if]",
         "\n[if estimate=$v==1]yes[else]no[/if]\n"},
        {"ime without varname", "[ime default=Ann]\n",
         "main.iet(1): error: [ime] without varname: what the player types is kept in no variable",
         "[ime default=Ann varname=name]\n"},
        {"font face nowhere", "[font face=\"Kadrell No Such Face\"]\n",
         "main.iet(1): error: [font face=Kadrell No Such Face]: no font file or .rft of that face in the game, and no font installed here draws it",
         "[font face=\"DejaVu Sans\" rubyface=own]\n"},
        {"text cut by ;", "Wait; what?\n",
         "main.iet(1): warning: the text stops at ; or //, which start a comment even inside text: write \\; or \\// to show them",
         "Wait\\; what? ; a note\n"},
        {"text cut by //", "See http://example.com\n",
         "main.iet(1): warning: the text stops at ; or //, which start a comment even inside text: write \\; or \\// to show them",
         "See http:\\//example.com\n// a note\n"},
        {"tag typo", "[textfeild]\n",
         "main.iet(1): error: unknown tag [textfeild]: no engine tag and no macro label in macro.iet (did you mean [textfield]?)",
         "[textfield]\n"},
        {"engine tag typo", "[lyporp id=a]\n",
         "main.iet(1): error: unknown tag [lyporp]: no engine tag and no macro label in macro.iet (did you mean [lyprop]?)",
         "[lyprop id=a]\n"},
    };
    // Every case runs twice, planted then clean, each time in a fresh folder, so the files of one
    // run cannot leak into the next.
    for (const Case& c : cases) {
        for (const bool planted : {true, false}) {
            TempGameFolder folder;
            // Without a CHARSET line the engine reads Shift_JIS, which would misread the UTF-8
            // text of the ruby case.
            folder.write("game/system.ini", "[WINDOWS]\nCHARSET=UTF-8\n");
            // The only loose picture; every clean case names pic.png, so a picture error in a
            // clean run means the check looks in the wrong place.
            folder.write("game/pic.png", "not decoded by the linter");
            // Gives the font case's clean twin, which names rubyface=own, a face file to match.
            folder.write("game/own_24.rft", "not read by the linter");
            // *button makes [button] a macro whose picture attribute is still checked, and
            // *textfield makes [textfield] a known name that the typo case can suggest.
            folder.write("game/macro.iet", "*button\n[lyc id=$id file=$picture]\n[return]\n"
                                           "*textfield\n[return]\n");
            folder.write("game/main.iet", planted ? c.planted : c.clean);
            const ProgramResult result = runBuiltProgram("tools/kadrell-lint/kadrell-lint",
                                                         {(folder.path() / "game").string()});
            // A planted run must print exactly its one line; a clean run must print none.
            const std::vector<std::string> expected =
                planted ? std::vector<std::string>{c.expected} : std::vector<std::string>{};
            EXPECT_EQ(problemLines(result.output), expected)
                << c.what << (planted ? "" : " (clean)") << "\n" << result.output;
        }
    }
}

// Scripts stored in archives are linted too, and their problems are named "archive:entry(line)".
TEST(Lint, ScriptsInsideArchivesAreCheckedAndNamedByArchive) {
    TempGameFolder folder;
    // BOOT= makes start.iet the first script instead of main.iet, so the linter has to follow the
    // jump into the second archive to reach the fault.
    folder.write("game/system.ini", "[WINDOWS]\nCHARSET=UTF-8\nBOOT=start.iet\n");
    folder.write("game/kadrell.pfs",
                 buildArchive(5, {{"start.iet", bytesOf("[jump file=scene\\one.iet]\n")}},
                              kDefaultArchiveIndexTable));
    // A folder archive: scene.pfs holds scene\one.iet.
    folder.write("game/scene.pfs",
                 buildArchive(0, {{"one.iet", bytesOf("\n[lyc id=a file=none.png]\n")}},
                              kDefaultArchiveIndexTable));
    // Runs the engine program with --lint rather than kadrell-lint, so the same check is expected
    // from both.
    const ProgramResult result =
        runBuiltProgram("src/kadrell", {"--lint", (folder.path() / "game").string()});
    EXPECT_EQ(result.exitStatus, 1) << result.output;
    EXPECT_EQ(problemLines(result.output),
              std::vector<std::string>{"scene.pfs:scene\\one.iet(2): error: [lyc file=none.png]: "
                                       "no picture of that name in the archives or the game "
                                       "folder"})
        << result.output;
}

TEST(Lint, MissingBootScriptAndMisuse) {
    TempGameFolder folder;
    folder.write("game/readme.txt", "");
    ProgramResult result =
        runBuiltProgram("tools/kadrell-lint/kadrell-lint", {(folder.path() / "game").string()});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(problemLines(result.output),
              (std::vector<std::string>{
                  "system.ini(0): error: there is no boot script main.iet, and no BOOT= names "
                  "another",
                  "system.ini(0): warning: there is no system.ini: the engine plays at 800 x 600 "
                  "and reads text as Shift_JIS"}))
        << result.output;

    // A folder that does not exist and a call without arguments are both misuse: exit status 2,
    // and the second also prints the usage text.
    result = runBuiltProgram("tools/kadrell-lint/kadrell-lint", {(folder.path() / "none").string()});
    EXPECT_EQ(result.exitStatus, 2);
    result = runBuiltProgram("tools/kadrell-lint/kadrell-lint", {});
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_NE(result.output.find("Usage: kadrell-lint"), std::string::npos);
}

// The demo, loose and packed, is clean.
TEST(Lint, TheDemoIsClean) {
    // The demo must lint clean both as loose files and, below, packed into a single root.pfs with
    // nothing else beside it.
    ProgramResult result = runBuiltProgram("tools/kadrell-lint/kadrell-lint", {KADRELL_DEMO_DIR});
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_TRUE(problemLines(result.output).empty()) << result.output;

    TempGameFolder folder;
    ASSERT_EQ(runBuiltProgram("tools/kadrell-pack",
                              {"create", (folder.path() / "game/root.pfs").string(), KADRELL_DEMO_DIR})
                  .exitStatus,
              0);
    result = runBuiltProgram("tools/kadrell-lint/kadrell-lint", {(folder.path() / "game").string()});
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_TRUE(problemLines(result.output).empty()) << result.output;
}

// The linter's attribute table speaks of the engine's tags only, so a renamed tag cannot leave
// it checking a name nobody uses.
TEST(Lint, AttributeTableNamesOnlyRegisteredTags) {
    // Gathers every tag name the engine registers, across all groups.
    std::set<std::string_view> registered;
    for (const TagGroup& group : engineTagGroups()) registered.insert(group.names.begin(), group.names.end());
    for (std::string_view tag : tagsWithKnownAttributes()) EXPECT_TRUE(registered.count(tag)) << tag;
    // Each tag that has a file attribute must be registered and must also accept that attribute in
    // the table of known attributes.
    for (const FileAttribute& attribute : fileAttributes()) {
        EXPECT_TRUE(registered.count(attribute.tag)) << attribute.tag;
        EXPECT_TRUE(tagKnowsAttribute(attribute.tag, attribute.attribute)) << attribute.attribute;
    }
    // An attribute name ending in a number is accepted here; lefy, the typo from the first test,
    // is not.
    EXPECT_TRUE(tagKnowsAttribute("httppost", "header_key12"));
    EXPECT_FALSE(tagKnowsAttribute("lyprop", "lefy"));
    // mymacro is no engine tag, so any attribute on it is accepted, as macro attributes are not
    // known ahead.
    EXPECT_TRUE(tagKnowsAttribute("mymacro", "anything"));
}
