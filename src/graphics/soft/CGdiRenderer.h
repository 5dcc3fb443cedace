#pragma once
// The software renderer: composites picture layers with integer kernels into a format-1
// frame buffer kept in memory; the host window presents it at endFrame. The buffer keeps its
// pixels from frame to frame, so a listed frame is composited only inside its damage and only
// that is presented.
#include <memory>
#include <vector>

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
    // Presents the rectangles the last drawFrameList drew, else the whole frame.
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
    void setFrameList(CFrameList* list) override { m_frameList = list; }
    void drawFrameList(const CFrameList& list, std::span<const TRect<int>> rects) override;
    void setInput(CInputBase* input) override { m_input = input; }

  private:
    // A layer's pixels made ready to composite: the source picture (the surface itself or a
    // resampled copy) and where its top-left lands in the target.
    struct Placed {
        const ISurface* source = nullptr;
        int originX = 0;
        int originY = 0;
        bool sourceAlpha = false;
        int opacity = 255;
    };
    ISurface& currentTarget() { return m_target ? *m_target : static_cast<ISurface&>(*this); }
    // False when the layer draws nothing into that target.
    bool place(CLayer& layer, const CMatrix2D& world, float alpha, int dirty, ISurface& target,
               Placed& placed);
    // Composites the placed layer into target pixels [x0, x1) x [y0, y1).
    void composite(CLayer& layer, const Placed& placed, ISurface& target, int64_t x0, int64_t y0,
                   int64_t x1, int64_t y1);

    IRenderWindow* m_window = nullptr;
    CInputBase* m_input = nullptr;
    std::shared_ptr<ISurface> m_target;
    int m_clearPending = 0;
    CFrameList* m_frameList = nullptr;
    // What endFrame presents; empty: the whole frame.
    std::vector<TRect<int>> m_drawn;
};

} // namespace kadrell
