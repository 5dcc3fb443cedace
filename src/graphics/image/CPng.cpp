/*
 * Decodes PNG files into gray, BGRX or BGRA surfaces with libpng, reads tEXt comments by walking
 * the chunks directly, and writes surfaces back as PNG. Each libpng call that can fail sits in its
 * own small function with a setjmp, because onError jumps back to whichever setjmp was set last;
 * the callers then check the returned flag. load checks the leading bytes, reads IHDR and chooses
 * a surface format. It then sets transforms so libpng's output rows match that format byte for
 * byte, and decodes straight into the surface's rows. save reverses that path through writeAll.
 */
#include "graphics/image/CPng.h"

#include <png.h>

#include <algorithm>
#include <cstring>

#include "core/Encoding.h"
#include "data/file/HostFileSystem.h"
#include "graphics/image/ImageLimits.h"

namespace kadrell {

namespace {

// Compared with the first eight bytes of the file in load and readTextComments.
constexpr uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
// Deflate cannot do better than about 1032 : 1.
constexpr int64_t kDeflateRatio = 1032;
// Largest single ancillary chunk libpng may allocate for (text, profiles).
constexpr png_alloc_size_t kChunkMallocMax = 8u << 20;

// Either data is set (the whole file in memory) or file is; readCallback uses the memory path
// whenever data is non-null. position never passes size.
struct ReadSource {
    CFile* file = nullptr;
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t position = 0;
};

// libpng reports errors by calling this; it jumps back to the setjmp of the function that made
// the failing call. Those functions hold no object with a destructor, so nothing is skipped.
[[noreturn]] void onError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void onWarning(png_structp, png_const_charp) {}

// libpng asks for exact byte counts. Any shortfall raises png_error, which reaches onError and
// jumps back into the function that asked for the read, so a cut-off file ends the decode as a
// failure.
void readCallback(png_structp png, png_bytep out, size_t count) {
    auto* source = static_cast<ReadSource*>(png_get_io_ptr(png));
    size_t got;
    if (source->data) {
        got = std::min(count, source->size - source->position);
        std::memcpy(out, source->data + source->position, got);
        source->position += got;
    } else {
        got = source->file->Read(out, count);
    }
    if (got != count)
        png_error(png, "short read");
}

// The io pointer is the FILE that save passes to png_set_write_fn.
void writeCallback(png_structp png, png_bytep data, size_t count) {
    if (std::fwrite(data, 1, count, static_cast<std::FILE*>(png_get_io_ptr(png))) != count)
        png_error(png, "short write");
}

void flushCallback(png_structp png) { std::fflush(static_cast<std::FILE*>(png_get_io_ptr(png))); }

// Filled by readHeader. hasTrns records whether a tRNS chunk is present, which decides whether
// palette pictures get an alpha channel.
struct Header {
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0;
    bool hasTrns = false;
};

bool readHeader(png_structp png, png_infop info, Header* header) {
    if (setjmp(png_jmpbuf(png)))
        return true;
    png_read_info(png, info);
    int interlace = 0;
    png_get_IHDR(png, info, &header->width, &header->height, &header->bitDepth,
                 &header->colorType, &interlace, nullptr, nullptr);
    header->hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    return false;
}

// The surface format for a colour type and bit depth, or -1 for a combination we refuse.
int chooseFormat(const Header& h) {
    // Sixteen-bit depths are accepted because setTransforms strips them to 8. Palette pictures
    // take any depth because libpng expands them. For example, 16-bit gray maps to gray, and
    // palette with tRNS maps to BGRA.
    switch (h.colorType) {
    case PNG_COLOR_TYPE_GRAY:
        return (h.bitDepth == 1 || h.bitDepth == 2 || h.bitDepth == 4 || h.bitDepth == 8 ||
                h.bitDepth == 16)
                   ? ISurface::kFormatGray8
                   : -1;
    case PNG_COLOR_TYPE_RGB:
        return (h.bitDepth == 8 || h.bitDepth == 16) ? ISurface::kFormatBGRX : -1;
    case PNG_COLOR_TYPE_PALETTE:
        return h.hasTrns ? ISurface::kFormatBGRA : ISurface::kFormatBGRX;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return ISurface::kFormatBGRA;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return (h.bitDepth == 8 || h.bitDepth == 16) ? ISurface::kFormatBGRA : -1;
    default:
        return -1;
    }
}

// Channels per packed pixel before any transform, used only for the size estimate in load. Palette
// and gray both count as one.
int channelsOf(int colorType) {
    switch (colorType) {
    case PNG_COLOR_TYPE_RGB:
        return 3;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return 4;
    default:
        return 1;
    }
}

bool setTransforms(png_structp png, png_infop info, const Header* h, int format,
                   size_t* rowBytes) {
    if (setjmp(png_jmpbuf(png)))
        return true;
    // Strips 16-bit samples to 8, so every accepted format ends at one byte per channel. A 16-bit
    // RGB row of width 100 then gains a filler byte per pixel and comes out as 400 bytes.
    if (h->bitDepth == 16)
        png_set_strip_16(png);
    switch (h->colorType) {
    case PNG_COLOR_TYPE_GRAY:
        if (h->bitDepth < 8)
            png_set_expand_gray_1_2_4_to_8(png);
        break;
    case PNG_COLOR_TYPE_PALETTE:
        png_set_palette_to_rgb(png);
        if (h->hasTrns)
            png_set_tRNS_to_alpha(png);
        else
            png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        break;
    case PNG_COLOR_TYPE_RGB:
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        // Gray is copied into the three colour bytes beside its alpha, giving four bytes per pixel
        // as BGRA needs.
        png_set_gray_to_rgb(png);
        break;
    default:
        break;
    }
    // The surface stores blue first, so red and blue are swapped for every four-byte format.
    if (format != ISurface::kFormatGray8)
        png_set_bgr(png);
    // Lets png_read_image run every pass of an interlaced file, so each row arrives complete.
    png_set_interlace_handling(png);
    // Must follow every transform above; otherwise png_get_rowbytes would report the stored row
    // size instead of the output size that load compares with the surface.
    png_read_update_info(png, info);
    *rowBytes = png_get_rowbytes(png, info);
    return false;
}

// Writes through every pointer in rows. If it fails part-way, rows already written stay in the
// surface.
bool readRows(png_structp png, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png)))
        return true;
    png_read_image(png, rows);
    return false;
}

// The picture is complete by now; trailing chunks that are damaged or cut off do not matter.
void readEnd(png_structp png) {
    if (setjmp(png_jmpbuf(png)))
        return;
    png_read_end(png, nullptr);
}

// Holds only plain pointers, so writeAll can jump out of libpng without skipping a destructor.
// texts and rows point into vectors owned by save.
struct WriteJob {
    png_uint_32 width, height;
    int format;
    png_textp texts;
    int textCount;
    png_bytepp rows;
};

bool writeAll(png_structp png, png_infop info, const WriteJob* job) {
    if (setjmp(png_jmpbuf(png)))
        return true;
    // Format 0 is written as gray, BGRX as RGB, and every other accepted format as RGBA.
    const int colorType = job->format == ISurface::kFormatGray8 ? PNG_COLOR_TYPE_GRAY
                          : job->format == ISurface::kFormatBGRX ? PNG_COLOR_TYPE_RGB
                                                                 : PNG_COLOR_TYPE_RGB_ALPHA;
    png_set_IHDR(png, info, job->width, job->height, 8, colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (job->textCount > 0)
        png_set_text(png, info, job->texts, job->textCount);
    png_write_info(png, info);
    if (job->format == ISurface::kFormatBGRX)
        png_set_filler(png, 0, PNG_FILLER_AFTER); // drops the fourth byte
    // Rows are stored blue first, so the swap writes them in the file's red-first order.
    if (job->format != ISurface::kFormatGray8)
        png_set_bgr(png);
    png_write_image(png, job->rows);
    png_write_end(png, info);
    return false;
}

// PNG chunk lengths are stored most significant byte first.
uint32_t bigEndian32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

} // namespace

void CPng::getExtensions(std::vector<std::string>& extensions) const {
    extensions.push_back("png");
    extensions.push_back("PNG");
}

bool CPng::load(ISurface& surface, CFile& file) {
    uint8_t head[16];
    // The first 16 bytes hold the signature and the first chunk's length and type. A file whose
    // first chunk is not IHDR is refused before libpng is involved.
    if (file.Seek(0, 0) != 0 || file.Read(head, sizeof head) != sizeof head)
        return true;
    if (std::memcmp(head, kSignature, 8) != 0 || std::memcmp(head + 12, "IHDR", 4) != 0)
        return true;
    // libpng is not told about bytes already read, so it must see the signature again from offset
    // 0.
    if (file.Seek(0, 0) != 0)
        return true;

    ReadSource source;
    std::vector<uint8_t> whole;
    int64_t fileSize = 0;
    // whole lives until this function returns, so source.data stays valid for the whole decode.
    if (m_readWholeFile) {
        whole = file.ReadAll();
        source.data = whole.data();
        source.size = whole.size();
        fileSize = static_cast<int64_t>(whole.size());
    } else {
        source.file = &file;
        fileSize = file.Size();
    }

    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
    if (!png)
        return true;
    png_infop info = png_create_info_struct(png);
    // Holds pointers to the handles, so the destructor sees their final values; it passes info
    // only when info was created.
    struct Release {
        png_structp* png;
        png_infop* info;
        ~Release() { png_destroy_read_struct(png, *info ? info : nullptr, nullptr); }
    } release{&png, &info};
    if (!info)
        return true;

    png_set_read_fn(png, &source, readCallback);
    // png_read_info then rejects any side above image::kMaxSide.
    png_set_user_limits(png, static_cast<png_uint_32>(image::kMaxSide),
                        static_cast<png_uint_32>(image::kMaxSide));
    png_set_chunk_malloc_max(png, kChunkMallocMax);
    // Only IHDR, PLTE, tRNS, IDAT and IEND matter for the pixels; every other chunk is skipped
    // unread, so a damaged text or profile chunk can neither fail nor bloat the decode.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);

    Header header;
    if (readHeader(png, info, &header))
        return true;
    const int format = chooseFormat(header);
    if (format < 0)
        return true;
    const int64_t width = header.width, height = header.height;
    // Bytes per packed row before transforms, rounded up. With the filter byte added, height * (1
    // + packedRow) is the size of the uncompressed stream. A 100-pixel 8-bit RGB row gives
    // (100*3*8+7)/8 = 300, so 301 per row; a 10-pixel 1-bit gray row gives 2. plausibleSize weighs
    // this against the file size and kDeflateRatio.
    const int64_t packedRow = (width * channelsOf(header.colorType) * header.bitDepth + 7) / 8;
    if (!image::plausibleSize(width, height, height * (1 + packedRow), fileSize, kDeflateRatio))
        return true;

    size_t rowBytes = 0;
    if (setTransforms(png, info, &header, format, &rowBytes))
        return true;
    const int bytesPerPixel = format == ISurface::kFormatGray8 ? 1 : 4;
    // libpng writes rowBytes into each row, so the transformed row must be exactly width bytes for
    // gray or 4 * width otherwise.
    if (rowBytes != static_cast<size_t>(width) * bytesPerPixel)
        return true;

    if (surface.create(static_cast<int>(width), static_cast<int>(height), format, 0))
        return true;
    // A pitch smaller than the output row would let libpng write into the next row.
    if (surface.getPitch() < static_cast<int64_t>(rowBytes))
        return true;
    surface.lock();
    // Every row pointer is gathered before decoding, because png_read_image takes them all at
    // once. A null row aborts with the surface unlocked.
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        rows[y] = surface.getRow(y);
        if (!rows[y]) {
            surface.unlock();
            return true;
        }
    }
    const bool failed = readRows(png, rows.data());
    // Runs only after a complete picture, and readEnd swallows its own errors.
    if (!failed)
        readEnd(png);
    surface.unlock();
    return failed;
}

// Walks the chunks from offset 8 by hand. Each chunk is a 4-byte length and a 4-byte type, then
// the data and a 4-byte CRC.
bool CPng::readTextComments(CFile& file, Comments& comments) {
    uint8_t buffer[8];
    if (file.Seek(0, 0) != 0 || file.Read(buffer, 8) != 8 ||
        std::memcmp(buffer, kSignature, 8) != 0)
        return true;
    const int64_t size = file.Size();
    if (size < 0)
        return true;
    // Skips go by absolute position and are checked against the size: archive entries do
    // not report a relative seek past their end.
    const auto skipTo = [&](int64_t target) { return target > size || file.Seek(target, 0) != 0; };
    for (;;) {
        if (file.Read(buffer, 8) != 8)
            return true;
        const uint32_t length = bigEndian32(buffer);
        // Lengths above 2^31-1 are refused, so the sums below stay well within int64_t.
        if (length > 0x7FFFFFFFu)
            return true;
        if (std::memcmp(buffer + 4, "IEND", 4) == 0)
            return false;
        const int64_t here = file.Tell();
        // The chunk's data must fit in the file from here on: in a 100-byte file with here at 40,
        // at most 60 bytes.
        if (here < 0 || int64_t{length} > size - here)
            return true;
        if (std::memcmp(buffer + 4, "tEXt", 4) == 0) {
            std::string text(length, '\0');
            if (file.Read(text.data(), length) != length)
                return true;
            // A keyword with no zero byte becomes a key with an empty value. A repeated keyword
            // keeps its last value.
            const size_t zero = text.find('\0');
            if (zero == std::string::npos)
                comments[text] = std::string();
            else
                comments[text.substr(0, zero)] = text.substr(zero + 1);
        }
        // Jumps past the data and the CRC: here 33 with length 10 gives 47, the next chunk's
        // length field. The target is the same whether or not the data was read.
        if (skipTo(here + length + 4))
            return true;
    }
}

bool CPng::save(const ISurface& surface, std::FILE* file, const Comments& comments) {
    const int format = surface.getFormat();
    // Only formats from 0 through kFormatBGRA are written; anything outside that range fails.
    if (!file || surface.getWidth() <= 0 || surface.getHeight() <= 0 || format < 0 ||
        format > ISurface::kFormatBGRA)
        return true;
    std::vector<png_bytep> rows(static_cast<size_t>(surface.getHeight()));
    for (int y = 0; y < surface.getHeight(); ++y) {
        rows[y] = const_cast<png_bytep>(surface.getRow(y)); // libpng copies before transforming
        if (!rows[y])
            return true;
    }
    std::vector<png_text> texts;
    texts.reserve(comments.size());
    // The png_text entries point into the strings held by comments, which stay alive until
    // writeAll returns.
    for (const auto& [keyword, value] : comments) {
        png_text text{};
        text.compression = PNG_TEXT_COMPRESSION_NONE;
        text.key = const_cast<png_charp>(keyword.c_str());
        text.text = const_cast<png_charp>(value.c_str());
        text.text_length = value.size();
        texts.push_back(text);
    }

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
    if (!png)
        return true;
    png_infop info = png_create_info_struct(png);
    struct Release {
        png_structp* png;
        png_infop* info;
        ~Release() { png_destroy_write_struct(png, *info ? info : nullptr); }
    } release{&png, &info};
    if (!info)
        return true;
    png_set_write_fn(png, file, writeCallback, flushCallback);
    const WriteJob job{static_cast<png_uint_32>(surface.getWidth()),
                       static_cast<png_uint_32>(surface.getHeight()),
                       format,
                       texts.data(),
                       static_cast<int>(texts.size()),
                       rows.data()};
    if (writeAll(png, info, &job))
        return true;
    // The final flush counts as well, because writeCallback checks only fwrite.
    return std::fflush(file) != 0;
}

bool CPng::save(const ISurface& surface, const std::string& path, const Comments& comments) {
    FileHandle stream;
    if (CreateFileForWrite(path, engineEncoding(), &stream) || !stream)
        return true;
    const bool failed = save(surface, stream.get(), comments);
    // The stream is closed before RemoveFile, so the host file is no longer open when it is
    // deleted.
    stream.reset();
    if (failed)
        RemoveFile(path, engineEncoding()); // no half-written picture left behind
    return failed;
}

} // namespace kadrell
