#include <gtest/gtest.h>

#include <map>

#include "support/RunProgram.h"
#include "support/TempGameFolder.h"

using namespace kadrell;
using kadrell::test::runBuiltProgram;
using kadrell::test::TempGameFolder;

namespace {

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

TEST(PackTool, RoundTripsEveryVersion) {
    TempGameFolder folder;
    folder.write("src/system.ini", "[WINDOWS]\nWIDTH=640\n");
    folder.write("src/bg/sky.png", std::string(5000, '\x89'));
    folder.write("src/bg/night/moon.png", "moon");
    folder.write("src/empty.txt", "");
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
        EXPECT_EQ(listed.output, "4\tbg\\night\\moon.png\n5000\tbg\\sky.png\n0\tempty.txt\n"
                                 "20\tsystem.ini\n");
        auto verified = runBuiltProgram("tools/kadrell-pack", {"verify", archive});
        EXPECT_EQ(verified.exitStatus, 0) << verified.output;
        auto extracted = runBuiltProgram("tools/kadrell-pack", {"extract", archive, out});
        ASSERT_EQ(extracted.exitStatus, 0) << extracted.output;
        expectSameTree(folder.path() / "src", folder.path() / out);
    }
}

TEST(PackTool, KeysAndBadInput) {
    TempGameFolder folder;
    folder.write("src/a.txt", "a");
    const std::string key = "00112233445566778899aabbccddeeff00112233";
    ASSERT_EQ(runBuiltProgram("tools/kadrell-pack", {"create", "k.pfs", "src", "--key", key}).exitStatus, 0);
    EXPECT_EQ(runBuiltProgram("tools/kadrell-pack", {"list", "k.pfs", "--key", key}).output, "1\ta.txt\n");
    EXPECT_EQ(runBuiltProgram("tools/kadrell-pack", {"list", "k.pfs"}).output, ""); // wrong table
    folder.write("junk.pfs", "not an archive");
    EXPECT_EQ(runBuiltProgram("tools/kadrell-pack", {"list", "junk.pfs"}).exitStatus, 1);
    EXPECT_EQ(runBuiltProgram("tools/kadrell-pack", {"create", "x.pfs", "src", "--version", "12"}).exitStatus, 2);
    EXPECT_EQ(runBuiltProgram("tools/kadrell-pack", {"bogus"}).exitStatus, 2);
}
