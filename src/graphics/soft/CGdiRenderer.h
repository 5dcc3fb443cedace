#pragma once
// The software renderer: composites picture layers with integer kernels into a format-1
// frame buffer kept in memory; the host window presents it at endFrame.
#include <memory>

#include "graphics/CSurface.h"
#include "graphics/IGraphicsRenderer.h"

namespace kadrell {

class CGdiRenderer : public CSurface,
                     public IGraphicsRenderer,
                     public std::enable_shared_from_this<CGdiRenderer> {
  public:
    CGdiRenderer() { m_format = kFormatBGRX; }
    ~CGdiRenderer() override = default;

    bool init(IRenderWindow* window) override;
    bool beginFrame() override { return false; }
    void endFrame() override;
    // Shows one rectangle of the frame, clipped to it.
    void present(const TRect<int>& rect);
    void clearTarget() override;
    int getWidth() const override { return CSurface::getWidth(); }
    int getHeight() const override { return CSurface::getHeight(); }
    std::shared_ptr<ISurface> getRenderTarget() const override { return m_target; }
    void setRenderTarget(std::shared_ptr<ISurface> surface) override;
    void captureFrame(ISurface& surface) override;
    int getClearPending() const override { return m_clearPending; }
    void setClearPending(int pending) override { m_clearPending = pending; }
    std::shared_ptr<CLayer> createLayer() override;
    std::shared_ptr<ISurface> createSurface() override;
    void drawLayer(CLayer& layer, const CMatrix2D& world, float alpha, int dirty) override;
    void setInput(CInputBase* input) override { m_input = input; }

  private:
    ISurface& currentTarget() { return m_target ? *m_target : static_cast<ISurface&>(*this); }

    IRenderWindow* m_window = nullptr;
    CInputBase* m_input = nullptr;
    std::shared_ptr<ISurface> m_target;
    int m_clearPending = 0;
};

} // namespace kadrell
