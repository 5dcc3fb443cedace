#include <gtest/gtest.h>

#include "core/CIni.h"

using namespace kadrell;

namespace {
CIni parsed(const std::string& text, TextEncoding encoding = TextEncoding::Utf8) {
    CIni ini(encoding);
    ini.parse(text);
    return ini;
}
} // namespace

TEST(Ini, KeysValuesAndComments) {
    const CIni ini = parsed("; comment\n[WINDOWS]\n  KEY = value  \r\nA=a;b\n\tB=\n[Other]\nC=3");
    EXPECT_EQ(ini.getString("WINDOWS", "KEY"), "value");
    EXPECT_EQ(ini.getString("WINDOWS", "A"), "a;b"); // comments start only at a line start
    EXPECT_EQ(ini.getString("WINDOWS", "B"), "");
    EXPECT_EQ(ini.getString("WINDOWS", "B", "fallback"), "fallback");
    EXPECT_EQ(ini.getInt("Other", "C", 0), 3); // last pair stored without a line feed
    EXPECT_EQ(ini.getString("Missing", "C"), "");
    EXPECT_EQ(ini.getString("WINDOWS", "key"), ""); // case-sensitive
}

TEST(Ini, EscapesInSectionNamesAndKeys) {
    const CIni ini = parsed("[WIN\\]DOWS]\nA\\=B=1\n");
    EXPECT_EQ(ini.getString("WIN]DOWS", "A=B"), "1");
    // A backslash that ends the text ends parsing.
    EXPECT_NO_THROW(parsed("[A\\"));
}

TEST(Ini, PairsBeforeAnySectionAndRepeatedSections) {
    const CIni ini = parsed("X=1\n[S]\nA=1\nB=2\n[S]\nA=3\n");
    EXPECT_EQ(ini.getString("", "X"), "1");
    EXPECT_EQ(ini.getString("S", "A"), "3");
    EXPECT_EQ(ini.getString("S", "B"), ""); // the repeated section replaced the first one
}

TEST(Ini, KeyWithoutEqualsRunsIntoTheNextLine) {
    const CIni ini = parsed("[S]\nAB\nC=1\n");
    EXPECT_EQ(ini.getString("S", "AB\nC"), "1");
}

TEST(Ini, MultibyteTrailBytesAreNotSyntax) {
    // Shift_JIS "ソ" is 0x83 0x5C: its trail byte is a backslash.
    const CIni ini = parsed("[\x83\x5C]\n\x83\x5C=\x95\x5C\n", TextEncoding::ShiftJis);
    EXPECT_EQ(ini.getString("\x83\x5C", "\x83\x5C"), "\x95\x5C");
}

TEST(Ini, IntegerAndBooleanReading) {
    const CIni ini = parsed("[S]\nW=abc\nE=\nT=2\nF=0\nX=x\n");
    EXPECT_EQ(ini.getInt("S", "W", 800), 0);
    EXPECT_EQ(ini.getInt("S", "E", 800), 800);
    EXPECT_TRUE(ini.getBool("S", "T", false));
    EXPECT_FALSE(ini.getBool("S", "F", true));
    EXPECT_FALSE(ini.getBool("S", "X", true));
}
