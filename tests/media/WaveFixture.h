#pragma once
// WAV files made and read in tests: PCM written from samples, 16-bit stereo read back, and the
// level of a stretch of it.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kadrell::test {

// A RIFF WAVE file of PCM samples (16-bit values; 8-bit files take their high byte).
inline std::vector<uint8_t> makeWave(int rate, int channels, int bits, const std::vector<int16_t>& samples) {
    std::vector<uint8_t> data;
    for (int16_t sample : samples) {
        if (bits == 8) {
            data.push_back(static_cast<uint8_t>((sample >> 8) + 128));
        } else {
            data.push_back(static_cast<uint8_t>(sample & 0xFF));
            data.push_back(static_cast<uint8_t>((sample >> 8) & 0xFF));
        }
    }
    std::vector<uint8_t> file;
    file.reserve(44 + data.size());
    auto text = [&](const char* t) {
        for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(t[i]));
    };
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto u16 = [&](uint32_t v) {
        for (int i = 0; i < 2; ++i) file.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    const uint32_t align = static_cast<uint32_t>(channels * bits / 8);
    text("RIFF");
    u32(static_cast<uint32_t>(36 + data.size()));
    text("WAVE");
    text("fmt ");
    u32(16);
    u16(1);
    u16(static_cast<uint32_t>(channels));
    u32(static_cast<uint32_t>(rate));
    u32(static_cast<uint32_t>(rate) * align);
    u16(align);
    u16(static_cast<uint32_t>(bits));
    text("data");
    u32(static_cast<uint32_t>(data.size()));
    for (uint8_t byte : data) file.push_back(byte);
    return file;
}

// A sine of `frames` frames on every channel, amplitude `peak`.
inline std::vector<int16_t> sine(int rate, int channels, std::size_t frames, double hertz, double peak) {
    std::vector<int16_t> samples;
    for (std::size_t i = 0; i < frames; ++i) {
        const auto value = static_cast<int16_t>(std::lround(peak * std::sin(2 * M_PI * hertz * static_cast<double>(i) / rate)));
        for (int c = 0; c < channels; ++c) samples.push_back(value);
    }
    return samples;
}

// A constant value on every channel: its level is exact after any volume.
inline std::vector<int16_t> steady(int channels, std::size_t frames, int16_t value) {
    return std::vector<int16_t>(frames * static_cast<std::size_t>(channels), value);
}

// The samples of a 16-bit stereo WAV file (as --audio-out writes it), interleaved; empty when
// the file is not one.
inline std::vector<int16_t> readStereoWave(const std::string& bytes, int* rate = nullptr) {
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 8, "WAVEfmt ") != 0) return {};
    auto u32 = [&](std::size_t at) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
        return v;
    };
    if (rate) *rate = static_cast<int>(u32(24));
    const uint32_t size = u32(40);
    if (bytes.compare(36, 4, "data") != 0 || 44 + size > bytes.size()) return {};
    std::vector<int16_t> samples(size / 2);
    std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
    return samples;
}

// Root-mean-square level of one channel (0 left, 1 right) over output frames [from, to).
inline double rms(const std::vector<int16_t>& stereo, int channel, std::size_t from, std::size_t to) {
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t i = from; i < to && 2 * i + 1 < stereo.size(); ++i, ++n) {
        const double v = stereo[2 * i + static_cast<std::size_t>(channel)];
        sum += v * v;
    }
    return n ? std::sqrt(sum / static_cast<double>(n)) : 0;
}

inline double decibels(double level, double reference) { return 20 * std::log10(level / reference); }

} // namespace kadrell::test
