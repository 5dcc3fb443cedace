#pragma once
// Movies made at test time with ffmpeg (Debian's build encodes Theora and Vorbis): flat
// frames of known Y, Cb, Cr values, so what the decoder shows can be checked pixel by pixel.
#include <spawn.h>
#include <sys/wait.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace kadrell::test {

struct FlatFrame {
    uint8_t y, cb, cr;
};

struct MovieOptions {
    int width = 32, height = 24;
    int fps = 30;
    int keyInterval = 5;
    double toneSeconds = 0; // a 440 Hz Vorbis track of this length when above 0
};

inline bool runTool(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Writes an Ogg Theora movie of the frames to `path`; false when ffmpeg failed.
inline bool makeTheoraMovie(const std::filesystem::path& path, const std::vector<FlatFrame>& frames,
                            const MovieOptions& options = {}) {
    const int w = options.width, h = options.height;
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    const std::filesystem::path raw = path.string() + ".yuv";
    {
        std::ofstream out(raw, std::ios::binary | std::ios::trunc);
        for (const FlatFrame& frame : frames) {
            out << std::string(static_cast<std::size_t>(w) * h, static_cast<char>(frame.y));
            out << std::string(static_cast<std::size_t>(cw) * ch, static_cast<char>(frame.cb));
            out << std::string(static_cast<std::size_t>(cw) * ch, static_cast<char>(frame.cr));
        }
    }
    std::vector<std::string> command = {"ffmpeg", "-nostdin", "-v", "error", "-y",
                                        "-f", "rawvideo", "-pix_fmt", "yuv420p",
                                        "-s", std::to_string(w) + "x" + std::to_string(h),
                                        "-r", std::to_string(options.fps), "-i", raw.string()};
    if (options.toneSeconds > 0)
        command.insert(command.end(), {"-f", "lavfi", "-i",
                                       "sine=frequency=440:sample_rate=44100:duration=" +
                                           std::to_string(options.toneSeconds),
                                       "-c:a", "libvorbis", "-ac", "2"});
    command.insert(command.end(), {"-c:v", "libtheora", "-q:v", "10", "-g",
                                   std::to_string(options.keyInterval), path.string()});
    const bool made = runTool(command);
    std::filesystem::remove(raw);
    return made;
}

// Grey frames whose luminance tells their number: 16 + 5 × index.
inline std::vector<FlatFrame> numberedFrames(int count) {
    std::vector<FlatFrame> frames;
    for (int i = 0; i < count; ++i) frames.push_back({static_cast<uint8_t>(16 + 5 * i), 128, 128});
    return frames;
}

// The frame number a grey level of numberedFrames() stands for.
inline int frameOfGrey(int grey) { return (grey - 16 + 2) / 5; }

} // namespace kadrell::test
