// Our picture loaders against the bare library decode of the same 1920 x 1080 file, and the
// frame-thread cost of taking pictures the loader thread preloaded.
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <thread>

#include "graphics/image/CImageLoaders.h"
#include "graphics/image/CJpg.h"
#include "graphics/image/CPng.h"
#include "graphics/image/CPsdLoader.h"
#include "graphics/image/CSurfaceManager.h"
#include "graphics/image/ImageFixtures.h"
#include "graphics/image/LoaderDoubles.h"
#include "graphics/image/MemoryFile.h"
#include "support/TempGameFolder.h"

namespace kadrell {
namespace {

using test::Bytes;
// Every fixture is 1920 x 1080, so a decoded picture at 4 bytes per pixel takes 1920 * 1080 * 4 =
// 8,294,400 bytes.
constexpr int kW = 1920, kH = 1080;

// Smooth gradients with a little noise: compresses about as well as game art.
uint8_t sample(int x, int y, int c, std::mt19937& r) {
    // The channel index weights x and y differently, and the low three bits of the generator add
    // noise; for example x = 100, y = 50, c = 0 gives 12 + 30 plus 0 to 7, so 42 to 49.
    return static_cast<uint8_t>((x * (c + 1) / 8 + y * (3 - c) / 5 + (r() & 7)) & 0xFF);
}

const Bytes& pngFile() {
    // Built once, on the first call, and reused by every benchmark. Each benchmark calls it before
    // its timed loop, so building the file is never timed.
    static const Bytes bytes = [] {
        // The fixed seed makes every run encode the same pixels.
        std::mt19937 r(1);
        test::PngSpec layout;
        layout.width = kW;
        layout.height = kH;
        layout.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
        for (int y = 0; y < kH; ++y) {
            Bytes row(kW * 4);
            // Alpha is 128 + (x & 127), so it runs from 128 to 255 across each 128-pixel stretch
            // and no pixel is fully transparent.
            for (int x = 0; x < kW; ++x)
                for (int c = 0; c < 4; ++c)
                    row[x * 4 + c] = c == 3 ? static_cast<uint8_t>(128 + (x & 127)) : sample(x, y, c, r);
            layout.rows.push_back(std::move(row));
        }
        return test::makePng(layout);
    }();
    return bytes;
}

const Bytes& jpegFile() {
    static const Bytes bytes = [] {
        std::mt19937 r(2);
        jpeg_compress_struct cinfo;
        jpeg_error_mgr err;
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_compress(&cinfo);
        unsigned char* buffer = nullptr;
        unsigned long size = 0;
        // libjpeg grows this memory buffer as it writes and reports its length in size. The bytes
        // are copied out before the buffer is freed.
        jpeg_mem_dest(&cinfo, &buffer, &size);
        cinfo.image_width = kW;
        cinfo.image_height = kH;
        cinfo.input_components = 3;
        cinfo.in_color_space = JCS_RGB;
        jpeg_set_defaults(&cinfo);
        jpeg_set_quality(&cinfo, 90, TRUE);
        jpeg_start_compress(&cinfo, TRUE);
        Bytes row(kW * 3);
        // next_scanline goes up by one with each jpeg_write_scanlines call, so it serves as the y
        // coordinate of the row being filled.
        while (cinfo.next_scanline < cinfo.image_height) {
            for (int x = 0; x < kW; ++x)
                for (int c = 0; c < 3; ++c)
                    row[x * 3 + c] = sample(x, static_cast<int>(cinfo.next_scanline), c, r);
            JSAMPROW p = row.data();
            jpeg_write_scanlines(&cinfo, &p, 1);
        }
        jpeg_finish_compress(&cinfo);
        Bytes out(buffer, buffer + size);
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
        return out;
    }();
    return bytes;
}

// PackBits rows made of literal runs of at most 128 bytes (what noisy art compresses to).
const Bytes& psdFile() {
    // Rows are stored channel after channel: all 1080 rows of channel 0, then channel 1, and so
    // on, which makes 4 * 1080 = 4320 rows.
    static const Bytes bytes = [] {
        std::mt19937 r(3);
        std::vector<Bytes> rows;
        for (int c = 0; c < 4; ++c)
            for (int y = 0; y < kH; ++y) {
                Bytes packed;
                for (int x = 0; x < kW; x += 128) {
                    // A header byte of n - 1 marks a literal run of n bytes. 1920 is 15 * 128, so
                    // each row is 15 runs, or 15 + 1920 = 1935 bytes.
                    const int n = std::min(128, kW - x);
                    packed.push_back(static_cast<uint8_t>(n - 1));
                    for (int k = 0; k < n; ++k)
                        packed.push_back(c == 3 ? 255 : sample(x + k, y, c, r));
                }
                rows.push_back(std::move(packed));
            }
        return test::makePackedPsd(kW, kH, 4, rows);
    }();
    return bytes;
}

void BM_PngLoader(benchmark::State& state) {
    const Bytes& file = pngFile();
    CPng png;
    // The argument switches whole-file reading off (0) or on (1), matching the Arg(0) and Arg(1)
    // registrations.
    png.setReadWholeFile(state.range(0) != 0);
    for (auto _ : state) {
        test::MemoryFile f(file); // the copy stands in for the file system's cache
        CSurface s;
        // A nonzero result from load is treated as a failed decode.
        if (png.load(s, f))
            state.SkipWithError("decode failed");
        // Using the first row keeps the decode from being optimised away.
        benchmark::DoNotOptimize(s.getRow(0));
    }
}
BENCHMARK(BM_PngLoader)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PngBareSimplifiedApi(benchmark::State& state) {
    const Bytes& file = pngFile();
    for (auto _ : state) {
        test::MemoryFile f(file); // same copy as above, for a fair side by side
        // The bytes are read into a buffer first, so the bare decode pays for the same read as the
        // loader.
        std::vector<uint8_t> bytes(file.size());
        f.Read(bytes.data(), bytes.size());
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        png_image_begin_read_from_memory(&image, bytes.data(), bytes.size());
        // The format must be set before PNG_IMAGE_SIZE, which depends on it: BGRA gives 1920 *
        // 1080 * 4 bytes.
        image.format = PNG_FORMAT_BGRA;
        std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
        // A row stride of 0 asks for tightly packed rows. finish_read returns 0 on failure.
        if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_PngBareSimplifiedApi)->Unit(benchmark::kMillisecond);

void BM_JpgLoader(benchmark::State& state) {
    const Bytes& file = jpegFile();
    CJpg jpg;
    for (auto _ : state) {
        test::MemoryFile f(file);
        CSurface s;
        if (jpg.load(s, f))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(s.getRow(0));
    }
}
BENCHMARK(BM_JpgLoader)->Unit(benchmark::kMillisecond);

void BM_JpgBareLoop(benchmark::State& state) {
    const Bytes& file = jpegFile();
    for (auto _ : state) {
        test::MemoryFile f(file);
        std::vector<uint8_t> bytes(file.size());
        f.Read(bytes.data(), bytes.size());
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr err;
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, bytes.data(), bytes.size());
        jpeg_read_header(&cinfo, TRUE);
        // BGRX output is 4 bytes per pixel, which matches the size of the pixel buffer allocated
        // below.
        cinfo.out_color_space = JCS_EXT_BGRX;
        cinfo.dct_method = JDCT_IFAST;
        cinfo.do_fancy_upsampling = FALSE;
        jpeg_start_decompress(&cinfo);
        std::vector<uint8_t> pixels(static_cast<size_t>(cinfo.output_width) * cinfo.output_height * 4);
        while (cinfo.output_scanline < cinfo.output_height) {
            // Each scanline goes straight into its place in the frame: the offset is
            // output_scanline * width * 4.
            JSAMPROW row = pixels.data() + static_cast<size_t>(cinfo.output_scanline) * cinfo.output_width * 4;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_JpgBareLoop)->Unit(benchmark::kMillisecond);

void BM_PsdLoader(benchmark::State& state) {
    const Bytes& file = psdFile();
    CPsdLoader psd;
    for (auto _ : state) {
        test::MemoryFile f(file);
        CSurface s;
        if (psd.load(s, f))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(s.getRow(0));
    }
}
BENCHMARK(BM_PsdLoader)->Unit(benchmark::kMillisecond);

// A scene change: three 1920 x 1080 PNGs preloaded with get(name, true) during the previous
// scene; timed is only what the frame thread pays to take them.
void BM_SceneChangeTakesPreloaded(benchmark::State& state) {
    // The three names hold identical copies of the same PNG.
    test::TempGameFolder folder;
    const char* names[] = {"bg/a.png", "bg/b.png", "bg/c.png"};
    for (const char* n : names)
        folder.write(n, pngFile());
    auto loaders = std::make_shared<CImageLoaders>(std::make_shared<CKadrellPackFileFactory>());
    loaders->addLoader(std::make_shared<CPng>());
    loaders->addLoader(std::make_shared<CJpg>());
    loaders->addLoader(std::make_shared<CPsdLoader>());
    CSurfaceManager manager(std::make_shared<test::MemoryRenderer>(), loaders, 0);
    // The loader thread runs from here until stopLoader at the end.
    manager.startLoader();
    const bool preload = state.range(0) != 0;
    // Manual time: only the three gets are measured, the preloading between them is not.
    for (auto _ : state) {
        if (preload) {
            for (const char* n : names)
                manager.get(n, true);
            // The wait polls every millisecond until nothing is queued. Because the benchmark uses
            // manual time, this wait is not counted.
            while (manager.hasQueued())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        CSurfaceManager::SurfacePtr taken[3];
        // Only the three plain gets fall between start and SetIterationTime.
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 3; ++i)
            taken[i] = manager.get(names[i]);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        for (int i = 0; i < 3; ++i) {
            if (!taken[i])
                state.SkipWithError("get failed");
            // In the preloaded case each name is cancelled before its picture is released, so the
            // next iteration queues all three again.
            if (preload)
                manager.cancel(names[i]);
            manager.release(taken[i]);
        }
    }
    manager.stopLoader();
}
// Iterations are fixed at 10 because each preloaded iteration waits, untimed, for three full-size
// decodes.
BENCHMARK(BM_SceneChangeTakesPreloaded)
    ->ArgName("preloaded")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace kadrell

// Runs every benchmark registered in this program.
BENCHMARK_MAIN();
