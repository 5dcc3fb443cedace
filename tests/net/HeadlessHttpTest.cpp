// The kadrell executable run headless with a game that fetches a page or synchronises a save:
// the tags are wired into the real program, not only into test engines.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "media/WaveFixture.h"
#include "net/TestHttpServer.h"
#include "support/EditedSave.h"
#include "support/RunProgram.h"
#include "support/TempGameFolder.h"

namespace kadrell {
namespace {

TEST(HeadlessHttp, AGameFetchesAPageThroughRedirects) {
    test::TestHttpServer server;
    test::TempGameFolder folder;
    folder.write("game/system.ini", "[WINDOWS]\nCHARSET=UTF-8\nDEBUG_MODE=1\nDEBUG_LEVEL=1\n");
    folder.write("game/main.iet", "[httpget url=\"" + server.url("/redirect/2") +
                                      "\" varname_code=f.code varname_data=f.data label=done]\n"
                                      "[var name=f.skipped data=1]\n*done\n[var name=f.done data=1]\n[exit]\n");
    const std::string vars = (folder.path() / "vars.json").string();
    const test::ProgramResult result = test::runBuiltProgram(
        "src/kadrell", {"--headless", "--frames", "100000", "--dump-vars", vars, (folder.path() / "game").string()});
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    const std::string dump = folder.read("vars.json");
    EXPECT_NE(dump.find("\"f.code\": \"200\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"f.data\": \"arrived\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"f.done\": \"1\""), std::string::npos) << dump;
    EXPECT_EQ(dump.find("f.skipped"), std::string::npos) << dump;
}

// The executable trusts the authority named by SSL_CERT_FILE in its environment, as a player
// behind a company proxy would set it, and follows a redirect from http to https.
TEST(HeadlessHttp, AGameFetchesAPageOverHttps) {
    const test::TestAuthority authority;
    test::TestHttpServer plain;
    test::TestHttpServer secure(authority.serverOptions("good"));
    test::TempGameFolder folder;
    folder.write("game/system.ini", "[WINDOWS]\nCHARSET=UTF-8\n");
    folder.write("game/main.iet", "[httpget url=\"" + plain.url("/goto?" + secure.url("/redirect/1")) +
                                      "\" varname_code=f.code varname_data=f.data]\n[exit]\n");
    const std::string vars = (folder.path() / "vars.json").string();
    const test::ProgramResult result = test::runBuiltProgram(
        "src/kadrell", {"--headless", "--frames", "100000", "--dump-vars", vars, (folder.path() / "game").string()});
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    const std::string dump = folder.read("vars.json");
    EXPECT_NE(dump.find("\"f.code\": \"200\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"f.data\": \"arrived\""), std::string::npos) << dump;
}

// A port of the range the debug tag takes that nothing listens on now.
int freeDebugPort() {
    for (int port = 20000 + ::getpid() % 10000; port < 49151; port += 7) {
        const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool free = ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        ::close(probe);
        if (free) return port;
    }
    return 0;
}

// An edited slot shared through the remote save service: the game downloads it with unison and
// loads it, and the load runs nothing of it: the file stays, no debug server answers, the
// script goes on.
TEST(HeadlessHttp, AnEditedSlotDeliveredByUnisonRunsNothing) {
    test::TestHttpServer server;
    test::TempGameFolder folder;
    const int port = freeDebugPort();
    ASSERT_NE(port, 0);
    folder.write("game/system.ini", "[WINDOWS]\nCHARSET=UTF-8\nDEBUG_MODE=1\nDEBUG_LEVEL=1\n");
    folder.write("game/loop.wav", test::makeWave(22050, 1, 16, test::sine(22050, 1, 22050, 440, 8000)));
    folder.write("game/victim.txt", "keep me");
    auto run = [&](const std::string& script) {
        folder.write("game/main.iet", script);
        return test::runBuiltProgram("src/kadrell", {"--headless", "--frames", "100000", "--save-dir",
                                                     (folder.path() / "saves").string(), "--log",
                                                     (folder.path() / "log.txt").string(), "--dump-vars",
                                                     (folder.path() / "vars.json").string(),
                                                     (folder.path() / "game").string()});
    };
    const std::string unison = "[unison file=s1.dat server=\"" + server.url("/unison/ok") +
                               "\" appname=app id=player pass=s3cret]\n";

    ASSERT_EQ(run("[chgmsg id=msg]\n[font command=delete file=victim.txt]\nHi\n"
                  "[splay file=loop.wav server=" + std::to_string(port) + "]\n[save file=s1.dat]\n[exit]\n")
                  .exitStatus, 0);
    const std::string saved = folder.read("saves/s1.dat");
    const std::vector<uint8_t> edited =
        test::renameInSave(std::vector<uint8_t>(saved.begin(), saved.end()), {{"font", "file"}, {"splay", "debug"}});
    folder.write("saves/s1.dat", edited);
    ASSERT_EQ(run(unison + "[exit]\n").exitStatus, 0); // uploaded: the service had none
    std::filesystem::remove(folder.path() / "saves/s1.dat");

    ASSERT_EQ(run("[var name=f.keep data=1]\n" + unison + "[load file=s1.dat]\n"
                  "[httpget url=\"http://127.0.0.1:" + std::to_string(port) + "/\" varname_code=f.code label=asked]\n"
                  "*asked\n[var name=f.after data=1]\n[exit]\n")
                  .exitStatus, 0);
    EXPECT_EQ(folder.read("saves/s1.dat"), std::string(edited.begin(), edited.end())); // delivered
    EXPECT_EQ(folder.read("game/victim.txt"), "keep me");
    const std::string log = folder.read("log.txt");
    EXPECT_NE(log.find("cannot load s1.dat: a page record holds [file]"), std::string::npos) << log;
    const std::string vars = folder.read("vars.json");
    EXPECT_NE(vars.find("\"f.keep\": \"1\""), std::string::npos) << vars;
    EXPECT_NE(vars.find("\"f.after\": \"1\""), std::string::npos) << vars;
    EXPECT_NE(vars.find("\"f.code\": \"-"), std::string::npos) << vars; // nothing listens
}

} // namespace
} // namespace kadrell
