/*
 * Decodes 8-bit, three- or four-channel PSD files into BGRX or BGRA surfaces from their merged
 * image data. loadFromMemory reads the fixed 26-byte header through Reader and skips three
 * length-prefixed sections. It then checks that every byte the header and row counts promise is
 * present. Next it writes each channel plane, raw or PackBits-packed, into its byte of the
 * four-byte pixels. Afterwards, four-channel pictures are made opaque when every alpha byte is
 * zero, and can have a white matte removed.
 */
#include "graphics/image/CPsdLoader.h"

#include <algorithm>
#include <cstring>

#include "graphics/image/ImageLimits.h"

namespace kadrell {

namespace {

// PackBits turns two bytes into at most 128.
constexpr int64_t kPackBitsRatio = 64;

class Reader {
  public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    // Reads are big-endian. The bound test compares against the bytes left, which cannot wrap
    // because m_pos never passes m_size.
    bool u16(uint32_t& v) {
        if (m_size - m_pos < 2)
            return false;
        v = (uint32_t{m_data[m_pos]} << 8) | m_data[m_pos + 1];
        m_pos += 2;
        return true;
    }
    bool u32(uint32_t& v) {
        uint32_t hi, lo;
        if (!u16(hi) || !u16(lo))
            return false;
        v = (hi << 16) | lo;
        return true;
    }
    bool skip(size_t n) {
        if (m_size - m_pos < n)
            return false;
        m_pos += n;
        return true;
    }
    size_t position() const { return m_pos; }

  private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// Byte of a pixel that channel c goes to: red 2, green 1, blue 0, alpha 3.
int channelByte(int c) { return c == 3 ? 3 : 2 - c; }

// One packed row of `count` bytes into every 4th byte of `out` (`width` pixels). Runs are cut
// at the row's byte count and at the row's end; missing pixels keep their value.
void unpackRow(const uint8_t* in, size_t count, uint8_t* out, int width) {
    size_t i = 0;
    int x = 0;
    while (i < count && x < width) {
        const uint8_t h = in[i++];
        // A header of 128 or more repeats the next byte 257 - h times (255 gives 2, 129 gives
        // 128). Below 128 it copies h + 1 literal bytes, or fewer if the row's count runs out.
        if (h >= 128) {
            if (i >= count)
                break;
            const uint8_t value = in[i++];
            for (int n = 257 - h; n > 0 && x < width; --n)
                out[4 * x++] = value;
        } else {
            const size_t n = std::min<size_t>(h + 1u, count - i);
            for (size_t k = 0; k < n && x < width; ++k)
                out[4 * x++] = in[i + k];
            i += n;
        }
    }
}

} // namespace

void CPsdLoader::getExtensions(std::vector<std::string>& extensions) const {
    extensions.push_back("psd");
    extensions.push_back("PSD");
}

bool CPsdLoader::load(ISurface& surface, CFile& file) {
    if (file.Seek(0, 0) != 0)
        return true;
    uint8_t signature[4];
    if (file.Read(signature, 4) != 4 || std::memcmp(signature, "8BPS", 4) != 0 ||
        file.Seek(0, 0) != 0)
        return true;
    const std::vector<uint8_t> data = file.ReadAll();
    return loadFromMemory(surface, data.data(), data.size());
}

bool CPsdLoader::loadFromMemory(ISurface& surface, const uint8_t* data, size_t size) {
    if (!data || size < 26 || std::memcmp(data, "8BPS", 4) != 0)
        return true;
    Reader r(data, size);
    uint32_t channels, height, width, depth, mode, length, compression;
    // Skips the first twelve bytes; size >= 26 already guarantees room for this and for the header
    // fields read next.
    r.skip(12);
    if (!r.u16(channels) || !r.u32(height) || !r.u32(width) || !r.u16(depth) || !r.u16(mode))
        return true;
    // Only these combinations are decoded; anything else fails.
    if ((channels != 3 && channels != 4) || depth != 8 || mode != 3)
        return true;
    for (int section = 0; section < 3; ++section) // colour mode data, resources, layers
        if (!r.u32(length) || !r.skip(length))
            return true;
    // 0 is raw planes and 1 is PackBits rows; any other value fails.
    if (!r.u16(compression) || compression > 1)
        return true;

    if (!image::sidesOk(width, height)) // before any product of them can overflow
        return true;
    const uint8_t* image = data + r.position();
    const size_t imageSize = size - r.position();
    const int64_t pixels = int64_t{width} * height;
    const int64_t planeBytes = pixels * channels;
    // Raw data needs about one file byte per output byte, while PackBits gives at most 128 bytes
    // from 2, hence the ratios 1 and 64.
    if (!image::plausibleSize(width, height, planeBytes, static_cast<int64_t>(imageSize),
                              compression == 0 ? 1 : kPackBitsRatio))
        return true;
    // Everything the header and the row counts promise must be in the file.
    const int rows = static_cast<int>(channels * height);
    size_t packedTotal = 0;
    if (compression == 0) {
        if (static_cast<uint64_t>(planeBytes) > imageSize)
            return true;
    } else {
        // PackBits data starts with a two-byte count for every row of every channel. Three
        // channels of 100 rows give 300 counts in 600 bytes, and the sum of the counts must fit in
        // what follows.
        if (imageSize < static_cast<size_t>(rows) * 2)
            return true;
        for (int i = 0; i < rows; ++i)
            packedTotal += (size_t{image[2 * i]} << 8) | image[2 * i + 1];
        if (packedTotal > imageSize - static_cast<size_t>(rows) * 2)
            return true;
    }

    const int w = static_cast<int>(width), h = static_cast<int>(height);
    if (surface.create(w, h, channels == 3 ? ISurface::kFormatBGRX : ISurface::kFormatBGRA, 0))
        return true;
    surface.lock();
    // Every row pointer is checked once here, so the decoding loops below can use getRow without a
    // null test.
    for (int y = 0; y < h; ++y)
        if (!surface.getRow(y)) {
            surface.unlock();
            return true;
        }
    // Decoding writes only the colour bytes, so the fourth byte is set first.
    if (channels == 3) // the fourth byte of an opaque picture
        for (int y = 0; y < h; ++y) {
            uint8_t* row = surface.getRow(y);
            for (int x = 0; x < w; ++x)
                row[4 * x + 3] = 0xFF;
        }

    if (compression == 0) {
        for (int c = 0; c < static_cast<int>(channels); ++c) {
            // Raw planes follow one another in channel order, each width * height bytes long.
            const uint8_t* plane = image + static_cast<size_t>(c) * static_cast<size_t>(pixels);
            for (int y = 0; y < h; ++y) {
                uint8_t* out = surface.getRow(y) + channelByte(c);
                const uint8_t* in = plane + static_cast<size_t>(y) * w;
                for (int x = 0; x < w; ++x)
                    out[4 * x] = in[x];
            }
        }
    } else {
        const uint8_t* packed = image + static_cast<size_t>(rows) * 2;
        for (int i = 0; i < rows; ++i) {
            const size_t count = (size_t{image[2 * i]} << 8) | image[2 * i + 1];
            const int c = i / h, y = i % h;
            unpackRow(packed, count, surface.getRow(y) + channelByte(c), w);
            packed += count;
        }
    }

    if (channels == 4) {
        // If every alpha byte is zero, the channel is treated as unused and the whole picture is
        // made opaque.
        bool anyAlpha = false;
        for (int y = 0; y < h && !anyAlpha; ++y) {
            const uint8_t* row = surface.getRow(y);
            for (int x = 0; x < w; ++x)
                if (row[4 * x + 3] != 0) {
                    anyAlpha = true;
                    break;
                }
        }
        for (int y = 0; y < h; ++y) {
            uint8_t* row = surface.getRow(y);
            for (int x = 0; x < w; ++x) {
                uint8_t* p = row + 4 * x;
                if (!anyAlpha) {
                    p[3] = 0xFF;
                } else if (m_removeWhiteMatte && p[3] > 0 && p[3] < 255) {
                    const int a = p[3];
                    for (int k = 0; k < 3; ++k) {
                        const int v = 255 + (p[k] - 255) * 256 / a; // truncates toward zero
                        p[k] = static_cast<uint8_t>(std::clamp(v, 0, 255));
                    }
                }
            }
        }
    }
    surface.unlock();
    return false;
}

} // namespace kadrell
