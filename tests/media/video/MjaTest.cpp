// .mja movies built from JPEG frames: timing, the last frame held after the finish, looping,
// masks as alpha and damaged files.
#include <gtest/gtest.h>

#include <memory>

#include "data/file/CFile.h"
#include "graphics/CSurface.h"
#include "media/video/CMja.h"
#include "media/video/MjaFixture.h"
#include "support/TempGameFolder.h"

namespace kadrell {
namespace {

using test::MjaFrame;

// Each test writes its bytes to m.mja in the temporary folder and opens them into one shared
// surface, which shownFrame() then reads.
class MjaTest : public ::testing::Test {
  protected:
    // Ten frames a second; frame n is pure red n × 25 (JPEG keeps a flat colour within 1–2).
    static std::vector<MjaFrame> numbered(int count, std::optional<uint8_t> alpha = {}) {
        std::vector<MjaFrame> frames;
        // Counts up to 11 keep the red within a byte: numbered(5) gives reds 0, 25, 50, 75 and
        // 100.
        for (int i = 0; i < count; ++i) frames.push_back({static_cast<uint8_t>(i * 25), 0, 0, alpha});
        return frames;
    }
    bool open(CMja& movie, const std::vector<uint8_t>& bytes, bool loop) {
        folder.write("m.mja", bytes);
        auto file = std::make_shared<CFile>();
        // Open reports success with false; movie.open uses the same convention, so callers assert
        // false for an opened movie.
        EXPECT_FALSE(file->Open("m.mja"));
        return movie.open(surface, file, loop);
    }
    int shownFrame() const {
        // Red sits in bits 16–23; adding 12 rounds to the nearest multiple of 25, so a JPEG red of
        // 73 still reads as (73 + 12) / 25 = 3.
        const int red = static_cast<int>((surface->getPixel({1, 1}) >> 16) & 0xFF);
        return (red + 12) / 25;
    }

    test::TempGameFolder folder;
    std::shared_ptr<CSurface> surface = std::make_shared<CSurface>();
};

TEST_F(MjaTest, ShowsTheDueFrameAndHoldsTheLastAfterTheFinish) {
    CMja movie;
    ASSERT_FALSE(open(movie, test::makeMja(8, 6, 10, numbered(5)), false));
    EXPECT_EQ(movie.frameCount(), 5u);
    EXPECT_EQ(surface->getWidth(), 8);
    EXPECT_EQ(surface->getFormat(), ISurface::kFormatBGRX);
    int finished = 0;
    movie.setFinishCallback([&] { ++finished; });
    struct Step {
        uint32_t now;
        int frame;
        bool playing;
    };
    // The last frame is shown for its whole 100 ms too: the movie ends 500 ms after its start.
    for (const Step step : {Step{500, 0, true}, {599, 0, true}, {600, 1, true}, {750, 2, true},
                            {899, 3, true}, {900, 4, true}, {999, 4, true}, {1000, 4, false},
                            {2000, 4, false}}) {
        movie.update(step.now);
        EXPECT_EQ(shownFrame(), step.frame) << step.now;
        EXPECT_EQ(movie.isPlaying(), step.playing) << step.now;
    }
    // The later update at 2000 does not call the handler again.
    EXPECT_EQ(finished, 1);
}

TEST_F(MjaTest, LoopStartsAgainAtTheLastFrame) {
    CMja movie;
    ASSERT_FALSE(open(movie, test::makeMja(8, 6, 10, numbered(3)), true));
    bool finished = false;
    movie.setFinishCallback([&] { finished = true; });
    std::vector<int> seen;
    // Eleven samples, 50 ms apart; three 100 ms frames make a 300 ms pass, so 300 shows frame 0
    // again.
    for (uint32_t now = 0; now <= 500; now += 50) {
        movie.update(now);
        seen.push_back(shownFrame());
    }
    // Every frame is shown for its whole time, the last one too, before the loop starts again.
    EXPECT_EQ(seen, (std::vector<int>{0, 0, 1, 1, 2, 2, 0, 0, 1, 1, 2}));
    EXPECT_FALSE(finished);
    EXPECT_TRUE(movie.isPlaying());
}

TEST_F(MjaTest, MasksBecomeAlpha) {
    CMja movie;
    // The first frame has alpha, so the movie is masked and the surface carries alpha.
    ASSERT_FALSE(open(movie, test::makeMja(8, 6, 10, {{250, 0, 0, 64}, {250, 0, 0, 200}}), false));
    EXPECT_EQ(surface->getFormat(), ISurface::kFormatBGRA);
    movie.update(0);
    // Alpha is read from bits 24–31, with room for JPEG's drift.
    EXPECT_NEAR((surface->getPixel({2, 2}) >> 24) & 0xFF, 64, 2);
    movie.update(100);
    EXPECT_NEAR((surface->getPixel({2, 2}) >> 24) & 0xFF, 200, 2);
}

TEST_F(MjaTest, DamagedFiles) {
    const auto good = test::makeMja(8, 6, 10, numbered(3));
    auto withRate = [&](uint32_t fps) {
        // Keeps the four magic bytes, writes a new rate and appends everything after the old one.
        std::vector<uint8_t> bytes(good.begin(), good.begin() + 4);
        test::putLe32(bytes, fps);
        bytes.insert(bytes.end(), good.begin() + 8, good.end());
        return bytes;
    };
    auto badPicture = good;
    // Offset 12 follows 4 magic, 4 rate and 4 length bytes.
    badPicture[12] = 0; // the first JPEG no longer starts with its marker
    auto hugeRecord = std::vector<uint8_t>(good.begin(), good.begin() + 8);
    // A frame length far beyond the end, with no bytes after it.
    test::putLe32(hugeRecord, 0xFFFFFFF0u);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool opens;
        std::size_t frames;
    };
    const Case cases[] = {
        {"empty", {}, false, 0},
        {"not MJA", std::vector<uint8_t>(good.begin() + 1, good.end()), false, 0},
        {"no frames", std::vector<uint8_t>(good.begin(), good.begin() + 8), false, 0},
        {"frame rate 0", withRate(0), false, 0},
        {"first picture broken", badPicture, false, 0},
        {"record larger than the file", hugeRecord, false, 0},
        {"last frame cut off", std::vector<uint8_t>(good.begin(), good.end() - 10), true, 2},
    };
    for (const Case& c : cases) {
        CMja movie;
        // open returns false on success, so the negation says whether the movie opened.
        EXPECT_EQ(!open(movie, c.bytes, false), c.opens) << c.name;
        if (!c.opens) continue;
        // Cutting 10 bytes damages the third frame only: two frames load, with an error recorded.
        EXPECT_EQ(movie.frameCount(), c.frames) << c.name;
        EXPECT_FALSE(movie.error().empty()) << c.name;
        bool finished = false;
        movie.setFinishCallback([&] { finished = true; });
        // 1000 ms in 17 ms steps outlasts any case's frames, so a non-looping movie must finish.
        for (uint32_t now = 0; now < 1000; now += 17) movie.update(now);
        EXPECT_TRUE(finished) << c.name;
    }
}

} // namespace
} // namespace kadrell
