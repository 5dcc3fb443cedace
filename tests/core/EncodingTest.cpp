/*
 * Checks how the engine measures and converts script text: character length from a lead byte in
 * Shift_JIS, EUC-JP and UTF-8, conversion among those encodings and UTF-16 or by encoding name,
 * and the lenient number readers. Conversions drop bytes they cannot map instead of failing, while
 * an unknown encoding name gives an empty result.
 */
#include <gtest/gtest.h>

#include "core/Encoding.h"
#include "core/IntegerReading.h"

using namespace kadrell;

TEST(LeadByteRule, CharacterLengths) {
    struct Case {
        TextEncoding encoding;
        unsigned char lead;
        std::size_t length;
    } cases[] = {
        {TextEncoding::ShiftJis, 0x41, 1}, {TextEncoding::ShiftJis, 0x81, 2},
        {TextEncoding::ShiftJis, 0x9F, 2}, {TextEncoding::ShiftJis, 0xA0, 1},
        {TextEncoding::ShiftJis, 0xB1, 1}, // half-width katakana
        {TextEncoding::ShiftJis, 0xE0, 2}, {TextEncoding::ShiftJis, 0xFC, 2},
        {TextEncoding::ShiftJis, 0xFD, 1}, {TextEncoding::EucJp, 0x8E, 2},
        {TextEncoding::EucJp, 0xA1, 2},    {TextEncoding::EucJp, 0xF4, 2},
        {TextEncoding::EucJp, 0xF5, 1},    {TextEncoding::EucJp, 0x8F, 1},
        {TextEncoding::Utf8, 0x7F, 1},     {TextEncoding::Utf8, 0x80, 1}, // lone continuation
        {TextEncoding::Utf8, 0xC3, 2},     {TextEncoding::Utf8, 0xE3, 3},
        {TextEncoding::Utf8, 0xF0, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(characterLength(c.encoding, c.lead), c.length)
            << int(c.encoding) << " lead " << int(c.lead);
}

TEST(LeadByteRule, LengthIsClippedToTheText) {
    // At offset 1 a Shift_JIS lead byte ends the text, so its two-byte length is clipped to the
    // one byte left; the three-byte UTF-8 lead likewise gets only the two bytes present.
    EXPECT_EQ(characterLengthAt(TextEncoding::ShiftJis, "a\x82", 1), 1u);
    EXPECT_EQ(characterLengthAt(TextEncoding::Utf8, "\xE3\x81", 0), 2u);
}

TEST(Encoding, ConvertsBetweenJapaneseEncodings) {
    const std::string utf8 = "ソース表示";  // ソ and 表 have 0x5C as Shift_JIS trail byte
    const std::string sjis = fromUtf8(utf8, TextEncoding::ShiftJis);
    EXPECT_EQ(sjis, "\x83\x5C\x81\x5B\x83\x58\x95\x5C\x8E\xA6");
    EXPECT_EQ(toUtf8(sjis, TextEncoding::ShiftJis), utf8);
    // Passing through EUC-JP and back shows convertEncoding keeps every character of the sample.
    EXPECT_EQ(toUtf8(convertEncoding(sjis, TextEncoding::ShiftJis, TextEncoding::EucJp),
                     TextEncoding::EucJp),
              utf8);
    EXPECT_EQ(fromUtf16(toUtf16(sjis, TextEncoding::ShiftJis), TextEncoding::Utf8), utf8);
    EXPECT_EQ(toUtf16("A\xE3\x81\x82", TextEncoding::Utf8), u"A\u3042");
}

TEST(Encoding, IsoJisIsClosedInAscii) {
    const auto jis = convertText("あa", "UTF-8", "ISO-2022-JP");
    ASSERT_TRUE(jis);
    EXPECT_EQ(*jis, "\x1B$B$\"\x1B(Ba");
    EXPECT_EQ(convertText(*jis, "ISO-2022-JP", "UTF-8").value(), "あa");
}

TEST(Encoding, BadBytesAreSkippedNotFatal) {
    EXPECT_EQ(toUtf8("a\xFF" "b", TextEncoding::Utf8), "a\xFF" "b"); // same encoding: untouched
    // 0xA0 counts as a one-byte Shift_JIS character in the table above, yet the conversion drops
    // it and keeps the text around it.
    EXPECT_EQ(toUtf8("a\xA0" "b", TextEncoding::ShiftJis), "ab");
    EXPECT_EQ(toUtf8("a\x82", TextEncoding::ShiftJis), "a"); // cut off at the end
    EXPECT_FALSE(convertText("x", "NO-SUCH-ENCODING", "UTF-8"));
}

// readInteger skips leading whitespace, takes a sign only when a digit follows at once, stops at
// the first non-digit, reads no hex prefix, and saturates at the int32 bounds, so 2147483648 gives
// 2147483647.
TEST(IntegerReading, ReadsLikeTheScriptsExpect) {
    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {
        {"", 0},          {"abc", 0},         {"12", 12},        {"  -34x", -34},
        {"+7", 7},        {"\t\n 5", 5},      {"1.9", 1},        {"- 5", 0},
        {"0x10", 0},      {"2147483647", 2147483647},            {"2147483648", 2147483647},
        {"-2147483648", -2147483647 - 1},     {"-99999999999", -2147483647 - 1},
        {"999999999999999999999999", 2147483647},
    };
    for (const Case& c : cases) EXPECT_EQ(readInteger(c.text), c.value) << '"' << c.text << '"';
}

// readFloat also takes a leading dot and an exponent; out-of-range values clamp to the largest
// finite float with their sign, and "nan" reads as 0.
TEST(IntegerReading, FractionsReadUpToTheFirstOtherCharacter) {
    struct Case {
        const char* text;
        float value;
    } cases[] = {
        {"", 0},      {"x", 0},        {"12", 12},     {" -1.5px", -1.5f}, {"+.25", 0.25f},
        {"1e2", 100}, {"3.", 3},       {"- 1", 0},     {"1e999", 3.40282347e38f},
        {"-1e999", -3.40282347e38f},   {"nan", 0},     {"0x10", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(readFloat(c.text), c.value) << '"' << c.text << '"';
}
