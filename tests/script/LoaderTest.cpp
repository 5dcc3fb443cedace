#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/Log.h"
#include "data/file/ArchiveFormat.h"
#include "script/CScriptLoader.h"
#include "script/CScriptParser.h"
#include "script/KsbFormat.h"
#include "support/TempGameFolder.h"

using namespace kadrell;
using kadrell::test::TempGameFolder;

namespace {

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

struct Logged {
    CLog log;
    std::vector<std::string> lines;
    explicit Logged(int level = 3) {
        log.setDebugMode(1);
        log.setDebugLevel(level);
        log.setSink([this](std::string_view line) { lines.emplace_back(line); });
    }
};

struct FakeLua : IScriptLuaRunner {
    std::vector<std::string> chunks;
    bool runChunk(const std::string& chunk, std::string& error) override {
        chunks.push_back(chunk);
        if (chunk.find("boom") == std::string::npos) return false;
        error = "attempt to call a nil value";
        return true;
    }
};

} // namespace

TEST(Loader, NamesCacheAndArchives) {
    TempGameFolder folder;
    folder.write("a.iet", "A");
    folder.write("b", "plain b");
    folder.write("b.iet", "b.iet");
    folder.write("root.pfs", buildArchive(9, {{"c.iet", bytesOf("*l\nC")}}, kDefaultArchiveIndexTable));

    CScriptLoader loader;
    std::string cached;
    ASSERT_FALSE(loader.load("a", &cached));
    EXPECT_EQ(cached, "a.iet"); // found under the second name, cached under it
    ASSERT_FALSE(loader.load("b", &cached));
    EXPECT_EQ(cached, "b"); // the name as given comes first
    ASSERT_FALSE(loader.load("c", &cached));
    EXPECT_EQ(cached, "c.iet");
    EXPECT_EQ(loader.find("c")->labels.at("l"), 0);
    EXPECT_EQ(loader.find("c")->blocks.at(0).get("data"), "C");
    EXPECT_TRUE(loader.load("missing"));

    // Later loads come from the cache, under either name.
    std::filesystem::remove(folder.path() / "a.iet");
    EXPECT_FALSE(loader.load("a", &cached));
    EXPECT_FALSE(loader.load("a.iet"));
    EXPECT_EQ(loader.find("a")->blocks.at(0).get("data"), "A");
    loader.clear();
    EXPECT_TRUE(loader.load("a"));
}

TEST(Loader, PrecompiledFilesAndTagIni) {
    TempGameFolder folder;
    CKadrellParser parser(TextEncoding::Utf8, nullptr);
    parser.setText("*x\n[if a=1]A[else]B[/if]");
    parser.run();
    const CScript compiled = parser.takeScript();
    folder.write("k.iet", writeKsb(compiled));
    folder.write("tag.ini", "[bg]\n0=file\n");
    folder.write("t.iet", "[&linetag allow=1]\nbg forest\n");

    CScriptLoader loader;
    ASSERT_FALSE(loader.load("k"));
    EXPECT_EQ(*loader.find("k"), compiled);
    ASSERT_FALSE(loader.load("t"));
    ASSERT_EQ(loader.find("t")->blocks.size(), 1u);
    EXPECT_EQ(loader.find("t")->blocks[0].toString(), "[bg file=\"forest\"]");
}

TEST(Loader, ParserErrorsAreLoggedAtLevelOne) {
    TempGameFolder folder;
    folder.write("e.iet", "[else]\n\n[/loop]");
    for (int level : {0, 1}) {
        Logged logged(level);
        CScriptLoader loader(&logged.log);
        ASSERT_FALSE(loader.load("e"));
        if (level == 0) {
            EXPECT_TRUE(logged.lines.empty());
        } else {
            EXPECT_EQ(logged.lines, (std::vector<std::string>{
                                        "e.iet(1): else に対応する if が見つかりません。",
                                        "e.iet(3): /loop に対応する loop が見つかりません。"}));
        }
    }
}

TEST(Loader, LuaChunksRunOnceAtLoadAndAreDropped) {
    TempGameFolder folder;
    folder.write("l.iet", "[lua]a = 1[/lua]\n[lua]\nboom()\n[/lua]\n[lua]");
    CKadrellParser parser(TextEncoding::Utf8, nullptr);
    parser.setText("\n\n[lua]k = 2[/lua]");
    parser.run();
    folder.write("lk.iet", writeKsb(parser.takeScript()));

    Logged logged;
    FakeLua lua;
    CScriptLoader loader(&logged.log, &lua);
    ASSERT_FALSE(loader.load("l"));
    ASSERT_FALSE(loader.load("lk"));
    EXPECT_EQ(lua.chunks, (std::vector<std::string>{"a = 1", "\nboom()\n", "k = 2"}));
    EXPECT_EQ(logged.lines, std::vector<std::string>{"l.iet(2): [Lua] attempt to call a nil value"});
    for (const char* name : {"l", "lk"}) {
        for (const CScriptBlock& block : loader.find(name)->blocks) {
            EXPECT_EQ(block.name(), "lua");
            EXPECT_EQ(block.get("script"), "");
        }
    }
    ASSERT_FALSE(loader.load("l")); // cached: not run again
    EXPECT_EQ(lua.chunks.size(), 3u);

    // With no Lua runner yet the chunk is still dropped.
    CScriptLoader bare;
    ASSERT_FALSE(bare.load("lk"));
    EXPECT_EQ(bare.find("lk")->blocks.at(0).get("script"), "");
}

// A script is read whole: one larger than a file may be (a damaged or sparse file of
// gigabytes) is refused before anything is allocated, and the refusal is logged.
TEST(Loader, AScriptLargerThanAWholeReadMayBeIsRefused) {
    TempGameFolder folder;
    folder.write("huge.iet", "[stop]\n");
    std::filesystem::resize_file(folder.path() / "huge.iet", uint64_t{3} << 30);
    Logged logged;
    CScriptLoader loader(&logged.log);
    EXPECT_TRUE(loader.load("huge"));
    EXPECT_EQ(loader.find("huge"), nullptr);
    EXPECT_EQ(logged.lines, std::vector<std::string>{"huge.iet: the script is larger than 256 MiB and is not read"});
}

// A block as a log line shows it, cut short when its values are huge so that an error after
// it stays on the line; the cut never splits a character.
TEST(Loader, BlockTextIsCutOnACharacterBoundary) {
    setEngineEncoding(TextEncoding::Utf8);
    CScriptBlock block("var", 1);
    block.set("name", "f.s");
    block.set("data", "\xE3\x81\x82\xE3\x81\x84"); // two 3-byte characters
    block.set("pass", "secret");
    EXPECT_EQ(block.toString(), "[var data=\"\xE3\x81\x82\xE3\x81\x84\" name=\"f.s\" pass=\"***\"]");
    const struct {
        std::size_t limit;
        std::string text;
    } cases[] = {
        {100, "[var data=\"\xE3\x81\x82\xE3\x81\x84\" name=\"f.s\" pass=\"***\"]"},
        {17, "[var data=\"\xE3\x81\x82..."}, // 14 bytes kept: the second character does not fit
        {16, "[var data=\"..."},
        {2, "..."},
    };
    for (const auto& c : cases) EXPECT_EQ(block.toString(c.limit), c.text) << c.limit;
}
