/*
 * Tests CVariant's conversions: how text reads as a number, which texts count as numeric, that a
 * cached converted form is dropped on every set, and that EqualsInt needs numeric text.
 */
#include <gtest/gtest.h>

#include <climits>

#include "data/variables/CVariant.h"

using namespace kadrell;

// Text takes leading whitespace and a sign, then reads digits up to the first non-digit. Overflow
// saturates at 0xFFFFFFFF, so "4294967295" and "4294967296" both give -1 and "2147483648" gives
// INT_MIN. A "0x" prefix counts only as the first two bytes.
TEST(CVariant, TextReadsAsUnsignedWrappingNumber) {
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {
        {"", 0},           {"abc", 0},          {"0", 0},
        {"12", 12},        {"12abc", 12},       {"1.5", 1},
        {"-5", -5},        {"+7", 7},           {" \t7", 7},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MIN},                 // wraps, unlike number literals
        {"4294967295", -1},
        {"4294967296", -1},                      // saturates at 0xFFFFFFFF
        {"-4294967296", -1},
        {"0x10", 16},      {"0XfF", 255},       {"0xFFFFFFFF", -1},
        {"0x", 0},         {"0x1G", 1},
        {"-0x10", 0},      {" 0x10", 0},        // the prefix counts only at the very start
    };
    // The static parser and a variant built from the same text must agree.
    for (const auto& c : cases) {
        EXPECT_EQ(CVariant::ParseInt(c.text), c.value) << '"' << c.text << '"';
        EXPECT_EQ(CVariant(std::string_view(c.text)).GetInt(), c.value) << '"' << c.text << '"';
    }
}

// Numeric text is an optional "-" with decimal digits, or "0x"/"0X" with hex digits. The bare "-"
// and "0x" count, but spaces, "+", a fraction or any trailing byte do not.
TEST(CVariant, NumericText) {
    const struct {
        const char* text;
        bool numeric;
    } cases[] = {
        {"0", true},    {"-12", true},  {"-", true},     {"0x", true},   {"0x1aF", true},
        {"0X10", true}, {"007", true},  {"", false},     {" 1", false},  {"+1", false},
        {"1.5", false}, {"0xg", false}, {"-0x1", false}, {"12a", false}, {"x", false},
        {"1 ", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CVariant::IsNumericText(c.text), c.numeric) << '"' << c.text << '"';
        EXPECT_EQ(CVariant(std::string_view(c.text)).IsNumeric(), c.numeric) << '"' << c.text << '"';
    }
    EXPECT_TRUE(CVariant(INT_MIN).IsNumeric());
}

TEST(CVariant, ConvertedFormNeverGoesStale) {
    CVariant value;
    EXPECT_FALSE(value.IsString());
    // A default variant is the int 0, whose text is "0".
    EXPECT_EQ(value.GetString(), "0");

    value.SetInt(-12);
    EXPECT_EQ(value.GetString(), "-12");
    value.SetString("42");
    EXPECT_TRUE(value.IsString());
    EXPECT_EQ(value.GetInt(), 42);
    EXPECT_EQ(value.GetString(), "42");

    value.SetString("9");          // the cached 42 must not survive
    EXPECT_EQ(value.GetInt(), 9);
    value.SetInt(8);               // nor the text "9"
    EXPECT_FALSE(value.IsString());
    EXPECT_EQ(value.GetString(), "8");
    value.SetInt(7);
    EXPECT_EQ(value.GetString(), "7");
}

// "abc" reads as 0 but is not numeric, so it does not equal 0, and a trailing space also fails the
// match.
TEST(CVariant, EqualsIntNeedsNumericText) {
    EXPECT_TRUE(CVariant(std::string_view("05")).EqualsInt(5));
    EXPECT_TRUE(CVariant(std::string_view("-")).EqualsInt(0));
    EXPECT_TRUE(CVariant(std::string_view("0x1f")).EqualsInt(31));
    EXPECT_FALSE(CVariant(std::string_view("abc")).EqualsInt(0)); // reads 0, but is not a number
    EXPECT_FALSE(CVariant(std::string_view("5 ")).EqualsInt(5));
    EXPECT_TRUE(CVariant(5).EqualsInt(5));
    EXPECT_FALSE(CVariant(5).EqualsInt(6));
}
