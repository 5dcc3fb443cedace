#pragma once
// The GPU renderer on OpenGL 3.3 core. Every picture layer is one draw of a four-vertex fan
// whose corners are uniforms. The pass number (blend, mask kind, negative, grayscale, colour
// multiply) is computed per layer and picks a small program made for that pass alone, so a
// software rasteriser never runs the steps a draw does not need; the fixed-function blend
// factors are set for targets without alpha. Targets with alpha are blended by the shader
// against a back copy of the target. The frame is drawn straight into the window's back
// buffer; only when the window's pixels differ in size from the client area (a scaled
// display) it goes through a texture that endFrame copies to the window.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "graphics/IGraphicsRenderer.h"
#include "graphics/gl/GlFunctions.h"

namespace kadrell {

class CGpuSurface;
class IGlContext;

class CGpuRenderer : public IGraphicsRenderer, public std::enable_shared_from_this<CGpuRenderer> {
  public:
    explicit CGpuRenderer(std::shared_ptr<IGlContext> context);
    ~CGpuRenderer() override;
    CGpuRenderer(const CGpuRenderer&) = delete;
    CGpuRenderer& operator=(const CGpuRenderer&) = delete;

    // Also the relayout after a resize: the frame texture follows the client area. True
    // means failed; error() tells why.
    bool init(IRenderWindow* window) override;
    bool beginFrame() override;
    void endFrame() override;
    void clearTarget() override;
    int getWidth() const override { return m_width; }
    int getHeight() const override { return m_height; }
    std::shared_ptr<ISurface> getRenderTarget() const override { return m_target; }
    void setRenderTarget(std::shared_ptr<ISurface> surface) override;
    void captureFrame(ISurface& surface) override;
    int getClearPending() const override { return m_clearPending; }
    void setClearPending(int pending) override { m_clearPending = pending; }
    std::shared_ptr<CLayer> createLayer() override;
    std::shared_ptr<ISurface> createSurface() override;
    void drawLayer(CLayer& layer, const CMatrix2D& world, float alpha, int dirty) override;
    void setFrameList(CFrameList* list) override { m_frameList = list; }
    // The window's back buffer keeps nothing from frame to frame: the whole frame is drawn.
    void drawFrameList(const CFrameList& list, std::span<const TRect<int>> rects) override;
    void setInput(CInputBase* input) override { m_input = input; }

    const std::string& error() const { return m_error; }
    // What the driver calls its renderer (GL_RENDERER); empty before init.
    const std::string& rendererName() const { return m_rendererName; }
    // Mesa's software rasterisers (llvmpipe, softpipe, swrast): OpenGL drawn by the processor,
    // where the engine's own software renderer is faster.
    static bool isSoftwareRasteriser(const std::string& rendererName);
    // The pass number: 24 x blend + 8 x maskKind + 4 x negative + 2 x grayscale + multiply.
    static int passIndex(int blend, int maskKind, bool negative, bool grayscale, bool multiply);
    // Programs compiled so far: one per pass variant actually drawn.
    int programCount() const { return int(m_programs.size()); }
    // True when frames go straight to the window, false when through the frame texture.
    bool drawsToWindow() const { return m_direct; }
    // Texture uploads since the last beginFrame, and in all.
    int uploadsThisFrame() const { return m_uploadsThisFrame; }
    long uploadsTotal() const { return m_uploadsTotal; }
    // Throws away every device object and makes them again, as after a lost context:
    // pictures upload again, render targets come back cleared.
    bool resetDevice();

    // For surfaces, on the renderer's thread.
    const GlFunctions& gl() const { return m_gl; }
    void countUpload() {
        ++m_uploadsThisFrame;
        ++m_uploadsTotal;
    }
    int maxTextureSize() const { return m_maxTextureSize.load(); }
    void registerSurface(CGpuSurface* surface);
    // Any thread: the objects are deleted on the renderer's thread at the next frame.
    void unregisterSurface(CGpuSurface* surface, unsigned texture, unsigned framebuffer,
                           unsigned backTexture);
    void fillTarget(CGpuSurface& surface, uint32_t argb);
    void readBack(CGpuSurface& surface);
    // Surfaces call this after binding textures or framebuffers of their own.
    void forgetBindings();

  private:
    bool makeDeviceObjects();
    void releaseDeviceObjects();
    void deleteRetired();
    struct Program {
        unsigned id = 0;
        int transform = -1, corners = -1, alpha = -1, colorMultiply = -1, vague = -1, step = -1;
    };
    // The program for a variant key (see the fragment source), compiled on first use.
    const Program* program(int key);
    struct Target {
        CGpuSurface* surface = nullptr; // nullptr: the window
        int width = 0, height = 0;
    };
    // Binds what draws go into: the current target, the window or the frame texture. False
    // when nothing can be drawn.
    bool bindTarget(Target& target);
    // Checks whether the window's pixels match the client area; makes the frame texture
    // when they do not. True when that texture cannot be made.
    bool chooseFrameRoute();
    void bindFramebuffer(unsigned framebuffer);
    void bindTexture(int unit, unsigned texture);
    void setBlend(int mode); // -1: off
    // Layer mode 3: the picture itself learns which pixels are the key (when its key changed).
    // True when the layer is keyed.
    bool applyColorKey(CLayer& layer, ISurface& surface, int dirty);
    // The device texture of any surface; pictures not made here are mirrored once. `opaque`
    // tells whether every pixel's alpha byte is 255 on the device.
    unsigned textureFor(const std::shared_ptr<ISurface>& surface, bool refresh,
                        bool* opaque = nullptr);

    std::shared_ptr<IGlContext> m_context;
    GlFunctions m_gl;
    bool m_loaded = false;
    std::string m_error;
    std::string m_rendererName;
    IRenderWindow* m_window = nullptr;
    CInputBase* m_input = nullptr;
    int m_width = 0;
    int m_height = 0;
    std::shared_ptr<CGpuSurface> m_frame;
    std::shared_ptr<ISurface> m_target;
    int m_clearPending = 0;
    CFrameList* m_frameList = nullptr;
    bool m_direct = true;
    unsigned m_vertexShader = 0;
    unsigned m_vertexArray = 0;
    unsigned m_samplers[2] = {0, 0}; // nearest, linear: for the picture itself
    std::unordered_map<int, Program> m_programs;
    // What is bound now, so unchanged state is not sent again; ~0u: unknown.
    unsigned m_boundFramebuffer = ~0u;
    unsigned m_boundTextures[3] = {~0u, ~0u, ~0u};
    unsigned m_boundSampler = ~0u;
    unsigned m_usedProgram = ~0u;
    int m_blendMode = -2;
    std::atomic<int> m_maxTextureSize{0};
    int m_uploadsThisFrame = 0;
    long m_uploadsTotal = 0;

    std::mutex m_surfacesMutex;
    std::unordered_set<CGpuSurface*> m_surfaces;
    std::vector<unsigned> m_retiredTextures;
    std::vector<unsigned> m_retiredFramebuffers;

    struct Mirror {
        std::weak_ptr<ISurface> source;
        std::shared_ptr<CGpuSurface> copy;
    };
    std::unordered_map<const ISurface*, Mirror> m_mirrors;
};

} // namespace kadrell
