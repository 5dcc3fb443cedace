/*
 * Tests the var tag systems that do not touch files: data, queries passed to the engine,
 * var_exist, delete and array, random, length, find and substr, explode and implode, the size
 * limits, URL and character-reference decoding, base64, HMAC-SHA1, encoding conversion, unixtime,
 * os and date. The tag draws from its own generator, and a second generator with the same seed
 * predicts each draw as long as the test draws from it once per tag draw, in the same order.
 * Errors go to a RecordedErrors, and engine queries are recorded as "system:id". Tests that depend
 * on the engine encoding set it with EngineEncodingScope, which restores the previous value when
 * the test ends.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <set>

#include "core/Base64.h"
#include "data/tags/VarTag.h"
#include "TagTestSupport.h"

using namespace kadrell;
using namespace kadrell::test;

namespace {

// Both generators use this seed; the value only matters in that the two must match.
constexpr uint32_t kSeed = 20240601;

class VarTagTest : public ::testing::Test {
protected:
    // Runs [var name=<name> ...] and returns what the target holds afterwards.
    void run(const AttributeList& attributes) { tag.run(makeBlock("var", attributes)); }
    // The result is read as text whatever was stored; isText checks the stored type.
    std::string call(const std::string& system, AttributeList attributes) {
        attributes.emplace_back("system", system);
        attributes.emplace_back("name", "t.out");
        run(attributes);
        return vars.GetString("t.out");
    }
    // A missing variable counts as not text.
    bool isText(const std::string& name) const {
        const CVariant* value = vars.Find(name);
        return value && value->IsString();
    }

    CKadrellVariables vars;
    CEngineRandom random{kSeed};
    // Every tag draw must be matched by exactly one draw here, including draws whose result a test
    // ignores, or later expectations drift.
    CEngineRandom reference{kSeed}; // draws what the tag's generator will draw
    RecordedErrors errors;
    std::vector<std::string> queries;
    // The query callback records each query it receives and returns true every time.
    CVarTag tag{vars, random, errors.sink(), [this](const std::string& system, const CScriptBlock& block) {
                    queries.push_back(system + ":" + block.get("id"));
                    return true;
                }};
};

TEST_F(VarTagTest, DataStoresTextAndNothingElse) {
    // data takes precedence over the system attribute: the value is stored as text and random is
    // never run.
    run({{"name", "f.a"}, {"data", "1"}, {"system", "random"}});
    EXPECT_EQ(vars.GetString("f.a"), "1");
    EXPECT_TRUE(isText("f.a"));
    // No draw was made: the next one is the generator's first.
    run({{"name", "f.r"}, {"system", "random"}});
    EXPECT_EQ(vars.GetInt("f.r"), static_cast<int32_t>(reference.draw()));

    run({{"name", "f.empty"}, {"data", ""}}); // present but empty still stores
    EXPECT_TRUE(isText("f.empty"));
}

TEST_F(VarTagTest, AbsentOrUnknownSystemDoesNothingAndEngineQueriesGoToTheEngine) {
    // With system absent or empty nothing is stored, so the variable store stays empty.
    run({{"name", "f.a"}});
    run({{"name", "f.a"}, {"system", ""}});
    EXPECT_EQ(vars.Count(), 0u);

    // screen_width goes to the engine callback with its id, while os is answered by the tag itself
    // and never reaches the callback.
    run({{"name", "f.a"}, {"system", "screen_width"}, {"id", "7"}});
    run({{"name", "f.a"}, {"system", "os"}});
    EXPECT_EQ(queries, std::vector<std::string>{"screen_width:7"});
    EXPECT_EQ(vars.GetString("f.a"), "windows");

    CVarTag alone(vars, random, {}); // no engine, no error sink: still safe
    // An engine query and a substr error go through a tag built without an engine callback or
    // error sink, and neither stores anything.
    alone.run(makeBlock("var", {{"name", "f.b"}, {"system", "get_layer_info"}}));
    alone.run(makeBlock("var", {{"name", "f.b"}, {"system", "substr"}, {"position", "-1"}}));
    EXPECT_EQ(vars.Find("f.b"), nullptr);
}

TEST_F(VarTagTest, VarExistLooksAtTheTopFrameFirstOrOnlyAtIt) {
    vars.SetInt("f.global", 1);
    EXPECT_EQ(call("var_exist", {{"target", "f.global"}}), "1");
    EXPECT_EQ(call("var_exist", {{"target", "f.none"}}), "0");
    // Before any frame is pushed, local=1 finds nothing even for an existing global.
    EXPECT_EQ(call("var_exist", {{"target", "f.global"}, {"local", "1"}}), "0"); // no frame

    vars.PushFrame();
    vars.TopFrame()->SetInt("x", 5);
    // x lives only in the top frame. With local absent or "0", the top frame is searched and then
    // the globals; with local=1, only the top frame is searched.
    const struct {
        const char* target;
        const char* local; // nullptr: attribute absent
        const char* expected;
    } cases[] = {
        {"x", "1", "1"},        {"x", nullptr, "1"},          {"f.global", "1", "0"},
        {"f.global", "0", "1"}, {"f.global", nullptr, "1"},   {"y", "yes", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " local=" + (c.local ? c.local : "(absent)"));
        AttributeList attributes{{"target", c.target}};
        if (c.local) attributes.emplace_back("local", c.local);
        EXPECT_EQ(call("var_exist", attributes), c.expected);
        // var_exist stores its 0 or 1 as a non-text value.
        EXPECT_FALSE(isText("t.out"));
    }
}

TEST_F(VarTagTest, DeleteAndArray) {
    vars.SetInt("f.list.0", 1);
    vars.SetInt("f.list.1", 2);
    vars.SetInt("f.other", 3);
    // Deleting f.list removes the elements under it but leaves the unrelated f.other.
    run({{"name", "f.list"}, {"system", "delete"}});
    EXPECT_EQ(vars.Find("f.list.0"), nullptr);
    EXPECT_EQ(vars.Find("f.list.1"), nullptr);
    EXPECT_NE(vars.Find("f.other"), nullptr);

    run({{"name", "f.arr"}, {"system", "array"}});
    // array creates only a size of 0, stored as an integer.
    EXPECT_EQ(vars.GetInt("f.arr.size"), 0);
    EXPECT_FALSE(isText("f.arr.size"));
}

TEST_F(VarTagTest, RandomDrawsFromTheEngineGenerator) {
    std::set<int32_t> seen;
    for (int i = 0; i < 600; ++i) {
        // With both bounds the result is min + draw % (max - min + 1); here that is 1 + draw % 6.
        const int32_t value = std::stoi(call("random", {{"min", "1"}, {"max", "6"}}));
        ASSERT_EQ(value, 1 + static_cast<int32_t>(reference.draw() % 6));
        seen.insert(value);
    }
    // 600 draws are enough to hit all six faces with this seed.
    EXPECT_EQ(seen, (std::set<int32_t>{1, 2, 3, 4, 5, 6}));

    EXPECT_EQ(call("random", {}), std::to_string(reference.draw()));
    EXPECT_FALSE(isText("t.out"));
    // Only one bound given: the plain draw.
    EXPECT_EQ(call("random", {{"min", "10"}}), std::to_string(reference.draw()));
    EXPECT_EQ(call("random", {{"min", "-3"}, {"max", "-3"}}), "-3");
    // The tag still drew for the min == max call, so the reference skips one draw to stay in step.
    reference.draw();
    // The whole int range must not overflow.
    EXPECT_EQ(call("random", {{"min", "-2147483648"}, {"max", "2147483647"}}),
              std::to_string(-2147483648LL + reference.draw()));
}

TEST_F(VarTagTest, RandomWithMaxBelowMinIsAnErrorThatDrawsNothing) {
    vars.SetString("t.out", "kept");
    for (const char* max : {"4", "3"}) { // 4 would divide by zero
        // Both calls keep the target's old value and report one error each.
        EXPECT_EQ(call("random", {{"min", "5"}, {"max", max}}), "kept");
    }
    EXPECT_EQ(errors.messages.size(), 2u);
    // This plain draw matches the reference's next draw, which proves neither failed call drew.
    EXPECT_EQ(call("random", {}), std::to_string(reference.draw()));
}

TEST_F(VarTagTest, LengthCountsBytesOrEngineCharacters) {
    struct Case {
        TextEncoding encoding;
        std::string source;
        const char* mode;
        const char* expected;
    };
    const Case cases[] = {
        {TextEncoding::ShiftJis, sjis("日本"), nullptr, "4"},
        {TextEncoding::ShiftJis, sjis("日本"), "0", "4"},
        {TextEncoding::ShiftJis, sjis("日本"), "1", "2"},
        {TextEncoding::ShiftJis, sjis("aｱ日"), "1", "3"}, // half-width katakana is one byte
        {TextEncoding::EucJp, fromUtf8("日本", TextEncoding::EucJp), "1", "2"},
        {TextEncoding::Utf8, "日本", "0", "6"},
        {TextEncoding::Utf8, "日本", "1", "2"},
        {TextEncoding::Utf8, "", "1", "0"},
        {TextEncoding::ShiftJis, "a\x93", "1", "2"}, // a lead byte cut short still counts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source + " mode " + (c.mode ? c.mode : "(absent)"));
        EngineEncodingScope encoding(c.encoding);
        AttributeList attributes{{"source", c.source}};
        if (c.mode) attributes.emplace_back("mode", c.mode);
        EXPECT_EQ(call("length", attributes), c.expected);
        EXPECT_FALSE(isText("t.out"));
    }
    // A missing source counts as empty, giving 0.
    EXPECT_EQ(call("length", {}), "0");
    vars.SetString("t.out", "kept");
    // An unknown mode leaves the target unchanged.
    EXPECT_EQ(call("length", {{"source", "abc"}, {"mode", "2"}}), "kept");
}

TEST_F(VarTagTest, FindGivesTheByteOffset) {
    EngineEncodingScope encoding(TextEncoding::ShiftJis);
    const struct {
        std::string source, string;
        const char* expected;
    } cases[] = {
        {"abcabc", "c", "2"}, {"abc", "x", "-1"}, {"", "a", "-1"},
        {"", "", "-1"},       {"abc", "abcd", "-1"}, {sjis("日本"), sjis("本"), "2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source + " / " + c.string);
        EXPECT_EQ(call("find", {{"source", c.source}, {"string", c.string}}), c.expected);
    }
    // With both attributes missing the result is -1.
    EXPECT_EQ(call("find", {}), "-1");
}

TEST_F(VarTagTest, SubstrByBytesAndByCharacters) {
    EngineEncodingScope encoding(TextEncoding::ShiftJis);
    const std::string japanese = sjis("日本語abc"); // 9 bytes, 6 characters
    const struct {
        std::string source;
        const char* position;
        const char* length;
        const char* mode;
        std::string expected;
    } cases[] = {
        {"abcdef", "2", "3", nullptr, "cde"},
        {"abcdef", "6", "0", "0", ""},
        {"abcdef", nullptr, nullptr, nullptr, ""},
        {japanese, "2", "2", "0", sjis("本")},
        {japanese, "1", "2", "1", sjis("本語")},
        {japanese, "3", "5", "1", "abc"}, // fits in bytes; stops at the end of the text
        {japanese, "0", "1", "1", sjis("日")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.position ? c.position : "-") + "," + (c.length ? c.length : "-") +
                     " mode " + (c.mode ? c.mode : "-"));
        AttributeList attributes{{"source", c.source}};
        if (c.position) attributes.emplace_back("position", c.position);
        if (c.length) attributes.emplace_back("length", c.length);
        if (c.mode) attributes.emplace_back("mode", c.mode);
        EXPECT_EQ(call("substr", attributes), c.expected);
        EXPECT_TRUE(isText("t.out"));
    }
    // None of these cases reports an error.
    EXPECT_TRUE(errors.messages.empty());
}

TEST_F(VarTagTest, SubstrErrorsLeaveTheTargetUnchanged) {
    EngineEncodingScope encoding(TextEncoding::ShiftJis);
    const std::string negative = "positionパラメータまたはlengthパラメータに負の値が設定されています。";
    const std::string tooLong = "positionパラメータとlengthパラメータの合計が、sourceパラメータの長さを超えています。";
    const struct {
        std::string source;
        const char *position, *length, *mode;
        std::string message;
    } cases[] = {
        {"abcdef", "4", "3", "0", tooLong},
        {sjis("日本語abc"), "2", "10", "1", tooLong}, // bytes decide in every mode
        {"abcdef", "-1", "2", "0", negative},
        {"abcdef", "1", "-2", "0", negative},
        {"abcdef", "2147483647", "2147483647", "0", tooLong}, // no overflow
        {"abcdef", "-1", "100", "9", negative},               // checked before the mode
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.position) + "," + c.length);
        errors.messages.clear();
        vars.SetString("t.out", "kept");
        EXPECT_EQ(call("substr", {{"source", c.source}, {"position", c.position}, {"length", c.length},
                                  {"mode", c.mode}}),
                  "kept");
        EXPECT_EQ(errors.messages, std::vector<std::string>{c.message});
    }
    errors.messages.clear();
    // An unknown mode with valid bounds keeps the target and reports no error.
    EXPECT_EQ(call("substr", {{"source", "abc"}, {"position", "0"}, {"length", "1"}, {"mode", "2"}}), "kept");
    EXPECT_TRUE(errors.messages.empty());
}

// The elements of the array `name` as explode left them.
std::vector<std::string> elementsOf(const CKadrellVariables& vars, const std::string& name) {
    std::vector<std::string> elements;
    // Reads f.size elements in index order, so a missing size yields an empty list.
    for (int32_t i = 0; i < vars.GetInt(name + ".size"); ++i)
        elements.push_back(vars.GetString(name + "." + std::to_string(i)));
    return elements;
}

TEST_F(VarTagTest, ExplodeSplitsWithEscapes) {
    using List = std::vector<std::string>;
    const struct {
        std::string source;
        const char* delimiter; // nullptr: absent
        const char* escape;
        List expected;
    } cases[] = {
        {"a,b", nullptr, nullptr, {"a", "b"}},
        {"a,", nullptr, nullptr, {"a", ""}},
        {"", nullptr, nullptr, {""}},
        {",", nullptr, nullptr, {"", ""}},
        {"a\\,b", nullptr, nullptr, {"a,b"}},
        {"a\\,b,c", nullptr, nullptr, {"a,b", "c"}},
        {"a\\\\,b", nullptr, nullptr, {"a\\", "b"}},
        {"a\\", nullptr, nullptr, {"a"}},                   // escape at the very end is dropped
        {"a\\\nb", "\n", nullptr, {"a", "b"}},             // an escaped line feed is scanned normally
        {"a\\\nb", nullptr, nullptr, {"a\nb"}},
        {"a::b:", "::", nullptr, {"a", "b", ""}},          // a delimiter cut short still counts
        {"a:b", "::", nullptr, {"a:b"}},
        {"a#,b%%c,d", nullptr, "#%", {"a,b%c", "d"}},
        {"a\\,b", nullptr, "", {"a\\", "b"}},              // no escape characters at all
        {"a,b", "", nullptr, {"a,b"}},                     // an empty delimiter never matches
        {"a|b,c", "|", nullptr, {"a", "b,c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("source \"" + c.source + "\"");
        AttributeList attributes{{"name", "f.list"}, {"system", "explode"}, {"source", c.source}};
        if (c.delimiter) attributes.emplace_back("delimiter", c.delimiter);
        if (c.escape) attributes.emplace_back("escape", c.escape);
        // Elements from the previous case are erased so a shorter result cannot leave stale
        // entries behind.
        vars.Erase("f.list");
        run(attributes);
        EXPECT_EQ(elementsOf(vars, "f.list"), c.expected);
        // The size is stored as an integer and the elements as text.
        EXPECT_FALSE(isText("f.list.size"));
        EXPECT_TRUE(isText("f.list.0"));
    }
    // Without a source nothing is created, not even a size.
    run({{"name", "f.none"}, {"system", "explode"}});
    EXPECT_EQ(vars.Find("f.none.size"), nullptr);
}

TEST_F(VarTagTest, ExplodeNeverMatchesTrailBytes) {
    EngineEncodingScope encoding(TextEncoding::ShiftJis);
    // "ソ" ends in the byte of "\", "ポ" in that of "|".
    run({{"name", "f.a"}, {"system", "explode"}, {"source", sjis("ソ,a")}});
    EXPECT_EQ(elementsOf(vars, "f.a"), (std::vector<std::string>{sjis("ソ"), "a"}));
    run({{"name", "f.b"}, {"system", "explode"}, {"source", sjis("ポ|a")}, {"delimiter", "|"}});
    EXPECT_EQ(elementsOf(vars, "f.b"), (std::vector<std::string>{sjis("ポ"), "a"}));
    // A multibyte escape character, and an escaped multibyte character copied whole.
    run({{"name", "f.c"}, {"system", "explode"}, {"source", sjis("x＃,y＃ソ,z")}, {"escape", sjis("＃")}});
    EXPECT_EQ(elementsOf(vars, "f.c"), (std::vector<std::string>{sjis("x,yソ"), "z"}));
}

TEST_F(VarTagTest, ImplodeJoinsAnArray) {
    vars.SetInt("f.a.size", 3);
    vars.SetString("f.a.0", "x");
    vars.SetInt("f.a.1", 7);
    // Each element becomes text: the integer 7 gives "7", and the missing f.a.2 adds an empty
    // element after the last delimiter.
    EXPECT_EQ(call("implode", {{"source", "f.a"}}), "x,7,"); // f.a.2 is missing: empty
    EXPECT_TRUE(isText("t.out"));
    EXPECT_EQ(call("implode", {{"source", "f.a"}, {"delimiter", "--"}}), "x--7--");
    EXPECT_EQ(call("implode", {{"source", "f.a"}, {"delimiter", ""}}), "x7");
    // A negative size counts as no elements, and so does a missing array.
    vars.SetInt("f.a.size", -1);
    EXPECT_EQ(call("implode", {{"source", "f.a"}}), "");
    EXPECT_EQ(call("implode", {{"source", "f.nothing"}}), "");
    vars.SetString("t.out", "kept");
    // Without a source the target keeps its value.
    EXPECT_EQ(call("implode", {}), "kept");
}

TEST_F(VarTagTest, ImplodeUndoesExplode) {
    EngineEncodingScope encoding(TextEncoding::ShiftJis);
    for (const char* delimiter : {",", "::", "\t"}) {
        // The empty text explodes to one empty element and implodes back to empty. The Shift JIS
        // text has trail bytes that equal "\\" and "|", so the round trip fails if either is taken
        // for an escape.
        for (const std::string& text : {std::string("a,b::c"), std::string(""), sjis("日本,ソ::ポ|,"),
                                        std::string("::x\t\t")}) {
            SCOPED_TRACE(std::string("delimiter ") + delimiter + " text " + text);
            run({{"name", "f.parts"}, {"system", "explode"}, {"source", text}, {"delimiter", delimiter}});
            EXPECT_EQ(call("implode", {{"source", "f.parts"}, {"delimiter", delimiter}}), text);
        }
    }
}

// Functions that grow a text stop at what a variable may hold: the tag fails with its error
// and the target keeps its value, however large the inputs say the result would be.
TEST_F(VarTagTest, ResultsLongerThanAVariableMayHoldAreTheTagsError) {
    // Each case goes over the limit by a small margin. For example, two halves and a comma make
    // limit + 1 bytes. A size of 2000000000 with missing elements means 1999999999 commas and must
    // be refused before any text is built. url_encode turns limit / 3 + 1 spaces into three bytes
    // each. With a 64 MiB limit, base64 turns 50331651 bytes into 16777217 groups of four, which
    // is 67108868 characters.
    const std::size_t limit = CVariables::kMaxTextBytes;
    vars.SetString("f.big.0", std::string(limit / 2, 'x'));
    vars.SetString("f.big.1", std::string(limit / 2, 'y'));
    vars.SetInt("f.big.size", 2);
    vars.SetInt("f.commas.size", 2000000000); // nothing but delimiters: 2 GB of them
    const struct {
        const char* what;
        AttributeList attributes;
    } cases[] = {
        {"implode of two halves and a comma", {{"system", "implode"}, {"source", "f.big"}}},
        {"implode of a huge size", {{"system", "implode"}, {"source", "f.commas"}}},
        {"url_encode tripling", {{"system", "url_encode"}, {"source", std::string(limit / 3 + 1, ' ')}}},
        {"base64 of three quarters", {{"system", "base64_encode"}, {"source", std::string(limit / 4 * 3 + 3, 'a')}}},
        {"data longer than the limit", {{"data", std::string(limit + 1, 'd')}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        errors.messages.clear();
        vars.SetString("t.out", "kept");
        AttributeList attributes = c.attributes;
        attributes.emplace_back("name", "t.out");
        run(attributes);
        EXPECT_EQ(vars.GetString("t.out"), "kept");
        ASSERT_EQ(errors.messages.size(), 1u);
        EXPECT_NE(errors.messages[0].find("longer than the 64 MiB"), std::string::npos) << errors.messages[0];
    }
    // Right at the limit still works.
    vars.SetInt("f.big.size", 1);
    errors.messages.clear();
    EXPECT_EQ(call("implode", {{"source", "f.big"}}).size(), limit / 2);
    EXPECT_TRUE(errors.messages.empty());
}

// Every element of an explode is a variable: a text of a few megabytes of commas must not
// become millions of them.
TEST_F(VarTagTest, ExplodeRefusesMoreThanAMillionElements) {
    // n commas split into n + 1 elements, so most - 1 commas make exactly 2^20 elements, which is
    // accepted. most commas would make one more, and the whole explode is refused with nothing
    // written.
    const std::size_t most = std::size_t{1} << 20;
    run({{"name", "f.ok"}, {"system", "explode"}, {"source", std::string(most - 1, ',')}});
    EXPECT_EQ(vars.GetInt("f.ok.size"), static_cast<int32_t>(most));
    EXPECT_TRUE(errors.messages.empty());
    run({{"name", "f.no"}, {"system", "explode"}, {"source", std::string(most, ',')}});
    EXPECT_FALSE(vars.Find("f.no.size"));
    EXPECT_FALSE(vars.Find("f.no.0"));
    ASSERT_EQ(errors.messages.size(), 1u);
    EXPECT_NE(errors.messages[0].find("more than 1048576 elements"), std::string::npos);
}

TEST_F(VarTagTest, UrlEncodeAndDecode) {
    // Only letters, digits and "-._~" are kept. Every other byte becomes % followed by two
    // uppercase hex digits, byte by byte, so the two-byte "ü" gives two escapes, and "+" and "%"
    // are escaped too.
    EXPECT_EQ(call("url_encode", {{"source", "a b/ü"}}), "a%20b%2F%C3%BC");
    EXPECT_EQ(call("url_encode", {{"source", "AZaz09-._~+%"}}), "AZaz09-._~%2B%25");
    EXPECT_EQ(call("url_encode", {{"source", std::string("\0\xff", 2)}}), "%00%FF");

    const struct {
        const char* source;
        std::string expected;
    } cases[] = {
        {"a+b%21", "a b!"},
        {"%e3%81%82%E3%81%82", "ああ"},
        {"%4G", "\x04"},
        {"%4Gx", "\x04x"}, // both characters are taken even when the second is no digit
        {"x%4", "x\x04"},  // one character left: it is used
        {"x%", std::string("x\0", 2)},
        {"%%41", std::string("\0" "1", 2)},
        {"100%", std::string("100\0", 4)},
    };
    // A plus becomes a space, and hex digits may be either case. The two characters after % are
    // always consumed, but the value comes only from their leading hex digits. For "%%41", the
    // first % consumes "%4" with no leading digit, which gives 0, and "1" is then copied as it is.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(call("url_decode", {{"source", c.source}}), c.expected);
    }
}

TEST_F(VarTagTest, CharacterReferencesBecomeUtf8) {
    const struct {
        const char* source;
        std::string expected;
    } cases[] = {
        {"&#65;&#x42;&#X63;", "ABc"},
        {"&#12354;&#x3044;", "あい"},
        {"&#x3042", "あ"},              // at the end nothing is dropped
        {"&#65x", "A"},                 // whatever follows the digits goes
        {"&#65あb", "Ab"},              // ... as a whole character
        {"&#;&#x;&#", "&#;&#x;&#"},     // no digits: left as it is
        {"a&b&&#66;", "a&b&B"},
        {"&#65601;", "A"},              // modulo 65536
        {"&#99999999999999999999;", "\xEF\xBF\xBF"},
        {"&#xD83D;&#xDE00;", "\xEF\xBF\xBD\xEF\xBF\xBD"}, // lone surrogates have no UTF-8 form
        {"&#x7FF;&#x800;", "\xDF\xBF\xE0\xA0\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        // Both decimal (&#) and hex (&#x or &#X) references are decoded. After the digits, one
        // following character is dropped whether or not it is a semicolon, and a multibyte UTF-8
        // character is dropped whole.
        EXPECT_EQ(call("character_reference_to_utf8", {{"source", c.source}}), c.expected);
    }
}

TEST_F(VarTagTest, Base64PadsToFourCharacters) {
    const struct {
        std::string source;
        const char* expected;
    } cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},     {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
        {"\xff\xfe\xfd\xfc", "//79/A=="}, {std::string("\0\0\0", 3), "AAAA"},
    };
    // Output is padded with "=" to a multiple of four: one byte gives two characters plus "==",
    // and two bytes give three characters plus "=". The tag and base64Encode must agree on every
    // case.
    for (const auto& c : cases) {
        EXPECT_EQ(call("base64_encode", {{"source", c.source}}), c.expected);
        EXPECT_EQ(base64Encode(c.source), c.expected);
    }
}

TEST_F(VarTagTest, HmacSha1MatchesTheRfc2202Vectors) {
    std::string counting;
    // The key for one case is the bytes 1 to 25.
    for (char c = 1; c <= 25; ++c) counting.push_back(c);
    const struct {
        std::string key, message;
        const char* expected;
    } cases[] = {
        {std::string(20, '\x0b'), "Hi There", "thcxhlUFcmTii8C2+zeMjvFGvgA="},
        {"Jefe", "what do ya want for nothing?", "7/zfauXrL6LSdBbV8YTfnCWafHk="},
        {std::string(20, '\xaa'), std::string(50, '\xdd'), "El1zQrmsEc2Ro5r0iqF7T2PxddM="},
        {counting, std::string(50, '\xcd'), "TJAH9AJiUMa8hBT5v1DIbC1yNdo="},
        {std::string(20, '\x0c'), "Test With Truncation", "TBoDQktV4H/n8nvh1Yu5MkqaWgQ="},
        // Keys longer than a block are hashed first.
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "qkrl4VJy0A6VcFY3zoo7Ve1AIRI="},
        {std::string(80, '\xaa'),
         "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "6OmdD0UjfXhta7qnllx4CLv/GpE="},
    };
    // The 20-byte digest is returned in base64, which is always 28 characters ending in one "=".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(call("hmac_sha1_base64", {{"key", c.key}, {"message", c.message}}), c.expected);
    }
}

TEST_F(VarTagTest, ConvertEncodingChecksItsAttributesInOrder) {
    const std::string noTarget = "変換先文字コード(to)の指定がありません。";
    const std::string noSource = "変換元(source)の指定がありません。";
    const std::string badTarget = "変換先文字コード(to)の指定が不正です。";
    const struct {
        AttributeList attributes;
        std::string message;
    } cases[] = {
        {{}, noTarget},
        {{{"source", "x"}, {"from", "utf8"}}, noTarget},
        {{{"to", "utf8"}}, noSource},
        {{{"to", "utf16"}}, noSource},
        {{{"to", "utf16"}, {"source", "x"}}, badTarget},
        {{{"to", ""}, {"source", "x"}, {"from", "sjis"}}, badTarget},
    };
    // The checks run in this order: to missing, then source missing, then to invalid. So "utf16"
    // with no source reports the missing source, and an empty to given with a source is invalid
    // rather than missing. Each failure reports exactly one message and keeps the target.
    for (const auto& c : cases) {
        errors.messages.clear();
        vars.SetString("t.out", "kept");
        EXPECT_EQ(call("convert_encoding", c.attributes), "kept");
        EXPECT_EQ(errors.messages, std::vector<std::string>{c.message});
    }
}

TEST_F(VarTagTest, ConvertEncodingBetweenNamedEncodings) {
    const std::string text = "日本語";
    const std::string jis = "\x1b$BF|K\\8l\x1b(B";
    const std::string euc = fromUtf8(text, TextEncoding::EucJp);
    // The encoding names sjis, utf8, euc and jis are each accepted as from and as to, and utf8 to
    // utf8 leaves the text as it is.
    EXPECT_EQ(call("convert_encoding", {{"source", sjis(text)}, {"from", "sjis"}, {"to", "utf8"}}), text);
    EXPECT_EQ(call("convert_encoding", {{"source", text}, {"from", "utf8"}, {"to", "euc"}}), euc);
    EXPECT_EQ(call("convert_encoding", {{"source", euc}, {"from", "euc"}, {"to", "jis"}}), jis);
    EXPECT_EQ(call("convert_encoding", {{"source", jis}, {"from", "jis"}, {"to", "sjis"}}), sjis(text));
    EXPECT_EQ(call("convert_encoding", {{"source", text}, {"from", "utf8"}, {"to", "utf8"}}), text);
    EXPECT_TRUE(errors.messages.empty());
}

TEST_F(VarTagTest, ConvertEncodingDetectsTheSourceWhenFromIsMissingOrUnknown) {
    const std::string text = "日本語のテキストです。漢字とひらがな、カタカナを含む文章。";
    const std::string sources[] = {text, sjis(text), fromUtf8(text, TextEncoding::EucJp),
                                   convertText(text, "UTF-8", "ISO-2022-JP").value()};
    // Each of the four forms is detected, whether from is absent or names an encoding the tag does
    // not recognize.
    for (const std::string& source : sources) {
        EXPECT_EQ(call("convert_encoding", {{"source", source}, {"to", "utf8"}}), text);
        EXPECT_EQ(call("convert_encoding", {{"source", source}, {"from", "latin1"}, {"to", "utf8"}}), text);
    }
    // Plain ASCII comes through the jis conversion unchanged.
    EXPECT_EQ(call("convert_encoding", {{"source", "plain"}, {"to", "jis"}}), "plain");
}

TEST_F(VarTagTest, ToUtf8AndToSjisConvertFixedEncodings) {
    EngineEncodingScope encoding(TextEncoding::EucJp); // the engine encoding plays no part
    // to_utf8 reads its source as Shift JIS and to_sjis reads UTF-8, whatever the engine encoding
    // is; half-width katakana survives both directions.
    EXPECT_EQ(call("to_utf8", {{"source", sjis("日本ｱ")}}), "日本ｱ");
    EXPECT_EQ(call("to_sjis", {{"source", "日本ｱ"}}), sjis("日本ｱ"));
    // A missing source gives an empty result.
    EXPECT_EQ(call("to_utf8", {}), "");
}

TEST_F(VarTagTest, UnixtimeAndOs) {
    const auto before = std::time(nullptr);
    // The value is stored as a non-text integer and must lie between two clock reads taken around
    // the call.
    const int32_t now = std::stoi(call("unixtime", {}));
    EXPECT_FALSE(isText("t.out"));
    EXPECT_GE(now, before);
    EXPECT_LE(now, std::time(nullptr));
    EXPECT_EQ(call("os", {}), "windows");
}

TEST_F(VarTagTest, DateUsesLocalTime) {
    const char* previous = std::getenv("TZ");
    // The zone is copied before setenv runs, which may invalidate the pointer; previous is later
    // used only to tell "unset" from "set".
    const std::string saved = previous ? previous : "";
    const struct {
        const char* zone;
        int fields[6];
    } cases[] = {
        {"UTC", {2001, 9, 9, 1, 46, 40}},
        {"JST-9", {2001, 9, 9, 10, 46, 40}},
        {"EST5", {2001, 9, 8, 20, 46, 40}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        setenv("TZ", c.zone, 1);
        tzset();
        // Each of the six fields is stored as an integer under the target name.
        run({{"name", "f.d"}, {"system", "date"}, {"unixtime", "1000000000"}});
        const char* parts[] = {"year", "month", "day", "hour", "minute", "second"};
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(vars.GetInt(std::string("f.d.") + parts[i]), c.fields[i]) << parts[i];
            EXPECT_FALSE(isText(std::string("f.d.") + parts[i]));
        }
    }
    setenv("TZ", "UTC", 1);
    tzset();
    const std::time_t now = std::time(nullptr);
    // Without unixtime the current time is used. Only the year is compared, so a clock tick
    // between the two reads cannot fail the test.
    run({{"name", "f.now"}, {"system", "date"}});
    std::tm utc{};
    gmtime_r(&now, &utc);
    EXPECT_EQ(vars.GetInt("f.now.year"), utc.tm_year + 1900);
    // TZ is restored here because this test changes it itself and has no fixture to undo it.
    if (previous) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

} // namespace
