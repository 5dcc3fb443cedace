#include <gtest/gtest.h>

#include "net/debug/DocumentPath.h"

namespace kadrell {
namespace {

TEST(DocumentPath, NamesFilesInsideTheRoot) {
    const struct {
        const char* root;
        const char* request;
        const char* file;
    } cases[] = {
        {"site", "/", "site\\index.html"},
        {"site", "", "site\\index.html"},
        {"site", "/js/", "site\\js\\index.html"},
        {"site/", "/a/b.css", "site\\a\\b.css"},
        {"site", "/my%20page.html", "site\\my page.html"},
        {"site", "/a+b.html", "site\\a b.html"},
        {"site", "/page.html?x=1", "site\\page.html"},
        {"site", "//etc/passwd", "site\\etc\\passwd"}, // empty segments are dropped
        {"site", "/./a.png", "site\\a.png"},
        {"", "/a.png", "a.png"},                       // no root: relative to the game, never "/"
        {"", "//etc/passwd", "etc\\passwd"},
        {"site", "/100%", "site\\100%"},               // a stray '%' stays
        {"site", "/%252e%252e/x", "site\\%2e%2e\\x"},  // decoded once only
    };
    for (const auto& c : cases) {
        const auto file = documentFile(c.root, c.request);
        ASSERT_TRUE(file) << c.request;
        EXPECT_EQ(*file, c.file) << c.request;
    }
}

TEST(DocumentPath, RefusesEveryWayOut) {
    for (const char* request : {"/..", "/../secret", "/a/../../secret", "/%2e%2e/secret", "/%2E%2E%2Fsecret",
                                "/a%2f..%2f..%2fsecret", "/..%5csecret", "/%5c..%5csecret", "/a\\..\\secret",
                                "/C:/Windows/win.ini", "/c%3a%5cwindows", "/:alias\\x", "/a%00.html", "/a%0d%0a"}) {
        EXPECT_FALSE(documentFile("site", request)) << request;
    }
}

} // namespace
} // namespace kadrell
