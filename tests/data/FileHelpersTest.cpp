/*
 * Tests the byte stream that reads and writes index data, and the path helpers. A failed read
 * leaves its target and the stream position untouched, writes spread over internal chunks come
 * back in order from take(), and path splitting skips separator bytes that are the trail of a
 * multibyte character.
 */
#include <gtest/gtest.h>

#include "data/file/CBinaryStream.h"
#include "data/file/CFileName.h"

using namespace kadrell;

TEST(BinaryStream, ShortReadsCopyNothingAndStay) {
    CBinaryStream in{CMemory(std::vector<uint8_t>{1, 0, 0, 0, 2, 0})};
    uint32_t value = 77;
    EXPECT_TRUE(in.readU32(value));
    EXPECT_EQ(value, 1u);
    EXPECT_FALSE(in.readU32(value));
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(in.position(), 4u);
    std::string text = "kept";
    // The string's four-byte length field would need bytes 4 to 7, but only two bytes remain.
    EXPECT_FALSE(in.readString(text)); // length field itself does not fit
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(in.position(), 4u);
}

TEST(BinaryStream, StringLongerThanTheDataFails) {
    CBinaryStream in{CMemory(std::vector<uint8_t>{200, 0, 0, 0, 'a', 'b'})};
    std::string text;
    EXPECT_FALSE(in.readString(text));
    // The length field fits but 200 bytes do not, so the position goes back before the length
    // field too.
    EXPECT_EQ(in.position(), 0u);
}

TEST(BinaryStream, WritesAcrossChunksComeBackInOrder) {
    CBinaryStream out;
    EXPECT_TRUE(out.take().empty());
    std::vector<uint8_t> expected;
    for (uint32_t i = 0; i < 3000; ++i) {
        out.writeU32(i);
        for (int b = 0; b < 4; ++b) expected.push_back(static_cast<uint8_t>(i >> (8 * b)));
    }
    const std::string big(5000, 'x'); // larger than the next chunk would be
    out.write(big.data(), big.size());
    expected.insert(expected.end(), big.begin(), big.end());
    CMemory all = out.take();
    ASSERT_EQ(all.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), all.data()));
}

TEST(FileName, Parts) {
    struct Case {
        const char* path;
        const char* directory;
        const char* name;
        const char* stem;
        const char* extension;
        const char* withoutExtension;
    } cases[] = {
        {"bg\\sky.png", "bg", "sky.png", "sky", "png", "bg\\sky"},
        {"a\\b\\c.tar.gz", "a\\b", "c.tar.gz", "c.tar", "gz", "a\\b\\c.tar"},
        {"noext", "", "noext", "noext", "", "noext"},
        {"dir.d\\file", "dir.d", "file", "file", "", "dir.d\\file"},
        {"\\root", "", "root", "root", "", "root"},
    };
    // The extension comes after the last dot of the final name only, so "dir.d\\file" has none; a
    // leading separator gives an empty directory and is dropped from pathWithoutExtension as well.
    for (const Case& c : cases) {
        CFileName name(c.path, '\\', TextEncoding::Utf8);
        EXPECT_EQ(name.directory(), c.directory) << c.path;
        EXPECT_EQ(name.fileName(), c.name) << c.path;
        EXPECT_EQ(name.nameWithoutExtension(), c.stem) << c.path;
        EXPECT_EQ(name.extension(), c.extension) << c.path;
        EXPECT_EQ(name.pathWithoutExtension(), c.withoutExtension) << c.path;
    }
    EXPECT_EQ(CFileName("bg\\sky.png").directoryWithSeparator(), "bg\\");
    EXPECT_EQ(CFileName("sky.png").directoryWithSeparator(), "");
}

TEST(FileName, ShiftJisTrailBackslashIsNotASeparator) {
    const std::string path = "\x83\x5C\x95\x5C.png"; // "ソ表.png"
    CFileName name(path, '\\', TextEncoding::ShiftJis);
    EXPECT_EQ(name.directory(), "");
    EXPECT_EQ(name.fileName(), path);
    EXPECT_EQ(splitPath("d\\\x83\x5C\\x", TextEncoding::ShiftJis),
              (std::vector<std::string>{"d", "\x83\x5C", "x"}));
}
