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
    for (const char* name : {"a.png", "a.jpg", "a.JPG", "a", "a.bmp"})
        folder.write(name, "x");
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

TEST(ImageLoaders, RealFilesWhateverTheirNames) {
    test::TempGameFolder folder;
    const uint8_t rgb[3] = {10, 20, 30};
    folder.write("jpeg.PNG", test::makeJpeg(8, 8, 3, rgb));
    folder.write("bg/sky.png", test::makeGradientRgbaPng(3, 2));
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
        if (!failed) {
            EXPECT_EQ(s.getFormat(), c.format);
        }
    }
}

} // namespace
} // namespace kadrell
