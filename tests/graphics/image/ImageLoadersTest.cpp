/*
 * Checks how CImageLoaders picks a loader for a file and how it refuses oversized pictures. Test
 * loaders either record their calls or create a surface of a fixed size, so the order of attempts
 * and the size checks show without any decoding. The last test registers the real PNG, JPEG and
 * PSD loaders and loads files whose names do not match their contents. Every loadFile and load
 * call returns true on failure, and a surface's create returns false on success.
 */
#include <gtest/gtest.h>

#include "graphics/image/CImageLoaders.h"
#include "graphics/image/CJpg.h"
#include "graphics/image/CPng.h"
#include "graphics/image/CPsdLoader.h"
#include "graphics/image/ImageFixtures.h"
#include "support/TempGameFolder.h"

namespace kadrell {
namespace {

using test::Bytes;

// Claims some extensions, records every call and succeeds only when told to.
class RecordingLoader : public IImageLoader {
  public:
    RecordingLoader(std::string name, std::vector<std::string> extensions, bool succeeds,
                    std::vector<std::string>& log)
        : m_name(std::move(name)), m_extensions(std::move(extensions)), m_succeeds(succeeds),
          m_log(log) {}
    void getExtensions(std::vector<std::string>& e) const override {
        e.insert(e.end(), m_extensions.begin(), m_extensions.end());
    }
    bool load(ISurface& surface, CFile&) override {
        m_log.push_back(m_name);
        // When told to fail it returns true (failure) without touching the surface; otherwise it
        // returns the result of creating a 1 x 1 surface, which is false when creation succeeds.
        return !m_succeeds || surface.create(1, 1, 2);
    }

  private:
    std::string m_name;
    std::vector<std::string> m_extensions;
    bool m_succeeds;
    std::vector<std::string>& m_log;
};

TEST(ImageLoaders, ClaimingLoadersFirstThenEveryLoaderInOrder) {
    test::TempGameFolder folder;
    // The contents do not matter because the recording loaders never read the file, so one byte is
    // enough for each file to exist.
    for (const char* name : {"a.png", "a.jpg", "a.JPG", "a", "a.bmp"})
        folder.write(name, "x");
    // In the second case a.jpg goes first to its claiming loader, jpg. When that fails, every
    // loader is tried in the order it was added, png and then jpg again, so a claiming loader can
    // be called twice. A name with no extension or an unclaimed one goes straight to the ordered
    // pass, and a missing file reaches no loader at all.
    const struct {
        const char* file;
        bool pngOk, jpgOk;
        std::vector<std::string> calls;
        bool failed;
    } cases[] = {
        {"a.jpg", false, true, {"jpg"}, false},
        {"a.jpg", false, false, {"jpg", "png", "jpg"}, true},
        {"a.JPG", true, false, {"png"}, false},  // exact match only: "jpg" does not claim JPG
        {"a", false, true, {"png", "jpg"}, false},
        {"a.bmp", false, false, {"png", "jpg"}, true},
        {"missing.png", true, true, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<std::string> log;
        // A fresh registry and a fresh log for each case keep one case's recorded calls out of the
        // next.
        CImageLoaders loaders(std::make_shared<CKadrellPackFileFactory>());
        auto png = std::make_shared<RecordingLoader>("png", std::vector<std::string>{"png"},
                                                     c.pngOk, log);
        loaders.addLoader(png);
        loaders.addLoader(std::make_shared<RecordingLoader>(
            "jpg", std::vector<std::string>{"jpg", "jpeg"}, c.jpgOk, log));
        loaders.addLoader(png); // already there: not added twice
        CSurface s;
        EXPECT_EQ(loaders.loadFile(s, c.file), c.failed);
        EXPECT_EQ(log, c.calls);
    }
}

// Sizes the picture as a header would tell it to.
class SizingLoader : public IImageLoader {
  public:
    SizingLoader(int width, int height, int format) : m_width(width), m_height(height), m_format(format) {}
    void getExtensions(std::vector<std::string>& e) const override { e.push_back("pic"); }
    bool load(ISurface& surface, CFile&) override { return surface.create(m_width, m_height, m_format); }

  private:
    int m_width, m_height, m_format;
};

// Counts the sizes it is asked for and allocates nothing, so that the largest sizes cost
// nothing to try.
class SizeOnlySurface : public CSurface {
  public:
    bool create(int, int, int, int) override {
        ++creates;
        // False reads as success here, so a load that passes the size checks succeeds with creates
        // at 1 and nothing allocated.
        return false;
    }
    int creates = 0;
};

// A header within the side limits can still ask for gigabytes: a picture larger than the
// limit, or than the caller allows, fails before anything is allocated for it.
TEST(ImageLoaders, PicturesBeyondTheLimitOrTheAllowanceFailBeforeAllocating) {
    test::TempGameFolder folder;
    folder.write("a.pic", "x");
    const int64_t limit = image::kMaxPictureBytes;
    // 8192 x 8192 BGRA is 268,435,456 bytes and passes, while one more row (32,768 bytes more)
    // fails, so the limit lies between the two. 16384 x 16384 gray has the same byte count and
    // also passes, which shows the check counts bytes, not pixels.
    const struct {
        const char* what;
        int width, height, format;
        int64_t allowed; // what the caller allows; -1: no allowance given
        bool failed;
    } cases[] = {
        {"the largest picture", 8192, 8192, ISurface::kFormatBGRA, -1, false},
        {"one row more", 8192, 8193, ISurface::kFormatBGRA, -1, true},
        {"23170 x 23170, within the sides", 23170, 23170, ISurface::kFormatBGRA, -1, true},
        {"one byte a pixel counts so", 16384, 16384, ISurface::kFormatGray8, -1, false},
        {"within the allowance", 64, 64, ISurface::kFormatBGRA, 64 * 64 * 4, false},
        {"beyond the allowance", 64, 65, ISurface::kFormatBGRA, 64 * 64 * 4, true},
        {"beyond the limit whatever is allowed", 8192, 8193, ISurface::kFormatBGRA, 2 * limit, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // This is the size the loader is expected to report: 1 byte a pixel for gray and 4
        // otherwise, multiplied in 64 bits so that large sides cannot wrap.
        const int64_t bytes = c.width * int64_t{c.height} * (c.format == ISurface::kFormatGray8 ? 1 : 4);
        CImageLoaders loaders(std::make_shared<CKadrellPackFileFactory>());
        loaders.addLoader(std::make_shared<SizingLoader>(c.width, c.height, c.format));
        std::vector<int64_t> asked;
        CImageLoaders::Allowance allowance;
        // With -1 the Allowance stays empty, which means no allowance is given. Otherwise the
        // lambda records each size it is asked about and accepts sizes up to c.allowed.
        if (c.allowed >= 0)
            allowance = [&](int64_t size) {
                asked.push_back(size);
                return size <= c.allowed;
            };
        SizeOnlySurface s;
        EXPECT_EQ(loaders.loadFile(s, "a.pic", allowance), c.failed);
        // Every failing case is refused on size, so create is never reached; a passing case
        // reaches create exactly once.
        EXPECT_EQ(s.creates, c.failed ? 0 : 1);
        // The caller is asked only about pictures within the limit.
        EXPECT_EQ(asked.empty(), c.allowed < 0 || bytes > limit);
        for (int64_t size : asked)
            EXPECT_EQ(size, bytes);
        // Straight from an open file (glyph pages, fonts): the same limit.
        CFile file;
        // Open returns false on success. load takes no allowance, so "beyond the allowance"
        // succeeds here and only the limit can make it fail.
        ASSERT_FALSE(file.Open((folder.path() / "a.pic").string()));
        SizeOnlySurface direct;
        EXPECT_EQ(loaders.load(direct, file), bytes > limit);
    }
}

TEST(ImageLoaders, RealFilesWhateverTheirNames) {
    test::TempGameFolder folder;
    const uint8_t rgb[3] = {10, 20, 30};
    // jpeg.PNG and layered.dat have names that do not match their contents, and text.png holds no
    // picture, so every registered loader fails on it.
    folder.write("jpeg.PNG", test::makeJpeg(8, 8, 3, rgb));
    folder.write("bg/sky.png", test::makeGradientRgbaPng(3, 2));
    // Four bytes of value 9, used as the 2 x 2 plane for each of R, G and B.
    const test::Bytes plane(4, 9);
    folder.write("layered.dat", test::makeRawPsd(2, 2, {plane, plane, plane}));
    folder.write("text.png", std::string("not a picture at all"));

    CImageLoaders loaders(std::make_shared<CKadrellPackFileFactory>());
    loaders.addLoader(std::make_shared<CPng>());
    loaders.addLoader(std::make_shared<CJpg>());
    loaders.addLoader(std::make_shared<CPsdLoader>());
    const struct {
        const char* name;
        int format;
    } cases[] = {{"jpeg.PNG", 1}, {"bg/sky.png", 2}, {"layered.dat", 1}, {"text.png", -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CSurface s;
        const bool failed = loaders.loadFile(s, c.name);
        EXPECT_EQ(failed, c.format < 0);
        // The format is checked only after a successful load.
        if (!failed) {
            EXPECT_EQ(s.getFormat(), c.format);
        }
    }
}

} // namespace
} // namespace kadrell
