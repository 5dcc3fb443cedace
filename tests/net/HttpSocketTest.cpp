#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "net/CHttpSocket.h"
#include "net/CMimeMultiPart.h"
#include "net/CUrl.h"
#include "net/RequestDriver.h"
#include "net/TestHttpServer.h"
#include "support/TempGameFolder.h"

namespace kadrell {
namespace {

using namespace std::chrono_literals;
using test::drive;
using test::Outcome;

// Passing a body makes the request a POST, as the echoed request line in PostSendsLengthAndBody
// shows; without one it is a GET.
Outcome fetch(const test::TestHttpServer& server, const std::string& path,
              std::optional<std::string_view> body = std::nullopt) {
    // A new socket per call, so no connection or redirect count carries over from one fetch to the
    // next.
    CHttpSocket socket("127.0.0.1", static_cast<uint16_t>(server.port()));
    return drive(socket, path, body);
}

// Each test gets its own server, started before the test body runs and stopped after it.
class HttpSocketTest : public ::testing::Test {
protected:
    test::TestHttpServer server;
};

TEST_F(HttpSocketTest, GetSendsExactlyTheRequestText) {
    CHttpSocket socket("127.0.0.1", static_cast<uint16_t>(server.port()));
    socket.SetHeaders({{"X-B", "2"}, {"X-A", "1"}});
    // The path has no leading slash and keeps its dot segments and fragment: the echoed request
    // line shows the slash added and the rest sent as given.
    const Outcome outcome = drive(socket, "echo/a/../b?q=1#f");
    ASSERT_FALSE(outcome.failed) << outcome.location;
    EXPECT_EQ(outcome.status, 200);
    // The default headers come first in a fixed order, then the caller's headers sorted by name,
    // X-A before X-B although they were given the other way round; Host carries no port.
    EXPECT_EQ(outcome.body, "GET /echo/a/../b?q=1#f HTTP/1.1\r\n"
                            "Host: 127.0.0.1\r\n"
                            "User-Agent: CHttpSocket/1.0 (Windows) Kadrell Framework\r\n"
                            "Connection: Keep-Alive\r\n"
                            "Cache-Control: no-cache\r\n"
                            "X-A: 1\r\n"
                            "X-B: 2\r\n"
                            "\r\n");
    // Repeated headers are joined without a separator, names lower-cased.
    EXPECT_EQ(socket.responseHeaders().at("x-twice"), "ab");
    EXPECT_EQ(socket.responseHeaders().at("content-type"), "text/plain");
}

TEST_F(HttpSocketTest, PostSendsLengthAndBody) {
    // The explicit length keeps the NUL byte at index 9, where construction from a plain C string
    // would stop; Content-Length counts it, giving 12.
    const std::string body("k0=v0&k1=\0v1", 12);
    const Outcome outcome = fetch(server, "/echo", body);
    ASSERT_FALSE(outcome.failed) << outcome.location;
    EXPECT_EQ(outcome.body, "POST /echo HTTP/1.1\r\n"
                            "Host: 127.0.0.1\r\n"
                            "User-Agent: CHttpSocket/1.0 (Windows) Kadrell Framework\r\n"
                            "Connection: Keep-Alive\r\n"
                            "Cache-Control: no-cache\r\n"
                            "Content-Length: 12\r\n"
                            "\r\n" + body);
    // length reports the bytes received, which equals the in-memory body size when no output file
    // is set.
    EXPECT_EQ(outcome.length, static_cast<int64_t>(outcome.body.size()));
}

TEST_F(HttpSocketTest, AnswersThatComplete) {
    struct Case {
        const char* path;
        int status;
        const char* body;
        int redirects;
    };
    // redirects is what redirectsFollowed reports afterwards; it stops at ten, so /redirect/11
    // ends on a 302, and /circle, which never ends, ends on the 302 whose body is "round".
    const Case cases[] = {
        {"/chunked", 200, "Helloabc", 0},
        {"/notfound", 404, "missing", 0},
        {"/empty", 200, "", 0},
        {"/redirect/3", 200, "arrived", 3},
        {"/redirect/10", 200, "arrived", 10},
        // Past ten redirects the redirect answer itself is the result.
        {"/redirect/11", 302, "", 10},
        {"/circle", 302, "round", 10},
        {"/relative", 200, "arrived", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CHttpSocket socket("127.0.0.1", static_cast<uint16_t>(server.port()));
        const Outcome outcome = drive(socket, c.path);
        ASSERT_FALSE(outcome.failed) << outcome.location;
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.body, c.body);
        EXPECT_EQ(socket.redirectsFollowed(), c.redirects);
    }
}

TEST_F(HttpSocketTest, PostDoesNotFollowRedirects) {
    const Outcome outcome = fetch(server, "/redirect/1", "x=1");
    ASSERT_FALSE(outcome.failed);
    // A POST gets its 302 back as the result, with no redirect followed.
    EXPECT_EQ(outcome.status, 302);
}

TEST_F(HttpSocketTest, BadAnswersFailWithTheirLocation) {
    struct Case {
        const char* path;
        int location;
    };
    // Each path fails at a location of its own: CHttpSocket's for faults in the HTTP answer,
    // CClientSocket's for the receive timeout.
    const Case cases[] = {
        {"/nolength", CHttpSocket::LocationNoLength},
        {"/gzip", CHttpSocket::LocationTransferEncoding},
        {"/cut", CHttpSocket::LocationClosedEarly},
        {"/endless", CHttpSocket::LocationHeaderTooLong},
        // Five gigabytes claimed: refused before anything is allocated.
        {"/huge", CHttpSocket::LocationBodyTooLarge},
        {"/silent", CClientSocket::LocationReceiveTimeout},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CHttpSocket socket("127.0.0.1", static_cast<uint16_t>(server.port()));
        // 300 ms bounds how long /silent is waited on before the receive timeout fails it.
        socket.SetTimeout(300ms);
        const Outcome outcome = drive(socket, c.path);
        EXPECT_TRUE(outcome.failed);
        EXPECT_EQ(outcome.location, c.location);
    }
}

TEST_F(HttpSocketTest, NoServerFailsToConnect) {
    // Bind a port and close it again: nothing listens there.
    CHttpSocket socket("127.0.0.1", 1);
    // Port 1 on loopback is expected to have no listener; the refusal may show at the connect call
    // or later, when a connect in progress completes, so either location passes.
    const Outcome outcome = drive(socket, "/");
    EXPECT_TRUE(outcome.failed);
    EXPECT_TRUE(outcome.location == CClientSocket::LocationConnect ||
                outcome.location == CClientSocket::LocationAsyncConnect)
        << outcome.location;
}

TEST_F(HttpSocketTest, UnknownHostFailsAtResolution) {
    // The .invalid top-level domain is reserved and never resolves, so the failure comes at name
    // resolution, with a nonzero system error.
    CHttpSocket socket("no-such-host.invalid", 80);
    const Outcome outcome = drive(socket, "/");
    EXPECT_TRUE(outcome.failed);
    EXPECT_EQ(outcome.location, CClientSocket::LocationResolve);
    EXPECT_NE(socket.systemError(), 0);
}

TEST_F(HttpSocketTest, BodyToAFileInNewFolders) {
    test::TempGameFolder folder;
    CHttpSocket socket("127.0.0.1", static_cast<uint16_t>(server.port()));
    // Neither downloads nor downloads/deep exists in the fresh folder; the request has to create
    // them.
    socket.SetOutputFile("downloads/deep/big.bin");
    const Outcome outcome = drive(socket, "/big/3000000");
    ASSERT_FALSE(outcome.failed) << outcome.location;
    EXPECT_EQ(outcome.length, 3000000);
    // With an output file set, the body goes only to disk, and length counts what was written.
    EXPECT_TRUE(outcome.body.empty());
    const std::string written = folder.read("downloads/deep/big.bin");
    ASSERT_EQ(written.size(), 3000000u);
    // Every 4999th byte is checked against the server's pattern, in which byte i is i mod 256;
    // 4999 is odd, so the samples land on varied byte values.
    for (std::size_t i = 0; i < written.size(); i += 4999) ASSERT_EQ(static_cast<unsigned char>(written[i]), i % 256);
    // The body is first written to a sibling file named with ".download" appended, which must not
    // remain after a successful request.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "downloads/deep/big.bin.download"));
}

TEST_F(HttpSocketTest, FailedDownloadKeepsTheOldFile) {
    test::TempGameFolder folder;
    folder.write("save.dat", "the old save");
    // /cut breaks off mid-body, /huge claims more than is allowed, and /empty has no body to
    // write; each must leave the old save untouched and no ".download" file behind.
    for (const char* path : {"/cut", "/huge", "/empty"}) {
        SCOPED_TRACE(path);
        CHttpSocket socket("127.0.0.1", static_cast<uint16_t>(server.port()));
        socket.SetTimeout(300ms);
        socket.SetOutputFile("save.dat");
        const Outcome outcome = drive(socket, path);
        EXPECT_TRUE(outcome.failed);
        EXPECT_EQ(folder.read("save.dat"), "the old save");
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "save.dat.download"));
    }
    CHttpSocket socket("127.0.0.1", static_cast<uint16_t>(server.port()));
    socket.SetOutputFile("save.dat");
    // The empty answer fails only because an output file is set: in memory, /empty succeeds with
    // an empty body in AnswersThatComplete.
    EXPECT_EQ(drive(socket, "/empty").location, CHttpSocket::LocationNothingWritten);
}

TEST_F(HttpSocketTest, DroppedDownloadLeavesNoFile) {
    test::TempGameFolder folder;
    {
        CHttpSocket socket("127.0.0.1", static_cast<uint16_t>(server.port()));
        // Non-blocking, so Request only starts the exchange, and the loop below must move it on
        // step by step.
        socket.SetNonBlocking();
        socket.SetOutputFile("partial.bin");
        // Request, Pump and ReceiveResponse return true on failure, so each is asserted false.
        ASSERT_FALSE(socket.Request("/huge", std::nullopt));
        std::string body;
        int64_t length = 0;
        bool complete = false;
        // The answer claims 5 GB, which a file may take: read until the first bytes are in.
        for (int i = 0; i < 2000 && !std::filesystem::exists(folder.path() / "partial.bin.download"); ++i) {
            // While PendingBytes reports bytes still queued, Pump moves them on; otherwise
            // ReceiveResponse reads as far as the answer has come, filling body, length and
            // complete.
            ASSERT_FALSE(socket.PendingBytes() ? socket.Pump() : socket.ReceiveResponse(body, length, complete));
            std::this_thread::sleep_for(1ms);
        }
        // Up to 2000 rounds with a 1 ms sleep give the first bytes time to land in the temporary
        // file.
        ASSERT_TRUE(std::filesystem::exists(folder.path() / "partial.bin.download"));
    }
    // Destroying the socket mid-download, as the block above closes, removes the partial file and
    // never produces the final one.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "partial.bin.download"));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "partial.bin"));
}

// Files no one here wrote (Debian's sound theme and fonts) come through byte for byte, with a
// length and in chunks, into memory and into a file.
TEST_F(HttpSocketTest, RealFilesArriveWhole) {
    test::TempGameFolder folder;
    int tried = 0;
    for (const char* path : {"/usr/share/sounds/freedesktop/stereo/bell.oga",
                             "/usr/share/fonts/truetype/fonts-japanese-gothic.ttf",
                             "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"}) {
        std::ifstream in(path, std::ios::binary);
        // Missing files are passed over; the test is skipped only when none of them exists.
        if (!in) continue;
        ++tried;
        const std::string expected((std::istreambuf_iterator<char>(in)), {});
        for (const char* how : {"length", "chunked"}) {
            SCOPED_TRACE(std::string(path) + " " + how);
            // The server sends the file named after "?", either with a Content-Length or in
            // chunks, as the path segment says.
            const std::string target = std::string("/file/") + how + "?" + path;
            const Outcome inMemory = fetch(server, target);
            ASSERT_FALSE(inMemory.failed) << inMemory.location;
            EXPECT_TRUE(inMemory.body == expected);

            CHttpSocket socket("127.0.0.1", static_cast<uint16_t>(server.port()));
            socket.SetOutputFile("copy.bin");
            const Outcome toFile = drive(socket, target);
            ASSERT_FALSE(toFile.failed) << toFile.location;
            EXPECT_EQ(toFile.length, static_cast<int64_t>(expected.size()));
            EXPECT_TRUE(folder.read("copy.bin") == expected);
        }
    }
    if (tried == 0) GTEST_SKIP() << "none of the sample files is installed";
}

TEST(Multipart, PartsInOrderWithTheTimeAsBoundary) {
    const std::vector<CMimeMultiPart> parts = {
        {"Content-Disposition: form-data; name=\"k0\"", std::string("v0")},
        {"Content-Disposition: form-data; name=\"k1\"; filename=\"a.bin\"", CMemory({1, 0, 2})},
    };
    std::string body;
    // The third argument is the time used as the boundary, and BuildMultipart returns it; the body
    // lists the parts in order, each opened by "--" and the boundary, and closes with "--", the
    // boundary and "--".
    EXPECT_EQ(BuildMultipart(parts, body, 1700000000), "1700000000");
    // 161 is the full length, 63 bytes for the first part and 98 for the second part with the
    // closing line; giving it keeps the NUL among a.bin's bytes.
    EXPECT_EQ(body, std::string("--1700000000\r\nContent-Disposition: form-data; name=\"k0\"\r\n\r\nv0\r\n"
                                "--1700000000\r\nContent-Disposition: form-data; name=\"k1\"; filename=\"a.bin\"\r\n\r\n"
                                "\x01\x00\x02\r\n--1700000000--\r\n",
                                161));
}

TEST(Multipart, BoundaryNeverOccursInsideAPart) {
    const std::vector<CMimeMultiPart> parts = {{"h", std::string("x--1700000000--1700000001")}};
    std::string body;
    // The part contains "--1700000000" and "--1700000001", so the boundary counts up from the
    // given time until its text does not occur in the part, here reaching 1700000002.
    EXPECT_EQ(BuildMultipart(parts, body, 1700000000), "1700000002");
}

} // namespace
} // namespace kadrell
