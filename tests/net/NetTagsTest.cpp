// The httpget, httppost and unison tags inside an engine, against the test server.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <chrono>
#include <memory>
#include <thread>

#include "core/CDynamicVariables.h"
#include "net/CRemoteSave.h"
#include "net/TestHttpServer.h"
#include "net/tags/CKadrellHttp.h"
#include "net/tags/NetTags.h"
#include "script/EngineFixture.h"

namespace kadrell {
namespace {

using namespace std::chrono_literals;

class NetTags : public test::EngineFixture {
protected:
    NetTags() {
        // The var tag copies its data attribute into the variable named by its name attribute and
        // ignores the bool. Setting f.* variables this way is how the tests see which script lines
        // ran and which were skipped.
        engine.tags().bind("var", [this](CScriptBlock& block, bool) {
            engine.variables().SetString(block.get("name"), block.get("data"));
        });
        bindNetTags(engine);
        // Unison resolves its file attribute under this path, which is why the unison tests read
        // and write under save/. Writing the empty save/.keep makes the folder exist before any
        // tag needs it.
        CDynamicVariables::instance().setString("SaveDataPath", (folder.path() / "save").string());
        folder.write("save/.keep", "");
    }
    // A new main script: the engine would otherwise keep the one it has read.
    void reboot(const std::string& mainScript) {
        engine.scripts().clear();
        boot(mainScript);
    }
    // Frames until the script ends (real time passes between them: the server is real).
    void runToEnd() {
        // The 20 second cap turns a request that never ends into a failed assertion instead of a
        // hung test run.
        const auto giveUp = std::chrono::steady_clock::now() + 20s;
        while (engine.status() != CKadrell::Exit && std::chrono::steady_clock::now() < giveUp) {
            frame();
            // The sleep gives the real server time to answer between frames; without it the loop
            // would spin through frames faster than any reply can arrive.
            std::this_thread::sleep_for(1ms);
        }
        // ASSERT rather than EXPECT, so a test whose script never reached Exit stops here instead
        // of checking variables that were never set.
        ASSERT_EQ(engine.status(), CKadrell::Exit);
    }
    std::string serverFetch(const std::string& path) {
        // The server's view of the last upload, read through a tag like a game would.
        engine.variables().SetString("f.fetched", "");
        CScriptBlock block("httpget");
        block.set("url", server.url(path));
        block.set("varname_data", "f.fetched");
        // Starts the request on the engine's http service directly, with no script and no frames;
        // the dynamic_cast throws std::bad_cast if the service is of another type.
        dynamic_cast<CKadrellHttp&>(*engine.services().http).Start(block);
        const auto giveUp = std::chrono::steady_clock::now() + 10s;
        // Only isFinished is polled here, so the test relies on the service storing the body into
        // f.fetched without the engine running a frame.
        while (!engine.services().http->isFinished() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(1ms);
        return var("f.fetched");
    }

    // Each test gets its own server process, started by the fixture's constructor and stopped by
    // its destructor.
    test::TestHttpServer server;
};

TEST_F(NetTags, GetStoresCodeAndBodyThenRunsTheHandler) {
    reboot("[httpget url=\"" + server.url("/echo/x") +
         "\" header_key0=X-Game header_value0=demo header_key1=X-Gap varname_code=f.code varname_data=f.data "
         "label=done]\n[var name=f.skipped data=1]\n*done\n[var name=f.handled data=1]\n");
    // A single frame runs the httpget tag. The engine then sits in HttpWait with s.http.cancel
    // reset to "0" until the reply comes.
    frame();
    EXPECT_EQ(engine.status(), CKadrell::HttpWait);
    EXPECT_EQ(var("s.http.cancel"), "0");
    runToEnd();
    EXPECT_EQ(var("f.code"), "200");
    // The echo path returns the raw request it received. X-Gap has no header_value1, so it never
    // reaches the request, while X-Game does.
    EXPECT_EQ(var("f.data"), "GET /echo/x HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                             "User-Agent: CHttpSocket/1.0 (Windows) Kadrell Framework\r\n"
                             "Connection: Keep-Alive\r\nCache-Control: no-cache\r\nX-Game: demo\r\n\r\n");
    EXPECT_EQ(var("f.handled"), "1");
    // label=done makes the handler jump past the line before *done, so f.skipped was never set
    // while f.handled was.
    EXPECT_FALSE(has("f.skipped"));
}

TEST_F(NetTags, PostSendsTheFormUnencoded) {
    reboot("[httppost url=\"" + server.url("/echo") +
         "\" key0=k0 value0=v0 key1=k1 value1=\"a b&c\" varname_code=f.code varname_data=f.data]\n");
    runToEnd();
    EXPECT_EQ(var("f.code"), "200");
    const std::string body = var("f.data");
    // The form goes out without percent-encoding. Content-Length 14 is "k0=v0" (5) plus "&" (1)
    // plus "k1=a b&c" (8).
    EXPECT_NE(body.find("Content-Length: 14\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\nk0=v0&k1=a b&c"),
              std::string::npos)
        << body;
}

TEST_F(NetTags, PostWithAFileSendsMultipartInIndexOrder) {
    // The file sits under a sub folder of the test folder, and the tag names it with a backslash
    // separator (sub\b.txt).
    folder.write("sub/b.txt", "file bytes");
    reboot("[httppost url=\"" + server.url("/echo") +
         "\" key0=k0 value0=v0 key1=up file1=sub\\b.txt key2=gone file2=missing.txt key3=bare"
         " varname_code=f.code varname_data=f.data]\n");
    runToEnd();
    const std::string body = var("f.data");
    const std::size_t type = body.find("Content-Type: multipart/form-data; boundary=");
    ASSERT_NE(type, std::string::npos) << body;
    // 44 is the length of "Content-Type: multipart/form-data; boundary=" (14 + 20 + 10). The
    // boundary is the text from there to the end of that header line.
    const std::string boundary = body.substr(type + 44, body.find("\r\n", type) - type - 44);
    const std::string delimiter = "--" + boundary;
    // Only k0 and the up file part appear, in index order, and the file part's filename is just
    // b.txt without the folder. The gone entry (missing file) and bare entry (no value or file)
    // are left out, and the body ends with the closing delimiter plus "--".
    EXPECT_NE(body.find("\r\n\r\n" + delimiter + "\r\nContent-Disposition: form-data; name=\"k0\"\r\n\r\nv0\r\n" +
                        delimiter + "\r\nContent-Disposition: form-data; name=\"up\"; filename=\"b.txt\"\r\n\r\n" +
                        "file bytes\r\n" + delimiter + "--\r\n"),
              std::string::npos)
        << body;
    // Each dropped entry leaves its own log line, naming file2 for the missing file and key3 for
    // the key with neither value3 nor file3.
    EXPECT_TRUE(logged("file2パラメータで指定されたファイルが見つかりません。"));
    EXPECT_TRUE(logged("key3パラメータに対応する value3パラメータまたは file3パラメータがありません。"));
}

TEST_F(NetTags, FailuresAndStatusesReachTheVariables) {
    struct Case {
        std::string url;
        std::string code;
        // Only a prefix is compared, because some failure texts end in parts that vary from run to
        // run.
        std::string data; // its start
        std::string extra = "";
    };
    // With a filename attribute the body goes to that file instead of f.data. /empty then fails
    // with -3, while /big/1000 succeeds with f.data left empty.
    const Case cases[] = {
        {server.url("/notfound"), "404", "missing"},
        {"http://no-such-host.invalid/", "-1", "ドメインが見つからないか、不正なURLです (117,"},
        {server.url("/nolength"), "-3", "サーバからの受信に失敗しました (333,0)"},
        {server.url("/empty"), "200", ""},
        {server.url("/empty"), "-3", "サーバからの受信に失敗しました (522,0)", " filename=out.bin"},
        {server.url("/big/1000"), "200", "", " filename=dl\\x.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url + c.extra);
        // A fresh script per case, so the variables from the previous case are compared again only
        // if this case sets them.
        reboot("[httpget url=\"" + c.url + "\"" + c.extra + " varname_code=f.code varname_data=f.data]\n");
        runToEnd();
        EXPECT_EQ(var("f.code"), c.code);
        EXPECT_EQ(var("f.data").substr(0, c.data.size()), c.data);
        // An empty expected prefix matches any value, so for those cases the whole of f.data is
        // checked to be empty.
        if (c.data.empty()) {
            EXPECT_EQ(var("f.data"), "");
        }
    }
    // dl\x.bin was written as dl/x.bin under the test folder root, not under the save path,
    // holding the 1000 bytes /big/1000 sent.
    EXPECT_EQ(folder.read("dl/x.bin").size(), 1000u);
}

TEST_F(NetTags, CancelLeavesTheVariablesAndRunsNoHandler) {
    reboot("[httpget url=\"" + server.url("/silent") +
         "\" varname_code=f.code varname_data=f.data label=handler]\n[var name=f.after data=1]\n[exit]\n"
         "*handler\n[var name=f.handled data=1]\n");
    // /silent never answers, so after five frames the request must still be pending.
    for (int i = 0; i < 5; ++i) frame();
    ASSERT_EQ(engine.status(), CKadrell::HttpWait);
    // Setting s.http.cancel ends the wait. The script goes on with the line after httpget, neither
    // result variable is written, and the label handler is not jumped to.
    engine.variables().SetInt("s.http.cancel", 1);
    runToEnd();
    EXPECT_EQ(var("f.after"), "1");
    EXPECT_FALSE(has("f.code"));
    EXPECT_FALSE(has("f.data"));
    EXPECT_FALSE(has("f.handled"));
}

TEST_F(NetTags, ARequestLeftByAResetGivesWayToTheNextOne) {
    reboot("[httpget url=\"" + server.url("/silent") + "\" varname_code=f.old]\n");
    frame();
    ASSERT_EQ(engine.status(), CKadrell::HttpWait);
    // Rebooting while the first request is still waiting must not block the next one. The old
    // request's f.old is never written, even later.
    reboot("[httpget url=\"" + server.url("/notfound") + "\" varname_code=f.code]\n");
    runToEnd();
    EXPECT_EQ(var("f.code"), "404");
    EXPECT_FALSE(has("f.old"));
}

TEST_F(NetTags, SilentServerEndsInATimeOut) {
    // The timeout is shortened to 300 ms so the silent server's failure comes well inside
    // runToEnd's 20 second cap.
    dynamic_cast<CKadrellHttp&>(*engine.services().http).setTimeout(300ms);
    reboot("[httpget url=\"" + server.url("/silent") + "\" varname_code=f.code varname_data=f.data]\n");
    runToEnd();
    EXPECT_EQ(var("f.code"), "-3");
    // rfind with position 0 returns 0 only when f.data starts with the expected text, so this is a
    // starts-with check.
    EXPECT_EQ(var("f.data").rfind("サーバからの受信に失敗しました (470,", 0), 0u) << var("f.data");
}

// ---- unison ----

std::string unisonTag(const test::TestHttpServer& server, const std::string& behaviour, const std::string& file,
                      const std::string& pass = "s3cret") {
    // Builds one unison tag line. behaviour picks the server's mode under /unison/, and pass
    // defaults to the password the ok mode accepts.
    return "[unison file=" + file + " server=\"" + server.url("/unison/" + behaviour) +
           "\" appname=app id=player pass=" + pass + "]\n";
}

void setWriteTime(const std::filesystem::path& path, std::time_t when) {
    // Sets both access and modification time to `when`; the tests use it to make the local copy
    // newer or older than the service's copy. The result of utime is not checked.
    const utimbuf times{when, when};
    ::utime(path.c_str(), &times);
}

TEST_F(NetTags, UnisonUploadsTheNewerLocalFileAndDownloadsTheNewerRemoteOne) {
    // Ten bytes with a NUL in the middle, so a download that stopped at the NUL would not match
    // later.
    folder.write("save/sub/slot1.dat", std::string("save\0bytes", 10));
    setWriteTime(folder.path() / "save/sub/slot1.dat", 1600000000);
    reboot(unisonTag(server, "ok", "sub\\slot1.dat"));
    // Set after reboot and before the first frame; a successful unison leaves s.result untouched,
    // so "untouched" afterwards means success.
    engine.variables().SetString("s.result", "untouched");
    runToEnd();
    EXPECT_EQ(var("s.result"), "untouched");
    // The server keeps the last upload's fields. filename holds only slot1.dat, while the part
    // header keeps the full sub\slot1.dat.
    EXPECT_EQ(serverFetch("/unison-last/filename"), "slot1.dat");
    EXPECT_EQ(serverFetch("/unison-last/filetime"), std::to_string(localSaveTime((folder.path() / "save/sub/slot1.dat").string())));
    EXPECT_EQ(serverFetch("/unison-last/mode"), "up");
    EXPECT_EQ(serverFetch("/unison-last/file-header"),
              "Content-Disposition: form-data; name=\"file\"; filename=\"sub\\slot1.dat\"\r\n"
              "Content-Type: application/octet-stream");

    // The local copy is now older and different: the service's copy comes back over it.
    folder.write("save/sub/slot1.dat", "older");
    // 1500000000 is earlier than the write time of the copy just uploaded, so this time the
    // service's copy wins and is downloaded.
    setWriteTime(folder.path() / "save/sub/slot1.dat", 1500000000);
    reboot(unisonTag(server, "ok", "sub\\slot1.dat"));
    runToEnd();
    EXPECT_EQ(var("s.result"), "untouched");
    // The download replaced "older" with the ten bytes uploaded above, NUL included.
    EXPECT_EQ(folder.read("save/sub/slot1.dat"), std::string("save\0bytes", 10));

    // A download cut short leaves the local file as it was.
    folder.write("save/sub/slot1.dat", "older");
    setWriteTime(folder.path() / "save/sub/slot1.dat", 1500000000);
    // downcut cuts the download short. s.result gets the communication error text, and the local
    // "older" is left as it was.
    reboot(unisonTag(server, "downcut", "sub\\slot1.dat"));
    runToEnd();
    EXPECT_EQ(var("s.result"), "サーバとの通信中に問題が発生しました");
    EXPECT_EQ(folder.read("save/sub/slot1.dat"), "older");
}

TEST_F(NetTags, UnisonAnswersAndFailures) {
    struct Case {
        const char* behaviour;
        const char* pass;
        const char* result;
    };
    // Some results are the server's own text (unknown user, bad password, disk full); others are
    // fixed messages the exchange writes for a malformed answer at the info or upload step.
    const Case cases[] = {
        {"ng", "s3cret", "unknown user"},
        {"okonly", "s3cret", "情報取得中にサーバが不正な応答を返しました"},
        {"ok", "wrong", "bad password"},
        {"upnl", "s3cret", "アップロード中にサーバが不正な応答を返しました"},
        {"upng", "s3cret", "アップロード中にサーバが不正な応答を返しました"},
        {"upbad", "s3cret", "disk full"},
    };
    // A local file exists so the cases that reach the upload step have something to send.
    folder.write("save/a.dat", "local");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        reboot(unisonTag(server, c.behaviour, "a.dat", c.pass));
        // Emptied each round so a message left by the previous case cannot make this one pass.
        engine.variables().SetString("s.result", "");
        runToEnd();
        EXPECT_EQ(var("s.result"), c.result);
        EXPECT_TRUE(logged(c.result));
    }
}

TEST_F(NetTags, UnisonWithNothingOnEitherSideDoesNothing) {
    // Neither the save folder nor the service holds never-saved.dat, so nothing is uploaded,
    // nothing is downloaded and no file is created.
    reboot(unisonTag(server, "ok", "never-saved.dat"));
    engine.variables().SetString("s.result", "untouched");
    runToEnd();
    EXPECT_EQ(var("s.result"), "untouched");
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "save/never-saved.dat"));
}

TEST_F(NetTags, UnisonUnreachableServiceSaysSo) {
    // Port 1 on loopback is expected to refuse the connection, which gives the connect-failure
    // message.
    reboot("[unison file=a.dat server=\"http://127.0.0.1:1/x\" appname=a id=b pass=c]\n");
    runToEnd();
    EXPECT_EQ(var("s.result"), "サーバへの接続に失敗しました");
}

TEST_F(NetTags, ThePasswordNeverReachesTheLog) {
    // Debug level 3 makes the tags appear in the log, so a password that leaked through them would
    // show up there.
    CDynamicVariables::instance().setInt("ini.DebugLevel", 3);
    engine.logger().setDebugLevel(3);
    // The second tag takes its password from $f.pw, so masking must hold for a value read from a
    // variable as well as for a literal.
    reboot(unisonTag(server, "ng", "a.dat") + "[unison file=a.dat server=\"" + server.url("/unison/ng") +
         "\" appname=a id=b pass=$f.pw]\n");
    // Set after reboot and before the first frame, so f.pw exists by the time the second tag runs.
    engine.variables().SetString("f.pw", "s3cret");
    runToEnd();
    ASSERT_TRUE(logged("unknown user"));
    ASSERT_TRUE(logged("pass=\"***\""));
    // Every log line is checked, whichever of the two tags wrote it.
    for (const std::string& line : log) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
}

// Drives CRemoteSave directly, without an engine. Poll returns true once the exchange has ended,
// and silence bounds how long the service may say nothing.
TEST(RemoteSave, SilentServiceEndsInATimeOut) {
    test::TestHttpServer server;
    CRemoteSaveRequest request;
    request.file = "a.dat";
    request.server = server.url("/unison/silent");
    request.silence = 300ms;
    CRemoteSave exchange(request);
    const auto giveUp = std::chrono::steady_clock::now() + 10s;
    while (!exchange.Poll() && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(exchange.result(), "サーバとの通信中に問題が発生しました");
}

// A service that sends its answer a byte at a time never holds a frame: the engine waits in
// HttpWait frame after frame, as for httpget, and s.http.cancel ends the wait.
TEST_F(NetTags, UnisonWithASlowServiceKeepsFramesRunning) {
    // The var line after the unison tag shows the script resumes once the slow exchange ends.
    reboot(unisonTag(server, "dribble", "never-saved.dat") + "[var name=f.after data=1]\n");
    engine.variables().SetString("s.result", "untouched");
    int waitingFrames = 0;
    const auto giveUp = std::chrono::steady_clock::now() + 20s;
    do {
        frame();
        // Counts the frames spent waiting. More than 20 shows the exchange returned control to the
        // engine each frame instead of holding one frame for its whole length.
        if (engine.status() == CKadrell::HttpWait) ++waitingFrames;
        std::this_thread::sleep_for(1ms);
    } while (engine.status() != CKadrell::Exit && std::chrono::steady_clock::now() < giveUp);
    ASSERT_EQ(engine.status(), CKadrell::Exit);
    // The answer takes a second or more to dribble in; frames went on all the while.
    EXPECT_GT(waitingFrames, 20);
    EXPECT_EQ(var("s.result"), "untouched");
    EXPECT_EQ(var("f.after"), "1");

    // Same slow service again, this time cancelled after five frames. The script continues past
    // the tag and s.result is left alone.
    reboot(unisonTag(server, "dribble", "never-saved.dat") + "[var name=f.cancelled data=1]\n");
    for (int i = 0; i < 5; ++i) frame();
    ASSERT_EQ(engine.status(), CKadrell::HttpWait);
    engine.variables().SetInt("s.http.cancel", 1);
    runToEnd();
    EXPECT_EQ(var("f.cancelled"), "1");
    EXPECT_EQ(var("s.result"), "untouched");
}

// ---- https ----

class NetTagsHttps : public NetTags {
protected:
    // One authority for the whole suite, made before its first test and removed after its last.
    // Its constructor sets SSL_CERT_FILE, so this process trusts the certificates it signs.
    static void SetUpTestSuite() { authority = std::make_unique<test::TestAuthority>(); }
    static void TearDownTestSuite() { authority.reset(); }

    static inline std::unique_ptr<test::TestAuthority> authority;
};

TEST_F(NetTagsHttps, TagsFetchAndPostOverHttps) {
    test::TestHttpServer secure(authority->serverOptions("good"));
    reboot("[httpget url=\"" + secure.url("/echo/x") + "\" varname_code=f.code varname_data=f.data]\n"
           "[httppost url=\"" + secure.url("/echo") +
           "\" key0=k0 value0=v0 varname_code=f.postcode varname_data=f.posted]\n"
           // From plain http on to https.
           "[httpget url=\"" + server.url("/goto?" + secure.url("/redirect/0")) +
           "\" varname_code=f.redirectcode varname_data=f.redirected]\n");
    runToEnd();
    EXPECT_EQ(var("f.code"), "200");
    EXPECT_EQ(var("f.data").rfind("GET /echo/x HTTP/1.1\r\nHost: 127.0.0.1\r\n", 0), 0u) << var("f.data");
    EXPECT_EQ(var("f.postcode"), "200");
    EXPECT_NE(var("f.posted").find("\r\n\r\nk0=v0"), std::string::npos) << var("f.posted");
    EXPECT_EQ(var("f.redirectcode"), "200");
    EXPECT_EQ(var("f.redirected"), "arrived");
}

// A refused certificate has a code of its own and a log line naming the server and the
// reason; the script goes on.
TEST_F(NetTagsHttps, RefusedCertificateFailsWithItsOwnCode) {
    test::TestHttpServer expired(authority->serverOptions("expired"));
    // The log line names the server as host:port, built here from the expired server's port.
    const std::string where = "127.0.0.1:" + std::to_string(expired.port());
    reboot("[httpget url=\"" + expired.url("/echo") + "\" varname_code=f.code varname_data=f.data label=done]\n"
           "*done\n[var name=f.handled data=1]\n");
    runToEnd();
    // -4 is the code a refused certificate gets, apart from the -3 of receive failures. The label
    // handler still runs afterwards.
    EXPECT_EQ(var("f.code"), "-4");
    EXPECT_EQ(var("f.data"), "サーバとの安全な接続を確立できませんでした (485,10)");
    EXPECT_EQ(var("f.handled"), "1");
    EXPECT_TRUE(logged("https: " + where + ": certificate refused: certificate has expired"));
}

TEST_F(NetTagsHttps, UnisonOverHttps) {
    test::TestHttpServer secure(authority->serverOptions("good"));
    // Debug level 3 logs the tags, so the check at the end would see any line carrying the
    // password.
    CDynamicVariables::instance().setInt("ini.DebugLevel", 3);
    engine.logger().setDebugLevel(3);
    const auto unison = [&](const test::TestHttpServer& service) {
        return "[unison file=slot.dat server=\"" + service.url("/unison/ok") + "\" appname=app id=p pass=s3cret]\n";
    };
    folder.write("save/slot.dat", "over tls");
    setWriteTime(folder.path() / "save/slot.dat", 1600000000);
    reboot(unison(secure));
    engine.variables().SetString("s.result", "untouched");
    runToEnd();
    EXPECT_EQ(var("s.result"), "untouched");
    // Older here: the service's copy comes back.
    folder.write("save/slot.dat", "stale");
    setWriteTime(folder.path() / "save/slot.dat", 1500000000);
    reboot(unison(secure));
    runToEnd();
    EXPECT_EQ(var("s.result"), "untouched");
    EXPECT_EQ(folder.read("save/slot.dat"), "over tls");

    // A service whose certificate is not the host's gets nothing, the password least of all.
    test::TestHttpServer wrong(authority->serverOptions("wronghost"));
    reboot(unison(wrong));
    runToEnd();
    EXPECT_EQ(var("s.result"), "サーバとの安全な接続を確立できませんでした");
    // The log gives the server and the reason for the refusal; s.result only gets the fixed
    // message.
    EXPECT_TRUE(logged("https: 127.0.0.1:" + std::to_string(wrong.port()) + ": certificate refused: IP address mismatch"));
    for (const std::string& line : log) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
}

} // namespace
} // namespace kadrell
