/*
 * Keeps a picture's memory pixels and its GL texture in step, and gives a render target a texture
 * and framebuffer that exist only on the device. A change to memory pixels, on any thread, only
 * sets m_uploadPending; getSamplingTexture, on the renderer's thread, does the upload and notes
 * whether every alpha byte is 255. m_deviceNewer marks a plain picture drawn into on the device,
 * so lock reads it back first, and makeBackCopy with m_backValid gives the renderer a copy of a
 * target to blend against. On destruction or re-creation the GL names are handed to the renderer's
 * unregisterSurface instead of being deleted here.
 */
#include "graphics/gl/CGpuSurface.h"

#include <algorithm>

#include "graphics/gl/CGpuRenderer.h"

namespace kadrell {

namespace {

// Acts on whatever texture is bound: linear filtering, clamped edges and one mip level, so the
// texture is complete without mipmaps; gray8 also gets a swizzle that reads its red byte as alpha
// over black.
void setSampling(const GlFunctions& gl, int format) {
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    if (format == ISurface::kFormatGray8) {
        // One byte of coverage reads as alpha, like an A8 texture.
        const GLint swizzle[4] = {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED};
        gl.TexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    }
}

// Sized RGBA8: llvmpipe would store an unsized RGBA given B, G, R, A bytes as they come,
// which is faster, but then its fast copy path swaps red and blue after the first flush.
GLenum internalFormat(int format) {
    return format == ISurface::kFormatGray8 ? GL_R8 : GL_RGBA8;
}

GLenum pixelFormat(int format) {
    return format == ISurface::kFormatGray8 ? GL_RED : GL_BGRA;
}

} // namespace

CGpuSurface::CGpuSurface(std::weak_ptr<CGpuRenderer> renderer) : m_renderer(std::move(renderer)) {
    if (auto r = m_renderer.lock()) r->registerSurface(this);
}

CGpuSurface::~CGpuSurface() {
    if (auto r = m_renderer.lock())
        r->unregisterSurface(this, m_texture, m_framebuffer, m_backTexture);
}

// Returns true on failure. Old device objects are retired first, then sides are checked against
// the device's maximum, or kMaxSide before the renderer has reported one. Example: with
// maxTextureSize 4096, a 5000 x 100 request leaves a 0 x 0 surface and returns true.
bool CGpuSurface::create(int width, int height, int format, int flags) {
    // The old device objects go with the old picture.
    if (auto r = m_renderer.lock()) {
        r->unregisterSurface(this, m_texture, m_framebuffer, m_backTexture);
        r->registerSurface(this);
    }
    m_texture = m_framebuffer = m_backTexture = 0;
    m_backValid = false;
    m_deviceNewer = false;
    m_opaqueOnDevice = false;
    const auto renderer = m_renderer.lock();
    const int limit =
        renderer && renderer->maxTextureSize() > 0 ? renderer->maxTextureSize() : kMaxSide;
    if (width > limit || height > limit) {
        m_pixels.reset();
        m_width = m_height = 0;
        return true;
    }
    if ((flags & kFlagRenderTarget) == 0) {
        const bool failed = CSurface::create(width, height, format, flags);
        m_uploadPending = !failed;
        return failed;
    }
    // A render target has no memory pixels; its texture is made cleared on first use.
    m_pixels.reset();
    m_width = m_height = 0;
    if (!acceptable(width, height, format)) return true;
    m_width = width;
    m_height = height;
    m_format = format;
    m_flags = flags;
    m_uploadPending = false;
    return false;
}

// The flag is cleared even when the renderer is gone, so from then on the memory pixels count as
// current.
void CGpuSurface::lock() {
    if (m_deviceNewer) {
        if (auto r = m_renderer.lock()) r->readBack(*this);
        m_deviceNewer = false;
    }
}

// A render target has no memory pixels, so it is filled on the device. For a plain picture the
// memory write replaces anything drawn on the device, which is why m_deviceNewer is dropped before
// filling.
void CGpuSurface::fill(uint32_t value) {
    if (isRenderTarget()) {
        if (auto r = m_renderer.lock()) r->fillTarget(*this, value);
        return;
    }
    m_deviceNewer = false;
    CSurface::fill(value);
    m_uploadPending = true;
}

void CGpuSurface::clear() {
    if (isRenderTarget()) {
        fill(0);
        return;
    }
    m_deviceNewer = false;
    CSurface::clear();
    m_uploadPending = true;
}

void CGpuSurface::unlock() {
    if (isRenderTarget()) return;
    CSurface::unlock();
    m_uploadPending = true;
}

void CGpuSurface::ensureTexture() {
    if (m_texture || m_width <= 0 || m_height <= 0) return;
    auto r = m_renderer.lock();
    if (!r) return;
    const GlFunctions& gl = r->gl();
    r->forgetBindings();
    GLuint texture = 0;
    gl.GenTextures(1, &texture);
    gl.BindTexture(GL_TEXTURE_2D, texture);
    setSampling(gl, m_format);
    gl.TexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat(m_format)), m_width, m_height,
                  0, pixelFormat(m_format), GL_UNSIGNED_BYTE, nullptr);
    m_texture = texture;
    if (isRenderTarget()) {
        // Contents start cleared, as a fresh device texture does.
        getFramebuffer();
        r->fillTarget(*this, 0);
    } else {
        m_uploadPending = true;
    }
}

// exchange clears the pending flag in one step, so an unlock on a loader thread during the upload
// sets it again and the next call uploads again.
unsigned CGpuSurface::getSamplingTexture() {
    ensureTexture();
    if (!m_texture) return 0;
    if (m_uploadPending.exchange(false) && !isRenderTarget() && m_pixels) {
        auto r = m_renderer.lock();
        if (!r) return 0;
        const GlFunctions& gl = r->gl();
        r->forgetBindings();
        gl.BindTexture(GL_TEXTURE_2D, m_texture);
        // Row length is given in pixels so a pitch wider than the row goes up in one call, e.g.
        // pitch 1024 at 4 bytes gives 256; alignment 1 lets gray rows of any width pass. Both go
        // back to GL defaults afterwards.
        gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl.PixelStorei(GL_UNPACK_ROW_LENGTH, getPitch() / getBytesPerPixel());
        gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, m_width, m_height, pixelFormat(m_format),
                         GL_UNSIGNED_BYTE, m_pixels.get());
        gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
        r->countUpload();
        m_deviceNewer = false;
        m_opaqueOnDevice = false;
        if (m_format != kFormatGray8) {
            bool opaque = true;
            for (int y = 0; y < m_height && opaque; ++y) {
                const uint8_t* row = getRow(y);
                for (int x = 0; x < m_width; ++x)
                    opaque &= row[x * 4 + 3] == 0xFF;
            }
            m_opaqueOnDevice = opaque;
        }
    }
    return m_texture;
}

// An incomplete framebuffer is unbound and deleted and 0 is returned, so nothing half-made is kept
// and the next call tries again.
unsigned CGpuSurface::getFramebuffer() {
    if (!m_texture) getSamplingTexture();
    if (!m_texture) return 0;
    if (m_framebuffer) return m_framebuffer;
    auto r = m_renderer.lock();
    if (!r) return 0;
    const GlFunctions& gl = r->gl();
    r->forgetBindings();
    GLuint framebuffer = 0;
    gl.GenFramebuffers(1, &framebuffer);
    gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_texture, 0);
    if (gl.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        gl.DeleteFramebuffers(1, &framebuffer);
        return 0;
    }
    m_framebuffer = framebuffer;
    return m_framebuffer;
}

// The back texture is allocated at full size once; after that only the rectangle, clipped to the
// surface, is copied. Example: left -10, width 50 on a 32-wide surface copies columns 0 to 31.
void CGpuSurface::makeBackCopy(const TRect<int>& rect) {
    auto r = m_renderer.lock();
    if (!r || !m_framebuffer) return;
    const GlFunctions& gl = r->gl();
    r->forgetBindings();
    if (!m_backTexture) {
        GLuint texture = 0;
        gl.GenTextures(1, &texture);
        gl.BindTexture(GL_TEXTURE_2D, texture);
        setSampling(gl, m_format);
        gl.TexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat(m_format)), m_width,
                      m_height, 0, pixelFormat(m_format), GL_UNSIGNED_BYTE, nullptr);
        m_backTexture = texture;
    }
    // Only the part a draw can read is copied; the shader reads the back copy where it draws.
    const int x0 = std::max(0, rect.left()), y0 = std::max(0, rect.top());
    const int x1 = std::min(m_width, rect.left() + rect.width());
    const int y1 = std::min(m_height, rect.top() + rect.height());
    if (x1 > x0 && y1 > y0) {
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, m_framebuffer);
        gl.BindTexture(GL_TEXTURE_2D, m_backTexture);
        gl.CopyTexSubImage2D(GL_TEXTURE_2D, 0, x0, y0, x0, y0, x1 - x0, y1 - y0);
    }
    m_backValid = true;
}

void CGpuSurface::markDrawnOnDevice() {
    m_backValid = false;
    m_opaqueOnDevice = false;
    if (!isRenderTarget() && m_pixels) m_deviceNewer = true;
}

// GL ignores the name 0 in DeleteTextures, so both textures go in one call even if the back copy
// was never made.
void CGpuSurface::releaseDeviceObjects() {
    if (auto r = m_renderer.lock()) {
        const GlFunctions& gl = r->gl();
        r->forgetBindings();
        GLuint textures[2] = {m_texture, m_backTexture};
        gl.DeleteTextures(2, textures);
        if (m_framebuffer) gl.DeleteFramebuffers(1, &m_framebuffer);
    }
    m_texture = m_framebuffer = m_backTexture = 0;
    m_backValid = false;
    // What was drawn into a picture on the device is lost with it.
    m_deviceNewer = false;
    // A render target gets no pending upload; ensureTexture clears it when it is next made.
    if (!isRenderTarget()) m_uploadPending = true;
}

} // namespace kadrell
