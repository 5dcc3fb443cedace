// Theora movies made by ffmpeg at test time: the colour conversion, the frame shown at a
// given time, looping, the finish callback, the mask movie's alpha, catching up past the
// delay margin and damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>

#include "data/file/CFile.h"
#include "graphics/CSurface.h"
#include "media/video/CTheora.h"
#include "media/video/YCbCrPicture.h"
#include "media/video/MovieFixture.h"
#include "support/TempGameFolder.h"

namespace kadrell {
namespace {

using test::FlatFrame;

// Channels in the order the converter writes bytes: blue, green, red, then alpha.
struct Bgr {
    int b, g, r;
};

// Runs one pixel through convertRow with no alpha plane; without a mask the alpha byte must come
// out opaque.
Bgr convertOne(FlatFrame c) {
    uint8_t y[1] = {c.y}, cb[1] = {c.cb}, cr[1] = {c.cr}, out[4];
    convertRow(y, cb, cr, nullptr, 1, 1, out);
    EXPECT_EQ(out[3], 255);
    return {out[0], out[1], out[2]};
}

TEST(ColourConversion, FullRangeEquationsRoundedInFixedPoint) {
    struct Case {
        FlatFrame in;
        Bgr out;
    };
    // Worked from B = Y + 1.772 (Cb−128), G = Y − 0.34414 (Cb−128) − 0.71414 (Cr−128),
    // R = Y + 1.402 (Cr−128), rounded and clamped.
    const Case cases[] = {
        {{128, 128, 128}, {128, 128, 128}},
        {{0, 128, 128}, {0, 0, 0}},
        {{255, 128, 128}, {255, 255, 255}},
        {{0, 255, 0}, {225, 48, 0}},     // 225.044, 47.704, −179.456
        {{255, 0, 255}, {28, 208, 255}}, // 28.184, 208.354, 433.054
        {{100, 90, 200}, {33, 62, 201}}, // 32.664, 61.659, 200.944
        {{76, 85, 255}, {0, 0, 254}},    // the JFIF red: −0.196, −5.897, 254.054
    };
    // Each channel is checked on its own, and a failure prints the Y, Cb, Cr triple.
    for (const Case& c : cases) {
        const Bgr got = convertOne(c.in);
        EXPECT_EQ(got.b, c.out.b) << int(c.in.y) << "," << int(c.in.cb) << "," << int(c.in.cr);
        EXPECT_EQ(got.g, c.out.g) << int(c.in.y) << "," << int(c.in.cb) << "," << int(c.in.cr);
        EXPECT_EQ(got.r, c.out.r) << int(c.in.y) << "," << int(c.in.cb) << "," << int(c.in.cr);
    }
}

// The vectorised converter against the equations worked pixel by pixel in 16.16 fixed point
// (each product rounded with a half before the shift; green from the two products summed),
// for every Y, Cb and Cr, in rows of odd width so both the eight-pixel steps and the tail run.
TEST(ColourConversion, EveryValueMatchesThePerPixelFixedPointEquations) {
    // Turns a coefficient into 16.16 rounded to nearest: 1.772 × 65536 = 116129.792 becomes
    // 116130.
    auto fixed = [](double v) { return static_cast<int32_t>(v * 65536 + 0.5); };
    auto clamp = [](int32_t v) { return std::clamp(v, 0, 255); };
    // 257 is 32 steps of eight plus one tail pixel; the half-width chroma rows need 129 samples.
    // y[256] wraps to 0 in a byte.
    std::vector<uint8_t> y(257), cb(129), cr(129), out(257 * 4);
    for (int i = 0; i < 257; ++i) y[i] = static_cast<uint8_t>(i);
    int mismatches = 0;
    // All 65536 chroma pairs, each over a whole row: about 16.8 million pixels.
    for (int u = 0; u < 256; ++u)
        for (int v = 0; v < 256; ++v) {
            std::fill(cb.begin(), cb.end(), static_cast<uint8_t>(u));
            std::fill(cr.begin(), cr.end(), static_cast<uint8_t>(v));
            convertRow(y.data(), cb.data(), cr.data(), nullptr, 257, 1, out.data());
            // Chroma is flat over the row, so its terms are worked once. For Cb 255: 116130 × 127
            // + 32768 = 14781278, shifted gives 225, the rounded 225.044 of the table above.
            const int32_t b = (fixed(1.772) * (u - 128) + 32768) >> 16;
            // Both green products are summed before one rounding shift, not rounded apart; the
            // right shift floors negative sums.
            const int32_t g = (-fixed(0.34414) * (u - 128) + 32768 - fixed(0.71414) * (v - 128)) >> 16;
            const int32_t r = (fixed(1.402) * (v - 128) + 32768) >> 16;
            for (int x = 0; x < 257; ++x) {
                const int luma = y[x];
                // Counts mismatches instead of failing per pixel, so a wrong converter reports one
                // number rather than millions of messages.
                if (out[4 * x] != clamp(luma + b) || out[4 * x + 1] != clamp(luma + g) ||
                    out[4 * x + 2] != clamp(luma + r) || out[4 * x + 3] != 255)
                    ++mismatches;
            }
        }
    EXPECT_EQ(mismatches, 0);
}

TEST(ColourConversion, EachChromaSampleCoversTwoByTwoPixelsAndMaskGivesAlpha) {
    YCbCrPicture picture;
    picture.width = 4;
    picture.height = 4;
    picture.y.assign(16, 128);
    // Row order: top left neutral, top right Cb 255, bottom left Cb 0, bottom right Cr 255; each
    // sample covers a 2 × 2 block of the 4 × 4 luma.
    picture.cb = {128, 255, 0, 128}; // 2 × 2 chroma samples
    picture.cr = {128, 128, 128, 255};
    std::vector<uint8_t> alpha(16);
    for (int i = 0; i < 16; ++i) alpha[i] = static_cast<uint8_t>(i * 16);
    CSurface surface;
    ASSERT_FALSE(surface.create(4, 4, ISurface::kFormatBGRA));
    convertToSurface(picture, alpha.data(), surface);
    auto blue = [&](int x, int y) { return static_cast<int>(surface.getPixel({x, y}) & 0xFF); };
    EXPECT_EQ(blue(0, 0), 128);
    EXPECT_EQ(blue(1, 1), 128);
    // 128 + 1.772 × 127 = 353, clamped to 255.
    EXPECT_EQ(blue(2, 0), 255); // Cb 255: 353 clamped
    EXPECT_EQ(blue(3, 1), 255);
    EXPECT_EQ(blue(0, 2), 0); // Cb 0
    EXPECT_EQ(blue(1, 3), 0);
    EXPECT_EQ((surface.getPixel({3, 3}) >> 16) & 0xFF, 255); // Cr 255 gives full red
    // Alpha is taken per pixel, not per chroma block: pixel (2, 1) is index 1 × 4 + 2 = 6, alpha
    // 96.
    EXPECT_EQ((surface.getPixel({2, 1}) >> 24) & 0xFF, 6 * 16);
}

// Movies are written by ffmpeg into the temporary folder and shown on one shared surface that the
// grey readers inspect.
class TheoraTest : public ::testing::Test {
  protected:
    std::shared_ptr<CFile> openFile(const std::string& name) {
        auto file = std::make_shared<CFile>();
        // A true return from Open means failure, given back as a null pointer.
        if (file->Open(name)) return nullptr;
        return file;
    }
    void makeMovie(const std::string& name, const std::vector<FlatFrame>& frames,
                   const test::MovieOptions& options = {}) {
        ASSERT_TRUE(test::makeTheoraMovie(folder.path() / name, frames, options)) << "ffmpeg failed";
    }
    // Opens a movie that decodes before each update, so the frame shown follows the clock.
    std::unique_ptr<CTheora> play(const std::string& name, bool loop) {
        auto movie = std::make_unique<CTheora>();
        movie->setWaitForFrames(true);
        auto file = openFile(name);
        EXPECT_TRUE(file);
        // open also returns true on failure; callers then get null and ASSERT_TRUE stops the test.
        if (!file || movie->open(surface, file, loop)) return nullptr;
        return movie;
    }
    int greyAt(int x, int y) const { return static_cast<int>(surface->getPixel({x, y}) & 0xFF); }
    // (5, 5) lies inside the 32 × 24 picture; neutral chroma makes blue equal the luminance.
    int shownFrame() const { return test::frameOfGrey(greyAt(5, 5)); }

    test::TempGameFolder folder;
    std::shared_ptr<CSurface> surface = std::make_shared<CSurface>();
};

TEST_F(TheoraTest, DecodedFramesMatchTheirColours) {
    // Strong chroma in each frame, so a swapped or misplaced channel shows; the defaults make it
    // 32 × 24 at 30 frames a second.
    const std::vector<FlatFrame> frames = {{81, 90, 240}, {145, 54, 34}, {41, 240, 110}, {235, 128, 128}};
    makeMovie("colours.ogv", frames);
    CTheora movie;
    // Opens for decoding alone, with no surface; each decodeNext yields a frame until End.
    ASSERT_FALSE(movie.openForReading(openFile("colours.ogv")));
    EXPECT_EQ(movie.width(), 32);
    EXPECT_EQ(movie.height(), 24);
    CSurface out;
    ASSERT_FALSE(out.create(32, 24, ISurface::kFormatBGRX));
    for (const FlatFrame& frame : frames) {
        ASSERT_EQ(movie.decodeNext(false), CTheora::Step::Frame);
        convertToSurface(movie.picture(), nullptr, out);
        const Bgr want = convertOne(frame);
        // Two corners and the centre, within 4 levels, as Theora is lossy.
        for (auto [x, y] : {std::pair{0, 0}, {31, 23}, {16, 12}}) {
            const int64_t pixel = out.getPixel({x, y});
            EXPECT_NEAR(pixel & 0xFF, want.b, 4) << x << "," << y;
            EXPECT_NEAR((pixel >> 8) & 0xFF, want.g, 4) << x << "," << y;
            EXPECT_NEAR((pixel >> 16) & 0xFF, want.r, 4) << x << "," << y;
            EXPECT_EQ((pixel >> 24) & 0xFF, 255);
        }
    }
    // The fifth call finds no more frames.
    EXPECT_EQ(movie.decodeNext(false), CTheora::Step::End);
}

TEST_F(TheoraTest, ShowsTheFrameThatIsDueThenHoldsTheLastAndFinishesOnce) {
    makeMovie("count.ogv", test::numberedFrames(6));
    auto movie = play("count.ogv", false);
    ASSERT_TRUE(movie);
    EXPECT_EQ(surface->getFormat(), ISurface::kFormatBGRX);
    int finished = 0;
    movie->setFinishCallback([&] { ++finished; });
    struct Step {
        uint32_t now;
        int frame;
        bool playing;
    };
    // 30 frames a second: frame n is due from 1000 + n × 33.3 ms, and the last one is shown
    // for its whole time: the movie ends at 1200.
    for (const Step step : {Step{1000, 0, true}, {1020, 0, true}, {1034, 1, true}, {1067, 2, true},
                            {1100, 3, true}, {1140, 4, true}, {1170, 5, true}, {1199, 5, true},
                            {1200, 5, false}}) {
        movie->update(step.now);
        EXPECT_EQ(shownFrame(), step.frame) << "at " << step.now;
        EXPECT_EQ(movie->isPlaying(), step.playing) << "at " << step.now;
    }
    // About 180 ms more updates must not call the handler a second time.
    for (uint32_t now = 1217; now < 1400; now += 17) movie->update(now);
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(movie->isPlaying());
    EXPECT_EQ(shownFrame(), 5);
    // A movie that ran to its end reports no error.
    EXPECT_TRUE(movie->error().empty());
}

TEST_F(TheoraTest, LoopingStartsAgainWithoutFinishing) {
    makeMovie("loop.ogv", test::numberedFrames(4));
    auto movie = play("loop.ogv", true);
    ASSERT_TRUE(movie);
    bool finished = false;
    movie->setFinishCallback([&] { finished = true; });
    std::vector<int> seen;
    // Steps of 17 ms are shorter than a 33.3 ms frame, so no frame is missed; only changes go into
    // seen. At 408 ms the fourth pass has begun, hence the trailing 0.
    for (uint32_t now = 0; now <= 408; now += 17) {
        movie->update(now);
        if (seen.empty() || seen.back() != shownFrame()) seen.push_back(shownFrame());
    }
    EXPECT_FALSE(finished);
    EXPECT_TRUE(movie->isPlaying());
    // 12 frames in 400 ms: three passes over 0–3.
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0}));
}

TEST_F(TheoraTest, MaskMovieBesideGivesAlpha) {
    // The same name with _m before the extension is found as the mask, and its luminance becomes
    // alpha.
    makeMovie("fx.ogv", {{200, 128, 128}, {100, 128, 128}});
    makeMovie("fx_m.ogv", {{50, 128, 128}, {220, 128, 128}});
    auto movie = play("fx.ogv", false);
    ASSERT_TRUE(movie);
    EXPECT_TRUE(movie->hasMask());
    EXPECT_EQ(surface->getFormat(), ISurface::kFormatBGRA);
    movie->update(0);
    EXPECT_NEAR((surface->getPixel({3, 3}) >> 24) & 0xFF, 50, 3);
    EXPECT_NEAR(greyAt(3, 3), 200, 3);
    // Frame 1 of both movies is due from 33.3 ms.
    movie->update(40);
    EXPECT_NEAR((surface->getPixel({3, 3}) >> 24) & 0xFF, 220, 3);
    EXPECT_NEAR(greyAt(3, 3), 100, 3);
}

TEST_F(TheoraTest, PastTheDelayMarginPlaybackJumpsAheadElseItCreepsOneFrameAtATime) {
    makeMovie("long.ogv", test::numberedFrames(40));
    // After the stall frame 32 is due (1085 × 30 / 1000); margins 0 and 100 let playback jump to
    // it, while a negative margin, with six updates after frame 0, leaves the frame at most 8.
    for (const int margin : {-1, 0, 100}) {
        auto movie = play("long.ogv", false);
        ASSERT_TRUE(movie);
        movie->setDelayMargin(margin);
        movie->update(0);
        // The game stalled for a second; then frames come at 60 a second again.
        for (uint32_t now = 1000; now <= 1100; now += 17) movie->update(now);
        if (margin < 0) {
            EXPECT_LE(shownFrame(), 8) << "margin " << margin;
        } else {
            EXPECT_GE(shownFrame(), 30) << "margin " << margin;
        }
    }
}

TEST_F(TheoraTest, DamagedFilesFailToOpenOrEndWithAnError) {
    // A key interval of 30 puts all 20 frames after one keyframe, so damage to later pictures
    // cannot be skipped at a new key.
    makeMovie("good.ogv", test::numberedFrames(20), {.width = 64, .height = 48, .keyInterval = 30});
    const std::string good = folder.read("good.ogv");
    std::string flipped = good;
    // The headers take most of so small a movie: the damage goes into its pictures.
    for (std::size_t i = good.size() - 600; i < good.size(); i += 97) flipped[i] = static_cast<char>(~flipped[i]);
    struct Case {
        const char* name;
        std::string bytes;
        bool opens;
    };
    // The first 60 bytes hold no complete headers; a truncated or flipped movie opens and must
    // end.
    const Case cases[] = {
        {"empty", "", false},
        {"garbage", std::string(5000, 'x'), false},
        {"first page only", good.substr(0, 60), false},
        {"truncated", good.substr(0, good.size() - 300), true},
        {"bytes flipped", flipped, true},
    };
    for (const Case& c : cases) {
        folder.write("bad.ogv", c.bytes);
        for (const bool loop : {false, true}) {
            auto movie = std::make_unique<CTheora>();
            movie->setWaitForFrames(true);
            // Each damaged file is tried both looping and not; a failed open must leave an error
            // message.
            const bool failed = movie->open(surface, openFile("bad.ogv"), loop);
            EXPECT_EQ(!failed, c.opens) << c.name;
            if (failed) {
                EXPECT_FALSE(movie->error().empty()) << c.name;
                continue;
            }
            bool finished = false;
            movie->setFinishCallback([&] { finished = true; });
            // Stops at the finish or after three simulated seconds, so a looping movie cannot keep
            // the test running.
            for (uint32_t now = 0; now < 3000 && !finished; now += 17) movie->update(now);
            // A looping movie with a damaged end may play on; it must neither crash nor hang.
            if (!loop) {
                // Without looping, damage must still bring the finish handler.
                EXPECT_TRUE(finished) << c.name;
            }
        }
    }
}

} // namespace
} // namespace kadrell
