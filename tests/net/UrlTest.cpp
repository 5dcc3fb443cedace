#include <gtest/gtest.h>

#include "net/CUrl.h"

namespace kadrell {
namespace {

struct UrlCase {
    const char* text;
    const char* scheme;
    const char* host;
    const char* port;
    const char* path;
    const char* query;
    const char* fragment;
};

TEST(Url, CutsEveryPart) {
    const UrlCase cases[] = {
        {"http://h:8080/a/b/../c?x=1#f", "http://", "h", "8080", "/a/c", "?x=1", "#f"},
        {"http://example.com", "http://", "example.com", "", "", "", ""},
        {"example.com/index.html", "", "example.com", "", "/index.html", "", ""},
        {"http://[::1]:81/x", "http://", "::1", "81", "/x", "", ""},
        {"http://[::1]/x", "http://", "::1", "", "/x", "", ""},
        {"http://[::1/x", "http://", "[::1", "", "/x", "", ""},
        {"http://h/a/./b/../c/", "http://", "h", "", "/a/c/", "", ""},
        {"http://h/../../x", "http://", "h", "", "x", "", ""},
        {"http://h/p?q=a#b#c", "http://", "h", "", "/p", "?q=a#b", "#c"},
        {"http://h/p#frag", "http://", "h", "", "/p", "", "#frag"},
        {"http://h/a//b/", "http://", "h", "", "/a//b/", "", ""},
        // A query straight after the host still leaves the host alone.
        {"http://h?x=1", "http://", "h", "", "", "?x=1", ""},
        {"ftp://u:1/", "ftp://", "u", "1", "/", "", ""},
    };
    for (const UrlCase& c : cases) {
        SCOPED_TRACE(c.text);
        const CUrl url(c.text, TextEncoding::Utf8);
        EXPECT_EQ(url.scheme(), c.scheme);
        EXPECT_EQ(url.host(), c.host);
        EXPECT_EQ(url.port(), c.port);
        EXPECT_EQ(url.path(), c.path);
        EXPECT_EQ(url.query(), c.query);
        EXPECT_EQ(url.fragment(), c.fragment);
    }
}

TEST(Url, TargetJoinsPathQueryAndFragment) {
    EXPECT_EQ(CUrl("http://h:8080/a/b/../c?x=1#f").target(), "/a/c?x=1#f");
    EXPECT_EQ(CUrl("http://h:8080/a/b/../c?x=1#f").portNumber(), 8080);
    EXPECT_EQ(CUrl("http://h:99999/").portNumber(), 0);
    EXPECT_EQ(CUrl("http://h:abc/").portNumber(), 0);
}

// Only https asks for TLS, in any case; every other scheme, or none, is plain HTTP.
TEST(Url, SecureOnlyForHttps) {
    const std::pair<const char*, bool> cases[] = {
        {"https://h/", true}, {"HTTPS://h/", true}, {"hTTps://h:8443", true}, {"http://h/", false},
        {"h/x", false},       {"httpss://h/", false}, {"ftp://h/", false},    {"//h/https://", false},
    };
    for (const auto& [text, secure] : cases) EXPECT_EQ(CUrl(text).secure(), secure) << text;
}

TEST(Url, MultibyteTrailBytesAreNoSeparators) {
    // In Shift_JIS '/' (0x2F) can be the trail byte of a character (0x81 0x2F): the ".." after it
    // is then no segment of its own.
    const std::string path("/a/\x81/../c");
    EXPECT_EQ(normalisePath(path, TextEncoding::ShiftJis), path);
    EXPECT_EQ(normalisePath(path, TextEncoding::Utf8), "/a/c");
}

} // namespace
} // namespace kadrell
