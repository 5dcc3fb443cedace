#include <gtest/gtest.h>

#include "core/Encoding.h"
#include "data/tags/TextDetection.h"

using namespace kadrell;

namespace {

std::string repeated(const std::string& text, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += text;
    return out;
}

TEST(TextDetectionTest, TellsTheFourEncodingsApart) {
    const std::string texts[] = {"日本語のテキストです。", "ｱｲｳエオ、漢字。", "表示ソフト", "ア"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(detectTextEncoding(text), DetectedEncoding::Utf8);
        EXPECT_EQ(detectTextEncoding(fromUtf8(text, TextEncoding::ShiftJis)), DetectedEncoding::ShiftJis);
        EXPECT_EQ(detectTextEncoding(fromUtf8(text, TextEncoding::EucJp)), DetectedEncoding::EucJp);
        EXPECT_EQ(detectTextEncoding(convertText(text, "UTF-8", "ISO-2022-JP").value()),
                  DetectedEncoding::Jis);
    }
    EXPECT_EQ(detectTextEncoding(""), DetectedEncoding::Ascii);
    EXPECT_EQ(detectTextEncoding("plain text\n"), DetectedEncoding::Ascii);
}

TEST(TextDetectionTest, LooksOnlyAtTheFirst8192Bytes) {
    // A UTF-8 character cut by the window is not a fault of the text.
    std::string utf8 = "a"; // appended: GCC 12 -O3 misreads "a" + a temporary (-Wrestrict)
    utf8 += repeated("あ", 3000);
    EXPECT_EQ(detectTextEncoding(utf8), DetectedEncoding::Utf8);
    // Bytes past the window do not count.
    EXPECT_EQ(detectTextEncoding(std::string(8192, 'a') + "\x93\xfa"), DetectedEncoding::Ascii);
    // But a cut sequence inside a short text is invalid UTF-8.
    EXPECT_EQ(detectTextEncoding(fromUtf8("日本", TextEncoding::ShiftJis) + "\xe3\x81"),
              DetectedEncoding::ShiftJis);
}

TEST(TextDetectionTest, RejectsOverlongAndSurrogateUtf8) {
    EXPECT_NE(detectTextEncoding("\xc0\xaf"), DetectedEncoding::Utf8);
    EXPECT_NE(detectTextEncoding("\xed\xa0\x80"), DetectedEncoding::Utf8);
    EXPECT_NE(detectTextEncoding("\xf5\x80\x80\x80"), DetectedEncoding::Utf8);
}

} // namespace
