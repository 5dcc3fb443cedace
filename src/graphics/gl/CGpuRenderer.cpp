/*
 * Draws layers with OpenGL 3.3 core. Each layer becomes one fan of four corners passed as
 * uniforms, shaded by a fragment program variant chosen by a key and compiled the first time that
 * key is needed. When the window's drawable matches the layout size, frames go straight to the
 * window; otherwise they go into an offscreen frame surface that endFrame blits to the window
 * upside down. Surfaces register with the renderer and queue their GL names under a mutex;
 * deleteRetired frees those names at beginFrame, on reset and on destruction. Bindings are cached,
 * and the cache is forgotten whenever names may be reused or other code may have changed the
 * context. Most bool methods here return true on failure.
 */
#include "graphics/gl/CGpuRenderer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>

#include "graphics/CFrameList.h"
#include "graphics/CLayer.h"
#include "graphics/gl/CGpuLayer.h"
#include "graphics/gl/CGpuSurface.h"
#include "platform/GlContext.h"

namespace kadrell {

namespace {

// The corners arrive as uniforms (x, y in target pixels with centres at integers, u, v),
// drawn as a fan; uTransform maps pixel centres to clip space and flips rows for the
// window, whose row 0 is its bottom one.
constexpr const char* kVertexShader = R"(#version 330 core
uniform vec4 uCorners[4];
uniform vec4 uTransform;
out vec2 vTexture;
void main() {
    vec4 c = uCorners[gl_VertexID];
    gl_Position = vec4((c.xy + 0.5) * uTransform.xy + uTransform.zw, 0.0, 1.0);
    vTexture = c.zw;
}
)";

// The steps in order: fore, mask, opacity, negative, grayscale, colour multiply, then the
// blend. Blends 0-2 leave the mixing to the fixed-function blender; 3-6 mix with the target's
// back copy and write the result. The defines in front pick the steps of one variant.
constexpr const char* kFragmentBody = R"(
in vec2 vTexture;
out vec4 oColor;
uniform sampler2D uFore;
uniform sampler2D uMask;
uniform sampler2D uBack;
uniform float uAlpha;
uniform vec3 uColorMultiply;
uniform float uVague;
uniform float uStep;
void main() {
    vec4 fore = texture(uFore, vTexture);
#if FORE_OPAQUE
    fore.a = 1.0;
#endif
#if MASK_KIND == 1
    fore.a *= texture(uMask, vTexture).a;
#elif MASK_KIND == 2
    float m = texture(uMask, vTexture).a;
#if HARD_STEP
    fore.a *= floor(m * 255.0 + 0.5) <= floor(uStep * 255.0 + 0.5) ? 1.0 : 0.0;
#else
    fore.a *= clamp((uStep + uVague - m) / (2.0 * uVague), 0.0, 1.0);
#endif
#endif
#if !FULL_ALPHA
    fore.a *= uAlpha;
#endif
#if NEGATIVE
    fore.rgb = 1.0 - fore.rgb;
#endif
#if GRAYSCALE
    fore.rgb = vec3(dot(fore.rgb, vec3(0.298912, 0.586611, 0.114478)));
#endif
#if MULTIPLY
    fore.rgb *= uColorMultiply;
#endif
#if BLEND == 0
    oColor = fore;
#elif BLEND == 1
    oColor = vec4(fore.rgb * fore.a, 0.0);
#elif BLEND == 2
    oColor = vec4(fore.rgb + (1.0 - fore.rgb) * (1.0 - fore.a), 1.0);
#else
    vec3 s = fore.rgb;
    float a = fore.a;
    vec4 back = texelFetch(uBack, ivec2(gl_FragCoord.xy), 0);
    vec3 b = back.rgb;
    float ba = back.a;
    float ra = ba * (1.0 - a) + a;
    // Nothing would be left to see: the target keeps its pixel.
    if (ra < 0.5 / 255.0) discard;
    vec3 kept = b * ba * (1.0 - a);
#if BLEND == 3
    vec3 c = kept + s * a;
#elif BLEND == 4
    vec3 c = min(vec3(1.0), b + s) * ba * a + kept + s * a * (1.0 - ba);
#elif BLEND == 5
    vec3 c = (1.0 - (1.0 - b) * (1.0 - s)) * ba * a + kept + s * a * (1.0 - ba);
#else
    vec3 c = (b * ba) * (s * a) + kept + s * a * (1.0 - ba);
#endif
    oColor = vec4(c / ra, ra);
#endif
}
)";

// A program variant: the pass number in the low byte, then the switches that only change
// which steps run.
constexpr int kKeyForeOpaque = 1 << 8;
// Set only for a transition mask whose vague is 0: the soft ramp would divide by 2·vague, so the
// shader instead keeps a pixel when its mask level, rounded to 8 bits, is at most the step's
// level.
constexpr int kKeyHardStep = 1 << 9;
// Set when the opacity rounds to 255/255, so the shader skips the multiply by uAlpha; that uniform
// may then be inactive, with location -1.
constexpr int kKeyFullAlpha = 1 << 10;

// Decodes the pass that passIndex packs as 24·blend + 8·maskKind + 4·negative + 2·grayscale +
// multiply. For example, pass 161 splits back as 161/24 = 6, (161/8)%3 = 20%3 = 2, bit 2 = 0, bit
// 1 = 0, bit 0 = 1. The largest pass, 24·6+16+7 = 167, fits the low byte.
std::string fragmentSource(int key) {
    const int pass = key & 0xFF;
    // GLSL wants the version line before anything else, so the body carries none and is appended
    // after the defines.
    std::string source = "#version 330 core\n";
    auto define = [&](const char* name, int value) {
        source += std::string("#define ") + name + " " + std::to_string(value) + "\n";
    };
    define("BLEND", pass / 24);
    define("MASK_KIND", (pass / 8) % 3);
    define("NEGATIVE", (pass >> 2) & 1);
    define("GRAYSCALE", (pass >> 1) & 1);
    define("MULTIPLY", pass & 1);
    define("FORE_OPAQUE", (key & kKeyForeOpaque) ? 1 : 0);
    define("HARD_STEP", (key & kKeyHardStep) ? 1 : 0);
    define("FULL_ALPHA", (key & kKeyFullAlpha) ? 1 : 0);
    return source + kFragmentBody;
}

// Returns the shader name, or 0 with error holding the stage and up to 1023 characters of the
// driver's log; a shader that fails to compile is deleted here.
GLuint compile(const GlFunctions& gl, GLenum kind, const char* source, std::string& error) {
    const GLuint shader = gl.CreateShader(kind);
    if (!shader) {
        error = "glCreateShader failed";
        return 0;
    }
    gl.ShaderSource(shader, 1, &source, nullptr);
    gl.CompileShader(shader);
    GLint ok = GL_FALSE;
    gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        char log[1024] = {};
        gl.GetShaderInfoLog(shader, sizeof log, nullptr, log);
        error = std::string(kind == GL_VERTEX_SHADER ? "vertex" : "fragment") + " shader: " + log;
        gl.DeleteShader(shader);
        return 0;
    }
    return shader;
}

// Blend numbers for layer modes 0-4, by whether the target keeps alpha.
constexpr int kBlendOpaqueTarget[5] = {0, 0, 2, 0, 1};
// Indexed by the layer mode after drawLayer clamps it to 0-4. For example, mode 2 gets blend 2 on
// an opaque target, which lightens the fore towards white as its coverage drops. On an alpha
// target it gets blend 6, whose formula multiplies back and fore.
constexpr int kBlendAlphaTarget[5] = {3, 4, 6, 3, 5};

} // namespace

CGpuRenderer::CGpuRenderer(std::shared_ptr<IGlContext> context) : m_context(std::move(context)) {}

CGpuRenderer::~CGpuRenderer() {
    // Device objects exist only once init has set m_loaded.
    if (!m_loaded) return;
    // The GL deletes below need this renderer's context current.
    m_context->makeCurrent();
    // Surfaces cannot reach a renderer that is going away, so the ones freed below (the frame,
    // the target) would not unregister themselves: every registered surface lets go of its
    // device objects first and the list is emptied before any of them is freed.
    {
        std::lock_guard lock(m_surfacesMutex);
        for (CGpuSurface* surface : m_surfaces)
            surface->releaseDeviceObjects();
        m_surfaces.clear();
    }
    m_mirrors.clear();
    m_frame.reset();
    m_target.reset();
    // Names queued by surfaces freed above go first; last go the renderer's own programs, shader,
    // vertex array and samplers.
    deleteRetired();
    releaseDeviceObjects();
}

// Matches substrings of the GL_RENDERER name without regard to case, so a name containing
// "LLVMpipe" counts. The cast through unsigned char keeps tolower defined for bytes above 127.
bool CGpuRenderer::isSoftwareRasteriser(const std::string& rendererName) {
    std::string name = rendererName;
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* rasteriser : {"llvmpipe", "softpipe", "software rasterizer"})
        if (name.find(rasteriser) != std::string::npos) return true;
    return false;
}

// The slot widths 24/8/4/2/1 keep the fields apart only while maskKind stays within 0-2 and blend
// within 0-6.
int CGpuRenderer::passIndex(int blend, int maskKind, bool negative, bool grayscale, bool multiply) {
    return 24 * blend + 8 * maskKind + 4 * int(negative) + 2 * int(grayscale) + int(multiply);
}

// Returns true with m_error set on failure and false on success; a null window or an empty client
// area is also a failure. Device objects are made on the first success only. A later call re-reads
// the client size and chooses the frame route again.
bool CGpuRenderer::init(IRenderWindow* window) {
    m_window = window;
    if (!window) {
        m_error = "no window";
        return true;
    }
    TRect<int> rect = window->getClientRect();
    if (rect.width() <= 0 || rect.height() <= 0) {
        // A minimized window reports no client area, so it is restored and measured again.
        if (window->isMinimized()) {
            window->restore();
            rect = window->getClientRect();
        }
        if (rect.width() <= 0 || rect.height() <= 0) {
            m_error = "the window has no client area";
            return true;
        }
    }
    // Surfaces and layers made later take weak or shared references from weak_from_this, which
    // needs a shared owner.
    if (weak_from_this().expired()) {
        m_error = "the renderer must be held by a shared pointer";
        return true;
    }
    if (!m_context) {
        m_error = "no GL context";
        return true;
    }
    // makeCurrent, like load, signals failure by returning true.
    if (m_context->makeCurrent()) {
        m_error = "the GL context cannot be made current";
        return true;
    }
    if (!m_loaded) {
        if (m_gl.load(*m_context, m_error)) return true;
        GLint major = 0, minor = 0;
        m_gl.GetIntegerv(GL_MAJOR_VERSION, &major);
        m_gl.GetIntegerv(GL_MINOR_VERSION, &minor);
        // Compares versions as two digits: 3.3 gives 33, 4.0 gives 40, and 3.2 gives 32 and is
        // refused.
        if (major * 10 + minor < 33) {
            m_error =
                "OpenGL " + std::to_string(major) + "." + std::to_string(minor) + " is below 3.3";
            return true;
        }
        if (const GLubyte* name = m_gl.GetString(GL_RENDERER))
            m_rendererName = reinterpret_cast<const char*>(name);
        if (makeDeviceObjects()) return true;
        m_loaded = true;
        // Frames wait for the vertical retrace; the pacer still decides the frame rate.
        m_context->setSwapInterval(1);
    }
    m_width = rect.width();
    m_height = rect.height();
    if (chooseFrameRoute()) {
        m_error = "the frame texture cannot be made at " + std::to_string(rect.width()) + "x" +
                  std::to_string(rect.height());
        return true;
    }
    m_error.clear();
    return false;
}

// Draws into the window directly when its drawable matches the layout size. Otherwise it keeps an
// offscreen frame at layout size, made again only when that size changes. For example, an 800x600
// layout on a 1600x1200 drawable takes the frame route, and endFrame stretches the frame. Returns
// true only when the needed frame cannot be made.
bool CGpuRenderer::chooseFrameRoute() {
    const int dw = m_context->drawableWidth(), dh = m_context->drawableHeight();
    // A context that cannot tell its size is taken to match.
    m_direct = dw <= 0 || dh <= 0 || (dw == m_width && dh == m_height);
    if (m_direct) {
        m_frame.reset();
        return false;
    }
    if (m_frame && m_frame->getWidth() == m_width && m_frame->getHeight() == m_height) return false;
    auto frame = std::make_shared<CGpuSurface>(weak_from_this());
    if (frame->create(m_width, m_height, ISurface::kFormatBGRX, ISurface::kFlagRenderTarget) ||
        !frame->getFramebuffer()) {
        m_frame.reset();
        return true;
    }
    m_frame = std::move(frame);
    return false;
}

// Returns the program for a key. A key seen before returns its cached entry, or null if building
// it failed. Building leaves the new program in use and records that in m_usedProgram, because the
// sampler-unit uniforms can only be set on the bound program.
const CGpuRenderer::Program* CGpuRenderer::program(int key) {
    if (auto found = m_programs.find(key); found != m_programs.end())
        return found->second.id ? &found->second : nullptr;
    const GlFunctions& gl = m_gl;
    Program& made = m_programs[key]; // a failed variant stays empty, and is not tried again
    std::string error;
    const std::string source = fragmentSource(key);
    const GLuint fragment = compile(gl, GL_FRAGMENT_SHADER, source.c_str(), error);
    if (!fragment) {
        m_error = error;
        return nullptr;
    }
    const GLuint id = gl.CreateProgram();
    gl.AttachShader(id, m_vertexShader);
    gl.AttachShader(id, fragment);
    gl.LinkProgram(id);
    // All programs share the vertex shader, so it is detached but kept; the fragment shader lives
    // on inside the linked program.
    gl.DetachShader(id, m_vertexShader);
    gl.DeleteShader(fragment);
    GLint ok = GL_FALSE;
    gl.GetProgramiv(id, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        char log[1024] = {};
        gl.GetProgramInfoLog(id, sizeof log, nullptr, log);
        m_error = std::string("shader link: ") + log;
        gl.DeleteProgram(id);
        return nullptr;
    }
    auto at = [&](const char* name) { return gl.GetUniformLocation(id, name); };
    // Uniforms a variant does not use get location -1, and drawLayer skips those.
    made = {id,           at("uTransform"), at("uCorners"), at("uAlpha"), at("uColorMultiply"),
            at("uVague"), at("uStep")};
    m_usedProgram = id;
    gl.UseProgram(id);
    // Fore on unit 0, mask on unit 1 and back copy on unit 2, matching the bindTexture calls in
    // drawLayer.
    gl.Uniform1i(at("uFore"), 0);
    gl.Uniform1i(at("uMask"), 1);
    gl.Uniform1i(at("uBack"), 2);
    return &made;
}

// Returns true with m_error set on failure; releaseDeviceObjects undoes whatever it made.
bool CGpuRenderer::makeDeviceObjects() {
    const GlFunctions& gl = m_gl;
    GLint maxSize = 0;
    gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    m_maxTextureSize = maxSize;
    m_vertexShader = compile(gl, GL_VERTEX_SHADER, kVertexShader, m_error);
    if (!m_vertexShader) return true;
    // The commonest variant is made now, so a driver that cannot build these fails at init.
    if (!program(kKeyForeOpaque | kKeyFullAlpha)) return true;
    // The corners come from uniforms; core GL still wants a vertex array bound.
    gl.GenVertexArrays(1, &m_vertexArray);
    gl.BindVertexArray(m_vertexArray);
    // Sampler 0 filters nearest and sampler 1 linear. Both clamp to the edge, so samples past the
    // border repeat edge texels instead of wrapping to the far side.
    gl.GenSamplers(2, m_samplers);
    for (int i = 0; i < 2; ++i) {
        const GLint filter = i == 0 ? GL_NEAREST : GL_LINEAR;
        gl.SamplerParameteri(m_samplers[i], GL_TEXTURE_MIN_FILTER, filter);
        gl.SamplerParameteri(m_samplers[i], GL_TEXTURE_MAG_FILTER, filter);
        gl.SamplerParameteri(m_samplers[i], GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl.SamplerParameteri(m_samplers[i], GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    gl.Disable(GL_DEPTH_TEST);
    gl.Disable(GL_CULL_FACE);
    if (gl.GetError() != GL_NO_ERROR) {
        m_error = "GL reported an error while setting up";
        return true;
    }
    // GL state was changed directly above, so the cached bindings are dropped.
    forgetBindings();
    return false;
}

// Zeroes each name after deleting it, so a later call, such as the destructor after a reset,
// deletes nothing twice.
void CGpuRenderer::releaseDeviceObjects() {
    for (auto& [key, made] : m_programs)
        if (made.id) m_gl.DeleteProgram(made.id);
    m_programs.clear();
    if (m_vertexShader) m_gl.DeleteShader(m_vertexShader);
    if (m_vertexArray) m_gl.DeleteVertexArrays(1, &m_vertexArray);
    // The two samplers are generated together, so a non-zero first name stands for both.
    if (m_samplers[0]) m_gl.DeleteSamplers(2, m_samplers);
    m_vertexShader = m_vertexArray = m_samplers[0] = m_samplers[1] = 0;
    forgetBindings();
}

// ~0u and -2 are values no real name or blend mode has, so the next bind or setBlend call always
// issues its GL call; -2 also makes setBlend enable blending again.
void CGpuRenderer::forgetBindings() {
    m_boundFramebuffer = ~0u;
    for (unsigned& texture : m_boundTextures)
        texture = ~0u;
    m_boundSampler = ~0u;
    m_usedProgram = ~0u;
    m_blendMode = -2;
}

// The GL call is skipped when the cached name matches. Code that binds framebuffers through GL
// directly must reset m_boundFramebuffer, as endFrame does.
void CGpuRenderer::bindFramebuffer(unsigned framebuffer) {
    if (m_boundFramebuffer == framebuffer) return;
    m_gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    m_boundFramebuffer = framebuffer;
}

// Leaves the active texture unit switched to this unit whenever it rebinds.
void CGpuRenderer::bindTexture(int unit, unsigned texture) {
    if (m_boundTextures[unit] == texture) return;
    m_gl.ActiveTexture(GLenum(GL_TEXTURE0 + unit));
    m_gl.BindTexture(GL_TEXTURE_2D, texture);
    m_boundTextures[unit] = texture;
}

// -1 turns blending off. A mode of 0 or more enables blending when coming from off or unknown,
// then sets the factors. Add adds the source weighted by its alpha; screen uses one minus the
// target colour as the source factor; multiply scales the target by the source colour; every other
// mode is ordinary alpha blending.
void CGpuRenderer::setBlend(int mode) {
    if (m_blendMode == mode) return;
    const GlFunctions& gl = m_gl;
    if (mode < 0) {
        gl.Disable(GL_BLEND);
    } else {
        if (m_blendMode < 0) gl.Enable(GL_BLEND);
        switch (mode) {
        case kLayerModeAdd:
            gl.BlendFunc(GL_SRC_ALPHA, GL_ONE);
            break;
        case kLayerModeScreen:
            gl.BlendFunc(GL_ONE_MINUS_DST_COLOR, GL_ONE);
            break;
        case kLayerModeMultiply:
            gl.BlendFunc(GL_ZERO, GL_SRC_COLOR);
            break;
        default:
            gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            break;
        }
    }
    m_blendMode = mode;
}

// Throws away and remakes every device object: mirrors are dropped, each registered surface lets
// go of its names, queued names are deleted and the renderer's own objects are built again.
// Returns true on failure, including when the frame route needs a frame that has no framebuffer
// afterwards.
bool CGpuRenderer::resetDevice() {
    if (!m_loaded) return true;
    m_context->makeCurrent();
    m_mirrors.clear();
    {
        std::lock_guard lock(m_surfacesMutex);
        for (CGpuSurface* surface : m_surfaces)
            surface->releaseDeviceObjects();
    }
    deleteRetired();
    releaseDeviceObjects();
    if (makeDeviceObjects()) return true;
    // Render targets come back empty at their sizes.
    return !m_direct && m_frame && !m_frame->getFramebuffer();
}

// The same mutex guards the surface set and the queued name lists.
void CGpuRenderer::registerSurface(CGpuSurface* surface) {
    std::lock_guard lock(m_surfacesMutex);
    m_surfaces.insert(surface);
}

// Queues the names instead of deleting them, so this call makes no GL calls; a name of 0 means the
// surface had none of that kind.
void CGpuRenderer::unregisterSurface(CGpuSurface* surface, unsigned texture, unsigned framebuffer,
                                     unsigned backTexture) {
    std::lock_guard lock(m_surfacesMutex);
    m_surfaces.erase(surface);
    for (unsigned t : {texture, backTexture})
        if (t) m_retiredTextures.push_back(t);
    if (framebuffer) m_retiredFramebuffers.push_back(framebuffer);
}

void CGpuRenderer::deleteRetired() {
    std::vector<unsigned> textures, framebuffers;
    {
        std::lock_guard lock(m_surfacesMutex);
        // The lists are swapped out under the lock and deleted outside it, so the lock is held
        // only briefly.
        textures.swap(m_retiredTextures);
        framebuffers.swap(m_retiredFramebuffers);
    }
    // A deleted name may come back from the next Gen call while nothing is bound to it.
    if (!textures.empty() || !framebuffers.empty()) forgetBindings();
    if (!textures.empty()) m_gl.DeleteTextures(GLsizei(textures.size()), textures.data());
    if (!framebuffers.empty())
        m_gl.DeleteFramebuffers(GLsizei(framebuffers.size()), framebuffers.data());
}

// Returns true when nothing was loaded, or when the frame route needs a frame that cannot be made
// at the current size; the upload count is reset either way.
bool CGpuRenderer::beginFrame() {
    m_uploadsThisFrame = 0;
    if (!m_loaded) return true;
    // Whatever else shares the context may have changed the bindings between frames.
    forgetBindings();
    m_gl.BindVertexArray(m_vertexArray);
    deleteRetired();
    // Drops mirrors whose source picture has been freed, and their copies with them.
    for (auto it = m_mirrors.begin(); it != m_mirrors.end();)
        it = it->second.source.expired() ? m_mirrors.erase(it) : std::next(it);
    // The window may have been resized without a relayout yet.
    return chooseFrameRoute();
}

void CGpuRenderer::endFrame() {
    if (!m_loaded) return;
    if (m_direct) {
        m_context->swapBuffers();
        return;
    }
    if (!m_frame) return;
    const GlFunctions& gl = m_gl;
    // A drawable that cannot report its size is taken to be the layout size.
    const int dw = m_context->drawableWidth() > 0 ? m_context->drawableWidth() : m_width;
    const int dh = m_context->drawableHeight() > 0 ? m_context->drawableHeight() : m_height;
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, m_frame->getFramebuffer());
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The blit binds both framebuffer targets directly, so the cache is forced to bind again next
    // time.
    m_boundFramebuffer = ~0u;
    // Nearest filtering when the sizes match gives a plain copy; otherwise the frame is stretched
    // linearly, for example from 800x600 to 1600x1200.
    gl.Viewport(0, 0, dw, dh);
    // The frame's row 0 is its top row; the window's is its bottom one.
    gl.BlitFramebuffer(0, 0, m_width, m_height, 0, dh, dw, 0, GL_COLOR_BUFFER_BIT,
                       dw == m_width && dh == m_height ? GL_NEAREST : GL_LINEAR);
    m_context->swapBuffers();
}

// Draws go to the render target set by setRenderTarget if there is one; otherwise to the offscreen
// frame when not direct; otherwise to the window, framebuffer 0. Fails when that surface is not a
// CGpuSurface, is empty or has no framebuffer. On success it sets the viewport to the target's
// size.
bool CGpuRenderer::bindTarget(Target& target) {
    if (m_target || !m_direct) {
        CGpuSurface* surface =
            m_target ? dynamic_cast<CGpuSurface*>(m_target.get()) : m_frame.get();
        if (!surface || surface->getWidth() <= 0 || surface->getHeight() <= 0) return false;
        const GLuint framebuffer = surface->getFramebuffer();
        if (!framebuffer) return false;
        bindFramebuffer(framebuffer);
        target = {surface, surface->getWidth(), surface->getHeight()};
    } else {
        bindFramebuffer(0);
        target = {nullptr, m_width, m_height};
    }
    m_gl.Viewport(0, 0, target.width, target.height);
    return true;
}

// Clears to transparent black.
void CGpuRenderer::clearTarget() {
    if (!m_loaded) return;
    Target target;
    if (!bindTarget(target)) return;
    m_gl.ClearColor(0, 0, 0, 0);
    m_gl.Clear(GL_COLOR_BUFFER_BIT);
    if (target.surface) target.surface->markDrawnOnDevice();
}

// Converts 0xAARRGGBB to 0-1 floats: 0x80FF0000 gives red 1, green 0, blue 0 and alpha 128/255 ≈
// 0.502. It binds the surface itself instead of going through bindTarget.
void CGpuRenderer::fillTarget(CGpuSurface& surface, uint32_t argb) {
    if (!m_loaded) return;
    const GLuint framebuffer = surface.getFramebuffer();
    if (!framebuffer) return;
    bindFramebuffer(framebuffer);
    m_gl.ClearColor(float((argb >> 16) & 0xFF) / 255.0f, float((argb >> 8) & 0xFF) / 255.0f,
                    float(argb & 0xFF) / 255.0f, float(argb >> 24) / 255.0f);
    m_gl.Clear(GL_COLOR_BUFFER_BIT);
    surface.markDrawnOnDevice();
}

// Copies the device pixels of a surface that has memory rows back into those rows. The row length
// in pixels is pitch over bytes per pixel, so padded rows land at their own starts: a 100-pixel
// BGRA row with a 416-byte pitch uses a row length of 104. Gray surfaces read one red byte per
// pixel. The pack settings go back to GL's defaults afterwards.
void CGpuRenderer::readBack(CGpuSurface& surface) {
    if (!m_loaded || !surface.getRow(0)) return;
    const GLuint framebuffer = surface.getFramebuffer();
    if (!framebuffer) return;
    bindFramebuffer(framebuffer);
    m_gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    m_gl.PixelStorei(GL_PACK_ROW_LENGTH, surface.getPitch() / surface.getBytesPerPixel());
    m_gl.ReadPixels(0, 0, surface.getWidth(), surface.getHeight(),
                    surface.getFormat() == ISurface::kFormatGray8 ? GL_RED : GL_BGRA,
                    GL_UNSIGNED_BYTE, surface.getRow(0));
    m_gl.PixelStorei(GL_PACK_ROW_LENGTH, 0);
    m_gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
}

// Setting the offscreen frame as target means no target, because with no target draws already land
// in the frame when not direct.
void CGpuRenderer::setRenderTarget(std::shared_ptr<ISurface> surface) {
    if (m_frame && surface.get() == m_frame.get()) surface.reset();
    m_target = std::move(surface);
}

// Copies the frame at layout size into a BGRX surface. Nothing happens if create fails. If there
// is no source framebuffer or no memory rows, the surface stays as created.
void CGpuRenderer::captureFrame(ISurface& surface) {
    if (!m_loaded || surface.create(m_width, m_height, ISurface::kFormatBGRX)) return;
    surface.lock();
    const GLuint framebuffer = m_direct ? 0 : m_frame ? m_frame->getFramebuffer() : 0;
    if ((m_direct || framebuffer) && surface.getRow(0)) {
        bindFramebuffer(framebuffer);
        // The window's back buffer: before the swap it holds the frame being drawn, and after
        // it still the frame shown (Mesa keeps its pixels; reading the front buffer of a
        // window gives nothing under Xvfb).
        if (m_direct) m_gl.ReadBuffer(GL_BACK);
        m_gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
        // BGRX has 4 bytes per pixel, so this is the row length in pixels.
        m_gl.PixelStorei(GL_PACK_ROW_LENGTH, surface.getPitch() / 4);
        m_gl.ReadPixels(0, 0, m_width, m_height, GL_BGRA, GL_UNSIGNED_BYTE, surface.getRow(0));
        m_gl.PixelStorei(GL_PACK_ROW_LENGTH, 0);
        m_gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
        if (m_direct) {
            // The window's row 0 is its bottom one.
            const size_t rowBytes = size_t(m_width) * 4;
            // Swaps rows pairwise from both ends and leaves the middle row of an odd height alone;
            // a height of 5 swaps 0↔4 and 1↔3.
            for (int top = 0, bottom = m_height - 1; top < bottom; ++top, --bottom)
                std::swap_ranges(surface.getRow(top), surface.getRow(top) + rowBytes,
                                 surface.getRow(bottom));
        }
    }
    surface.unlock();
}

// The layer holds a shared reference to the renderer as its keep-alive, next to the raw pointer it
// uses.
std::shared_ptr<CLayer> CGpuRenderer::createLayer() {
    return std::make_shared<CGpuLayer>(this, weak_from_this().lock(), m_input);
}

std::shared_ptr<ISurface> CGpuRenderer::createSurface() {
    return std::make_shared<CGpuSurface>(weak_from_this());
}

// Returns the texture to sample for a surface, or 0 when there is none or its copy cannot be made.
// When opaque is given, it is set to whether the device copy is opaque. Pictures of this renderer
// are used as they are. Others are mirrored into a CGpuSurface kept per source address, whose
// pixels are copied again when refresh is asked or the size or format changed.
unsigned CGpuRenderer::textureFor(const std::shared_ptr<ISurface>& surface, bool refresh,
                                  bool* opaque) {
    if (!surface) return 0;
    if (auto* own = dynamic_cast<CGpuSurface*>(surface.get())) {
        const unsigned texture = own->getSamplingTexture();
        if (opaque) *opaque = own->isOpaqueOnDevice();
        return texture;
    }
    // A memory picture from elsewhere: copied into a device picture of our own.
    Mirror& mirror = m_mirrors[surface.get()];
    // A picture freed and replaced by another at the same address no longer matches through the
    // weak pointer, so the old copy is not reused.
    const bool stale = mirror.source.expired() || mirror.source.lock() != surface;
    if (stale || !mirror.copy) {
        mirror.source = surface;
        mirror.copy = std::make_shared<CGpuSurface>(weak_from_this());
        refresh = true;
    }
    CGpuSurface& copy = *mirror.copy;
    if (refresh || copy.getWidth() != surface->getWidth() ||
        copy.getHeight() != surface->getHeight() || copy.getFormat() != surface->getFormat()) {
        if (copy.create(surface->getWidth(), surface->getHeight(), surface->getFormat())) return 0;
        const size_t rowBytes = size_t(surface->getWidth()) * size_t(surface->getBytesPerPixel());
        for (int y = 0; y < surface->getHeight(); ++y) {
            const uint8_t* from = surface->getRow(y);
            uint8_t* to = copy.getRow(y);
            // A row missing on either side is skipped, leaving that row of the copy as create left
            // it.
            if (from && to) std::copy(from, from + rowBytes, to);
        }
        copy.unlock();
    }
    const unsigned texture = copy.getSamplingTexture();
    if (opaque) *opaque = copy.isOpaqueOnDevice();
    return texture;
}

// Acts only in colour-key mode. When the key is dirty, it rewrites the alpha byte of every pixel
// of a 4-byte picture with memory rows: 0 where the low 24 bits equal the key, 0xFF elsewhere.
// With key 0x00FF00, 0x1200FF00 becomes 0x0000FF00 and 0x1200FE00 becomes 0xFF00FE00. Returns
// whether the picture has memory rows. The flag is marked handled even when nothing was written.
bool CGpuRenderer::applyColorKey(CLayer& layer, ISurface& surface, int dirty) {
    if (layer.getLayerMode() != kLayerModeColorKey) return false;
    const bool keyed = surface.getRow(0) != nullptr;
    if ((dirty & kDirtyColorKey) && keyed && surface.getFormat() != ISurface::kFormatGray8) {
        surface.lock();
        const uint32_t key = uint32_t(layer.getColorKey()) & 0xFFFFFFu;
        for (int y = 0; y < surface.getHeight(); ++y) {
            auto* row = reinterpret_cast<uint32_t*>(surface.getRow(y));
            if (!row) continue;
            for (int x = 0; x < surface.getWidth(); ++x)
                row[x] = (row[x] & 0xFFFFFFu) | ((row[x] & 0xFFFFFFu) == key ? 0u : 0xFF000000u);
        }
        surface.unlock();
    }
    layer.addHandledFlags(kDirtyColorKey);
    return keyed;
}

// Replays a list gathered by drawLayer after clearing the target once.
void CGpuRenderer::drawFrameList(const CFrameList& list, std::span<const TRect<int>>) {
    if (!m_loaded) return;
    clearTarget();
    // The colour keys were applied when the layers were listed.
    for (const FrameEntry& entry : list.entries())
        drawLayer(*entry.layer, entry.world, entry.alpha, entry.dirty & ~kDirtyColorKey);
}

// Draws one layer as a textured fan. While a frame list is being gathered and no render target is
// set, it only records the layer. Nothing is drawn when the picture is missing, gray, empty or is
// the current target itself.
void CGpuRenderer::drawLayer(CLayer& layer, const CMatrix2D& world, float alpha, int dirty) {
    const std::shared_ptr<ISurface> surface = layer.getSurface();
    if (!m_loaded || !surface || surface->getFormat() == ISurface::kFormatGray8 ||
        surface->getWidth() <= 0 || surface->getHeight() <= 0 || surface.get() == m_target.get())
        return;
    if (!(alpha > 0)) return; // also NaN
    if (m_frameList && !m_target) {
        applyColorKey(layer, *surface, dirty);
        m_frameList->add(layer, world, alpha, dirty);
        return;
    }
    const GlFunctions& gl = m_gl;

    // A pending clear of the render target is done before the first layer drawn into it.
    if (m_target && m_clearPending == 1) {
        clearTarget();
        m_clearPending = 0;
    }

    int mode = layer.getLayerMode();
    // Out-of-range modes draw as normal, which also keeps the blend-table index within 0-4.
    if (mode < 0 || mode > 4) mode = kLayerModeNormal;
    // Colour key: the picture itself learns which pixels are the key; then it draws as normal.
    const bool keyed = applyColorKey(layer, *surface, dirty);

    // Textures first: uploads and render-target set-up bind framebuffers of their own.
    bool alphaAllSet = false;
    const GLuint fore = textureFor(surface, (dirty & kDirtyAppearance) != 0, &alphaAllSet);
    if (!fore) return;
    std::shared_ptr<ISurface> mask = layer.getMaskSurface();
    // A mask is used only if it is gray and the same size as the picture; otherwise the layer
    // draws unmasked.
    if (mask &&
        (mask->getFormat() != ISurface::kFormatGray8 || mask->getWidth() != surface->getWidth() ||
         mask->getHeight() != surface->getHeight()))
        mask.reset();
    const GLuint maskTexture = mask ? textureFor(mask, (dirty & kDirtyAppearance) != 0) : 0;
    // A usable mask that yields no texture stops the draw instead of drawing unmasked.
    if (mask && !maskTexture) return;

    // The drawn size and the part of the picture it shows.
    const TRect<float> clip = layer.getClip();
    // A clip of positive size sets the drawn size, and its corner applies unless isZero reports
    // it. For example, clip (10,20,30,40) on a 100x50 picture stored as 128x64 gives w=30, h=40, u
    // from 10/128 to 40/128 and v from 20/64 to 60/64.
    const bool hasClip = clip.width() > 0 && clip.height() > 0;
    const float w = hasClip ? clip.width() : float(surface->getWidth());
    const float h = hasClip ? clip.height() : float(surface->getHeight());
    const float cl = clip.isZero() ? 0.0f : clip.left();
    const float ct = clip.isZero() ? 0.0f : clip.top();
    const float sw = float(surface->getStorageWidth()), sh = float(surface->getStorageHeight());
    const float uL = cl / sw, vT = ct / sh, uR = (cl + w) / sw, vB = (ct + h) / sh;
    const TPoint<float> corners[4] = {world.apply(0, 0), world.apply(w, 0), world.apply(w, h),
                                      world.apply(0, h)};
    const float us[4] = {uL, uR, uR, uL}, vs[4] = {vT, vT, vB, vB};
    std::array<GpuVertex, 4> local{};
    auto* gpuLayer = dynamic_cast<CGpuLayer*>(&layer);
    // A CGpuLayer keeps the corners it was drawn with; other layers use a throwaway array.
    std::array<GpuVertex, 4>& quad = gpuLayer ? gpuLayer->quad() : local;
    float minX = corners[0].x, maxX = minX, minY = corners[0].y, maxY = minY;
    for (int i = 0; i < 4; ++i) {
        // Moves corners into centre-at-integer pixels; the shader adds the 0.5 back. A corner at x
        // 0 becomes -0.5 and then (-0.5+0.5)·sx - 1 = -1, the left clip edge.
        quad[i] = {corners[i].x - 0.5f, corners[i].y - 0.5f, us[i], vs[i]};
        minX = std::min(minX, corners[i].x);
        maxX = std::max(maxX, corners[i].x);
        minY = std::min(minY, corners[i].y);
        maxY = std::max(maxY, corners[i].y);
    }
    // Non-finite corners skip the draw, which also keeps NaN out of the back-copy bounds below.
    if (!(std::isfinite(minX) && std::isfinite(maxX) && std::isfinite(minY) && std::isfinite(maxY)))
        return;

    Target target;
    if (!bindTarget(target)) return;
    // Only a render target whose format is not BGRX keeps alpha; the window and the frame count as
    // opaque.
    const bool alphaTarget =
        target.surface && m_target && target.surface->getFormat() != ISurface::kFormatBGRX;

    const int blend = alphaTarget ? kBlendAlphaTarget[mode] : kBlendOpaqueTarget[mode];
    const MaskTransition transition = layer.getMaskTransition();
    // 0 means no mask, 1 a plain alpha mask, and 2 a transition mask (vague ≥ 0) whose step moves
    // the edge.
    const int maskKind = !mask ? 0 : transition.vague >= 0 ? 2 : 1;
    const int colorMultiply = layer.getColorMultiply();
    const int pass =
        passIndex(blend, maskKind, layer.getNegative(), layer.getGrayscale(), colorMultiply != 0);
    // Opacity in the 8-bit steps the software renderer uses, so both agree on a fade.
    const float opacity = std::floor(std::min(alpha, 1.0f) * 255.0f + 0.5f) / 255.0f;
    // A format-1 picture's fourth byte is not coverage, unless the colour key wrote it; a
    // picture whose coverage is full everywhere draws the same as one without.
    const bool foreOpaque =
        (surface->getFormat() == ISurface::kFormatBGRX && !keyed) || alphaAllSet;
    // For example, a non-keyed BGRX picture at full opacity whose mode maps to blend 0, with no
    // mask or effects, has pass 0 and key 0|256|1024 = 1280, the variant built at init.
    const int key = pass | (foreOpaque ? kKeyForeOpaque : 0) |
                    (maskKind == 2 && transition.vague <= 0 ? kKeyHardStep : 0) |
                    (opacity >= 1.0f ? kKeyFullAlpha : 0);
    const Program* used = program(key);
    if (!used) return;

    // At whole pixels every sample hits a texel centre, where linear and nearest agree; the
    // nearest path is much cheaper on a software rasteriser.
    const bool wholePixels = world.isTranslationOnly() && world.tx == std::floor(world.tx) &&
                             world.ty == std::floor(world.ty) && cl == std::floor(cl) &&
                             ct == std::floor(ct);
    const GLuint sampler = m_samplers[wholePixels ? 0 : 1];
    if (m_boundSampler != sampler) {
        gl.BindSampler(0, sampler);
        m_boundSampler = sampler;
    }
    // Blends 3-6 read the target's own pixels. The picture's bounds, widened by one pixel and
    // clamped to -1..size+1, are first copied to a back texture. On a 40-wide target, corners
    // spanning x 10.2-49.7 copy x from 9 to 41, 32 pixels.
    GLuint back = 0;
    if (alphaTarget) {
        const auto clampInt = [](float v, int hi) {
            return int(std::clamp(v, -1.0f, float(hi) + 1.0f));
        };
        const int x0 = clampInt(std::floor(minX) - 1, target.width);
        const int y0 = clampInt(std::floor(minY) - 1, target.height);
        const int x1 = clampInt(std::ceil(maxX) + 1, target.width);
        const int y1 = clampInt(std::ceil(maxY) + 1, target.height);
        target.surface->makeBackCopy(TRect<int>(x0, y0, x1 - x0, y1 - y0));
        back = target.surface->getBackCopyTexture();
        bindFramebuffer(target.surface->getFramebuffer());
    }
    bindTexture(0, fore);
    if (maskTexture) bindTexture(1, maskTexture);
    if (back) bindTexture(2, back);

    // An opaque picture drawn normally at full opacity replaces what is below: blending it
    // would give the same pixels, only slower.
    const bool opaque = foreOpaque && !mask && mode == kLayerModeNormal && alpha >= 1.0f;
    // Alpha targets mix in the shader and write the result, so fixed-function blending is off for
    // them.
    setBlend(alphaTarget || opaque ? -1 : mode);

    if (m_usedProgram != used->id) {
        gl.UseProgram(used->id);
        m_usedProgram = used->id;
    }
    // Pixel centres to clip space; the window's rows run bottom-up.
    const float sx =
        2.0f / float(target.surface ? target.surface->getStorageWidth() : target.width);
    const float sy =
        2.0f / float(target.surface ? target.surface->getStorageHeight() : target.height);
    // Surfaces map row 0 to clip y -1; the window flips, so on it a corner at y -0.5 gives
    // (0)·(-sy) + 1 = 1, the top edge.
    if (target.surface)
        gl.Uniform4f(used->transform, sx, sy, -1.0f, -1.0f);
    else
        gl.Uniform4f(used->transform, sx, -sy, -1.0f, 1.0f);
    // Fan order, round the picture: llvmpipe turns such a fan into one rectangle.
    const float fan[16] = {quad[0].x, quad[0].y, quad[0].u, quad[0].v, quad[1].x, quad[1].y,
                           quad[1].u, quad[1].v, quad[2].x, quad[2].y, quad[2].u, quad[2].v,
                           quad[3].x, quad[3].y, quad[3].u, quad[3].v};
    gl.Uniform4fv(used->corners, 4, fan);
    // Uniforms a variant does not use have location -1 and are not set.
    if (used->alpha >= 0) gl.Uniform1f(used->alpha, opacity);
    if (used->colorMultiply >= 0)
        gl.Uniform3f(used->colorMultiply, float((colorMultiply >> 16) & 0xFF) / 255.0f,
                     float((colorMultiply >> 8) & 0xFF) / 255.0f,
                     float(colorMultiply & 0xFF) / 255.0f);
    // Vague and step come in 0-255 and the shader works in 0-1. With step 128 and vague 32, mask
    // values up to 96/255 keep full coverage, values from 160/255 up are hidden, and values
    // between fade.
    if (used->vague >= 0) gl.Uniform1f(used->vague, float(transition.vague) / 255.0f);
    if (used->step >= 0) gl.Uniform1f(used->step, float(transition.step) / 255.0f);
    // Four vertices; the vertex shader takes each corner from uCorners by gl_VertexID.
    gl.DrawArrays(GL_TRIANGLE_FAN, 0, 4);
    if (target.surface) target.surface->markDrawnOnDevice();
}

} // namespace kadrell
