#pragma once
// A picture for the GPU renderer. A plain picture keeps its pixels in memory like CSurface
// and mirrors them into a texture the first time it is drawn after a change (unlock, fill,
// clear); a render target lives only on the device. Nothing here touches GL until the
// renderer's thread draws, so loaders may create and fill these on their own thread.
#include <atomic>
#include <cstdint>
#include <memory>

#include "core/TRect.h"
#include "graphics/CSurface.h"

namespace kadrell {

class CGpuRenderer;

class CGpuSurface : public CSurface {
  public:
    explicit CGpuSurface(std::weak_ptr<CGpuRenderer> renderer);
    ~CGpuSurface() override;

    bool create(int width, int height, int format, int flags = 0) override;
    int getStorageWidth() const override { return m_width; }
    int getStorageHeight() const override { return m_height; }
    // A picture drawn into on the device is read back first.
    void lock() override;
    void fill(uint32_t value) override;
    void clear() override;
    void unlock() override;

    bool isRenderTarget() const { return (m_flags & kFlagRenderTarget) != 0; }
    // Every fourth byte was 255 at the last upload: drawn normally, the picture replaces what
    // is below and needs no blending. Never true for render targets.
    bool isOpaqueOnDevice() const { return m_opaqueOnDevice; }

    // Renderer side, on its thread only.
    // The texture to sample, uploaded from memory when the pixels changed.
    unsigned getSamplingTexture();
    // The framebuffer that draws into this surface (made on first use).
    unsigned getFramebuffer();
    // Copies `rect` (target pixels) of the current contents into the back copy.
    void makeBackCopy(const TRect<int>& rect);
    void invalidateBackCopy() { m_backValid = false; }
    unsigned getBackCopyTexture() const { return m_backTexture; }
    bool isBackCopyValid() const { return m_backValid; }
    // The device contents are newer than the memory pixels (a plain picture used as a target).
    void markDrawnOnDevice();
    // Device objects go; pictures upload again, render targets come back cleared.
    void releaseDeviceObjects();

  private:
    void ensureTexture();

    std::weak_ptr<CGpuRenderer> m_renderer;
    unsigned m_texture = 0;
    unsigned m_framebuffer = 0;
    unsigned m_backTexture = 0;
    // Set from the loader thread, read by the renderer's.
    std::atomic<bool> m_uploadPending{false};
    bool m_deviceNewer = false;
    bool m_backValid = false;
    bool m_opaqueOnDevice = false;
};

} // namespace kadrell
