/*
 * Tests `CFileTag`'s copy, delete and clear_cache commands, each run as a "file" tag block built
 * from an attribute list against a temporary game folder. Errors go to `RecordedErrors`, so tests
 * compare the exact list of messages. Archive sources are written as root.pfs with `buildArchive`;
 * a later pack replaces that file, which the clear_cache test relies on.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "data/file/ArchiveFormat.h"
#include "data/tags/FileTag.h"
#include "support/TempGameFolder.h"
#include "TagTestSupport.h"

using namespace kadrell;
using namespace kadrell::test;
namespace fs = std::filesystem;

namespace {

// Expected messages for a source that is not found and for a target that cannot be created,
// compared whole.
const std::string kNotFound = "ファイルが見つかりません。";
const std::string kCannotCreate = "書き込み先ファイルが作成できません。";

class FileTagTest : public ::testing::Test {
protected:
    // Version 9 by default; each call replaces root.pfs.
    void pack(const std::vector<std::pair<std::string, std::string>>& files, int version = 9) {
        std::vector<ArchiveFileToPack> entries;
        for (const auto& [name, text] : files) entries.push_back({name, {text.begin(), text.end()}});
        folder.write("root.pfs", buildArchive(version, entries, kDefaultArchiveIndexTable));
    }
    void run(const AttributeList& attributes) { tag.run(makeBlock("file", attributes)); }
    void copy(const std::string& src, const std::string& dst) {
        run({{"command", "copy"}, {"src", src}, {"dst", dst}});
    }
    bool exists(const std::string& name) const { return fs::exists(folder.path() / name); }

    TempGameFolder folder;
    RecordedErrors errors;
    CFileTag tag{errors.sink()};
};

// Bytes that differ at every position, so a misplaced block or a wrong key position shows.
std::string patterned(std::size_t size) {
    std::string bytes(size, '\0');
    // i * 7 repeats every 256 bytes, and the i >> 10 term shifts that pattern every 1024 bytes:
    // byte 0 is 0 while byte 1024 is (7168 + 1) mod 256 = 1.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + (i >> 10));
    return bytes;
}

TEST_F(FileTagTest, CopiesAnArchiveEntryThroughAMagicPathCreatingFolders) {
    const std::string big = patterned(2 * 1048576 + 4099); // three copy blocks
    pack({{"pics\\x.png", big}});                         // scrambled archive
    // ":ft" names are looked up under pics, where the entry is stored.
    CArchiveCache::instance().setMagicPath("ft", "pics");
    // The missing folders out and out/deeper are made for the target.
    copy(":ft/x.png", "out/deeper/x.png");
    EXPECT_TRUE(errors.messages.empty());
    EXPECT_EQ(folder.read("out/deeper/x.png"), big);
}

TEST_F(FileTagTest, CopiesLooseFilesOverExistingOnes) {
    folder.write("a.txt", "new text");
    folder.write("b.txt", "old and longer text");
    // The target held longer text and ends up holding only the source's, so the old tail is gone.
    copy("a.txt", "b.txt");
    EXPECT_EQ(folder.read("b.txt"), "new text");
    folder.write("empty.txt", "");
    // An empty source still produces a target file.
    copy("empty.txt", "e2.txt");
    EXPECT_TRUE(exists("e2.txt"));
    EXPECT_EQ(folder.read("e2.txt"), "");
    EXPECT_TRUE(errors.messages.empty());
}

TEST_F(FileTagTest, CopyReportsAMissingSourceOrAnUncreatableTarget) {
    copy("missing.txt", "out/x.txt");
    EXPECT_EQ(errors.messages, std::vector<std::string>{kNotFound});
    // A missing source stops the copy before any target folder is made.
    EXPECT_FALSE(exists("out"));

    errors.messages.clear();
    folder.write("a.txt", "a");
    folder.write("blocker", "a file where a folder should be");
    copy("a.txt", "blocker/x.txt");
    // A file where a folder should be and an empty target name both give `kCannotCreate`.
    copy("a.txt", "");
    EXPECT_EQ(errors.messages, (std::vector<std::string>{kCannotCreate, kCannotCreate}));
}

TEST_F(FileTagTest, CopyOntoItsOwnSourceKeepsTheContent) {
    const std::string text = patterned(1048576 + 10);
    folder.write("same.bin", text);
    copy("same.bin", "same.bin");
    EXPECT_EQ(folder.read("same.bin"), text);
    // The case-different name resolves to the existing file, so no second file appears.
    copy("same.bin", "SAME.BIN"); // the same file under another case
    EXPECT_EQ(folder.read("same.bin"), text);
    EXPECT_FALSE(exists("SAME.BIN"));

    // Copying an entry over the archive that holds it gives the entry, not an empty file.
    pack({{"inner.txt", "inside"}});
    copy("inner.txt", "root.pfs");
    EXPECT_EQ(folder.read("root.pfs"), "inside");
    EXPECT_TRUE(errors.messages.empty());
}

// Copying a file onto itself reads it whole first; a sparse file of gigabytes is refused
// before anything is allocated for it, and the file is left as it was.
TEST_F(FileTagTest, CopyOntoItselfRefusesAFileTooLargeToHold) {
    folder.write("huge.bin", "start");
    // One byte past `kMaxWholeRead`, made sparse by resizing.
    fs::resize_file(folder.path() / "huge.bin", CFile::kMaxWholeRead + 1); // sparse
    copy("huge.bin", "huge.bin");
    ASSERT_EQ(errors.messages.size(), 1u);
    // Exactly one error, whose text states the size limit.
    EXPECT_NE(errors.messages[0].find("larger than 256 MiB"), std::string::npos) << errors.messages[0];
    // Size and the first five bytes are unchanged: the refusal wrote nothing.
    EXPECT_EQ(fs::file_size(folder.path() / "huge.bin"), static_cast<uintmax_t>(CFile::kMaxWholeRead + 1));
    std::string start(5, '\0');
    std::ifstream(folder.path() / "huge.bin").read(start.data(), 5);
    EXPECT_EQ(start, "start");
}

TEST_F(FileTagTest, DeleteRemovesQuietly) {
    folder.write("sub/x.txt", "x");
    // Only the file goes; its folder stays.
    run({{"command", "delete"}, {"target", "sub/x.txt"}});
    EXPECT_FALSE(exists("sub/x.txt"));
    EXPECT_TRUE(exists("sub"));
    // Deleting a missing file, deleting with no target and an unknown command all pass without an
    // error.
    run({{"command", "delete"}, {"target", "sub/x.txt"}});
    run({{"command", "delete"}});
    run({{"command", "unknown"}, {"target", "sub"}});
    EXPECT_TRUE(exists("sub"));
    EXPECT_TRUE(errors.messages.empty());
}

TEST_F(FileTagTest, ClearCacheMakesArchivesLoadAgain) {
    pack({{"old.txt", "old"}});
    copy("old.txt", "o.txt");
    // Replaces root.pfs after its index was loaded by the copy above.
    pack({{"new.txt", "new"}}); // the loaded index still lists old.txt only
    copy("new.txt", "n.txt");
    // The copy fails with `kNotFound`, the one message checked at the end.
    EXPECT_FALSE(exists("n.txt"));
    // After the clear the replaced root.pfs is loaded anew, so new.txt is found.
    run({{"command", "clear_cache"}});
    copy("new.txt", "n.txt");
    EXPECT_EQ(folder.read("n.txt"), "new");
    EXPECT_EQ(errors.messages, std::vector<std::string>{kNotFound});
}

} // namespace
