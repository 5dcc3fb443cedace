/*
 * Checks that writeFileAtomically replaces a file as a whole, turns backslashes in the path into
 * nested folders and, when it cannot write, keeps the old file and names it in the error. It
 * returns false on success and true on failure, which is why the expectations read inverted. Each
 * test runs inside a fresh folder named after the process id and made the working directory, so
 * the relative paths land there.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "save/AtomicFile.h"

using namespace kadrell;
namespace fs = std::filesystem;

namespace {

class AtomicFile : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("kadrell-atomic-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        previous = fs::current_path();
        fs::current_path(folder);
    }
    void TearDown() override {
        fs::current_path(previous);
        // The failure test takes away the folder's write permission, and remove_all could not
        // delete its entries without giving it back.
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(folder);
    }
    static std::string contents(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool write(const std::string& path, const std::string& text, std::string& error) {
        return writeFileAtomically(path, TextEncoding::Utf8, text.data(), text.size(), error);
    }
    std::size_t entries(const fs::path& dir) const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
    }
    fs::path folder, previous;
};

} // namespace

TEST_F(AtomicFile, ReplacesTheFileAndCreatesFolders) {
    std::string error;
    EXPECT_FALSE(write("slot.dat", "first", error));
    EXPECT_FALSE(write("slot.dat", "second, longer", error));
    EXPECT_FALSE(write("sub\\deeper\\s1.dat", "nested", error));
    EXPECT_EQ(contents(folder / "slot.dat"), "second, longer");
    EXPECT_EQ(contents(folder / "sub/deeper/s1.dat"), "nested");
    // Only slot.dat and the sub folder may remain, so any temporary file beside the target has
    // been renamed or removed.
    EXPECT_EQ(entries(folder), 2u); // no temporary files left behind
    struct stat info {};
    ASSERT_EQ(::stat((folder / "slot.dat").c_str(), &info), 0);
    // Masking with 0777 keeps only the permission bits of st_mode.
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST_F(AtomicFile, AFailedWriteKeepsTheOldFileAndSaysWhy) {
    if (::geteuid() == 0) {
        // Root writes into read-only folders; a full device still refuses it.
        std::string error;
        const std::string big(4096, 'x');
        if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
        EXPECT_FALSE(write("slot.dat", "old", error));
        // The folder is a file: nothing can be created inside it.
        EXPECT_TRUE(write("slot.dat\\inner.dat", big, error));
        EXPECT_NE(error.find("slot.dat"), std::string::npos) << error;
        EXPECT_EQ(contents(folder / "slot.dat"), "old");
        return;
    }
    std::string error;
    EXPECT_FALSE(write("slot.dat", "old", error));
    // Without write permission on the folder nothing new can be created beside slot.dat, so the
    // write fails before it touches the old file.
    fs::permissions(folder, fs::perms::owner_write, fs::perm_options::remove);
    EXPECT_TRUE(write("slot.dat", "new", error));
    EXPECT_NE(error.find("slot.dat"), std::string::npos) << error;
    EXPECT_EQ(contents(folder / "slot.dat"), "old");
}
