// What a newcomer meets first: --help and --version of every program, the start-up's messages
// on a folder that holds no game, and the dates a headless run shows.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "support/RunProgram.h"
#include "support/TempGameFolder.h"

using kadrell::test::ProgramResult;
using kadrell::test::runBuiltProgram;
using kadrell::test::TempGameFolder;

// The loop checks every built program for the usual help and version output; each path is relative
// to the build tree that runBuiltProgram runs from.
TEST(Programs, HelpAndVersionInTheUsualForm) {
    for (const std::string program :
         {"src/kadrell", "tools/kadrell-pack", "tools/kadrell-ksb", "tools/kadrell-lint/kadrell-lint"}) {
        // The program's own name is what follows the last slash, e.g.
        // "tools/kadrell-lint/kadrell-lint" gives "kadrell-lint", and the texts below must use
        // that name.
        const std::string name = program.substr(program.rfind('/') + 1);
        const ProgramResult help = runBuiltProgram(program, {"--help"});
        EXPECT_EQ(help.exitStatus, 0) << program;
        // rfind with position 0 can only match at the very start, so this passes only when the
        // help text begins with "Usage: kadrell-pack " and not when the phrase turns up later.
        EXPECT_EQ(help.output.rfind("Usage: " + name + " ", 0), 0u) << help.output;
        EXPECT_NE(help.output.find("--version"), std::string::npos) << program;

        const ProgramResult version = runBuiltProgram(program, {"--version"});
        EXPECT_EQ(version.exitStatus, 0) << program;
        // The version line starts with the name, a space and a zero major number, e.g. "kadrell
        // 0.".
        EXPECT_EQ(version.output.rfind(name + " 0.", 0), 0u) << version.output;
        // The first newline must be the last character, so the version is exactly one line ending
        // in a newline.
        EXPECT_EQ(version.output.find('\n'), version.output.size() - 1) << version.output;
    }
}

// A folder that holds only a text file must be refused with exit status 1, a localized report and
// an English explanation.
TEST(Programs, FolderWithoutAGameIsExplainedInEnglish) {
    TempGameFolder folder;
    folder.write("empty/readme.txt", "not a game");
    const ProgramResult result =
        runBuiltProgram("src/kadrell", {"--headless", (folder.path() / "empty").string()});
    EXPECT_EQ(result.exitStatus, 1);
    // The report stays as it is; the English cause is the last line.
    EXPECT_NE(result.output.find("起動スクリプトの読み込みに失敗しました。"), std::string::npos);
    // Searching back from size() - 2 skips the final newline and finds the one before the last
    // line; the extracted line keeps its own newline, which is why the expected text ends in "\n".
    const std::string lastLine =
        result.output.substr(result.output.rfind('\n', result.output.size() - 2) + 1);
    // The message quotes the folder as it was given and lists every file or archive that was
    // looked for.
    EXPECT_EQ(lastLine, "kadrell: \"" + (folder.path() / "empty").string() +
                            "\" is not a game folder: it has no system.ini, no main.iet and no "
                            "archive (looked for kadrell.pfs or root.pfs)\n");
}

// Dates come from --date (or a fixed day) and advance with the frame clock, the same in every
// time zone.
TEST(Programs, HeadlessDatesAreVirtual) {
    // The script reads the date and Unix time, waits two seconds of script time, reads them again,
    // and finally converts a fixed Unix time.
    TempGameFolder folder;
    folder.write("game/system.ini", "[WINDOWS]\nCHARSET=UTF-8\n");
    folder.write("game/main.iet", "[var name=f.start system=date]\n"
                                  "[var name=f.startunix system=unixtime]\n"
                                  "[wait time=2000]\n"
                                  "[var name=f.later system=date]\n"
                                  "[var name=f.laterunix system=unixtime]\n"
                                  "[var name=f.epoch system=date unixtime=86399]\n"
                                  "[exit]\n");
    ::setenv("TZ", "JST-9", 1); // a zone far from UTC, inherited by the engine
    // Options go before the game folder, which is always the last argument; a failed exit status
    // is recorded but the dump is still read and returned.
    auto run = [&](std::vector<std::string> extra) {
        // 300 frames must be enough for the 2000 ms wait to end and [exit] to run, or the later
        // variables would be missing.
        std::vector<std::string> arguments = {"--headless", "--frames", "300", "--dump-vars",
                                              (folder.path() / "vars.json").string()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        arguments.push_back((folder.path() / "game").string());
        const ProgramResult result = runBuiltProgram("src/kadrell", arguments);
        EXPECT_EQ(result.exitStatus, 0) << result.output;
        return folder.read("vars.json");
    };
    // A plain substring search, so each expected pair must match the dump's exact spacing, "key":
    // "value".
    auto has = [](const std::string& json, const std::string& pair) {
        return json.find(pair) != std::string::npos;
    };

    // 2024-12-31T23:59:58 is read as UTC, which is Unix time 1735689598; two seconds later,
    // 1735689600, is 2025-01-01 00:00:00, so the wait crosses a day, a month and a year.
    std::string vars = run({"--date", "2024-12-31T23:59:58"});
    EXPECT_TRUE(has(vars, "\"f.start.year\": \"2024\"")) << vars;
    EXPECT_TRUE(has(vars, "\"f.start.hour\": \"23\"")) << vars;
    EXPECT_TRUE(has(vars, "\"f.start.second\": \"58\"")) << vars;
    EXPECT_TRUE(has(vars, "\"f.startunix\": \"1735689598\"")) << vars;
    EXPECT_TRUE(has(vars, "\"f.later.year\": \"2025\"")) << vars; // two seconds on
    EXPECT_TRUE(has(vars, "\"f.later.month\": \"1\"")) << vars;
    EXPECT_TRUE(has(vars, "\"f.later.second\": \"0\"")) << vars;
    EXPECT_TRUE(has(vars, "\"f.laterunix\": \"1735689600\"")) << vars;
    // Unix time 86399 is 1970-01-01 23:59:59 UTC; in JST it would be 08:59, so hour 23 shows that
    // TZ is ignored.
    EXPECT_TRUE(has(vars, "\"f.epoch.hour\": \"23\"")) << vars; // read in UTC too

    // Without --date, the start is 2000-01-01 00:00:00 UTC, Unix time 946684800.
    vars = run({});
    EXPECT_TRUE(has(vars, "\"f.start.year\": \"2000\"")) << vars;
    EXPECT_TRUE(has(vars, "\"f.startunix\": \"946684800\"")) << vars;
    ::unsetenv("TZ");
}

// s.copyright names exactly the outside libraries the executable links (Boost is headers only
// and is named whenever it is used).
TEST(Programs, CopyrightNamesTheLinkedLibraries) {
    TempGameFolder folder;
    folder.write("game/system.ini", "[WINDOWS]\nCHARSET=UTF-8\n");
    folder.write("game/main.iet", "[exit]\n");
    const ProgramResult run = runBuiltProgram(
        "src/kadrell", {"--headless", "--dump-vars", (folder.path() / "vars.json").string(),
                        (folder.path() / "game").string()});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    const std::string vars = folder.read("vars.json");
    const std::size_t start = vars.find("\"s.copyright\": \"");
    ASSERT_NE(start, std::string::npos) << vars;
    // The substring runs from the key to the end of its line, so the searches below only look
    // inside this one entry.
    const std::string copyright = vars.substr(start, vars.find('\n', start) - start);

    // The binary is located through KADRELL_BINARY_DIR when it is set, and in the current
    // directory otherwise.
    const char* binaryDir = std::getenv("KADRELL_BINARY_DIR");
    // readelf -d prints the dynamic section; its (NEEDED) entries are the shared libraries the
    // executable loads directly.
    const std::string command =
        std::string("readelf -d ") + (binaryDir ? binaryDir : ".") + "/src/kadrell";
    // The pclose deleter closes the pipe on every way out of the test, including a failed ASSERT.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), &::pclose);
    ASSERT_TRUE(pipe);
    std::string needed;
    char buffer[512];
    // Only the (NEEDED) lines are kept, so the soname searches below cannot match other entries of
    // the listing.
    while (std::fgets(buffer, sizeof buffer, pipe.get()))
        if (std::string(buffer).find("(NEEDED)") != std::string::npos) needed += buffer;
    // SDL2 is always linked, so its absence means readelf gave no usable listing and the
    // comparisons below would prove nothing.
    ASSERT_NE(needed.find("libSDL2"), std::string::npos) << needed;

    // Each pair gives the name as shown to the player and the soname prefix to look for; "libz.so"
    // carries its suffix because "libz" alone is also a prefix of names such as libzstd.
    const std::pair<const char*, const char*> libraries[] = {
        {"SDL2", "libSDL2"},          {"libpng", "libpng"},       {"libjpeg-turbo", "libjpeg"},
        {"zlib", "libz.so"},          {"FreeType", "libfreetype"}, {"fontconfig", "libfontconfig"},
        {"libogg", "libogg"},         {"libvorbis", "libvorbis"}, {"libtheora", "libtheora"},
        {"Lua 5.1", "liblua5.1"},     {"OpenSSL", "libssl"},
    };
    // The two booleans must agree: a library named but not linked fails just as much as one linked
    // but not named.
    for (const auto& [shown, soname] : libraries)
        EXPECT_EQ(copyright.find(shown) != std::string::npos, needed.find(soname) != std::string::npos)
            << shown << " in " << copyright << "\n" << needed;
}
