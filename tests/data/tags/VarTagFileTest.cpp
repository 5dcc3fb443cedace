/*
 * Tests the file functions of the var tag (file_exists and file_exist, file_update_time, file_crc)
 * and get_exe_parameter. The fixture builds a temporary game folder with loose files, a save
 * subfolder and a scrambled archive, registers those paths in the process-wide settings and
 * archive-cache singletons, and pins TZ to UTC so times format the same on every machine. Every
 * check goes through call(), which appends system and name=t.out and reads t.out back. Most tests
 * also check that the working directory ends in the game folder, and TearDown restores TZ and
 * destroys the settings singleton.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <filesystem>

#include <zlib.h>

#include "core/CDynamicVariables.h"
#include "data/file/ArchiveFormat.h"
#include "data/tags/VarTag.h"
#include "support/TempGameFolder.h"
#include "TagTestSupport.h"

using namespace kadrell;
using namespace kadrell::test;
namespace fs = std::filesystem;

namespace {

// A game folder with a save folder beside its files, an archive and a magic path, as the
// engine sets them up at start.
class VarTagFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Settings live in a singleton shared by all tests, so TearDown destroys it and each test
        // starts again from what SetUp writes here.
        CDynamicVariables& settings = CDynamicVariables::instance();
        settings.setString("GameDataPath", folder.path().string());
        settings.setString("SaveDataPath", (folder.path() / "save").string());
        // The engine names the main archive by its full path, so lookups from the save folder
        // still reach it.
        CArchiveCache::instance().setMainArchive((folder.path() / "root.pfs").string());
        // This lets a file attribute such as ":vt/m.txt" reach the archive entry "magic\\m.txt",
        // as one of the file_exists cases shows.
        CArchiveCache::instance().setMagicPath("vt", "magic");
        // Archive entry names use backslashes. digits.txt in the archive and the loose digits.bin
        // hold the same bytes, so file_crc must give the same value whether it reads a loose file
        // or descrambles an archive entry.
        pack({{"packed.txt", "packed"}, {"in\\deep.txt", "deep"}, {"magic\\m.txt", "mm"},
              {"digits.txt", "123456789"}});
        folder.write("loose.txt", "loose");
        folder.write("save/s.dat", "save data");
        folder.write("empty.bin", "");
        folder.write("digits.bin", "123456789");
        // The zone is copied into a std::string before setenv runs, because setenv may invalidate
        // the pointer getenv returned; hadZone keeps "unset" apart from "set to empty" so TearDown
        // can restore either.
        previousZone = std::getenv("TZ") ? std::getenv("TZ") : "";
        hadZone = std::getenv("TZ") != nullptr;
        setenv("TZ", "UTC", 1);
        // tzset makes later local-time conversions see the new TZ; without it the change may not
        // take effect.
        tzset();
    }
    void TearDown() override {
        if (hadZone) setenv("TZ", previousZone.c_str(), 1);
        else unsetenv("TZ");
        tzset();
        CDynamicVariables::destroy();
    }

    // Rewrites root.pfs with the given entries, replacing all earlier ones.
    void pack(const std::vector<std::pair<std::string, std::string>>& files) {
        std::vector<ArchiveFileToPack> entries;
        for (const auto& [name, text] : files) entries.push_back({name, {text.begin(), text.end()}});
        folder.write("root.pfs", buildArchive(9, entries, kDefaultArchiveIndexTable)); // scrambled
        // The cache is cleared so the next lookup reopens the rewritten archive instead of using
        // what it read from the old file.
        CArchiveCache::instance().clear();
    }

    // Attributes are taken by value so the caller's list is not changed. GetString reads the
    // result whatever its type; tests check the stored type separately with Find()->IsString().
    std::string call(const std::string& system, AttributeList attributes) {
        attributes.emplace_back("system", system);
        attributes.emplace_back("name", "t.out");
        tag.run(makeBlock("var", attributes));
        return vars.GetString("t.out");
    }

    // fs::equivalent compares the directories themselves, so two spellings of the same folder
    // still match.
    bool inGameFolder() const { return fs::equivalent(fs::current_path(), folder.path()); }

    static void setModified(const fs::path& file, std::time_t when) {
        const utimbuf times{when, when};
        // Both access and modification time are set to the same value.
        ASSERT_EQ(::utime(file.c_str(), &times), 0);
    }

    TempGameFolder folder;
    CKadrellVariables vars;
    CEngineRandom random{1};
    RecordedErrors errors;
    // Declared after vars, random and errors because it takes them when constructed; the sink
    // captures the address of errors, which lives as long as the fixture.
    CVarTag tag{vars, random, errors.sink()};
    std::string previousZone;
    bool hadZone = false;
};

TEST_F(VarTagFileTest, FileExistsSearchesFilesArchivesAndTheSaveFolder) {
    const struct {
        const char* file;
        const char* save; // nullptr: absent
        const char* expected;
    } cases[] = {
        {"loose.txt", nullptr, "1"},
        {"packed.txt", nullptr, "1"},
        {"in/deep.txt", nullptr, "1"},
        {"in\\deep.txt", nullptr, "1"},
        {":vt/m.txt", nullptr, "1"},
        {"LOOSE.TXT", nullptr, "1"}, // games are authored on case-insensitive file systems
        {"missing.txt", nullptr, "0"},
        {"", nullptr, "0"},
        {"s.dat", nullptr, "0"},
        {"s.dat", "1", "1"},
        {"s.dat", "0", "0"},
        {"loose.txt", "1", "0"},  // the game folder is not the save folder
        {"packed.txt", "1", "1"}, // archives still answer
    };
    // With save absent the game folder and archives are searched. With save=1 the save folder and
    // archives are searched but not the loose game files, so s.dat is found only with save=1 and
    // loose.txt is then not found.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " save=" + (c.save ? c.save : "(absent)"));
        AttributeList attributes{{"file", c.file}};
        if (c.save) attributes.emplace_back("save", c.save);
        EXPECT_EQ(call("file_exists", attributes), c.expected);
        // file_exists stores its 0 or 1 as a non-text value.
        EXPECT_FALSE(vars.Find("t.out")->IsString());
        EXPECT_TRUE(inGameFolder());
    }
    // The file_exist spelling is accepted too.
    EXPECT_EQ(call("file_exist", {{"file", "s.dat"}, {"save", "1"}}), "1");
}

TEST_F(VarTagFileTest, FileExistsWithoutASaveFolderFindsNothing) {
    // The save folder named here is never created, so the lookup with save=1 gives 0.
    CDynamicVariables::instance().setString("SaveDataPath", (folder.path() / "nowhere").string());
    EXPECT_EQ(call("file_exists", {{"file", "loose.txt"}, {"save", "1"}}), "0");
    EXPECT_TRUE(inGameFolder());
}

TEST_F(VarTagFileTest, TheGameFolderIsRestoredWhenTheSaveFolderIsLeft) {
    // Even from elsewhere, the tag ends in the game folder, as every save-folder user does.
    fs::create_directories(folder.path() / "elsewhere");
    // Starting in a subfolder shows that the tag does not return to where it began: it always ends
    // in the game folder.
    fs::current_path(folder.path() / "elsewhere");
    EXPECT_EQ(call("file_exists", {{"file", "s.dat"}, {"save", "1"}}), "1");
    EXPECT_TRUE(inGameFolder());
}

TEST_F(VarTagFileTest, FileUpdateTimeFormatsTheSaveFileTime) {
    setModified(folder.path() / "save" / "s.dat", 1000000000); // 2001-09-09 01:46:40 UTC
    const struct {
        const char* format; // nullptr: absent
        const char* expected;
    } cases[] = {
        {nullptr, "2001/09/09 01:46:40"},
        {"", "2001/09/09 01:46:40"},
        {"yy M d h m s", "01 9 9 1 46 40"},
        {"yyyy yy", "2001 yy"}, // the short form only where the long one is absent
        {"MM M", "09 M"},
        {"dd.d hh.h mm.m ss.s", "09.d 01.h 46.m 40.s"},
        {"yyyyyy", "2001yy"},
        {"y", "y"},
        {"[hh]", "[01]"},
    };
    // Tokens are yyyy, yy, MM, M, dd, d, hh, h, mm, m, ss and s. The two-letter forms pad to two
    // digits, and each one-letter form is replaced only when its long form is absent. For example,
    // in "yyyyyy" the first four letters become 2001 and the leftover "yy" stays, and in "dd.d"
    // only dd becomes 09.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format ? c.format : "(absent)");
        AttributeList attributes{{"file", "s.dat"}};
        if (c.format) attributes.emplace_back("format", c.format);
        EXPECT_EQ(call("file_update_time", attributes), c.expected);
        // The formatted time is stored as text, unlike the file_exists result.
        EXPECT_TRUE(vars.Find("t.out")->IsString());
        EXPECT_TRUE(inGameFolder());
    }

    // JST-9 is nine hours ahead of UTC, so 01:46:40 becomes 10:46:40, which shows the local zone
    // is used.
    setenv("TZ", "JST-9", 1);
    tzset();
    EXPECT_EQ(call("file_update_time", {{"file", "s.dat"}}), "2001/09/09 10:46:40");
}

TEST_F(VarTagFileTest, FileUpdateTimeSkipsTrailBytes) {
    EngineEncodingScope encoding(TextEncoding::ShiftJis);
    setModified(folder.path() / "save" / "s.dat", 1000000000);
    // The second bytes of "ド", "ノ" and "ピ" are "h", "m" and "s".
    EXPECT_EQ(call("file_update_time", {{"file", "s.dat"}, {"format", sjis("ドhhノmmピss")}}),
              sjis("ド01ノ46ピ40"));
    // A lone h after a two-byte character still gives the unpadded hour, 1.
    EXPECT_EQ(call("file_update_time", {{"file", "s.dat"}, {"format", sjis("ドh")}}), sjis("ド1"));
}

TEST_F(VarTagFileTest, FileUpdateTimeOfAMissingFileGivesNoexist) {
    EXPECT_EQ(call("file_update_time", {{"file", "none.dat"}, {"noexist", "-"}}), "-");
    // loose.txt exists only in the game folder, and file_update_time does not look there.
    EXPECT_EQ(call("file_update_time", {{"file", "loose.txt"}, {"noexist", "-"}}), "-"); // game folder
    // Without noexist, a missing file stores an empty text.
    EXPECT_EQ(call("file_update_time", {{"file", "none.dat"}}), "");
    EXPECT_TRUE(vars.Find("t.out")->IsString());
    EXPECT_TRUE(inGameFolder());
}

TEST_F(VarTagFileTest, FileCrcIsZlibCrc32InFourSpellings) {
    const struct {
        const char* file;
        const char* zerox;
        const char* caps;
        const char* expected;
    } cases[] = {
        {"digits.bin", nullptr, nullptr, "cbf43926"},
        {"digits.bin", "1", nullptr, "0xcbf43926"},
        {"digits.bin", nullptr, "1", "CBF43926"},
        {"digits.bin", "1", "1", "0xCBF43926"},
        {"digits.bin", "0", "0", "cbf43926"},
        {"digits.txt", "1", "1", "0xCBF43926"}, // read descrambled from the archive
        {"empty.bin", nullptr, nullptr, "0"},
        {"empty.bin", "1", "1", "0x0"},
    };
    // The CRC is printed as lowercase hex without zero padding. zerox=1 adds "0x", caps=1 uses
    // uppercase, and "0" for either acts as if it were absent. The empty file's CRC is 0, printed
    // as "0" or "0x0".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        AttributeList attributes{{"file", c.file}};
        if (c.zerox) attributes.emplace_back("zerox", c.zerox);
        if (c.caps) attributes.emplace_back("caps", c.caps);
        EXPECT_EQ(call("file_crc", attributes), c.expected);
    }
    // A missing file gives an empty result.
    EXPECT_EQ(call("file_crc", {{"file", "missing.bin"}}), "");
}

TEST_F(VarTagFileTest, FileCrcReadsFilesLargerThanOneBlock) {
    // The data is 3 MiB plus 17 bytes, so it does not end on a MiB boundary. Because the fill
    // depends on both i and i >> 12, repeated, skipped or reordered chunks would change the CRC.
    std::string big(3 * 1048576 + 17, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 + (i >> 12));
    pack({{"big.bin", big}});
    char expected[16];
    // zlib's crc32 over the whole buffer at once, printed with %lx, gives the expected text in the
    // same unpadded lowercase form the tag uses.
    std::snprintf(expected, sizeof expected, "%lx",
                  ::crc32(0L, reinterpret_cast<const Bytef*>(big.data()), static_cast<uInt>(big.size())));
    EXPECT_EQ(call("file_crc", {{"file", "big.bin"}}), expected);
}

TEST_F(VarTagFileTest, ExeParametersBecomeVariables) {
    CDynamicVariables::instance().setMap("ApplicationArguments",
                                         {{"0", "/games/demo"}, {"seed", "5"}, {"fsr", ""}});
    // Each argument key becomes a variable under the name given, for example seed becomes
    // f.arg.seed.
    tag.run(makeBlock("var", {{"name", "f.arg"}, {"system", "get_exe_parameter"}}));
    EXPECT_EQ(vars.GetString("f.arg.0"), "/games/demo");
    EXPECT_EQ(vars.GetString("f.arg.seed"), "5");
    EXPECT_TRUE(vars.Find("f.arg.seed")->IsString());
    // An empty argument still creates its variable, holding an empty text.
    ASSERT_NE(vars.Find("f.arg.fsr"), nullptr);
    EXPECT_EQ(vars.GetString("f.arg.fsr"), "");
}

} // namespace
