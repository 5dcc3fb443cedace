#include "graphics/image/CJpg.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include "graphics/image/ImageLimits.h"

namespace kadrell {

namespace {

// One 8 x 8 block of the full-resolution component costs at least one bit (a DC code).
constexpr int64_t kBlockBitsRatio = 64 * 8;
// Progressive files with absurd numbers of scans take ages to decode; real ones have ~10.
constexpr int kMaxScans = 500;

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// libjpeg reports fatal errors here; we jump back to the setjmp of the function that made the
// failing call. Those functions hold no object with a destructor, so nothing is skipped.
[[noreturn]] void onError(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}
void onMessage(j_common_ptr) {}

void onProgress(j_common_ptr cinfo) {
    if (cinfo->is_decompressor &&
        reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans)
        onError(cinfo);
}

struct Decoder {
    jpeg_decompress_struct cinfo;
    ErrorManager error;
    jpeg_progress_mgr progress;
};

void prepare(Decoder* d) {
    std::memset(d, 0, sizeof *d);
    d->cinfo.err = jpeg_std_error(&d->error.base);
    d->error.base.error_exit = onError;
    d->error.base.output_message = onMessage;
    d->progress.progress_monitor = onProgress;
}

bool readHeader(Decoder* d, const uint8_t* data, size_t size) {
    if (setjmp(d->error.jump))
        return true;
    jpeg_create_decompress(&d->cinfo);
    d->cinfo.progress = &d->progress;
    jpeg_mem_src(&d->cinfo, data, static_cast<unsigned long>(size));
    return jpeg_read_header(&d->cinfo, TRUE) != JPEG_HEADER_OK;
}

bool start(Decoder* d, J_COLOR_SPACE outSpace) {
    if (setjmp(d->error.jump))
        return true;
    d->cinfo.out_color_space = outSpace;
    d->cinfo.dct_method = JDCT_IFAST;
    d->cinfo.do_fancy_upsampling = FALSE;
    d->cinfo.quantize_colors = FALSE;
    jpeg_start_decompress(&d->cinfo);
    return false;
}

// Rows 0 .. height-1 of `rows` (each `pitch` apart from `first`) receive the scanlines.
bool readLines(Decoder* d, uint8_t* first, size_t pitch) {
    if (setjmp(d->error.jump))
        return true;
    while (d->cinfo.output_scanline < d->cinfo.output_height) {
        JSAMPROW row = first + static_cast<size_t>(d->cinfo.output_scanline) * pitch;
        if (jpeg_read_scanlines(&d->cinfo, &row, 1) != 1)
            return true;
    }
    return false;
}

// Surface rows are not one block for every surface kind, so the colour path goes row by row.
bool readSurfaceLines(Decoder* d, ISurface* surface) {
    if (setjmp(d->error.jump))
        return true;
    while (d->cinfo.output_scanline < d->cinfo.output_height) {
        JSAMPROW row = surface->getRow(static_cast<int>(d->cinfo.output_scanline));
        if (!row || jpeg_read_scanlines(&d->cinfo, &row, 1) != 1)
            return true;
    }
    return false;
}

void finish(Decoder* d) {
    if (setjmp(d->error.jump))
        return;
    jpeg_finish_decompress(&d->cinfo);
}

struct DecoderGuard {
    Decoder* d;
    ~DecoderGuard() { jpeg_destroy_decompress(&d->cinfo); }
};

bool headerOk(const Decoder& d, size_t size) {
    const int64_t w = d.cinfo.image_width, h = d.cinfo.image_height;
    return image::plausibleSize(w, h, w * h, static_cast<int64_t>(size), kBlockBitsRatio);
}

} // namespace

void CJpg::getExtensions(std::vector<std::string>& extensions) const {
    for (const char* e : {"jpg", "jpeg", "JPG", "JPEG"})
        extensions.push_back(e);
}

bool CJpg::load(ISurface& surface, CFile& file) {
    if (file.Seek(0, 0) != 0)
        return true;
    const int64_t size = file.Size();
    if (size <= 1 || size > CFile::kMaxWholeRead)
        return true;
    // Slack past the end, as libjpeg's source may look a little ahead of a cut-off file.
    std::vector<uint8_t> data(static_cast<size_t>(size) + 4096);
    const size_t got = file.Read(data.data(), static_cast<size_t>(size));
    return loadFromMemory(surface, data.data(), got);
}

bool CJpg::loadFromMemory(ISurface& surface, const uint8_t* data, size_t size,
                          const uint8_t* alphaData, size_t alphaSize) {
    if (!data || size <= 1 || data[0] != 0xFF || data[1] != 0xD8)
        return true;

    std::unique_lock<std::mutex> alphaLock(m_alphaMutex, std::defer_lock);
    int alphaWidth = 0, alphaHeight = 0;
    if (alphaData) {
        alphaLock.lock();
        if (alphaSize <= 1 || alphaData[0] != 0xFF || alphaData[1] != 0xD8)
            return true;
        Decoder a;
        prepare(&a);
        DecoderGuard guard{&a};
        if (readHeader(&a, alphaData, alphaSize) || !headerOk(a, alphaSize))
            return true;
        if (start(&a, JCS_GRAYSCALE) || a.cinfo.output_components != 1)
            return true;
        alphaWidth = static_cast<int>(a.cinfo.output_width);
        alphaHeight = static_cast<int>(a.cinfo.output_height);
        const size_t needed = static_cast<size_t>(alphaWidth) * alphaHeight;
        if (m_alpha.size() < needed)
            m_alpha.resize(needed);
        if (readLines(&a, m_alpha.data(), static_cast<size_t>(alphaWidth)))
            return true;
        finish(&a);
    }

    Decoder d;
    prepare(&d);
    DecoderGuard guard{&d};
    if (readHeader(&d, data, size) || !headerOk(d, size))
        return true;
    const int components = d.cinfo.num_components;
    int format;
    J_COLOR_SPACE outSpace;
    if (components == 3) {
        format = alphaData ? ISurface::kFormatBGRA : ISurface::kFormatBGRX;
        outSpace = JCS_EXT_BGRX;
    } else if (components == 1 && !alphaData) {
        format = ISurface::kFormatGray8;
        outSpace = JCS_GRAYSCALE;
    } else {
        return true;
    }
    const int width = static_cast<int>(d.cinfo.image_width);
    const int height = static_cast<int>(d.cinfo.image_height);
    // The alpha plane must cover the picture exactly; anything else would mix up pixels.
    if (alphaData && (alphaWidth != width || alphaHeight != height))
        return true;
    if (start(&d, outSpace) || static_cast<int>(d.cinfo.output_width) != width ||
        static_cast<int>(d.cinfo.output_height) != height ||
        d.cinfo.output_components != (format == ISurface::kFormatGray8 ? 1 : 4))
        return true;
    if (surface.create(width, height, format, 0))
        return true;
    surface.lock();
    bool failed = readSurfaceLines(&d, &surface);
    if (!failed)
        finish(&d);
    if (!failed && alphaData) {
        for (int y = 0; y < height; ++y) {
            uint8_t* row = surface.getRow(y);
            const uint8_t* alpha = m_alpha.data() + static_cast<size_t>(y) * width;
            for (int x = 0; x < width; ++x)
                row[x * 4 + 3] = alpha[x];
        }
    }
    surface.unlock();
    return failed;
}

} // namespace kadrell
