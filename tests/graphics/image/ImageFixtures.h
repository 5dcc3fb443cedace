#pragma once
// Pictures made in code for the loader tests: PNGs written with libpng, JPEGs with libjpeg and
// PSDs byte by byte.
#include <png.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "graphics/CSurface.h"

namespace kadrell::test {

using Bytes = std::vector<uint8_t>;

struct PngSpec {
    int width = 2, height = 2;
    int colorType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    bool interlace = false;
    std::vector<png_color> palette;
    std::vector<uint8_t> trns; // palette alpha entries
    std::vector<std::pair<std::string, std::string>> texts;
    // Raw rows as libpng takes them (big-endian samples for 16 bits).
    std::vector<Bytes> rows;
};

inline void pngWriteToVector(png_structp png, png_bytep data, size_t n) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

// Test inputs are always valid, so libpng's default handler (abort) is fine here.
inline Bytes makePng(const PngSpec& layout) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, pngWriteToVector, nullptr);
    png_set_IHDR(png, info, layout.width, layout.height, layout.bitDepth, layout.colorType,
                 layout.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!layout.palette.empty())
        png_set_PLTE(png, info, layout.palette.data(), static_cast<int>(layout.palette.size()));
    if (!layout.trns.empty())
        png_set_tRNS(png, info, layout.trns.data(), static_cast<int>(layout.trns.size()), nullptr);
    std::vector<png_text> texts;
    for (const auto& [k, v] : layout.texts) {
        png_text t{};
        t.compression = PNG_TEXT_COMPRESSION_NONE;
        t.key = const_cast<char*>(k.c_str());
        t.text = const_cast<char*>(v.c_str());
        texts.push_back(t);
    }
    if (!texts.empty())
        png_set_text(png, info, texts.data(), static_cast<int>(texts.size()));
    png_write_info(png, info);
    std::vector<png_bytep> rows;
    for (const Bytes& r : layout.rows)
        rows.push_back(const_cast<png_bytep>(r.data()));
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// An 8-bit RGBA picture whose pixel (x, y) is (r = x, g = y, b = x + y, a = 255 - x).
inline Bytes makeGradientRgbaPng(int width, int height) {
    PngSpec layout;
    layout.width = width;
    layout.height = height;
    layout.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    for (int y = 0; y < height; ++y) {
        Bytes row;
        for (int x = 0; x < width; ++x) {
            row.push_back(static_cast<uint8_t>(x));
            row.push_back(static_cast<uint8_t>(y));
            row.push_back(static_cast<uint8_t>(x + y));
            row.push_back(static_cast<uint8_t>(255 - x));
        }
        layout.rows.push_back(row);
    }
    return makePng(layout);
}

// A JPEG of `components` (1 gray, 3 RGB) where every pixel is `pixel` (its first components
// bytes), quality 100.
inline Bytes makeJpeg(int width, int height, int components, const uint8_t* pixel,
                      bool progressive = false) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    if (progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    Bytes row(static_cast<size_t>(width) * components);
    for (int x = 0; x < width; ++x)
        std::memcpy(&row[static_cast<size_t>(x) * components], pixel, components);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

inline void putBE16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
inline void putBE32(Bytes& b, uint32_t v) {
    putBE16(b, v >> 16);
    putBE16(b, v & 0xFFFF);
}

// The PSD header through the compression field, with empty mode data, resources and layers.
inline Bytes psdHeader(int channels, uint32_t width, uint32_t height, int compression,
                       int depth = 8, int mode = 3) {
    Bytes b = {'8', 'B', 'P', 'S'};
    putBE16(b, 1);
    putBE32(b, 0); // six reserved bytes (pushed, not inserted: GCC 12 -O3 misjudges the
    putBE16(b, 0); // insert's size and warns, -Wstringop-overflow)
    putBE16(b, channels);
    putBE32(b, height);
    putBE32(b, width);
    putBE16(b, depth);
    putBE16(b, mode);
    putBE32(b, 0);
    putBE32(b, 0);
    putBE32(b, 0);
    putBE16(b, compression);
    return b;
}

// A raw PSD from planes (one per channel: R, G, B[, A], each width x height).
inline Bytes makeRawPsd(int width, int height, const std::vector<Bytes>& planes) {
    Bytes b = psdHeader(static_cast<int>(planes.size()), width, height, 0);
    for (const Bytes& p : planes)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}

// A PackBits PSD from already packed rows (channel-major, then row).
inline Bytes makePackedPsd(int width, int height, int channels, const std::vector<Bytes>& rows) {
    Bytes b = psdHeader(channels, width, height, 1);
    for (const Bytes& r : rows)
        putBE16(b, static_cast<uint32_t>(r.size()));
    for (const Bytes& r : rows)
        b.insert(b.end(), r.begin(), r.end());
    return b;
}

// A CSurface that counts create calls, to show that refused headers allocate nothing.
class CountingSurface : public CSurface {
  public:
    bool create(int width, int height, int format, int flags = 0) override {
        ++creates;
        return CSurface::create(width, height, format, flags);
    }
    int creates = 0;
};

inline uint32_t pixelAt(const ISurface& s, int x, int y) {
    return static_cast<uint32_t>(s.getPixel({x, y}));
}

} // namespace kadrell::test
