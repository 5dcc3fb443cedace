/*
 * Tests the path checks of the debug server's file serving. `documentPath` turns a request path
 * into a relative file path or refuses it, and `underRoot` joins that path under a root with
 * backslash separators. `liesInside` checks on disk that a file, followed through symbolic links,
 * stays inside its root. The first two tests work on strings only; the last builds real files and
 * links.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "net/debug/DocumentPath.h"
#include "support/TempGameFolder.h"

namespace kadrell {
namespace {

// Worked cases: "%20" and "+" both become a space, the query is dropped, an empty request or one
// ending in "/" gets index.html, and a root's trailing slash is not doubled. "%252e" is decoded
// once, to the literal text "%2e", which is never read as a dot.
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
        // Takes only the request; the root is applied afterwards by `underRoot`, and an empty
        // result means the request was refused.
        const auto file = documentPath(c.request);
        ASSERT_TRUE(file) << c.request;
        EXPECT_EQ(underRoot(c.root, *file), c.file) << c.request;
    }
}

// Refused: ".." whether plain, percent-encoded in either case, or reached through encoded slashes
// or backslashes; drive letters and any colon; an encoded NUL; and CR LF.
TEST(DocumentPath, RefusesEveryWayOut) {
    for (const char* request : {"/..", "/../secret", "/a/../../secret", "/%2e%2e/secret", "/%2E%2E%2Fsecret",
                                "/a%2f..%2f..%2fsecret", "/..%5csecret", "/%5c..%5csecret", "/a\\..\\secret",
                                "/C:/Windows/win.ini", "/c%3a%5cwindows", "/:alias\\x", "/a%00.html", "/a%0d%0a"}) {
        EXPECT_FALSE(documentPath(request)) << request;
    }
}

// Links inside the root may be followed, and the root itself may be a link. A target outside the
// root is refused, whether relative, absolute, or a folder above the root, and so are dangling
// links and a missing root.
TEST(DocumentPath, SymbolicLinksMustNotLeadOutOfTheRoot) {
    test::TempGameFolder folder;
    namespace fs = std::filesystem;
    folder.write("real/page.html", "page");
    folder.write("real/sub/deep.html", "deep");
    folder.write("secret.txt", "secret");
    fs::create_directory_symlink("real", "site");                  // the root itself may be a link
    fs::create_symlink("page.html", "real/alias.html");            // a link that stays inside
    fs::create_symlink("../secret.txt", "real/leak.txt");          // leads out
    fs::create_symlink(folder.path() / "secret.txt", "real/abs.txt");
    fs::create_directory_symlink("..", "real/up");                 // a folder above the root
    fs::create_directory_symlink("/etc", "real/etc");
    fs::create_symlink("missing.html", "real/dangling.html");
    folder.write("realer/x.html", "x");
    // The target folder's name starts with the root's name, so a plain string-prefix check would
    // wrongly accept it.
    fs::create_directory_symlink("../realer", "real/twin");        // "real" is a prefix of "realer"
    const struct {
        const char* root;
        const char* file;
        bool inside;
    } cases[] = {
        {"site", "site/page.html", true},
        {"site/", "site/sub/deep.html", true},
        {"site", "site/alias.html", true},
        {"real", "real/page.html", true},
        {"", "secret.txt", true}, // no root: the game folder
        {"site", "site/leak.txt", false},
        {"site", "site/abs.txt", false},
        {"site", "site/up/secret.txt", false},
        {"site", "site/etc/passwd", false},
        {"site", "site/dangling.html", false},
        {"site", "site/twin/x.html", false},
        {"nowhere", "nowhere/page.html", false},
    };
    for (const auto& c : cases) EXPECT_EQ(liesInside(c.root, c.file), c.inside) << c.file;
}

} // namespace
} // namespace kadrell
