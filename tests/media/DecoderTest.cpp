// The decoders on files made here and on the freedesktop sound theme's Ogg Vorbis files,
// checked against oggdec.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "data/file/CFile.h"
#include "media/CContinuableSound.h"
#include "media/CSoundLoaders.h"
#include "media/CWave.h"
#include "media/WaveFixture.h"
#include "support/TempGameFolder.h"

using namespace kadrell;
using namespace kadrell::test;

namespace {

// Tests that need the theme's files copy them from this absolute folder and skip when none are
// there.
const std::filesystem::path kThemeFolder = "/usr/share/sounds/freedesktop/stereo";

// Reads chunk-sized pieces until read returns zero or less, appending each piece; a negative
// return also fails the EXPECT, and the bytes read so far are returned either way.
std::vector<uint8_t> readAll(ISound& sound, std::size_t chunk = 4096) {
    std::vector<uint8_t> out;
    std::vector<uint8_t> buffer(chunk);
    for (;;) {
        const int64_t n = sound.read(buffer.data(), buffer.size());
        EXPECT_GE(n, 0);
        if (n <= 0) return out;
        out.insert(out.end(), buffer.begin(), buffer.begin() + n);
    }
}

// Copies the samples' in-memory bytes, two per sample, for comparison with the bytes a decoder
// hands out.
std::vector<uint8_t> bytesOf(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> bytes(samples.size() * 2);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

class Decoders : public ::testing::Test {
protected:
    // An empty pointer means the file was refused or not found, which BadFilesDoNotLoad relies on.
    std::shared_ptr<ISound> load(const std::string& name) { return loaders.load(name); }
    // Copies a sound of the theme into the game folder under `name`; false when the theme is
    // not installed.
    bool copyTheme(const std::string& theme, const std::string& name) {
        const auto source = kThemeFolder / theme;
        if (!std::filesystem::exists(source)) return false;
        // Without copy options copy_file throws when the destination exists, so each test copies
        // to names not yet used in its folder.
        std::filesystem::copy_file(source, folder.path() / name);
        return true;
    }
    // What oggdec makes of a file: raw 16-bit signed little-endian samples.
    std::vector<uint8_t> oggdec(const std::string& name) {
        const std::string raw = (folder.path() / (name + ".raw")).string();
        // The flags ask for quiet, raw, 16-bit, little-endian, signed output written to name.raw
        // beside the source; both paths are single-quoted for the shell.
        const std::string command = "oggdec -Q -R -b 16 -e 0 -s 1 -o '" + raw + "' '" +
                                    (folder.path() / name).string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        const std::string bytes = folder.read(name + ".raw");
        return {bytes.begin(), bytes.end()};
    }

    TempGameFolder folder;
    CSoundLoaders loaders{std::make_shared<CFileFactory>()};
};

} // namespace

TEST_F(Decoders, WaveReadsItsSamplesInEachFormat) {
    struct Case {
        int rate, channels, bits;
    };
    for (const Case c : {Case{44100, 2, 16}, Case{22050, 1, 16}, Case{8000, 1, 8}, Case{48000, 2, 8}}) {
        const std::vector<int16_t> samples = sine(c.rate, c.channels, 1000, 440, 12000);
        folder.write("tone.wav", makeWave(c.rate, c.channels, c.bits, samples));
        auto sound = load("tone.wav");
        ASSERT_TRUE(sound) << c.rate << " " << c.channels << " " << c.bits;
        EXPECT_EQ(sound->sampleRate(), c.rate);
        EXPECT_EQ(sound->channels(), c.channels);
        EXPECT_EQ(sound->bitsPerSample(), c.bits);
        // dataLength counts bytes of sample data over all channels: one byte per sample at 8 bits
        // and two at 16.
        EXPECT_EQ(sound->dataLength(), samples.size() * static_cast<std::size_t>(c.bits / 8));
        const std::vector<uint8_t> expected = makeWave(c.rate, c.channels, c.bits, samples);
        // Odd chunk sizes read whole frames only, and a rewind starts over.
        std::vector<uint8_t> first = readAll(*sound, 1001);
        // The first 44 bytes of makeWave's output are its header; what follows is exactly what the
        // decoder must return.
        EXPECT_EQ(first, std::vector<uint8_t>(expected.begin() + 44, expected.end()));
        sound->rewind();
        EXPECT_EQ(readAll(*sound), first);
    }
}

TEST_F(Decoders, WaveSkipsOtherChunksAndTheirPadding) {
    std::vector<uint8_t> wave = makeWave(44100, 2, 16, steady(2, 10, 1234));
    // An odd-sized "LIST" chunk (padded to even) between the format and the data.
    const std::vector<uint8_t> list = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
    // Offset 36 follows the 12-byte RIFF header and the 24-byte format chunk, so the LIST chunk
    // lands right before the data chunk; its size says 3 and one pad byte follows.
    wave.insert(wave.begin() + 36, list.begin(), list.end());
    folder.write("list.wav", wave);
    auto sound = load("list.wav");
    ASSERT_TRUE(sound);
    EXPECT_EQ(readAll(*sound), bytesOf(steady(2, 10, 1234)));
}

TEST_F(Decoders, BadFilesDoNotLoad) {
    const std::vector<uint8_t> good = makeWave(44100, 2, 16, steady(2, 100, 100));
    // Returns a copy of the good file with bytes overwritten from offset at; the offsets used
    // below are fields of the 44-byte header.
    auto patched = [&](std::size_t at, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> file = good;
        std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
        return file;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* name = "bad.wav";
    };
    // Worked sizes: 100 stereo 16-bit frames give 400 data bytes after the 44-byte header, so
    // cutting at 200 leaves the data chunk claiming more than is there. The 24-bit patch also sets
    // byte rate 264600 (44100 × 2 channels × 3 bytes) and block align 6 to match, so only the bit
    // depth is at fault.
    const std::vector<Case> cases = {
        {"truncated", std::vector<uint8_t>(good.begin(), good.begin() + 200)},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 30)},
        {"empty data chunk", makeWave(44100, 2, 16, {})},
        {"data size past the end", patched(40, {0x00, 0x00, 0x10, 0x00})},
        {"format size past the end", patched(16, {0xFF, 0xFF, 0xFF, 0x7F})},
        {"rate 0", patched(24, {0, 0, 0, 0, 0, 0, 0, 0})},
        {"not PCM", patched(20, {3, 0})},
        {"three channels", patched(22, {3, 0})},
        {"byte rate inconsistent", patched(28, {1, 0, 0, 0})},
        {"24-bit", patched(28, {0x98, 0x09, 0x04, 0x00, 6, 0, 24, 0})},
        {"not RIFF", patched(0, {'R', 'I', 'F', 'X'})},
        {"text named .ogg", {'h', 'e', 'l', 'l', 'o', '\n'}, "text.ogg"},
        {"wave named .ogg", good, "wave.ogg"},
        {"empty file", {}, "empty.wav"},
    };
    for (const Case& c : cases) {
        folder.write(c.name, c.bytes);
        // Every case must fail to load; the wave.ogg case requires a valid WAV under an .ogg name
        // to be refused as well.
        EXPECT_FALSE(load(c.name)) << c.what;
    }
    EXPECT_FALSE(load("missing.wav"));
}

TEST_F(Decoders, NamesWithoutExtensionTryOggThenWav) {
    folder.write("a.wav", makeWave(22050, 1, 16, steady(1, 4, 7)));
    // With only a.wav present the bare name finds it; the Ogg half of the test is skipped when the
    // theme is missing.
    auto sound = load("a");
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->sampleRate(), 22050);
    if (!copyTheme("bell.oga", "a.ogg")) GTEST_SKIP() << "sound-theme-freedesktop is not installed";
    sound = load("a");
    ASSERT_TRUE(sound);
    // Once a.ogg exists the same bare name resolves to it, told apart from a.wav by its rate.
    EXPECT_EQ(sound->sampleRate(), 44100); // the Ogg file wins
}

TEST_F(Decoders, VorbisMatchesOggdecOnTheSoundTheme) {
    bool any = false;
    for (const char* theme : {"bell.oga", "complete.oga", "dialog-warning.oga", "message.oga"}) {
        const std::string name = std::string(theme) + ".ogg";
        if (!copyTheme(theme, name)) continue;
        any = true;
        const std::vector<uint8_t> reference = oggdec(name);
        auto sound = load(name);
        ASSERT_TRUE(sound) << theme;
        // dataLength must already equal the full decoded size before any reading.
        EXPECT_EQ(sound->dataLength(), reference.size()) << theme;
        const std::vector<uint8_t> decoded = readAll(*sound, 3000);
        EXPECT_TRUE(decoded == reference) << theme;
        // Rewound, and again from a copy in memory, it gives the same samples.
        sound->rewind();
        // A false return means success, as with the other bool calls in these tests; after the
        // rewind, reading starts again from the first sample.
        ASSERT_FALSE(sound->loadIntoMemory());
        EXPECT_TRUE(readAll(*sound) == reference) << theme;
    }
    if (!any) GTEST_SKIP() << "sound-theme-freedesktop is not installed";
}

TEST_F(Decoders, DamagedVorbisFilesEndOrFailWithoutHarm) {
    if (!copyTheme("complete.oga", "good.ogg")) GTEST_SKIP() << "sound-theme-freedesktop is not installed";
    const std::string good = folder.read("good.ogg");
    // Cut at many places and with bytes flipped: opening may fail, reading may end early or
    // report an error; nothing reads past its buffers (the sanitizers watch).
    for (std::size_t cut = 0; cut < good.size(); cut += good.size() / 23 + 1) {
        // The step good.size() / 23 + 1 gives about two dozen cuts and stays above zero for any
        // length; cut 0 writes an empty file.
        folder.write("cut.ogg", good.substr(0, cut));
        if (auto sound = load("cut.ogg")) {
            std::vector<uint8_t> buffer(8192);
            // Reading is drained until it returns zero or an error; only the absence of a crash is
            // checked.
            while (sound->read(buffer.data(), buffer.size()) > 0) {}
        }
    }
    for (std::size_t at = 100; at < good.size(); at += good.size() / 17 + 1) {
        std::string flipped = good;
        // XOR with the nonzero mask 0x5A always changes the byte it is applied to.
        flipped[at] = static_cast<char>(flipped[at] ^ 0x5A);
        folder.write("flipped.ogg", flipped);
        if (auto sound = load("flipped.ogg")) {
            std::vector<uint8_t> buffer(8192);
            while (sound->read(buffer.data(), buffer.size()) > 0) {}
        }
    }
}

TEST_F(Decoders, AnIntroContinuesIntoItsLoopPart) {
    folder.write("sound/bgm_a.wav", makeWave(44100, 2, 16, steady(2, 300, 111)));
    folder.write("sound/bgm_b.wav", makeWave(44100, 2, 16, steady(2, 200, 222)));
    auto sound = load("sound/bgm_a.wav");
    ASSERT_TRUE(sound);
    // Each stereo 16-bit frame takes 4 bytes: 1200 bytes in bgm_a and 800 in bgm_b, which
    // continues it.
    EXPECT_EQ(sound->dataLength(), 300u * 4);
    EXPECT_EQ(sound->continuationLength(), 200u * 4);
    std::vector<int16_t> both = steady(2, 300, 111);
    const std::vector<int16_t> loop = steady(2, 200, 222);
    both.insert(both.end(), loop.begin(), loop.end());
    // With 1000-byte reads the seam at byte 1200 falls inside the second read.
    EXPECT_EQ(readAll(*sound, 1000), bytesOf(both)); // across the seam in one read
    // Rewound inside the second part, only that part starts over.
    sound->rewind();
    EXPECT_EQ(readAll(*sound), bytesOf(loop));
}

TEST_F(Decoders, ContinuationNeedsTheSameFormat) {
    // A trailing _a in the file's stem becomes _b, keeping directory and extension; an _a only in
    // a directory name, or no _a at all, gives an empty name.
    EXPECT_EQ(CContinuableSound::continuationName("se\\x_a.ogg"), "se\\x_b.ogg");
    EXPECT_EQ(CContinuableSound::continuationName("x_a"), "x_b");
    EXPECT_EQ(CContinuableSound::continuationName("x_a.d\\y.wav"), "");
    EXPECT_EQ(CContinuableSound::continuationName("xa.wav"), "");
    folder.write("m_a.wav", makeWave(44100, 2, 16, steady(2, 10, 1)));
    folder.write("m_b.wav", makeWave(22050, 2, 16, steady(2, 10, 2)));
    auto sound = load("m_a.wav");
    ASSERT_TRUE(sound);
    // m_b has a different rate, so no continuation is attached and reading ends with m_a's own
    // samples.
    EXPECT_EQ(sound->continuationLength(), 0u);
    EXPECT_EQ(readAll(*sound), bytesOf(steady(2, 10, 1)));
}

TEST_F(Decoders, VorbisIntroAndLoopMatchOggdec) {
    if (!copyTheme("bell.oga", "x_a.ogg") || !copyTheme("complete.oga", "x_b.ogg"))
        GTEST_SKIP() << "sound-theme-freedesktop is not installed";
    std::vector<uint8_t> expected = oggdec("x_a.ogg");
    const std::vector<uint8_t> second = oggdec("x_b.ogg");
    expected.insert(expected.end(), second.begin(), second.end());
    auto sound = load("x_a.ogg");
    ASSERT_TRUE(sound);
    // The expected bytes are the two oggdec outputs joined, and 5000-byte reads cross the seam
    // between them.
    EXPECT_TRUE(readAll(*sound, 5000) == expected);
}
