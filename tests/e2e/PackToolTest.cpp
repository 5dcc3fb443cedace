/*
 * Tests the kadrell-pack tool by running the built program on files written into a temporary
 * folder, where the tool's relative paths resolve. An archive is made and then listed, verified
 * and extracted for each version from 0 to 9. Further tests cover encryption keys and input the
 * tool refuses, extraction of entries whose names cannot all exist on disk as they are, and files
 * left out of a new archive.
 */
#include <gtest/gtest.h>

#include <map>

#include "data/file/ArchiveFormat.h"

#include "support/RunProgram.h"
#include "support/TempGameFolder.h"

using namespace kadrell;
using kadrell::test::runBuiltProgram;
using kadrell::test::TempGameFolder;

namespace {

// Maps the relative path of each regular file to its bytes, for both trees, and compares the two
// maps; folders holding no files are not compared, while an empty file such as empty.txt is.
void expectSameTree(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::map<std::string, std::string> left, right;
    auto collect = [](const std::filesystem::path& root, std::map<std::string, std::string>& out) {
        for (const auto& item : std::filesystem::recursive_directory_iterator(root))
            if (item.is_regular_file()) {
                std::ifstream in(item.path(), std::ios::binary);
                out[std::filesystem::relative(item.path(), root).generic_string()] =
                    std::string(std::istreambuf_iterator<char>(in), {});
            }
    };
    collect(a, left);
    collect(b, right);
    EXPECT_EQ(left, right);
}

} // namespace

// Each version must give the same listing and, once extracted, the same tree as the source.
TEST(PackTool, RoundTripsEveryVersion) {
    TempGameFolder folder;
    folder.write("src/system.ini", "[WINDOWS]\nWIDTH=640\n");
    folder.write("src/bg/sky.png", std::string(5000, '\x89'));
    folder.write("src/bg/night/moon.png", "moon");
    folder.write("src/empty.txt", "");
    // Versions 0 to 9 are all accepted; version 12 is refused further down.
    for (int version = 0; version <= 9; ++version) {
        // The number is kept: GCC 12 at -O3 misreads "literal" + a temporary string (-Wrestrict).
        const std::string number = std::to_string(version);
        SCOPED_TRACE("version " + number);
        const std::string archive = "v" + number + ".pfs";
        const std::string out = "out" + number;
        auto created = runBuiltProgram("tools/kadrell-pack",
                                       {"create", archive, "src", "--version", std::to_string(version)});
        ASSERT_EQ(created.exitStatus, 0) << created.output;
        auto listed = runBuiltProgram("tools/kadrell-pack", {"list", archive});
        EXPECT_EQ(listed.exitStatus, 0);
        // One line per entry, "size<TAB>name", with backslash separators and sorted by name;
        // system.ini is 20 bytes, 9 for "[WINDOWS]", 9 for "WIDTH=640" and one for each newline.
        EXPECT_EQ(listed.output, "4\tbg\\night\\moon.png\n5000\tbg\\sky.png\n0\tempty.txt\n"
                                 "20\tsystem.ini\n");
        auto verified = runBuiltProgram("tools/kadrell-pack", {"verify", archive});
        EXPECT_EQ(verified.exitStatus, 0) << verified.output;
        auto extracted = runBuiltProgram("tools/kadrell-pack", {"extract", archive, out});
        ASSERT_EQ(extracted.exitStatus, 0) << extracted.output;
        expectSameTree(folder.path() / "src", folder.path() / out);
    }
}

// An archive made with a key lists with that key; without the key the listing is empty.
TEST(PackTool, KeysAndBadInput) {
    TempGameFolder folder;
    folder.write("src/a.txt", "a");
    const std::string key = "00112233445566778899aabbccddeeff00112233";
    ASSERT_EQ(runBuiltProgram("tools/kadrell-pack", {"create", "k.pfs", "src", "--key", key}).exitStatus, 0);
    EXPECT_EQ(runBuiltProgram("tools/kadrell-pack", {"list", "k.pfs", "--key", key}).output, "1\ta.txt\n");
    EXPECT_EQ(runBuiltProgram("tools/kadrell-pack", {"list", "k.pfs"}).output, ""); // wrong table
    folder.write("junk.pfs", "not an archive");
    // A file that is not an archive fails with status 1, while a version above 9 and an unknown
    // command are misuse, status 2.
    EXPECT_EQ(runBuiltProgram("tools/kadrell-pack", {"list", "junk.pfs"}).exitStatus, 1);
    EXPECT_EQ(runBuiltProgram("tools/kadrell-pack", {"create", "x.pfs", "src", "--version", "12"}).exitStatus, 2);
    EXPECT_EQ(runBuiltProgram("tools/kadrell-pack", {"bogus"}).exitStatus, 2);
}

// The engine finds `x` and `x\y` in one archive side by side; a file system cannot hold both.
TEST(PackTool, ExtractWritesEntriesThatClashUnderFreeNames) {
    // Six entries clash in every way: x is a file and also the folder of x\y, x~1 takes the first
    // free name, a\.\b and a\b name the same file, and ..\evil points outside the target.
    TempGameFolder folder;
    std::vector<ArchiveFileToPack> files;
    for (const auto& [name, text] : std::map<std::string, std::string>{{"x", "file x"},
                                                                       {"x\\y", "in x"},
                                                                       {"x~1", "taken"},
                                                                       {"a\\.\\b", "dotted"},
                                                                       {"a\\b", "plain"},
                                                                       {"..\\evil", "out"}})
        files.push_back({name, std::vector<uint8_t>(text.begin(), text.end())});
    folder.write("clash.pfs", buildArchive(9, files, kDefaultArchiveIndexTable));

    const auto extracted = runBuiltProgram("tools/kadrell-pack", {"extract", "clash.pfs", "out"});
    // Status 1 because the unsafe entry is skipped; the other five are still written.
    EXPECT_EQ(extracted.exitStatus, 1) << extracted.output;
    for (const char* message : {"entry x is also the folder of other entries; written as x~2\n",
                                "entry a\\b lands on the same file as another entry; written as a/b~1\n",
                                "skipped unsafe entry name ..\\evil\n",
                                "extract: 5 of 6 entries, 29 bytes, 2 written under another name\n"})
        EXPECT_NE(extracted.output.find(message), std::string::npos) << message << "\n" << extracted.output;
    // x cannot take x~1, which is taken, so it becomes x~2; a\.\b comes before a\b in name order,
    // so it gets a/b and the plain one gets a/b~1.
    const std::map<std::string, std::string> expected = {
        {"out/x/y", "in x"}, {"out/x~2", "file x"}, {"out/x~1", "taken"}, {"out/a/b", "dotted"}, {"out/a/b~1", "plain"}};
    for (const auto& [path, text] : expected) EXPECT_EQ(folder.read(path), text) << path;
    // The skipped entry must not appear beside the out folder either.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "evil"));

    // A file already in the target folder where an entry needs a folder: that entry fails,
    // the others are written.
    folder.write("blocked/a", "in the way");
    const auto blocked = runBuiltProgram("tools/kadrell-pack", {"extract", "clash.pfs", "blocked"});
    EXPECT_EQ(blocked.exitStatus, 1);
    EXPECT_NE(blocked.output.find("cannot write"), std::string::npos) << blocked.output;
    EXPECT_EQ(folder.read("blocked/x/y"), "in x");
    EXPECT_EQ(folder.read("blocked/a"), "in the way");
}

// Files a game maker keeps beside the game stay out of the archive: the patterns given with
// --exclude (by path inside the folder or by name, folders with all they hold) and the save
// folder that system.ini names.
TEST(PackTool, CreateLeavesOutExcludedFilesAndTheSaveFolder) {
    // SAVEPATH=saves leaves out src/saves and what it holds, but bg/saves stays, so the save
    // folder is matched by its path from the top, not by its name; system.ini is 25 bytes, 9 for
    // "[WINDOWS]", 14 for "SAVEPATH=saves" and two newlines.
    TempGameFolder folder;
    folder.write("src/system.ini", "[WINDOWS]\nSAVEPATH=saves\n");
    for (const char* name : {"src/main.iet", "src/bg/sky.png", "src/saves/slot1.dat", "src/notes.txt",
                             "src/drafts/old.iet", "src/bg/sky.png.bak", "src/bg/saves"})
        folder.write(name, "x");
    // "*.bak" removes sky.png.bak by pattern, "drafts" removes that folder with old.iet, and
    // "notes.txt" removes the file by name.
    const auto created = runBuiltProgram(
        "tools/kadrell-pack", {"create", "g.pfs", "src", "--exclude", "*.bak", "--exclude", "drafts",
                               "--exclude", "notes.txt"});
    ASSERT_EQ(created.exitStatus, 0) << created.output;
    const auto listed = runBuiltProgram("tools/kadrell-pack", {"list", "g.pfs"});
    EXPECT_EQ(listed.output, "1\tbg\\saves\n1\tbg\\sky.png\n1\tmain.iet\n25\tsystem.ini\n");
}
