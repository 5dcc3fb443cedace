// `cmake --install` of this build: the programs, the desktop entry, its icon and the guide land
// under the prefix, and the installed programs run from there.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "support/TempGameFolder.h"

using kadrell::test::TempGameFolder;

namespace {

// Runs a shell command; its exit status and standard output.
std::pair<int, std::string> shell(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {-1, output};
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    return {::pclose(pipe), output};
}

} // namespace

TEST(Install, PutsProgramsDesktopEntryIconAndGuideUnderThePrefix) {
    TempGameFolder folder;
    const std::string prefix = (folder.path() / "prefix").string();
    const char* binaryDir = std::getenv("KADRELL_BINARY_DIR");
    const auto [status, output] = shell(std::string(KADRELL_CMAKE) + " --install " +
                                        (binaryDir ? binaryDir : ".") + " --prefix " + prefix);
    ASSERT_EQ(status, 0) << output;

    for (const char* file : {"bin/kadrell", "bin/kadrell-pack", "bin/kadrell-ksb",
                             "bin/kadrell-lint", "share/applications/kadrell.desktop",
                             "share/icons/hicolor/scalable/apps/kadrell.svg",
                             "share/doc/kadrell/making-games.md"})
        EXPECT_TRUE(std::filesystem::exists(folder.path() / "prefix" / file)) << file;
    const std::string entry = folder.read("prefix/share/applications/kadrell.desktop");
    EXPECT_NE(entry.find("\nExec=kadrell %f\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nIcon=kadrell\n"), std::string::npos) << entry;
    // Nothing of the tests or benchmarks is installed.
    for (const auto& item : std::filesystem::directory_iterator(folder.path() / "prefix/bin"))
        EXPECT_EQ(item.path().filename().string().rfind("kadrell", 0), 0u) << item.path();

    const auto [versionStatus, version] = shell(prefix + "/bin/kadrell --version");
    EXPECT_EQ(versionStatus, 0);
    EXPECT_EQ(version.rfind("kadrell ", 0), 0u) << version;
}
