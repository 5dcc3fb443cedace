#include <gtest/gtest.h>

#include "app/CommandLine.h"

using namespace kadrell;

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
