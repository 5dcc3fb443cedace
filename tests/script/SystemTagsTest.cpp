// The tags that reach the host: opening a browser and calling a game's native module.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "EngineFixture.h"
#include "core/CDynamicVariables.h"

namespace kadrell::test {
namespace {

class SystemTags : public EngineFixture {
protected:
    SystemTags() { CDynamicVariables::instance().setString("GameDataPath", folder.path().string()); }

    // Copies a module built beside the tests into the game folder under `name`.
    void installModule(const char* built, const std::string& name) {
        const char* dir = std::getenv("KADRELL_BINARY_DIR");
        ASSERT_NE(dir, nullptr);
        std::filesystem::copy_file(std::filesystem::path(dir) / "tests/script" / built, folder.path() / name);
    }
};

TEST_F(SystemTags, CallNativeCallsTheModuleFromTheGameFolder) {
    installModule("libkadrell_test_native.so", "shout.so");
    installModule("libkadrell_test_native_nodelete.so", "keep.so");
    boot("[callnative module=shout.dll method=Shout param=hello result=f.dll]\n"
         "[callnative module=SHOUT.so method=Shout param=again result=f.so]\n"
         "[callnative module=keep.so method=Shout param=hello result=f.nodelete]\n"
         "[callnative module=shout.so method=Whisper param=x result=f.nomethod]\n"
         "[callnative module=missing.dll method=Shout param=x result=f.nomodule]\n"
         "[callnative module=../shout.so method=Shout param=x result=f.parent]\n"
         "[callnative module=sub\\shout.so method=Shout param=x result=f.sub]\n"
         "[stop]\n");
    frame();
    EXPECT_EQ(var("f.dll"), "hello!");
    EXPECT_EQ(var("f.so"), "again!"); // found case-insensitively, as the game was authored
    EXPECT_EQ(var("f.nodelete"), ""); // without Delete the answer cannot be taken over
    for (const char* name : {"f.nomethod", "f.nomodule", "f.parent", "f.sub"}) {
        EXPECT_TRUE(has(name)) << name;
        EXPECT_EQ(var(name), "") << name;
    }
    EXPECT_TRUE(logged("no function \"Whisper\""));
    EXPECT_TRUE(logged("must be a file name in the game folder: \"../shout.so\""));
    EXPECT_EQ(engine.status(), CKadrell::Stopped); // the script went on to its end
}

// A module is linked with the C library, and a lookup through its handle would find the C
// library's functions too: only what the module itself defines may be called.
TEST_F(SystemTags, CallNativeRefusesFunctionsTheModuleDoesNotDefine) {
    installModule("libkadrell_test_native.so", "shout.so");
    const std::string marker = (folder.path() / "ran").string();
    boot("[callnative module=shout.so method=system param=\"touch " + marker + "\" result=f.system]\n"
         "[callnative module=shout.so method=getenv param=KADRELL_UNSET result=f.getenv]\n"
         "[callnative module=shout.so method=atoi param=0 result=f.atoi]\n"
         "[callnative module=shout.so method=Shout param=still result=f.own]\n"
         "[stop]\n");
    frame();
    EXPECT_FALSE(std::filesystem::exists(marker));
    for (const char* function : {"system", "getenv", "atoi"}) {
        EXPECT_EQ(var(std::string("f.") + function), "") << function;
        EXPECT_TRUE(logged("callnative: refused: \"" + std::string(function) +
                           "\" is not defined by the library itself"))
            << function;
    }
    EXPECT_EQ(var("f.own"), "still!");
}

// Only a regular file that really lies in the game folder is loaded; a link inside the
// folder to another module of the folder is the game's own business.
TEST_F(SystemTags, CallNativeLoadsOnlyFilesThatReallyLieInTheGameFolder) {
    const char* dir = std::getenv("KADRELL_BINARY_DIR");
    ASSERT_NE(dir, nullptr);
    installModule("libkadrell_test_native.so", "shout.so");
    std::filesystem::create_symlink(std::filesystem::path(dir) / "tests/script/libkadrell_test_native.so",
                                    folder.path() / "outside.so");
    std::filesystem::create_symlink("shout.so", folder.path() / "inside.so");
    std::filesystem::create_directory(folder.path() / "folder.so");
    boot("[callnative module=outside.so method=Shout param=x result=f.outside]\n"
         "[callnative module=folder.so method=Shout param=x result=f.folder]\n"
         "[callnative module=inside.so method=Shout param=x result=f.inside]\n"
         "[stop]\n");
    frame();
    EXPECT_EQ(var("f.outside"), "");
    EXPECT_TRUE(logged("callnative: refused: the library really lies outside the game folder"));
    EXPECT_EQ(var("f.folder"), "");
    EXPECT_TRUE(logged("callnative: refused: the library is not a regular file"));
    EXPECT_EQ(var("f.inside"), "x!");
}

// A fake xdg-open first on PATH writes what it was started with, one argument a line.
class OpenBrowser : public SystemTags {
protected:
    OpenBrowser() : m_path(std::getenv("PATH") ? std::getenv("PATH") : "") {
        const std::filesystem::path bin = folder.path() / "bin";
        std::filesystem::create_directories(bin);
        m_record = folder.path() / "opened.txt";
        const std::filesystem::path script = bin / "xdg-open";
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '"
                              << m_record.string() << "'\n";
        ::chmod(script.c_str(), 0755);
        ::setenv("PATH", (bin.string() + ":" + m_path).c_str(), 1);
    }
    ~OpenBrowser() override { ::setenv("PATH", m_path.c_str(), 1); }

    // The opener runs on its own: wait (boundedly) for its record.
    std::string recorded(std::size_t lines) const {
        std::string text;
        for (int tries = 0; tries < 500; ++tries) {
            std::ifstream in(m_record);
            text.assign(std::istreambuf_iterator<char>(in), {});
            if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return text;
    }

    std::string m_path;
    std::filesystem::path m_record;
};

TEST_F(OpenBrowser, WebAndMailAddressesAreOpenedAsOneArgument) {
    boot("[openbrowser url=\"https://example.org/a b;$(touch x)\"]\n[openbrowser url=mailto:me@example.org]\n"
         "[openbrowser url=\"HTTP://example.org\"]\n[stop]\n");
    frame();
    // The openers run side by side, so their lines come in any order.
    std::vector<std::string> lines;
    std::istringstream in(recorded(3));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"HTTP://example.org", "https://example.org/a b;$(touch x)",
                                               "mailto:me@example.org"}));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "x"));
}

TEST_F(OpenBrowser, OtherAddressesAreRefusedAndTheScriptGoesOn) {
    const char* refused[] = {"file:///etc/passwd", "javascript:alert(1)", "/usr/bin/xterm",
                             "--help", "", "ftp://example.org", "httpx://example.org"};
    std::string script;
    for (const char* url : refused) script += std::string("[openbrowser url=\"") + url + "\"]\n";
    boot(script + "[openbrowser url=\"http://example.org/last\"]\n[stop]\n");
    frame();
    EXPECT_EQ(engine.status(), CKadrell::Stopped); // the script went on to its end
    // Only the last, allowed address reached the opener.
    EXPECT_EQ(recorded(1), "http://example.org/last\n");
    EXPECT_TRUE(logged("only http, https and mailto addresses are opened"));
    EXPECT_TRUE(logged("the address is empty"));
}

} // namespace
} // namespace kadrell::test
