/*
 * Tests the save file container: an 8-byte header of "BOW", a kind letter and a 32-bit version,
 * then the serializer stream. Version 1000 decodes with inline placement, while 1001 and 1002
 * decode with trailer placement. For 1002, a 32-bit uncompressed length at offset 8 comes before a
 * zlib stream starting at offset 12. The helpers build such files by hand, so the decoder is also
 * tested on input the encoder never writes.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "save/SaveContainer.h"

using namespace kadrell;

namespace {

CMemory memoryOf(const std::vector<uint8_t>& bytes) { return CMemory(bytes); }

std::vector<uint8_t> header(char kind, uint32_t version) {
    // The four zero bytes only reserve room for the version that storeU32 writes next.
    std::vector<uint8_t> file = {'B', 'O', 'W', static_cast<uint8_t>(kind), 0, 0, 0, 0};
    storeU32(file.data() + 4, version);
    return file;
}

void append(std::vector<uint8_t>& out, uint32_t value) {
    uint8_t bytes[4];
    storeU32(bytes, value);
    out.insert(out.end(), bytes, bytes + 4);
}

std::vector<uint8_t> compressed(const std::vector<uint8_t>& data) {
    // compressBound gives the worst-case output size; the vector is cut to the real size once
    // compress2 has stored it.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::vector<uint8_t> out(size);
    compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 9);
    out.resize(size);
    return out;
}

} // namespace

TEST(SaveContainer, VersionsRoundTripWithTheirPlacement) {
    const std::vector<uint8_t> stream = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const struct {
        uint32_t version;
        CSerializer::Placement placement;
    } cases[] = {{1000, CSerializer::Placement::Inline},
                 {1001, CSerializer::Placement::Trailer},
                 {1002, CSerializer::Placement::Trailer}};
    for (const auto& c : cases) {
        const auto file = encodeSaveFile(SaveKind::Global, memoryOf(stream), c.version);
        EXPECT_EQ(std::memcmp(file.data(), "BOWG", 4), 0);
        EXPECT_EQ(loadU32(file.data() + 4), c.version);
        const auto decoded = decodeSaveFile(memoryOf(file));
        ASSERT_TRUE(decoded) << c.version;
        EXPECT_EQ(decoded->kind, SaveKind::Global);
        EXPECT_EQ(decoded->placement, c.placement);
        EXPECT_EQ(std::vector<uint8_t>(decoded->stream.data(), decoded->stream.data() + decoded->stream.size()),
                  stream);
    }
    // 1002: the length, then a zlib stream another inflater reads.
    const auto file = encodeSaveFile(SaveKind::Slot, memoryOf(stream));
    // With no version given the file is written as 1002, so offset 8 holds the stream's length,
    // here 9.
    EXPECT_EQ(loadU32(file.data() + 8), stream.size());
    std::vector<uint8_t> inflated(stream.size());
    uLongf size = static_cast<uLongf>(inflated.size());
    // The inflate buffer is exactly the stored length, so a length that was too small would make
    // uncompress fail.
    ASSERT_EQ(uncompress(inflated.data(), &size, file.data() + 12, static_cast<uLong>(file.size() - 12)), Z_OK);
    EXPECT_EQ(inflated, stream);
}

TEST(SaveContainer, NewerMinorVersionsReadAsCompressedAndOthersAreRefused) {
    const std::vector<uint8_t> stream = {42};
    std::vector<uint8_t> newer = header('X', 1050);
    append(newer, 1);
    const auto packed = compressed(stream);
    newer.insert(newer.end(), packed.begin(), packed.end());
    const auto decoded = decodeSaveFile(memoryOf(newer));
    ASSERT_TRUE(decoded);
    // 1050 has the same major part as 1002 and is read in the 1002 layout, with the version
    // reported as 1002; a kind letter of 'X' decodes as System.
    EXPECT_EQ(decoded->version, 1002u);
    EXPECT_EQ(decoded->kind, SaveKind::System);

    // A major version of 2 or 0, a version below 1000 and 1100 are all refused, even though the
    // rest of the file is well formed.
    for (uint32_t version : {2000u, 999u, 1100u, 0u}) {
        std::vector<uint8_t> file = header('S', version);
        append(file, 1);
        file.insert(file.end(), packed.begin(), packed.end());
        EXPECT_FALSE(decodeSaveFile(memoryOf(file))) << version;
    }
}

TEST(SaveContainer, BrokenFilesAreRefused) {
    const std::vector<uint8_t> stream(1000, 'a');
    const auto good = encodeSaveFile(SaveKind::Slot, memoryOf(stream));
    auto withLength = [&](uint32_t length) {
        auto file = good;
        storeU32(file.data() + 8, length);
        return file;
    };
    // Cutting three bytes off the end removes part of the zlib stream's tail, so inflating must
    // fail.
    auto truncated = good;
    truncated.resize(good.size() - 3);
    auto noMagic = good;
    noMagic[0] = 'C';
    auto badKind = good;
    badKind[3] = 'Q';
    // A kilobyte that inflates to 16 MB with a stored length claiming 10 bytes.
    const auto bomb = [] {
        auto file = header('S', 1002);
        append(file, 10);
        const auto packed = compressed(std::vector<uint8_t>(16u << 20, 0));
        file.insert(file.end(), packed.begin(), packed.end());
        return file;
    }();
    const struct {
        const char* name;
        std::vector<uint8_t> file;
    } cases[] = {
        {"empty", {}},
        {"seven bytes", {'B', 'O', 'W', 'S', 0xEA, 3, 0}},
        {"header only", header('S', 1002)},
        {"no magic", noMagic},
        {"unknown kind", badKind},
        {"truncated stream", truncated},
        {"stored length 4 GB", withLength(0xFFFFFFFF)},
        {"stored length too short", withLength(999)},
        {"stored length too long", withLength(1001)},
        {"zlib bomb", bomb},
    };
    for (const auto& c : cases) EXPECT_FALSE(decodeSaveFile(memoryOf(c.file))) << c.name;
    EXPECT_TRUE(decodeSaveFile(memoryOf(good)));
}

TEST(SaveContainer, AnEmptyStreamStillStoresAWholeZlibStream) {
    const auto file = encodeSaveFile(SaveKind::Global, CMemory());
    // Even zero bytes of stream give a complete zlib stream with its own header and checksum after
    // the 12 bytes of header and length.
    EXPECT_GT(file.size(), 12u);
    const auto decoded = decodeSaveFile(memoryOf(file));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->stream.size(), 0u);
}
