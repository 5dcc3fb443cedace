// HTTPS against local TLS servers whose certificates a test authority signs at test time:
// the same request bytes and answers as plain HTTP, and each certificate or handshake that
// must be refused.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "net/CHttpSocket.h"
#include "net/CUrl.h"
#include "net/RequestDriver.h"
#include "net/TestHttpServer.h"
#include "support/TempGameFolder.h"

namespace kadrell {
namespace {

using namespace std::chrono_literals;
using test::drive;
using test::Outcome;

// All tests share one test authority, created before the suite's first test and destroyed after
// its last; each server gets a certificate setup from serverOptions, such as "good", "wronghost"
// or "expired".
class Https : public ::testing::Test {
protected:
    static void SetUpTestSuite() { authority = std::make_unique<test::TestAuthority>(); }
    static void TearDownTestSuite() { authority.reset(); }

    // The URL's scheme decides whether the socket uses TLS, so this one helper yields plain and
    // secure sockets alike; host lets a test reach the server as "localhost" instead of by
    // address.
    static CHttpSocket socketFor(const test::TestHttpServer& server, const std::string& host = "127.0.0.1") {
        return CHttpSocket(CUrl(server.url("/", host)));
    }

    // Declared inline static, so it needs no definition outside the class; it is null outside the
    // suite's lifetime.
    static inline std::unique_ptr<test::TestAuthority> authority;
};

// What a server saw is the same bytes over TLS as over plain HTTP: request line, header order,
// user agent, no port in Host, the body.
TEST_F(Https, RequestsAreTheBytesOfPlainHttp) {
    test::TestHttpServer plain;
    test::TestHttpServer secure(authority->serverOptions("good"));
    const std::string post("k0=v0&k1=\0v1", 12);
    // Indexed first by transport, 0 plain and 1 TLS, then by request, 0 the GET and 1 the POST.
    std::string seen[2][2];
    for (int i = 0; i < 2; ++i) {
        const test::TestHttpServer& server = i == 0 ? plain : secure;
        CHttpSocket get = socketFor(server);
        // secure() reports TLS from the URL's scheme before any request has been made.
        EXPECT_EQ(get.secure(), i == 1);
        get.SetHeaders({{"X-B", "2"}, {"X-A", "1"}});
        const Outcome got = drive(get, "echo/a/../b?q=1#f");
        ASSERT_FALSE(got.failed) << got.location;
        seen[i][0] = got.body;
        CHttpSocket sent = socketFor(server);
        const Outcome posted = drive(sent, "/echo", post);
        ASSERT_FALSE(posted.failed) << posted.location;
        seen[i][1] = posted.body;
    }
    // The TLS request text is checked in full here, and then held byte for byte equal to the plain
    // one for both the GET and the POST.
    EXPECT_EQ(seen[1][0], "GET /echo/a/../b?q=1#f HTTP/1.1\r\n"
                          "Host: 127.0.0.1\r\n"
                          "User-Agent: CHttpSocket/1.0 (Windows) Kadrell Framework\r\n"
                          "Connection: Keep-Alive\r\n"
                          "Cache-Control: no-cache\r\n"
                          "X-A: 1\r\n"
                          "X-B: 2\r\n"
                          "\r\n");
    EXPECT_EQ(seen[1][0], seen[0][0]);
    EXPECT_EQ(seen[1][1], seen[0][1]);
    // The POST's 12-byte body, NUL included, must follow straight after the blank line.
    EXPECT_NE(seen[1][1].find("Content-Length: 12\r\n\r\n" + post), std::string::npos) << seen[1][1];
}

TEST_F(Https, BodiesArriveWhole) {
    test::TestHttpServer server(authority->serverOptions("good"));
    test::TempGameFolder folder;
    // 10 MiB, 10485760 bytes, so the answer spans many TLS records.
    constexpr int kSize = 10 * 1024 * 1024;
    // The big answer repeats the bytes 0 to 255.
    const auto isPattern = [](const std::string& bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i)
            if (static_cast<unsigned char>(bytes[i]) != i % 256) return false;
        // The size is checked last, so a short body whose bytes all fit the pattern still fails.
        return bytes.size() == kSize;
    };
    // Both names reach the same server, so its "good" certificate has to match the address and the
    // host name alike.
    for (const char* host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        CHttpSocket inMemory = socketFor(server, host);
        const Outcome big = drive(inMemory, "/big/" + std::to_string(kSize));
        // tlsFailureText gives the reason when a failure came from the handshake or the
        // certificate.
        ASSERT_FALSE(big.failed) << big.location << " " << inMemory.tlsFailureText();
        EXPECT_EQ(big.status, 200);
        EXPECT_TRUE(isPattern(big.body));
    }
    CHttpSocket toFile = socketFor(server);
    toFile.SetOutputFile("big.bin");
    const Outcome written = drive(toFile, "/big/" + std::to_string(kSize));
    ASSERT_FALSE(written.failed) << written.location;
    EXPECT_EQ(written.length, kSize);
    EXPECT_TRUE(isPattern(folder.read("big.bin")));

    CHttpSocket chunked = socketFor(server);
    // Chunked decoding over TLS yields the same "Helloabc" as over plain HTTP.
    EXPECT_EQ(drive(chunked, "/chunked").body, "Helloabc");
    // A file no one here wrote, in chunks of varied sizes.
    const char* real = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    std::ifstream in(real, std::ios::binary);
    // When the font is not installed, this part is passed over without a skip.
    if (in) {
        const std::string expected((std::istreambuf_iterator<char>(in)), {});
        CHttpSocket socket = socketFor(server);
        const Outcome outcome = drive(socket, std::string("/file/chunked?") + real);
        ASSERT_FALSE(outcome.failed) << outcome.location;
        EXPECT_TRUE(outcome.body == expected);
    }
}

TEST_F(Https, RedirectsGoBetweenHttpAndHttps) {
    test::TestHttpServer plain;
    test::TestHttpServer secure(authority->serverOptions("good"));
    struct Case {
        const test::TestHttpServer& server;
        std::string target;
        int redirects;
        bool endsSecure;
    };
    // /goto? redirects to the URL after "?", and in every case here the answer counts as exactly
    // the redirects listed, so each cross-scheme case follows a single hop.
    const Case cases[] = {
        {plain, "/goto?" + secure.url("/redirect/0"), 1, true},
        {secure, "/goto?" + plain.url("/redirect/0"), 1, false},
        {secure, "/redirect/2", 2, true},
        // A relative Location stays on the scheme it came from.
        {secure, "/relative", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        CHttpSocket socket = socketFor(c.server);
        const Outcome outcome = drive(socket, c.target);
        ASSERT_FALSE(outcome.failed) << outcome.location << " " << socket.tlsFailureText();
        EXPECT_EQ(outcome.status, 200);
        EXPECT_EQ(outcome.body, "arrived");
        EXPECT_EQ(socket.redirectsFollowed(), c.redirects);
        // secure() after the request reflects the scheme of the last hop, not of the first.
        EXPECT_EQ(socket.secure(), c.endsSecure);
    }
}

TEST_F(Https, PortIs443UnlessGiven) {
    // The scheme is matched regardless of case, and a port given in the URL wins over 443.
    EXPECT_EQ(CHttpSocket(CUrl("https://example.com/x")).port(), 443);
    EXPECT_EQ(CHttpSocket(CUrl("HTTPS://example.com")).port(), 443);
    EXPECT_EQ(CHttpSocket(CUrl("https://example.com:8443/")).port(), 8443);
    EXPECT_EQ(CHttpSocket(CUrl("http://example.com/")).port(), 80);
    // Port 0 with the secure flag set falls back to 443.
    EXPECT_EQ(CHttpSocket("example.com", 0, true).port(), 443);
}

// Every refusal fails the request before a byte of it is sent, with its own location, and
// says which server and why.
TEST_F(Https, RefusedCertificatesAndBrokenHandshakes) {
    struct Case {
        const char* what;
        std::vector<std::string> server;
        const char* host;
        int location;
        int systemError; // -1: any
        const char* reason;
    };
    // Each case pairs a server setup and a host with the expected location, the number expected
    // from systemError and the start of the reason text; the garbage and hang-up cases skip the
    // number with -1.
    const Case cases[] = {
        {"another host's, by address", authority->serverOptions("wronghost"), "127.0.0.1",
         CClientSocket::LocationCertificate, 64, "certificate refused: IP address mismatch"},
        {"another host's, by name", authority->serverOptions("wronghost"), "localhost",
         CClientSocket::LocationCertificate, 62, "certificate refused: hostname mismatch"},
        {"self-signed", authority->serverOptions("selfsigned"), "127.0.0.1", CClientSocket::LocationCertificate, 18,
         "certificate refused: self-signed certificate"},
        {"expired", authority->serverOptions("expired"), "127.0.0.1", CClientSocket::LocationCertificate, 10,
         "certificate refused: certificate has expired"},
        {"from an authority not trusted", authority->serverOptions("untrusted"), "127.0.0.1",
         CClientSocket::LocationCertificate, 20, "certificate refused: unable to get local issuer certificate"},
        {"garbage for a handshake", {"--handshake", "garbage"}, "127.0.0.1", CClientSocket::LocationTlsHandshake, -1,
         "the handshake failed: "},
        {"hang-up mid-handshake", {"--handshake", "hangup"}, "127.0.0.1", CClientSocket::LocationTlsHandshake, -1,
         "the handshake: the server closed the connection"},
        {"silence mid-handshake", {"--handshake", "stall"}, "127.0.0.1", CClientSocket::LocationTlsHandshake,
         ETIMEDOUT, "the handshake: the server stopped answering"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TestHttpServer server(c.server);
        CHttpSocket socket(CUrl("https://" + std::string(c.host) + ":" + std::to_string(server.port()) + "/"));
        // 500 ms lets the stalled handshake end with ETIMEDOUT instead of holding up the test.
        socket.SetTimeout(500ms);
        const Outcome outcome = drive(socket, "/echo");
        EXPECT_TRUE(outcome.failed);
        EXPECT_EQ(outcome.location, c.location);
        EXPECT_TRUE(socket.tlsFailed());
        if (c.systemError >= 0) {
            EXPECT_EQ(socket.systemError(), c.systemError);
        }
        // The text begins with "host:port: " and then the reason; only that prefix is compared,
        // because a failed handshake appends detail after "the handshake failed: ".
        const std::string expected = std::string(c.host) + ":" + std::to_string(server.port()) + ": " + c.reason;
        EXPECT_EQ(socket.tlsFailureText().substr(0, expected.size()), expected) << socket.tlsFailureText();
    }
}

// Answers that break off fail over TLS where they fail over plain HTTP, with the plain
// locations, and a server that hangs up on a large upload fails the request.
TEST_F(Https, BadAnswersFailAsOverPlainHttp) {
    test::TestHttpServer server(authority->serverOptions("good"));
    const std::pair<const char*, int> cases[] = {
        {"/cut", CHttpSocket::LocationClosedEarly},
        {"/nolength", CHttpSocket::LocationNoLength},
        {"/silent", CClientSocket::LocationReceiveTimeout},
    };
    for (const auto& [path, location] : cases) {
        SCOPED_TRACE(path);
        CHttpSocket socket = socketFor(server);
        socket.SetTimeout(300ms);
        const Outcome outcome = drive(socket, path);
        EXPECT_TRUE(outcome.failed);
        EXPECT_EQ(outcome.location, location);
        // These answers break off after a completed handshake, so tlsFailed stays false and the
        // locations are those of the plain HTTP tests.
        EXPECT_FALSE(socket.tlsFailed()) << socket.tlsFailureText();
    }
    CHttpSocket socket = socketFor(server);
    // A 32 MiB upload to /drop, where the server hangs up; the break may surface while sending,
    // while receiving or as an answer cut short, so any of the three locations passes.
    const Outcome outcome = drive(socket, "/drop", std::string(32 * 1024 * 1024, 'x'));
    EXPECT_TRUE(outcome.failed);
    EXPECT_TRUE(outcome.location == CClientSocket::LocationSend || outcome.location == CClientSocket::LocationReceive ||
                outcome.location == CHttpSocket::LocationClosedEarly)
        << outcome.location;
}

// Trust is OpenSSL's: SSL_CERT_FILE adds a file of authorities, SSL_CERT_DIR names the folder
// of them in place of the system's; without either the test authority is unknown.
TEST_F(Https, TrustFollowsTheEnvironment) {
    test::TestHttpServer server(authority->serverOptions("good"));
    struct Case {
        const char* what;
        const char* file;
        std::string dir;
        bool trusted;
    };
    // Kept in a named string so that the c_str pointer stored in the cases stays valid throughout
    // the loop.
    const std::string file = authority->authorityFile();
    const Case cases[] = {
        {"the system's only", nullptr, "", false},
        {"SSL_CERT_DIR", nullptr, authority->authorityFolder(), true},
        {"SSL_CERT_FILE", file.c_str(), "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The variables are set or cleared before the socket is built, so each case's socket sees
        // only that case's trust settings.
        c.file ? ::setenv("SSL_CERT_FILE", c.file, 1) : ::unsetenv("SSL_CERT_FILE");
        c.dir.empty() ? ::unsetenv("SSL_CERT_DIR") : ::setenv("SSL_CERT_DIR", c.dir.c_str(), 1);
        CHttpSocket socket = socketFor(server);
        const Outcome outcome = drive(socket, "/chunked");
        EXPECT_EQ(outcome.failed, !c.trusted) << socket.tlsFailureText();
        if (!c.trusted) {
            // The unknown authority gives the same number, 20, as the "from an authority not
            // trusted" case in RefusedCertificatesAndBrokenHandshakes.
            EXPECT_EQ(socket.systemError(), 20);
        }
    }
    ::unsetenv("SSL_CERT_DIR");
    ::setenv("SSL_CERT_FILE", file.c_str(), 1);
}

} // namespace
} // namespace kadrell
