/*
 * Tests the engine's file lookup against a temporary game folder. The `pack` helper builds
 * archives with `buildArchive` and writes them into the folder, and `readGameFile` opens a name
 * through `CKadrellPackFile` and reads it whole. The tests cover the order of loose files,
 * numbered patches and the main archive, folder archives and the miss cache, magic paths, seeking,
 * the whole-read limit and the write helpers. `Open`, `ListEntries` and `CreateFileForWrite`
 * report success as false or zero, as the assertions use them. Several tests pack after a lookup
 * has already run, so they depend on what `CArchiveCache` keeps between calls.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "data/file/ArchiveFormat.h"
#include "data/file/CPackFile.h"
#include "support/TempGameFolder.h"

using namespace kadrell;
using kadrell::test::TempGameFolder;

namespace {

// Copies each character as one byte, with no terminator added.
std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// Entry names are stored exactly as given, backslashes included; every call replaces the whole
// archive file of that name.
void pack(const TempGameFolder& folder, const std::string& archive, int version,
          const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<ArchiveFileToPack> entries;
    for (const auto& [name, text] : files) entries.push_back({name, bytesOf(text)});
    folder.write(archive, buildArchive(version, entries, kDefaultArchiveIndexTable));
}

// Opens through the engine's lookup; "" with a failure marker when it does not open.
std::string readGameFile(const std::string& name) {
    CKadrellPackFile file;
    // UTF-8 is set so the test's names reach the lookup unchanged.
    file.SetCharset(TextEncoding::Utf8);
    // `Open` gives false on success, so any true result means not found; the marker keeps that
    // apart from a file whose content is empty.
    if (file.Open(name)) return "<missing>";
    const auto bytes = file.ReadAll();
    return std::string(bytes.begin(), bytes.end());
}

class PackFileTest : public ::testing::Test {
protected:
    TempGameFolder folder;
};

} // namespace

TEST_F(PackFileTest, EntriesOfEveryVersionReadThroughTheEngineLookup) {
    // Covers every archive version from 0 to `kArchiveVersionCount` - 1 with the same two entries.
    for (int version = 0; version < kArchiveVersionCount; ++version) {
        SCOPED_TRACE("version " + std::to_string(version));
        // `root.pfs` is rewritten on each pass; the reset keeps a lookup from being answered by
        // the archive of the previous version, which otherwise stays loaded, as the miss-cache
        // test shows.
        TempGameFolder::resetArchives();
        pack(folder, "root.pfs", version, {{"x.txt", "hello"}, {"bg\\sky.png", std::string(300, 's')}});
        EXPECT_EQ(readGameFile("x.txt"), "hello");
        // The entry is stored under a backslash, yet a forward slash finds it as well.
        EXPECT_EQ(readGameFile("bg/sky.png"), std::string(300, 's'));
        EXPECT_EQ(readGameFile("bg\\sky.png"), std::string(300, 's'));
        EXPECT_EQ(readGameFile("BG\\sky.png"), "<missing>"); // archives compare bytes
    }
}

// x.txt is in the main archive and in patches 000 and 002, so the highest patch present wins;
// y.txt falls back to 000; z.txt is found loose before any archive.
TEST_F(PackFileTest, LooseFilesThenPatchesThenTheArchive) {
    pack(folder, "root.pfs", 9, {{"x.txt", "main"}, {"y.txt", "main"}, {"z.txt", "main"}});
    pack(folder, "root.pfs.000", 9, {{"x.txt", "patch0"}, {"y.txt", "patch0"}});
    // The patch may be of another version than the main archive, and the missing .001 does not
    // stop the search from reaching .002.
    pack(folder, "root.pfs.002", 5, {{"x.txt", "patch2"}}); // .001 is missing
    folder.write("z.txt", "loose");
    EXPECT_EQ(readGameFile("x.txt"), "patch2");
    EXPECT_EQ(readGameFile("y.txt"), "patch0");
    EXPECT_EQ(readGameFile("z.txt"), "loose");
}

TEST_F(PackFileTest, ReadingInPiecesFollowsTheKeyPosition) {
    std::string text;
    // Byte values change at every position, so a read at a wrong offset into the stored data gives
    // different bytes.
    for (int i = 0; i < 1000; ++i) text.push_back(static_cast<char>(i * 7));
    pack(folder, "root.pfs", 9, {{"data.bin", text}});
    CPackFile file;
    ASSERT_FALSE(file.Open("data.bin"));
    std::string pieces(text.size(), '\0');
    std::size_t done = 0;
    // The requests add up to 1373 bytes: after 373 bytes the 1000-byte request returns only the
    // remaining 627, so `done` ends at exactly 1000.
    for (std::size_t piece : {1u, 19u, 20u, 333u, 1000u}) done += file.Read(pieces.data() + done, piece);
    EXPECT_EQ(done, text.size());
    EXPECT_EQ(pieces, text);
    EXPECT_EQ(file.Read(pieces.data(), 10), 0u); // at the end

    // In raw mode reads return the bytes as stored, which for version 9 differ from the text,
    // while `entry().size` still gives the unpacked length.
    file.SetRaw(true);
    // The second argument is the origin: 0 from the start, 1 from the current position, 2 from the
    // end; 0 is returned on success.
    ASSERT_EQ(file.Seek(0, 0), 0);
    std::string raw(text.size(), '\0');
    file.Read(raw.data(), raw.size());
    EXPECT_NE(raw, text);
    ASSERT_EQ(file.entry().size, text.size());
}

TEST_F(PackFileTest, SeekAndTellStayInsideTheEntry) {
    // Entry b follows entry a, so the positions checked here are relative to b, not to the
    // archive.
    pack(folder, "root.pfs", 1, {{"a", "0123456789"}, {"b", "abcdefghij"}});
    CPackFile file;
    ASSERT_FALSE(file.Open("b"));
    EXPECT_EQ(file.Size(), 10);
    EXPECT_EQ(file.Tell(), 0);
    EXPECT_EQ(file.Seek(-10, 1), 0); // before the entry: no move
    EXPECT_EQ(file.Tell(), 0);
    // 3 bytes before the end is position 7, so an 8-byte read returns only the last 3.
    EXPECT_EQ(file.Seek(-3, 2), 0);
    char buffer[8] = {};
    EXPECT_EQ(file.Read(buffer, 8), 3u);
    EXPECT_EQ(std::string(buffer, 3), "hij");
    EXPECT_EQ(file.Seek(4, 0), 0);
    EXPECT_EQ(file.Seek(100, 1), 0); // past the end: no move
    EXPECT_EQ(file.Tell(), 4);
    // The seek still reports success; only `Tell` shows the position is outside the entry.
    EXPECT_EQ(file.Seek(50, 0), 0);  // not clamped: reads nothing there
    EXPECT_EQ(file.Tell(), -1);
    EXPECT_EQ(file.Read(buffer, 8), 0u);
    // After `Close`, reads return nothing, `Seek` returns -1 and the name is empty.
    file.Close();
    EXPECT_EQ(file.Read(buffer, 8), 0u);
    EXPECT_EQ(file.Seek(0, 0), -1);
    EXPECT_EQ(file.Tell(), -1);
    EXPECT_EQ(file.Name(), "");
}

TEST_F(PackFileTest, FolderArchivesAndTheMissCache) {
    pack(folder, "root.pfs", 2, {{"x", "main"}});
    pack(folder, "voice.pfs", 8, {{"a\\1.ogg", "v1"}});
    // An archive named like a folder, with no extension, serves the names under that folder.
    pack(folder, "bg", 1, {{"sky.png", "sky"}});
    // The first path part selects voice.pfs; the rest, a/1.ogg, matches the stored a\1.ogg.
    EXPECT_EQ(readGameFile("voice/a/1.ogg"), "v1");
    EXPECT_EQ(readGameFile("bg/sky.png"), "sky");
    // This miss is remembered for the name that was asked for.
    EXPECT_EQ(readGameFile("voice/a/2.ogg"), "<missing>");
    // A folder archive appearing later is not seen for a name that already missed...
    pack(folder, "late.pfs", 1, {{"x.png", "late"}});
    // late.pfs was never asked for before, so it is found although it appeared after a miss.
    EXPECT_EQ(readGameFile("late/x.png"), "late");
    pack(folder, "later.pfs", 1, {{"y.png", "later"}});
    // later.pfs is now loaded without z.png, and the miss is recorded.
    EXPECT_EQ(readGameFile("later/z.png"), "<missing>");
    pack(folder, "later.pfs", 1, {{"z.png", "later"}});
    // The rewritten later.pfs holds z.png, but the earlier result still answers.
    EXPECT_EQ(readGameFile("later/z.png"), "<missing>");
    // ...until the caches are cleared.
    CArchiveCache::instance().clear();
    EXPECT_EQ(readGameFile("later/z.png"), "later");
    // A name with no folder part that no archive holds is still a miss after the clear.
    EXPECT_EQ(readGameFile("nothing"), "<missing>");
}

TEST_F(PackFileTest, MagicPaths) {
    pack(folder, "root.pfs", 9, {{"sound\\v\\a.ogg", "voice"}});
    // Names starting with ":voice" are looked up under sound\v inside the archives.
    CArchiveCache::instance().setMagicPath("voice", "sound\\v");
    EXPECT_EQ(readGameFile(":voice/a.ogg"), "voice");
    EXPECT_EQ(readGameFile(":voice\\a.ogg"), "voice");
    // An unknown magic name, an empty one, and an empty one followed by either separator all fail.
    for (const char* bad : {":nothing/a.ogg", ":", ":/a.ogg", ":\\a.ogg"})
        EXPECT_EQ(readGameFile(bad), "<missing>") << bad;
}

TEST_F(PackFileTest, MissingMainArchiveIsNotRetried) {
    // The main archive is named before it exists; the failed lookup clears the name, so the
    // archive written afterwards is never loaded.
    CArchiveCache::instance().setMainArchive("root.pfs");
    EXPECT_EQ(readGameFile("x.txt"), "<missing>");
    pack(folder, "root.pfs", 1, {{"x.txt", "late"}});
    EXPECT_EQ(readGameFile("x.txt"), "<missing>");
    EXPECT_EQ(CArchiveCache::instance().mainArchive(), "");
}

TEST_F(PackFileTest, LooseFilesIgnoreCaseFolderByFolder) {
    // The file is written with mixed case, and each folder and the file name are matched without
    // regard to case.
    folder.write("Data/Scripts/Main.iet", "script");
    EXPECT_EQ(readGameFile("data\\scripts\\main.iet"), "script");
    EXPECT_EQ(readGameFile("DATA/SCRIPTS/MAIN.IET"), "script");
    // One unmatched folder in the path is enough to fail.
    EXPECT_EQ(readGameFile("data/other/main.iet"), "<missing>");
    EXPECT_EQ(readGameFile("data"), "<missing>"); // a folder is not a file
}

TEST_F(PackFileTest, CreateFileForWriteMakesTheFolders) {
    FileHandle stream;
    // Success is false; the missing save/slot folders are made, and an open stream is handed back
    // through the `FileHandle`.
    ASSERT_FALSE(CreateFileForWrite("save\\slot\\1.dat", TextEncoding::Utf8, &stream));
    ASSERT_TRUE(stream);
    std::fputs("ok", stream.get());
    // Resetting closes the stream, so the text is on disk before it is read back.
    stream.reset();
    EXPECT_EQ(folder.read("save/slot/1.dat"), "ok");
    // An existing folder in another case is reused, not doubled.
    ASSERT_FALSE(CreateFileForWrite("SAVE/slot/2.dat", TextEncoding::Utf8));
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "save/slot/2.dat"));
    // `RemoveFile` gives 0 on success.
    EXPECT_EQ(RemoveFile("save/slot/2.dat", TextEncoding::Utf8), 0);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "save/slot/2.dat"));
    folder.write("blocker", "file");
    // Creation fails (true) when a part of the path is an existing file.
    EXPECT_TRUE(CreateFileForWrite("blocker/x.dat", TextEncoding::Utf8));
}

TEST_F(PackFileTest, ShiftJisNamesReachTheHostAsUtf8) {
    folder.write("ソース/表.txt", "sjis");
    // `readGameFile` sets UTF-8, so the name is passed as it is written here.
    EXPECT_EQ(readGameFile("ソース/表.txt"), "sjis");
    CKadrellPackFile file;
    file.SetCharset(TextEncoding::ShiftJis);
    // With the charset set to ShiftJis, a name given as those bytes opens; `Open` returns false on
    // success.
    EXPECT_FALSE(file.Open("\x83\x5C\x81\x5B\x83\x58\\\x95\x5C.txt"));
}

TEST_F(PackFileTest, ListEntriesAndCloneShareTheEntry) {
    pack(folder, "root.pfs", 6, {{"a", "1"}, {"b", "22"}});
    pack(folder, "root.pfs.001", 6, {{"c", "333"}});
    CPackFile file;
    std::vector<std::string> names;
    // Success is false; the names come from root.pfs and its patch root.pfs.001, in no set order,
    // so they are sorted before comparing.
    EXPECT_FALSE(file.ListEntries("root.pfs", names));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
    // An archive that does not exist gives true.
    EXPECT_TRUE(file.ListEntries("nothing.pfs", names));

    ASSERT_FALSE(file.Open("c"));
    // Reports the patch that actually holds the entry.
    EXPECT_EQ(file.ArchivePath(), "root.pfs.001");
    // `Clone(true)` carries over the open entry; `Clone(false)` has none, so its size is -1.
    auto copy = file.Clone(true);
    EXPECT_EQ(copy->Name(), "c");
    EXPECT_EQ(copy->Size(), 3);
    EXPECT_EQ(file.Clone(false)->Size(), -1);
}

// A whole-file read holds the file in memory: a sparse file of gigabytes is refused before
// anything is allocated, and the limit itself still reads (from where the file stands).
TEST_F(PackFileTest, ReadAllRefusesFilesLargerThanTheLimit) {
    folder.write("huge.bin", "x");
    // 3 << 30 bytes, 3 GiB, made sparse by resizing.
    std::filesystem::resize_file(folder.path() / "huge.bin", uint64_t{3} << 30);
    folder.write("limit.bin", "y");
    std::filesystem::resize_file(folder.path() / "limit.bin", CFile::kMaxWholeRead + 1);
    CKadrellPackFile file;
    ASSERT_FALSE(file.Open((folder.path() / "huge.bin").string()));
    std::vector<uint8_t> bytes{1, 2, 3};
    // A refusal returns true and empties the given vector, which held {1, 2, 3}.
    EXPECT_TRUE(file.ReadAll(bytes));
    EXPECT_TRUE(bytes.empty());
    EXPECT_TRUE(file.ReadAll().empty());

    ASSERT_FALSE(file.Open((folder.path() / "limit.bin").string()));
    // From position 0 there are `kMaxWholeRead` + 1 bytes left, which is refused; after `Seek(1,
    // 0)` exactly `kMaxWholeRead` remain, and they read.
    EXPECT_TRUE(file.ReadAll(bytes));
    ASSERT_EQ(file.Seek(1, 0), 0);
    EXPECT_FALSE(file.ReadAll(bytes));
    EXPECT_EQ(bytes.size(), static_cast<std::size_t>(CFile::kMaxWholeRead));
}
