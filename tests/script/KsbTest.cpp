/*
 * Checks the KSB binary reader against bytes built by hand, and the writer against that reader.
 * KsbBuilder appends little-endian 32-bit integers and length-prefixed, zero-terminated strings
 * after a fixed five-byte header. Each test can therefore lay out entries byte by byte, including
 * damaged ones. parseText runs the text parser to produce a reference CScript. Round-trip tests
 * write that script with writeKsb and read it back with readKsb. Truncation tests copy the bytes
 * into an exact-size vector, so any read past the end lands outside the allocation.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "script/CScriptParser.h"
#include "script/KsbFormat.h"

using namespace kadrell;

namespace {

// Writes KSB bytes by hand, so the tests do not depend on the writer under test.
struct KsbBuilder {
    // Every builder starts with the five header bytes. The constructor with an explicit length is
    // needed because the literal holds a zero byte, which would otherwise end it early.
    std::string bytes = std::string("KSB\x07\0", 5);

    KsbBuilder& i32(int32_t value) {
        char raw[4];
        // Bytes go out lowest first, so 0x01020304 is stored as 04 03 02 01. The cast to uint32_t
        // makes the shift of a negative value well defined: -7 becomes F9 FF FF FF.
        for (int i = 0; i < 4; ++i) raw[i] = static_cast<char>(static_cast<uint32_t>(value) >> (8 * i));
        bytes.append(raw, 4);
        return *this;
    }
    KsbBuilder& str(const std::string& text) {
        // A string is its byte length, then its bytes, then one zero byte that the length does not
        // count, so "ab" becomes 02 00 00 00 'a' 'b' 00.
        i32(static_cast<int32_t>(text.size()));
        bytes += text;
        bytes += '\0';
        return *this;
    }
    // Appends bytes with no length prefix, to build entries whose declared length promises more
    // bytes than follow.
    KsbBuilder& raw(const std::string& text) {
        bytes += text;
        return *this;
    }
    KsbBuilder& block(const std::string& name, int32_t line,
                      const std::vector<std::pair<std::string, std::string>>& attributes) {
        // A block entry is kind 0, then the name, the source line and the attribute count, then
        // that many key/value string pairs. The tests write kind 1 for labels and other kinds for
        // entries the reader must skip.
        i32(0).str(name).i32(line).i32(static_cast<int32_t>(attributes.size()));
        for (const auto& [key, value] : attributes) str(key).str(value);
        return *this;
    }
};

CScript parseText(const std::string& text) {
    CKadrellParser parser(TextEncoding::Utf8, nullptr);
    parser.setText(text);
    parser.run();
    return parser.takeScript();
}

} // namespace

TEST(Ksb, ReadsBlocksLabelsAndSkipsOtherEntries) {
    KsbBuilder ksb;
    // The count says six entries. Each label records how many blocks came before it, so "start"
    // maps to 0 and "end" to 2, because only the two kind-0 entries become blocks.
    ksb.i32(6)
        .i32(1).str("start")
        .block("print", 3, {{"data", "Hello"}})
        .i32(2).str("ignored")
        .block("jump", 4, {{"label", "x"}, {"file", "a.iet"}, {"label", "y"}})
        .i32(1).str("end")
        .i32(-7).str("also ignored");
    CScript script;
    ASSERT_EQ(readKsb(ksb.bytes, script), KsbStatus::Complete);
    ASSERT_EQ(script.blocks.size(), 2u);
    EXPECT_EQ(script.blocks[0].toString(), "[print data=\"Hello\"]");
    EXPECT_EQ(script.blocks[0].line(), 3);
    // Attributes come out ordered, one value per name (the later one).
    EXPECT_EQ(script.blocks[1].toString(), "[jump file=\"a.iet\" label=\"y\"]");
    EXPECT_EQ(script.labels, (std::map<std::string, int32_t>{{"start", 0}, {"end", 2}}));
}

TEST(Ksb, DetectionAndEmptyFiles) {
    CScript script;
    // Nine bytes with a wrong third magic byte are reported as not KSB. isKsb accepts the three
    // magic bytes on their own but rejects two.
    EXPECT_EQ(readKsb(std::string_view("KSA\0\0\0\0\0\0", 9), script), KsbStatus::NotKsb);
    EXPECT_FALSE(isKsb("KS"));
    EXPECT_TRUE(isKsb("KSB"));
    // A header followed by an entry count of zero, or by FF FF FF FF (which is -1), reads as a
    // complete empty script rather than as an error.
    EXPECT_EQ(readKsb(std::string_view("KSB\0\0\0\0\0\0", 9), script), KsbStatus::Complete);
    EXPECT_EQ(readKsb(std::string_view("KSB\0\0\xFF\xFF\xFF\xFF", 9), script), KsbStatus::Complete);
    EXPECT_TRUE(script.blocks.empty());
}

TEST(Ksb, CutAnywhereKeepsTheEntriesBeforeTheCut) {
    // The text yields labels, a text run, a single-character tag, a tag with attributes and a
    // conditional with jumps, so the cuts fall inside every kind of field.
    const CScript full = parseText("*a\nHello@[font size=24 color=0xffffff]\n*b\n[if x=1]y[/if]");
    const std::string ksb = writeKsb(full);
    // Every cut, from 3 bytes up to one byte short of the whole file, must report Truncated. What
    // was read by then must be a prefix of the full block list, and every label read must keep its
    // full index.
    for (std::size_t cut = 3; cut < ksb.size(); ++cut) {
        SCOPED_TRACE(cut);
        CScript part;
        // A copy of exactly `cut` bytes, so that reading past it is an address error.
        std::vector<uint8_t> bytes(ksb.begin(), ksb.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_EQ(readKsb(bytes.data(), bytes.size(), part), KsbStatus::Truncated);
        ASSERT_LE(part.blocks.size(), full.blocks.size());
        EXPECT_TRUE(std::equal(part.blocks.begin(), part.blocks.end(), full.blocks.begin()));
        for (const auto& [name, index] : part.labels) EXPECT_EQ(full.labels.at(name), index);
    }
}

TEST(Ksb, CountsAndLengthsBeyondTheDataStopReading) {
    // Each case writes one good block "a" and then an entry whose count or length is negative or
    // larger than the bytes that remain.
    const struct {
        const char* name;
        KsbBuilder ksb;
    } cases[] = {
        {"entry count", KsbBuilder().i32(0x7FFFFFFF).block("a", 1, {})},
        {"name length", KsbBuilder().i32(2).block("a", 1, {}).i32(0).i32(0x7FFFFFF0)},
        {"negative name length", KsbBuilder().i32(2).block("a", 1, {}).i32(0).i32(-2)},
        {"no room for the zero byte", KsbBuilder().i32(2).block("a", 1, {}).i32(0).i32(1).raw("x")},
        {"attribute count", KsbBuilder().i32(2).block("a", 1, {}).i32(0).str("b").i32(1).i32(0x40000000)},
        {"negative attribute count", KsbBuilder().i32(2).block("a", 1, {}).i32(0).str("b").i32(1).i32(-1)},
        {"value length", KsbBuilder().i32(2).block("a", 1, {}).i32(0).str("b").i32(1).i32(1).str("k").i32(99)},
    };
    // The reader must stop at the bad field and still keep block "a". The capacity check below
    // shows that no storage was reserved from values such as 0x7FFFFFFF entries or 0x40000000
    // attributes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes(c.ksb.bytes.begin(), c.ksb.bytes.end());
        CScript script;
        EXPECT_EQ(readKsb(bytes.data(), bytes.size(), script), KsbStatus::Truncated);
        ASSERT_EQ(script.blocks.size(), 1u);
        EXPECT_EQ(script.blocks[0].name(), "a");
        EXPECT_LE(script.blocks.capacity(), 16u); // nothing sized by the bad count
    }
}

TEST(Ksb, WrittenScriptsReadBackTheSame) {
    const CScript source = parseText(
        "*top\n*alias\n[&scpsupport mode=add command=@]\nHello\n[lua]x=1[/lua]\n"
        "[loop]\n[if a=1]b[elseif c=\"d e\"]\\[f[else]g[/if]\n[/loop]\n*end\n*end2");
    // The "end" label sits after the last block, so its index equals the block count, and "end2"
    // shares that index. The round trip must keep indices that no block occupies.
    ASSERT_EQ(source.labels.at("end"), static_cast<int32_t>(source.blocks.size()));
    const std::string ksb = writeKsb(source);
    ASSERT_TRUE(isKsb(ksb));
    CScript loaded;
    ASSERT_EQ(readKsb(ksb, loaded), KsbStatus::Complete);
    // The loaded script must compare equal to the parsed one, so nested if/elseif/else inside a
    // loop, escaped text, the Lua chunk and both trailing labels survive writing and reading.
    EXPECT_EQ(loaded, source);
}
