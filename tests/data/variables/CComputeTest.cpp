#include <gtest/gtest.h>

#include <string>

#include "data/variables/CCompute.h"

using namespace kadrell;

namespace {

class Compute : public ::testing::Test {
protected:
    void SetUp() override {
        compute.SetTextEncoding(TextEncoding::Utf8);
        compute.AddQuoteCharacter();
        compute.SetInt("i", 3);
        compute.SetString("f.item3", "apple");
        compute.SetInt("a3.x", 7);
        compute.SetString("f.s", "abc");
        compute.SetString("f.ten", "10");
        compute.SetString("f.hex", "0x10");
        compute.SetString("f.q", "it's");
    }
    CCompute compute;
};

struct Case {
    const char* expression;
    bool valid;
    const char* result; // "" for invalid expressions
};

constexpr bool ok = true;
constexpr bool invalid = false;

void expectCases(CCompute& compute, std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
        std::string result = "stale";
        EXPECT_EQ(compute.Evaluate(c.expression, result), c.valid) << c.expression;
        EXPECT_EQ(result, c.result) << c.expression;
        EXPECT_EQ(compute.Evaluate(c.expression), c.result) << c.expression;
    }
}

} // namespace

TEST_F(Compute, Arithmetic) {
    expectCases(compute, {
        {"1 + 2", ok, "3"},
        {"1+2", ok, "3"},
        {"\t1\r\n+\n2 ", ok, "3"},
        {"2 + 3 * 4", ok, "14"},
        {"(2 + 3) * 4", ok, "20"},
        {"10 - 3 - 2", ok, "5"},
        {"100 / 10 / 5", ok, "2"},
        {"-7 / 2", ok, "-3"},
        {"-7 % 2", ok, "-1"},
        {"7 % -2", ok, "1"},
        {"10 / 0", invalid, ""},
        {"5 % 0", invalid, ""},
        {"5 / (1 - 1)", invalid, ""},
        {"5 / f.zero", invalid, ""},
        {"0x7FFFFFFF + 1", ok, "-2147483648"},
        {"-2147483647 - 2", ok, "2147483647"},
        {"65536 * 65536", ok, "0"},
        {"46341 * 46341", ok, "-2147479015"},
        {"(-2147483647 - 1) / -1", ok, "-2147483648"}, // would trap in plain C++
        {"(-2147483647 - 1) % -1", ok, "0"},
        {"2147483647", ok, "2147483647"},
        {"2147483648", ok, "2147483647"},
        {"99999999999999999999999", ok, "2147483647"},
        {"-2147483648", ok, "-2147483647"}, // clamped first, then negated
        {"0x10", ok, "16"},
        {"0X1f", ok, "31"},
        {"0xFFFFFFFF", ok, "2147483647"},
        {"0x", ok, "0"},
        {"007", ok, "7"},
    });
}

TEST_F(Compute, ComparisonsAndLogic) {
    expectCases(compute, {
        {"1 < 2 == 1", ok, "1"},
        {"1 || 0 && 0", ok, "1"},
        {"2 > 1 && 3 >= 3 && 2 <= 1", ok, "0"},
        {"3 != 4", ok, "1"},
        {"3 == 3", ok, "1"},
        {"'abc' < 1", ok, "1"},      // text reads as 0
        {"f.ten > 9", ok, "1"},
        {"'01' == 1", ok, "0"},      // a text side compares as text
        {"'1' == 1", ok, "1"},
        {"f.ten == 10", ok, "1"},
        {"f.ten == 0xA", ok, "1"},   // the number's text is "10" too
        {"'abc' == 'abc'", ok, "1"},
        {"'ab' != 'abc'", ok, "1"},
        {"f.hex == 16", ok, "0"},
        {"f.hex + 0 == 16", ok, "1"},
        {"2 && -1", ok, "1"},
        {"0 || 0", ok, "0"},
    });
}

TEST_F(Compute, SignsFoldOnlyIntoNumbers) {
    expectCases(compute, {
        {"3 * -2", ok, "-6"},
        {"-3", ok, "-3"},
        {"- 3", ok, "-3"},
        {"+3", ok, "3"},
        {"1 - -2", ok, "3"},
        {"1+-2", ok, "-1"},
        {"1 + +2", ok, "3"},
        {"(-2)", ok, "-2"},
        {"3 * -x", invalid, ""},
        {"-x", invalid, ""},
        {"-(1)", invalid, ""},
        {"-'1'", invalid, ""},
        {"- - 2", invalid, ""},
        {"* 2", invalid, ""},
        {"1 * * 2", invalid, ""},
        {"1 * < 2", invalid, ""},
        {"1 +", invalid, ""},
        {"1 + * x", invalid, ""},
        {"&& 1", invalid, ""},
    });
}

TEST_F(Compute, LevelsAndBrackets) {
    expectCases(compute, {
        {"1 + 2) + 3", ok, "3"}, // a stray ")" ends the expression
        {"(1 + 2", ok, "3"},     // a missing one is tolerated
        {"((4))", ok, "4"},
        {"(('nested'))", ok, "nested"},
        {"", invalid, ""},
        {"   ", invalid, ""},
        {"()", invalid, ""},
        {")", invalid, ""},
        {"1 + ()", invalid, ""},
        {"1 2", invalid, ""},
        {"(1)(2)", invalid, ""},
        {"(1) 2", invalid, ""},
        {"1 (2)", invalid, ""},
        {"x 2", invalid, ""},
        {"2 x", invalid, ""},
        {"1 'a'", invalid, ""},
        {"'a' 'b'", invalid, ""},
        {"1.5", invalid, ""},    // "1" then the name ".5"
    });
}

TEST_F(Compute, TextAndConcatenation) {
    expectCases(compute, {
        {"'a' + 1", ok, "a1"},
        {"'1' + 2", ok, "3"},
        {"'0x10' + 1", ok, "17"},
        {"'-' + 1", ok, "1"},
        {"'+1' + 1", ok, "+11"},
        {"' 1' + 1", ok, " 11"},
        {"'x' + 'y' + 1 + 2", ok, "xy12"},
        {"1 + 2 + 'x'", ok, "3x"},
        {"f.s + '_' + i", ok, "abc_3"},
        {"(f.s + 'a') + ('b' + 'c')", ok, "abcabc"},
        {"'a' - 1", ok, "-1"},
        {"'5' * '4'", ok, "20"},
        {"''", ok, ""},
        {"'' + ''", ok, ""},
        {"'it\\'s'", ok, "it's"},
        {"'a\\nb'", ok, "anb"},        // no escape letters
        {"'back\\\\slash'", ok, "back\\slash"},
        {"'abc", ok, "abc"},           // unterminated: runs to the end
        {"'abc' + 'de", ok, "abcde"},
        {"'a\\", ok, "a"},
        {"'(1 + 2)'", ok, "(1 + 2)"},
        {"f.q", ok, "it's"},           // a quote inside a value is just text
        {"f.it's", invalid, ""},       // but not inside a name
    });
}

TEST_F(Compute, Names) {
    compute.SetString("f.item4", "pear");
    expectCases(compute, {
        {"f.item(i)", ok, "apple"},
        {"a(i).x", ok, "7"},
        {"f.item(i + 1)", ok, "pear"},
        {"f.item(i", ok, "apple"},     // the sub-expression may run to the end
        {"f.item(i)+1", ok, "apple1"},
        {"f.item((i))", ok, "apple"},
        {"f.item(f.s)", ok, "0"},      // "f.itemabc", defined on the spot
        {"f.item()", invalid, ""},
        {"f.item(1 +)", invalid, ""},
        {"a+=1", ok, "0"},             // "+=" is not an operator: one name
        {"a=1", ok, "0"},
        {"!a", ok, "0"},
        {"a&b", ok, "0"},
        {"a & b", invalid, ""},
        {"a!=b", ok, "0"},             // "!=" is a pair: two names
    });
    EXPECT_NE(compute.Find("f.itemabc"), nullptr);
    EXPECT_NE(compute.Find("a+=1"), nullptr);
    EXPECT_NE(compute.Find("a&b"), nullptr);
    EXPECT_EQ(compute.Find("f.item"), nullptr);
}

TEST_F(Compute, UnknownNamesAreDefinedAsZero) {
    EXPECT_EQ(compute.Evaluate("f.n + 1"), "1");
    ASSERT_NE(compute.Find("f.n"), nullptr);
    EXPECT_EQ(compute.GetString("f.n"), "0");
    EXPECT_FALSE(compute.Find("f.n")->IsString());

    // Both sides are evaluated: no short-circuit.
    EXPECT_EQ(compute.Evaluate("0 && f.right1"), "0");
    EXPECT_EQ(compute.Evaluate("1 || f.right2"), "1");
    EXPECT_NE(compute.Find("f.right1"), nullptr);
    EXPECT_NE(compute.Find("f.right2"), nullptr);

    // Whatever follows a stray ")" is never read.
    EXPECT_EQ(compute.Evaluate("1) + f.never"), "1");
    EXPECT_EQ(compute.Find("f.never"), nullptr);

    // A lone name is its value as text.
    EXPECT_EQ(compute.Evaluate("f.ten"), "10");
    EXPECT_EQ(compute.Evaluate(" i "), "3");
}

TEST_F(Compute, QuoteCharacters) {
    CCompute bare;
    EXPECT_EQ(bare.QuoteCharacters(), "");
    EXPECT_EQ(bare.Evaluate("'a'"), "0"); // no quotes yet: a name
    EXPECT_NE(bare.Find("'a'"), nullptr);

    compute.AddQuoteCharacter('"');
    EXPECT_EQ(compute.QuoteCharacters(), "\"'");
    EXPECT_EQ(compute.Evaluate("\"a'"), "a"); // any member of the set closes
    EXPECT_EQ(compute.Evaluate("'x\"+'y'"), "xy");

    compute.SetQuoteCharacters("`");
    EXPECT_EQ(compute.QuoteCharacters(), "`");
    EXPECT_EQ(compute.Evaluate("`a'b`"), "a'b");
}

TEST_F(Compute, MultibyteCharactersStayWhole) {
    // 表 is 0x95 0x5C in Shift_JIS: its trail byte is a backslash.
    const std::string table = "'\x95\x5C' + 1";
    // 0x81 0x27: a lead byte swallows even a quote as its trail.
    const std::string leadQuote = "'\x81'x' + 1";
    // ポ is 0x83 0x7C: its trail byte is "|".
    compute.SetInt("f.\x83\x7C", 0);
    const std::string pipeName = "f.\x83\x7C|| 1";

    compute.SetTextEncoding(TextEncoding::ShiftJis);
    EXPECT_EQ(compute.Evaluate(table), "\x95\x5C" "1");
    EXPECT_EQ(compute.Evaluate("'\\\x95\x5C'"), "\x95\x5C"); // escaped multibyte character
    EXPECT_EQ(compute.Evaluate(leadQuote), "\x81'x1");
    EXPECT_EQ(compute.Evaluate(pipeName), "1");

    // Read as UTF-8 the same bytes mean something else: 0x5C escapes the closing quote.
    compute.SetTextEncoding(TextEncoding::Utf8);
    EXPECT_EQ(compute.Evaluate(table), "\x95' + 1");
    EXPECT_EQ(compute.Evaluate(leadQuote), "");
    EXPECT_EQ(compute.Evaluate("'\xE3\x81\x82' + '\xE3\x81\x84'"), "\xE3\x81\x82\xE3\x81\x84");
}

TEST_F(Compute, LongAndDeepExpressions) {
    // Concatenation chains outgrow the evaluator's first block of scratch text.
    std::string chain = "'ab'", expected = "ab";
    for (int n = 0; n < 3000; ++n) {
        chain += n % 2 ? " + 'ab'" : " + (f.s + 'xy')";
        expected += n % 2 ? "ab" : "abcxy";
    }
    EXPECT_EQ(compute.Evaluate(chain), expected);
    EXPECT_EQ(compute.Evaluate("f.s + 1"), "abc1"); // scratch is reused cleanly afterwards

    std::string sum = "0";
    for (int n = 1; n <= 1000; ++n) sum += " + " + std::to_string(n);
    EXPECT_EQ(compute.Evaluate(sum), "500500");

    EXPECT_EQ(compute.Evaluate(std::string(200, '(') + "7" + std::string(200, ')')), "7");
    // Hostile nesting is refused, not a stack overflow.
    EXPECT_EQ(compute.Evaluate(std::string(100000, '(') + "1"), "");
    std::string names;
    for (int n = 0; n < 100000; ++n) names += "a(";
    EXPECT_EQ(compute.Evaluate(names + "1"), "");
    EXPECT_EQ(compute.Evaluate("1 + 1"), "2");
}

// A store that evaluates while it is being asked for a name must not disturb the evaluation
// under way.
TEST(ComputeReentry, InnerEvaluationKeepsTheOuterIntact) {
    class Derived : public CCompute {
    public:
        const CVariant* Find(std::string_view name) const override {
            if (name == "f.side") {
                auto* self = const_cast<Derived*>(this);
                self->inner = self->Evaluate("'x' + (2 * 3) + 'y'");
            }
            return CCompute::Find(name);
        }
        std::string inner;
    } store;
    store.AddQuoteCharacter();
    store.SetInt("f.side", 4);
    EXPECT_EQ(store.Evaluate("'a' + 'b' + (1 + f.side) * 2"), "ab10");
    EXPECT_EQ(store.inner, "x6y");
}

// A text doubled again and again must stop at what a variable may hold: the evaluation fails
// and says why, instead of growing until memory runs out.
TEST_F(Compute, TextsAndNamesStopAtTheVariableLimit) {
    const std::size_t half = CVariables::kMaxTextBytes / 2;
    ASSERT_FALSE(compute.SetString("f.half", std::string(half, 'x')));
    ASSERT_FALSE(compute.SetString("f.more", std::string(half + 1, 'x')));
    const struct {
        const char* expression;
        bool valid;
        bool tooLong;
    } cases[] = {
        {"f.half + f.half", true, false}, // exactly the limit
        {"f.half + f.more", false, true},
        {"f.half + 'a' + f.half", false, true},
        {"f.s + (f.more + f.more)", false, true},
        {"f.item(f.half)(f.more)", false, true}, // a spliced name grows the same way
        {"10 / 0", false, false},                 // invalid for another reason
    };
    for (const auto& c : cases) {
        std::string result = "stale";
        bool tooLong = !c.tooLong;
        EXPECT_EQ(compute.Evaluate(c.expression, result, &tooLong), c.valid) << c.expression;
        EXPECT_EQ(tooLong, c.tooLong) << c.expression;
        EXPECT_EQ(result.size(), c.valid ? CVariables::kMaxTextBytes : 0) << c.expression;
    }
    bool tooLong = true;
    std::string small;
    EXPECT_TRUE(compute.Evaluate("f.s + 1", small, &tooLong));
    EXPECT_FALSE(tooLong);
    EXPECT_EQ(small, "abc1");
}
