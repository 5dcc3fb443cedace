// Cost per frame of a 1280 × 720 Theora movie: decoding alone, the colour conversion into a
// surface alone, and both as a movie layer pays them. The movie is ffmpeg's moving test
// picture, made once at start-up in a temporary folder.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "data/file/CFile.h"
#include "graphics/CSurface.h"
#include "media/video/CTheora.h"
#include "media/video/YCbCrPicture.h"

namespace {

using namespace kadrell;

const std::string& moviePath() {
    static const std::string path = [] {
        const auto file = std::filesystem::temp_directory_path() / "kadrell-bench-720p.ogv";
        const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30 "
                                    "-t 4 -c:v libtheora -q:v 7 -g 60 '" + file.string() + "'";
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "ffmpeg could not make the movie\n");
        return file.string();
    }();
    return path;
}

std::unique_ptr<CTheora> openMovie() {
    auto file = std::make_shared<CFile>();
    auto movie = std::make_unique<CTheora>();
    if (file->Open(moviePath()) || movie->openForReading(file)) return nullptr;
    return movie;
}

// One decoded frame, the movie started again at its end.
void nextFrame(std::unique_ptr<CTheora>& movie) {
    if (movie->decodeNext(false) == CTheora::Step::Frame) return;
    movie = openMovie();
    movie->decodeNext(false);
}

void BM_TheoraDecode720p(benchmark::State& state) {
    auto movie = openMovie();
    if (!movie) return state.SkipWithError("no movie");
    for (auto _ : state) nextFrame(movie);
}
BENCHMARK(BM_TheoraDecode720p)->Unit(benchmark::kMillisecond);

void BM_ColourConversion720p(benchmark::State& state) {
    auto movie = openMovie();
    if (!movie) return state.SkipWithError("no movie");
    nextFrame(movie);
    CSurface surface;
    surface.create(movie->width(), movie->height(), ISurface::kFormatBGRX);
    for (auto _ : state) {
        convertToSurface(movie->picture(), nullptr, surface);
        benchmark::DoNotOptimize(surface.getRow(0));
    }
}
BENCHMARK(BM_ColourConversion720p)->Unit(benchmark::kMillisecond);

void BM_TheoraDecodeAndConvert720p(benchmark::State& state) {
    auto movie = openMovie();
    if (!movie) return state.SkipWithError("no movie");
    CSurface surface;
    surface.create(movie->width(), movie->height(), ISurface::kFormatBGRX);
    for (auto _ : state) {
        nextFrame(movie);
        convertToSurface(movie->picture(), nullptr, surface);
        benchmark::DoNotOptimize(surface.getRow(0));
    }
}
BENCHMARK(BM_TheoraDecodeAndConvert720p)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
