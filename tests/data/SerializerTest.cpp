#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "data/serial/CSerializer.h"

using namespace kadrell;
using Placement = CSerializer::Placement;

namespace {

// An object with a nested object and a list of them, the shapes save data uses.
struct Leaf {
    int32_t number = 0;
    std::string text;
    void save(CSerializer& s) const {
        s.putInt(1, number);
        s.putString(2, text);
    }
    void load(CSerializer& s) {
        s.getInt(1, number);
        s.getString(2, text);
    }
    bool operator==(const Leaf&) const = default;
};

struct Tree {
    bool flag = false;
    uint8_t byte = 0;
    float ratio = 0;
    std::vector<std::string> names;
    std::map<std::string, std::string> pairs;
    Leaf leaf;
    std::vector<Leaf> leaves;
    std::map<int32_t, Leaf> byKey;
    void save(CSerializer& s) const {
        s.putBool(1, flag);
        s.putByte(2, byte);
        s.putFloat(3, ratio);
        s.putStrings(4, names);
        s.putStringMap(5, pairs);
        s.putObject(6, leaf);
        s.putObjects(7, leaves);
        s.putObjectMap(8, byKey);
    }
    void load(CSerializer& s) {
        s.getBool(1, flag);
        s.getByte(2, byte);
        s.getFloat(3, ratio);
        s.getStrings(4, names);
        s.getStringMap(5, pairs);
        s.getObject(6, leaf);
        s.getObjects(7, leaves);
        s.getObjectMap(8, byKey);
    }
    bool operator==(const Tree&) const = default;
};

Tree sampleTree() {
    Tree tree;
    tree.flag = true;
    tree.byte = 200;
    tree.ratio = 0.75f;
    tree.names = {"a", "", "ç"};
    tree.pairs = {{"x", "1"}, {"y", ""}};
    tree.leaf = {7, "seven"};
    tree.leaves = {{1, "one"}, {-2, "two"}, {3, ""}};
    tree.byKey = {{5, {50, "fifty"}}, {-1, {10, "ten"}}};
    return tree;
}

struct Style {
    const char* name;
    bool raw;
    Placement placement;
};
const Style kStyles[] = {{"raw", true, Placement::Trailer},
                         {"trailer", false, Placement::Trailer},
                         {"inline", false, Placement::Inline}};

CMemory write(const Tree& tree, const Style& style) {
    CSerializer out = CSerializer::writer(style.raw, 0, style.placement);
    out.putInt(2, 1234); // a value first: a block at the very start would share the root's key
    out.putObject(1, tree);
    return out.finish();
}

Tree read(const CMemory& data, const Style& style, int32_t* after = nullptr) {
    CSerializer in = CSerializer::reader(data, style.raw, style.placement);
    Tree tree;
    int32_t first = 0;
    in.getInt(2, first);
    in.getObject(1, tree);
    if (after) *after = first;
    return tree;
}

std::vector<uint8_t> bytesOf(const CMemory& memory) {
    return {memory.data(), memory.data() + memory.size()};
}

void pushU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

} // namespace

TEST(Serializer, EveryStyleReadsBackWhatItWrote) {
    for (const Style& style : kStyles) {
        int32_t after = 0;
        EXPECT_EQ(read(write(sampleTree(), style), style, &after), sampleTree()) << style.name;
        EXPECT_EQ(after, 1234) << style.name;
    }
}

// Fields a reader asks for that the writer never wrote keep the reader's defaults; fields the
// reader does not know are passed over, also inside the elements of a list.
struct OldLeaf {
    int32_t number = -1;
    std::string missing = "default";
    void save(CSerializer& s) const { s.putInt(1, number); }
    void load(CSerializer& s) {
        s.getInt(1, number);
        s.getString(9, missing);
    }
};

TEST(Serializer, AbsentAndUnknownFieldsKeepDefaults) {
    for (const Style& style : {kStyles[1], kStyles[2]}) {
        const CMemory data = write(sampleTree(), style);
        CSerializer in = CSerializer::reader(data, false, style.placement);
        std::vector<OldLeaf> leaves;
        int32_t absent = 99;
        std::string text = "kept";
        ASSERT_TRUE(in.seekField(1));
        ASSERT_TRUE(in.openBlock());
        EXPECT_TRUE(in.getObjects(7, leaves)); // the leaves' text (field 2) is unknown here
        EXPECT_FALSE(in.getInt(42, absent));
        in.closeBlock();
        EXPECT_FALSE(in.getString(3, text));
        ASSERT_EQ(leaves.size(), 3u) << style.name;
        EXPECT_EQ(leaves[1].number, -2) << style.name;
        EXPECT_EQ(leaves[2].number, 3) << style.name;
        EXPECT_EQ(leaves[2].missing, "default");
        EXPECT_EQ(absent, 99);
        EXPECT_EQ(text, "kept");
        EXPECT_FALSE(in.failed());
    }
}

// The trailer layout, byte for byte: data, the table count, each table (start, field count,
// pairs) in closing order with the root last, and the section offset as the last four bytes.
TEST(Serializer, TrailerLayoutIsTheFileFormat) {
    CSerializer out = CSerializer::writer(false);
    out.putByte(3, 9);
    out.putObject(4, Leaf{5, "ab"});
    const std::vector<uint8_t> bytes = bytesOf(out.finish());
    std::vector<uint8_t> expected = {9, 5, 0, 0, 0, 2, 0, 0, 0, 'a', 'b'};
    pushU32(expected, 2);             // tables
    pushU32(expected, 1);             // the leaf's block starts at 1
    pushU32(expected, 2);             // two fields
    pushU32(expected, 1), pushU32(expected, 1);
    pushU32(expected, 2), pushU32(expected, 5);
    pushU32(expected, 0);             // the root
    pushU32(expected, 2);
    pushU32(expected, 3), pushU32(expected, 0);
    pushU32(expected, 4), pushU32(expected, 1);
    pushU32(expected, 11);            // where the tables start
    EXPECT_EQ(bytes, expected);
}

// Inline data as old files hold it: the root table at the start with absolute offsets, every
// block behind its length with offsets relative to the end of that length field.
TEST(Serializer, ReadsInlineTablesWrittenByHand) {
    std::vector<uint8_t> data;
    pushU32(data, 2);                     // root: two fields
    pushU32(data, 7), pushU32(data, 20);  // field 7 → the block
    pushU32(data, 8), pushU32(data, 48);  // field 8 → an int after it
    // Block at 20: length 24, one field at relative offset 12 (absolute 36).
    pushU32(data, 24);
    pushU32(data, 1);
    pushU32(data, 1), pushU32(data, 12);
    pushU32(data, 77);                    // field 1 of the leaf
    pushU32(data, 0);                     // filler, inside the block
    pushU32(data, 0);
    pushU32(data, 0xDEADBEEF);            // field 8 of the root at 48
    CSerializer in = CSerializer::reader(CMemory(data), false, Placement::Inline);
    Leaf leaf;
    uint32_t tail = 0;
    EXPECT_TRUE(in.getObject(7, leaf));
    EXPECT_TRUE(in.getU32(8, tail));
    EXPECT_EQ(leaf.number, 77);
    EXPECT_EQ(tail, 0xDEADBEEFu);
    EXPECT_FALSE(in.failed());
}

// Two blocks that start at the same offset share one table key: the reader keeps the first
// table it reads, which is why writers put a value before a nested block.
TEST(Serializer, SameStartTablesKeepTheFirstRead) {
    CSerializer out = CSerializer::writer(false);
    out.putObject(1, Leaf{1, "x"});
    const std::vector<uint8_t> bytes = bytesOf(out.finish());
    // The leaf's block and the root both start at 0: the leaf's table (closed first) wins.
    CSerializer in = CSerializer::reader(CMemory(bytes), false);
    int32_t number = 0;
    EXPECT_TRUE(in.getInt(1, number)); // read through the leaf's table from the root
    EXPECT_EQ(number, 1);
}

TEST(Serializer, HostileCountsAndTablesAreRefused) {
    struct Case {
        const char* name;
        std::vector<uint8_t> stream;
    };
    std::vector<Case> cases;
    {
        // A count of 2^32-1 for a list with nothing behind it.
        std::vector<uint8_t> s;
        pushU32(s, 0xFFFFFFFF);
        pushU32(s, 1), pushU32(s, 0), pushU32(s, 1), pushU32(s, 7), pushU32(s, 0);
        pushU32(s, 4);
        cases.push_back({"count 2^32-1", s});
    }
    {
        // A table count of 2^32-1.
        std::vector<uint8_t> s;
        pushU32(s, 0xFFFFFFFF);
        pushU32(s, 0);
        cases.push_back({"table count", s});
    }
    {
        // A field offset and a section offset past the end.
        std::vector<uint8_t> s;
        pushU32(s, 1), pushU32(s, 0), pushU32(s, 1), pushU32(s, 7), pushU32(s, 0xFFFFFF00);
        pushU32(s, 0);
        cases.push_back({"field past the end", s});
        std::vector<uint8_t> t = s;
        t.resize(t.size() - 4);
        pushU32(t, 0x7FFFFFFF);
        cases.push_back({"section past the end", t});
    }
    {
        // The last table's header runs into the section offset: its pair count must not be
        // believed (found by the fuzzer: a gigabyte reserved).
        std::vector<uint8_t> s = {0x3f, 0x40, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0,
                                  0, 0, 0, 0, 0, 0, 0, 0xea, 0, 0, 0, 0x30, 1, 8, 0, 0, 0};
        cases.push_back({"table header over the offset", s});
    }
    cases.push_back({"empty", {}});
    cases.push_back({"three bytes", {1, 2, 3}});
    for (const Case& c : cases) {
        CSerializer in = CSerializer::reader(CMemory(c.stream), false);
        std::vector<Leaf> leaves = {{1, "before"}};
        std::vector<std::string> names;
        in.getObjects(7, leaves);
        in.getStrings(7, names);
        EXPECT_LE(leaves.size(), 1u) << c.name;
        EXPECT_TRUE(names.empty()) << c.name;
    }
}

// A stream cut anywhere reads without fault: each value is either whole or left as it was.
TEST(Serializer, EveryTruncationReadsSafely) {
    for (const Style& style : kStyles) {
        const std::vector<uint8_t> whole = bytesOf(write(sampleTree(), style));
        for (std::size_t length = 0; length < whole.size(); ++length) {
            std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
            const Tree tree = read(CMemory(cut), style);
            EXPECT_LE(tree.leaves.size(), 3u);
        }
        // Every byte flipped in turn: still no fault.
        for (std::size_t at = 0; at < whole.size(); ++at) {
            std::vector<uint8_t> bad = whole;
            bad[at] ^= 0xA5;
            read(CMemory(bad), style);
        }
    }
}

struct Nest {
    int depth = 0;
    int* deepest = nullptr;
    void save(CSerializer& s) const {
        s.putInt(1, depth);
        if (depth < 200) s.putObject(2, Nest{depth + 1, nullptr});
    }
    void load(CSerializer& s) {
        s.getInt(1, depth);
        if (deepest) *deepest = std::max(*deepest, depth);
        Nest child{0, deepest};
        s.getObject(2, child);
    }
};

TEST(Serializer, DeepNestingStopsAtTheCap) {
    for (const Style& style : kStyles) {
        CSerializer out = CSerializer::writer(style.raw, 0, style.placement);
        out.putInt(9, 0);
        out.putObject(1, Nest{});
        const CMemory data = out.finish();
        CSerializer in = CSerializer::reader(data, style.raw, style.placement);
        int32_t first = 0;
        in.getInt(9, first);
        int deepest = 0;
        Nest root{0, &deepest};
        in.getObject(1, root);
        EXPECT_TRUE(in.failed()) << style.name;
        EXPECT_LE(deepest, static_cast<int>(CSerializer::kMaxDepth)) << style.name;
    }
}

struct Point {
    float x = 0, y = 0;
};
class PointExtension : public ISerializerExtension {
public:
    void save(CSerializer& s, const void* value) const override {
        const auto& p = *static_cast<const Point*>(value);
        s.putFloat(0, p.x);
        s.putFloat(0, p.y);
    }
    void load(CSerializer& s, void* value) const override {
        auto& p = *static_cast<Point*>(value);
        s.getFloat(0, p.x);
        s.getFloat(0, p.y);
    }
};

TEST(Serializer, ExtensionsWriteTheirValueType) {
    CSerializer out = CSerializer::writer(false);
    out.registerExtension(typeid(Point), std::make_shared<PointExtension>());
    out.putValue(3, Point{1.5f, -2});
    const CMemory data = out.finish();
    CSerializer in = CSerializer::reader(data, false);
    in.registerExtension(typeid(Point), std::make_shared<PointExtension>());
    Point p;
    EXPECT_TRUE(in.getValue(3, p));
    EXPECT_EQ(p.x, 1.5f);
    EXPECT_EQ(p.y, -2.0f);
    CSerializer bare = CSerializer::writer(false);
    EXPECT_THROW(bare.putValue(1, Point{}), std::logic_error);
}
