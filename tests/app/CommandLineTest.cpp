/*
 * Checks the command-line helpers. parseCommandLine turns one line into an ArgumentMap, and
 * joinArguments rebuilds such a line from argv so that parsing it gives back the same entries.
 * lastArgumentIsGameFolder decides whether the final argument is read as the game folder, and
 * parseDateOption reads the date switch. Every table case streams its input line into the failure
 * message so a failing case can be told apart.
 */
#include <gtest/gtest.h>

#include "app/CommandLine.h"
#include "support/TempGameFolder.h"

using namespace kadrell;

// Switches start with - or /. A word after a switch is that switch's value, and a word with no
// switch before it takes the next positional key, counted from "0". Single or double quotes group
// words. Only one leading hyphen is removed, so --dump-vars becomes the key -dump-vars, and a
// hyphen inside a key stays.
TEST(CommandLine, Entries) {
    struct Case {
        const char* line;
        ArgumentMap expected;
    } cases[] = {
        {"-a -b x 'c d' /e", {{"a", ""}, {"b", "x"}, {"0", "c d"}, {"e", ""}}},
        {"", {}},
        {"   ", {}},
        {"/fsr", {{"fsr", ""}}},
        {"/p 1234", {{"p", "1234"}}},
        {"game other", {{"0", "game"}, {"1", "other"}}},
        {"-x \"a 'b\" -x 2", {{"x", "2"}}},          // the last value of a key wins
        {"-k 'unterminated value", {{"k", "unterminated value"}}},
        {"-A 1 -a 2", {{"A", "1"}, {"a", "2"}}},     // keys are case-sensitive
        {"--dump-vars \"/tmp/v.json\" \"/home/me/game\"",
         {{"-dump-vars", "/tmp/v.json"}, {"0", "/home/me/game"}}},
        {"-a-b c", {{"a-b", "c"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(parseCommandLine(c.line), c.expected) << c.line;
}

// joinArguments is given the switches that take no value; without that list, "--headless
// /home/me/game" would read the path as the value of -headless. Quoting in the joined line keeps
// spaces, embedded double quotes and an empty value intact, so "-empty" still ends with an empty
// value and "game" stays positional.
TEST(CommandLine, JoinedArgvKeepsPathsAndFlagsApart) {
    const std::vector<std::string> valueless = {"--headless", "/fsr"};
    struct Case {
        std::vector<std::string> argv;
        ArgumentMap expected;
    } cases[] = {
        {{"--dump-vars", "/tmp/v.json", "/home/me/game"},
         {{"-dump-vars", "/tmp/v.json"}, {"0", "/home/me/game"}}},
        {{"--headless", "/home/me/game", "--frames", "10"},
         {{"-headless", ""}, {"0", "/home/me/game"}, {"-frames", "10"}}},
        {{"/fsr", "my game"}, {{"fsr", ""}, {"0", "my game"}}},
        {{"/p", "1234"}, {{"p", "1234"}}},
        {{"-title", "say \"hi\" there"}, {{"title", "say \"hi\" there"}}},
        {{"-empty", "", "game"}, {{"empty", ""}, {"0", "game"}}},
    };
    for (const Case& c : cases) {
        const std::string line = joinArguments(c.argv, valueless);
        EXPECT_EQ(parseCommandLine(line), c.expected) << line;
    }
}

// A last argument that names an existing folder becomes positional 0 even when it starts with - or
// /, as an absolute path does. notes.txt is not a folder, and -fsr is in the valueless list, so
// both are parsed as usual.
TEST(CommandLine, LastArgumentNamingAFolderIsTheGameFolder) {
    kadrell::test::TempGameFolder folder;
    folder.write("games/system.ini", "");
    folder.write("-demo/system.ini", "");
    folder.write("-fsr/system.ini", ""); // a folder, but "-fsr" stays the switch
    folder.write("notes.txt", "");
    const std::string games = (folder.path() / "games").string();
    const std::vector<std::string> valueless = {"--headless", "/fsr", "-fsr"};
    struct Case {
        std::vector<std::string> argv;
        ArgumentMap expected;
    } cases[] = {
        // A folder right under the root would otherwise read as the switch "-games".
        {{"--headless", games}, {{"-headless", ""}, {"0", games}}},
        {{"--frames", "10", "-demo"}, {{"-frames", "10"}, {"0", "-demo"}}},
        {{"--log", "out.txt", games}, {{"-log", "out.txt"}, {"0", games}}},
        // Not last, not a folder, or a switch of the engine: parsed as before.
        {{"-demo", "--headless"}, {{"demo", ""}, {"-headless", ""}}},
        {{"--events", "notes.txt"}, {{"-events", "notes.txt"}}},
        {{"-fsr"}, {{"fsr", ""}}},
    };
    for (const Case& c : cases) {
        // The third argument tells joinArguments to mark the last element of argv as the game
        // folder.
        const std::string line =
            joinArguments(c.argv, valueless, lastArgumentIsGameFolder(c.argv, valueless));
        EXPECT_EQ(parseCommandLine(line), c.expected) << line;
    }
}

// Only the exact form with dashes, a T and two-digit fields is accepted, read as seconds since the
// epoch. The bad list covers impossible days of the month, a leap day outside a leap year, a
// month, hour or minute out of range, a space instead of T, a one-digit month, a time before the
// epoch, a zone suffix and a sign.
TEST(CommandLine, DateOption) {
    EXPECT_EQ(parseDateOption("1970-01-01T00:00:00"), std::time_t{0});
    EXPECT_EQ(parseDateOption("2000-01-01T00:00:00"), std::time_t{946684800});
    EXPECT_EQ(parseDateOption("2024-02-29T23:59:59"), std::time_t{1709251199});
    for (const char* bad : {"", "2024-02-30T00:00:00", "2023-02-29T12:00:00", "2024-13-01T00:00:00",
                            "2024-04-01T24:00:00", "2024-04-01T09:60:00", "2024-04-01 09:30:00",
                            "2024-4-01T09:30:00", "1969-12-31T23:59:59", "2024-04-01T09:30:00Z",
                            "+024-04-01T09:30:00"})
        EXPECT_FALSE(parseDateOption(bad)) << bad;
}
