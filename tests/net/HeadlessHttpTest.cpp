// The kadrell executable run headless with a game that fetches a page: the tags are wired
// into the real program, not only into test engines.
#include <gtest/gtest.h>

#include "net/TestHttpServer.h"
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

} // namespace
} // namespace kadrell
