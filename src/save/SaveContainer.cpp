/*
 * Wraps a serializer stream in the save file container and unwraps it again. encodeSaveFile writes
 * the magic, the kind byte and the version. It then writes either the raw stream or, from version
 * 1002, the stream's length and one complete zlib stream made by deflateAll. decodeSaveFile checks
 * the header and maps older versions to a stream placement. For packed files it inflates through
 * inflateExactly, which accepts only output of exactly the stored length. Each zlib stream is
 * created and ended within a single helper call, so nothing is shared between calls.
 */
#include "save/SaveContainer.h"

#include <zlib.h>

#include <cstring>

namespace kadrell {

namespace {

// Three magic bytes, the kind byte and a four-byte version; packed files add a four-byte stream
// length after this.
constexpr std::size_t kHeaderSize = 8;

bool knownKind(uint8_t kind) {
    return kind == uint8_t(SaveKind::Slot) || kind == uint8_t(SaveKind::Global) ||
           kind == uint8_t(SaveKind::System);
}

// Compresses in one Z_FINISH call into a buffer of deflateBound size, which is large enough for
// the whole stream. Any result other than Z_STREAM_END, or a failed init, gives an empty vector.
std::vector<uint8_t> deflateAll(const uint8_t* data, std::size_t size) {
    z_stream zs{};
    if (deflateInit2(&zs, 9, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    std::vector<uint8_t> out(deflateBound(&zs, static_cast<uLong>(size)));
    zs.next_in = const_cast<Bytef*>(data);
    zs.avail_in = static_cast<uInt>(size);
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&zs, Z_FINISH);
    // total_out is the number of bytes written, so the bound-sized buffer is trimmed to the real
    // length.
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return result == Z_STREAM_END ? out : std::vector<uint8_t>{};
}

// Exactly `length` bytes or nothing: a stream that ends early or would give more is refused,
// so a small file cannot make us inflate without bound.
std::optional<std::vector<uint8_t>> inflateExactly(const uint8_t* data, std::size_t size,
                                                   uint32_t length) {
    z_stream zs{};
    if (inflateInit2(&zs, 15) != Z_OK) return std::nullopt;
    std::vector<uint8_t> out(length);
    uint8_t spare = 0; // one byte past the end shows whether the stream wanted more room
    zs.next_in = const_cast<Bytef*>(data);
    zs.avail_in = static_cast<uInt>(size);
    // With length 0 there is no buffer, so the spare byte is the only room: a stream that produces
    // any byte fills it and fails the total_out check.
    zs.next_out = length ? out.data() : &spare;
    zs.avail_out = length ? length : 1;
    int result = inflate(&zs, Z_FINISH);
    // Out of room but not yet at the end: one more call with a single spare byte tells an
    // over-long stream from one that only had its end marker left. With length 10 and an 11-byte
    // stream, the second call writes the spare byte, total_out becomes 11, and the file is
    // refused.
    if (result != Z_STREAM_END && zs.avail_out == 0 && length) {
        zs.next_out = &spare;
        zs.avail_out = 1;
        result = inflate(&zs, Z_FINISH);
    }
    // Truncated input never reaches Z_STREAM_END, and a longer stream leaves total_out above
    // length, so both fail here.
    const bool exact = result == Z_STREAM_END && zs.total_out == length;
    inflateEnd(&zs);
    if (!exact) return std::nullopt;
    return out;
}

} // namespace

std::vector<uint8_t> encodeSaveFile(SaveKind kind, const CMemory& stream, uint32_t version) {
    // The stored data is always the whole zlib stream, however short the input.
    const bool packed = version >= 1002;
    const std::vector<uint8_t> body = packed ? deflateAll(stream.data(), stream.size())
                                             : std::vector<uint8_t>(stream.data(), stream.data() + stream.size());
    const std::size_t header = kHeaderSize + (packed ? 4 : 0);
    // Sized once and filled in place (GCC 12 misjudges small inserts at -O2: -Warray-bounds).
    std::vector<uint8_t> file(header + body.size());
    // Layout: bytes 0–2 hold the magic and byte 3 the kind. Bytes 4–7 hold the version. Packed
    // files then have the uncompressed length in bytes 8–11 and the deflated body from byte 12.
    std::memcpy(file.data(), "BOW", 3);
    file[3] = static_cast<uint8_t>(kind);
    storeU32(file.data() + 4, version);
    if (packed) storeU32(file.data() + kHeaderSize, static_cast<uint32_t>(stream.size()));
    // An empty body has nothing to copy.
    if (!body.empty()) std::memcpy(file.data() + header, body.data(), body.size());
    return file;
}

std::optional<DecodedSave> decodeSaveFile(const CMemory& file) {
    const uint8_t* bytes = file.data();
    // Any header fault gives nullopt before the version is read. The kind byte must be one of the
    // three SaveKind letters.
    if (file.size() < kHeaderSize || std::memcmp(bytes, "BOW", 3) != 0 || !knownKind(bytes[3]))
        return std::nullopt;
    DecodedSave save;
    save.kind = static_cast<SaveKind>(bytes[3]);
    const uint32_t version = loadU32(bytes + 4);
    // Only 1000–1099 pass, since 999/100 is 9 and 1100/100 is 11. Newer 10xx versions are read
    // with the 1002 layout, so 1050 becomes 1002.
    if (version / 100 != 10) return std::nullopt;
    save.version = version > 1002 ? 1002 : version;
    if (save.version < 1002) {
        // 1000 streams keep their tables inline and 1001 streams keep them in a trailer. Neither
        // is compressed, so the stream is simply the bytes after the 8-byte header.
        save.placement = save.version == 1000 ? CSerializer::Placement::Inline
                                              : CSerializer::Placement::Trailer;
        save.stream = CMemory(file, kHeaderSize, file.size() - kHeaderSize);
        return save;
    }
    // Packed files need the 4-byte length after the header.
    if (file.size() < kHeaderSize + 4) return std::nullopt;
    const uint32_t length = loadU32(bytes + kHeaderSize);
    // With the 64 MiB cap (67108864), a stored length of 67108865 is refused here.
    if (length > kMaxSaveStreamBytes) return std::nullopt;
    auto stream = inflateExactly(bytes + kHeaderSize + 4, file.size() - kHeaderSize - 4, length);
    if (!stream) return std::nullopt;
    // For packed files, placement keeps its Trailer default.
    save.stream = CMemory(std::move(*stream));
    return save;
}

} // namespace kadrell
