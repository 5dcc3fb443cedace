// Archive reading speed: loading a large index, and reading a scrambled entry against reading
// the same bytes from a plain file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "data/file/ArchiveFormat.h"
#include "data/file/CPackFile.h"

using namespace kadrell;
namespace fs = std::filesystem;

namespace {

// 64 MiB (67,108,864 bytes) per entry, read in 64 KiB (65,536-byte) pieces, so one full pass takes
// 1,024 Read calls that return data.
constexpr std::size_t kEntryBytes = 64u << 20;
constexpr std::size_t kPiece = 64u << 10;

// Built once through fixture(): a fresh temporary folder holding index.pfs (20,000 tiny entries),
// plain.bin and big.pfs, the last two holding the same 64 MiB loose and packed.
struct Fixture {
    fs::path folder;
    Fixture() {
        std::string pattern = (fs::temp_directory_path() / "kadrell-bench-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());

        std::vector<ArchiveFileToPack> many;
        // Each entry carries only three bytes, so loading index.pfs costs mostly the index itself.
        for (int i = 0; i < 20000; ++i)
            many.push_back({"cg\\event\\picture_" + std::to_string(i) + ".png", {1, 2, 3}});
        write("index.pfs", buildArchive(9, many, kDefaultArchiveIndexTable));

        std::vector<uint8_t> big(kEntryBytes);
        // Each byte comes from its index times a constant, shifted right by 13, so the data is not
        // one repeated value; the vector is written loose first and only then moved into the
        // archive, so both files hold identical bytes.
        for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
        write("plain.bin", big);
        write("big.pfs", buildArchive(9, {{"movie.ogv", std::move(big)}}, kDefaultArchiveIndexTable));
    }
    ~Fixture() { fs::remove_all(folder); }
    void write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream out(folder / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::string path(const std::string& name) const { return (folder / name).string(); }
};

// A function-local static: the folder is made on the first call and removed at program exit by
// ~Fixture.
Fixture& fixture() {
    static Fixture instance;
    return instance;
}

void LoadIndex20000Entries(benchmark::State& state) {
    const std::string archive = fixture().path("index.pfs");
    for (auto _ : state) {
        // Emptied inside the loop so every iteration parses the index again rather than finding it
        // cached.
        CArchiveCache::instance().clear();
        CPackFile file;
        file.SetCharset(TextEncoding::Utf8);
        auto info = file.LoadArchive(archive); // includes the look for patches next to it
        benchmark::DoNotOptimize(info);
        if (!info || info->entries.size() != 20000) state.SkipWithError("index did not load");
    }
}
BENCHMARK(LoadIndex20000Entries)->Unit(benchmark::kMillisecond);

void ReadPlainFile64MiB(benchmark::State& state) {
    std::vector<uint8_t> buffer(kPiece);
    for (auto _ : state) {
        CFile file;
        file.SetCharset(TextEncoding::Utf8);
        file.Open(fixture().path("plain.bin"));
        // Read returns 0 at the end of the data, which ends the loop; any total other than
        // kEntryBytes is reported as an error.
        std::size_t total = 0;
        while (std::size_t got = file.Read(buffer.data(), buffer.size())) total += got;
        benchmark::DoNotOptimize(buffer.data());
        if (total != kEntryBytes) state.SkipWithError("short read");
    }
    // Throughput: 67,108,864 bytes counted for each iteration.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kEntryBytes));
}
BENCHMARK(ReadPlainFile64MiB)->Unit(benchmark::kMillisecond);

void ReadScrambledEntry64MiB(benchmark::State& state) {
    std::vector<uint8_t> buffer(kPiece);
    // Cleared once before timing, unlike LoadIndex20000Entries, so the iterations do not each
    // start from an emptied cache.
    CArchiveCache::instance().clear();
    for (auto _ : state) {
        CPackFile file;
        file.SetCharset(TextEncoding::Utf8);
        file.OpenInArchive(fixture().path("big.pfs"), "movie.ogv");
        std::size_t total = 0;
        while (std::size_t got = file.Read(buffer.data(), buffer.size())) total += got;
        benchmark::DoNotOptimize(buffer.data());
        if (total != kEntryBytes) state.SkipWithError("short read");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kEntryBytes));
}
BENCHMARK(ReadScrambledEntry64MiB)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
