// Outside data that asks for more memory than the machine has, run by the headless executable
// in a 3 GB address space standing in for the machine: the tag that asks fails with its error
// and the game runs on to its end, where before the process ended on std::bad_alloc.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/RunProgram.h"
#include "support/TempGameFolder.h"

using kadrell::test::ProgramResult;
using kadrell::test::runBuiltProgram;
using kadrell::test::TempGameFolder;
namespace fs = std::filesystem;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

constexpr uint64_t kMachine = uint64_t{3} << 30;

void putBE32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
}

void putChunk(std::ofstream& out, const char* type, const std::string& data) {
    std::string chunk;
    putBE32(chunk, static_cast<uint32_t>(data.size()));
    chunk += type;
    chunk += data;
    const auto* body = reinterpret_cast<const Bytef*>(chunk.data() + 4);
    putBE32(chunk, static_cast<uint32_t>(crc32(0, body, static_cast<uInt>(chunk.size() - 4))));
    out << chunk;
}

// A valid PNG of width x height transparent pixels. Deflate squeezes zero rows about a
// thousand to one, so a picture of gigabytes is a file of a few megabytes.
void writeBlankPng(const fs::path& path, uint32_t width, uint32_t height) {
    std::ofstream out(path, std::ios::binary);
    out << std::string("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    putBE32(header, width);
    putBE32(header, height);
    header += std::string("\x08\x06\x00\x00\x00", 5); // 8-bit RGBA
    putChunk(out, "IHDR", header);
    z_stream z{};
    ASSERT_EQ(deflateInit(&z, 1), Z_OK);
    std::vector<Bytef> packed(1 << 20);
    // Each call deflates what is given and writes what came out as one IDAT chunk.
    const auto pack = [&](int flush) {
        int status;
        do {
            z.next_out = packed.data();
            z.avail_out = static_cast<uInt>(packed.size());
            status = deflate(&z, flush);
            if (const std::size_t made = packed.size() - z.avail_out)
                putChunk(out, "IDAT", std::string(reinterpret_cast<const char*>(packed.data()), made));
        } while (z.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
    };
    const std::vector<Bytef> row(1 + std::size_t{width} * 4, 0); // filter byte 0, then pixels
    for (uint32_t y = 0; y < height; ++y) {
        z.next_in = const_cast<Bytef*>(row.data());
        z.avail_in = static_cast<uInt>(row.size());
        pack(Z_NO_FLUSH);
    }
    pack(Z_FINISH);
    deflateEnd(&z);
    putChunk(out, "IEND", "");
}

// A file of `size` bytes that begins with `head` and holds nothing on disk past it.
void writeSparse(const fs::path& path, const std::string& head, uint64_t size) {
    std::ofstream(path, std::ios::binary) << head;
    fs::resize_file(path, size);
}

class MemoryExhaustion : public ::testing::Test {
protected:
    void SetUp() override {
        if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer reserves more address space than the cap allows";
        folder.write("game/system.ini", "[WINDOWS]\nWIDTH=64\nHEIGHT=48\nCHARSET=UTF-8\nDEBUG_MODE=1\nDEBUG_LEVEL=1\n");
    }
    // Runs `script` and then marks the end of the game in f.end.
    ProgramResult run(const std::string& script) {
        folder.write("game/main.iet", script + "[var name=f.end data=1]\n[stop]\n");
        return runBuiltProgram("src/kadrell", {"--headless", "--frames", "5", "--dump-vars", path("vars.json"),
                                               "--log", path("log.txt"), path("game")},
                               kMachine);
    }
    std::string path(const std::string& name) const { return (folder.path() / name).string(); }
    std::string log() const { return folder.read("log.txt"); }
    bool reachedTheEnd() const { return folder.read("vars.json").find("\"f.end\": \"1\"") != std::string::npos; }

    TempGameFolder folder;
};

} // namespace

TEST_F(MemoryExhaustion, ATextDoubledInALoopFailsItsTagAtTheLimit) {
    const ProgramResult result = run("[var name=f.s data=x]\n[var name=f.n data=0]\n*top\n"
                                     "[var name=f.s data=$f.s+f.s]\n[var name=f.n data=$f.n+1]\n"
                                     "[if estimate=$f.n<40][jump label=top][/if]\n"
                                     "[var name=f.length system=length source=$f.s]\n[var name=f.s data=]\n");
    ASSERT_EQ(result.exitStatus, 0) << "signal " << result.signal << "\n" << result.output;
    EXPECT_TRUE(reachedTheEnd());
    EXPECT_NE(folder.read("vars.json").find("\"f.length\": \"67108864\""), std::string::npos);
    EXPECT_NE(log().find("would be longer than the 64 MiB a text may have"), std::string::npos) << log();
}

TEST_F(MemoryExhaustion, ALuaStringDoubledInALoopFailsInLua) {
    const ProgramResult result = run("[lua]function grow() local s = 'x' for i = 1, 40 do s = s .. s end end[/lua]\n"
                                     "[calllua function=grow]\n");
    ASSERT_EQ(result.exitStatus, 0) << "signal " << result.signal << "\n" << result.output;
    EXPECT_TRUE(reachedTheEnd());
    EXPECT_NE(log().find("not enough memory"), std::string::npos) << log();
}

TEST_F(MemoryExhaustion, PicturesWhoseHeadersAskForGigabytesFailTheirTags) {
    // 23170 x 23170 x 4 bytes is just within the side and 2 GB limits a header is checked against.
    writeBlankPng(path("game/huge.png"), 23170, 23170);
    const ProgramResult result = run("[lyc id=a file=huge.png]\n[lyc id=b file=huge.png]\n[flip]\n");
    ASSERT_EQ(result.exitStatus, 0) << "signal " << result.signal << "\n" << result.output;
    EXPECT_TRUE(reachedTheEnd());
    EXPECT_NE(log().find("[lyc file=\"huge.png\" id=\"a\"] 指定されたファイルは見つからないか、非対応形式です。"),
              std::string::npos)
        << log();
}

TEST_F(MemoryExhaustion, SparseFilesOfGigabytesReadWholeFailTheirTags) {
    // Within the 32-bit sizes files have in the archive layer.
    const uint64_t huge = uint64_t{3} << 30;
    writeSparse(path("game/big.jpg"), "\xFF\xD8\xFF\xE0", huge);
    writeSparse(path("game/big.psd"), "8BPS", huge);
    writeSparse(path("game/big.iet"), "[var name=f.inside data=1]\n", huge);
    writeSparse(path("game/copy.bin"), "data", huge);
    const ProgramResult result = run("[lyc id=a file=big.jpg]\n[lyc id=b file=big.psd]\n[call file=big.iet]\n"
                                     "[file command=copy src=copy.bin dst=copy.bin]\n");
    ASSERT_EQ(result.exitStatus, 0) << "signal " << result.signal << "\n" << result.output;
    EXPECT_TRUE(reachedTheEnd());
    for (const char* error : {"[lyc file=\"big.jpg\" id=\"a\"] 指定されたファイル", "[lyc file=\"big.psd\" id=\"b\"] 指定されたファイル",
                              "big.iet: the script is larger than 256 MiB",
                              "cannot be copied onto itself"})
        EXPECT_NE(log().find(error), std::string::npos) << error << "\n" << log();
}
