// The --dump-vars JSON: every string valid UTF-8 and properly escaped, whatever bytes the
// variables hold.
#include <gtest/gtest.h>

#include "app/VariableDump.h"
#include "data/variables/CKadrellVariables.h"

using namespace kadrell;

TEST(VariableDump, EscapesAndReplacesBrokenUtf8) {
    // Each broken sequence (the longest start of a character, else one byte) becomes one U+FFFD.
    const std::string bad = "\xEF\xBF\xBD";
    struct Case {
        const char* why;
        std::string value;
        std::string json;
    } cases[] = {
        {"valid text stays", "日本 é 😀", "日本 é 😀"},
        {"escapes", "\"\\\n\r\t\x01", "\\\"\\\\\\n\\r\\t\\u0001"},
        {"lone byte", "a\xFF" "b", "a" + bad + "b"},
        {"lone continuation", "\x80", bad},
        {"cut short by another character", "\xC3(", bad + "("},
        {"cut short at the end", "x\xE2\x82", "x" + bad},
        {"overlong", "\xC0\xAF\xE0\x80\xAF", bad + bad + bad + bad + bad},
        {"surrogate", "\xED\xA0\x80", bad + bad + bad},
        {"above U+10FFFF", "\xF4\x90\x80\x80", bad + bad + bad + bad},
        {"largest character", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
    };
    for (const Case& c : cases) {
        CKadrellVariables variables;
        variables.SetString("f.v", c.value);
        EXPECT_EQ(variablesAsJson(variables), "{\n  \"f.v\": \"" + c.json + "\"\n}\n") << c.why;
    }
    CKadrellVariables variables;
    variables.SetString("f.\xC3", "1");
    EXPECT_EQ(variablesAsJson(variables), "{\n  \"f." + bad + "\": \"1\"\n}\n");
}
