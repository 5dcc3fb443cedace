#pragma once
// A picture layer: one surface, an optional mask, a colour key, pointer events and dragging.
// Drawing is the renderer's business; the layer hands itself to drawLayer.
#include <array>

#include "graphics/CDisplayObject.h"
#include "graphics/ILayer.h"

namespace kadrell {

class IGraphicsRenderer;
class CInputBase;

class CLayer : public ILayer, public CDisplayObject {
  public:
    // keepAlive holds whatever the renderer needs alive as long as its layers (itself).
    CLayer(IGraphicsRenderer* renderer, std::shared_ptr<void> keepAlive, CInputBase* input);
    ~CLayer() override = default;

    std::shared_ptr<IDisplayObject> clone(bool copyState) const override;
    float getWidth() const override;
    float getHeight() const override;

    std::shared_ptr<ISurface> getSurface() const override { return m_surface; }
    std::shared_ptr<ISurface> getMaskSurface() const override { return m_mask; }
    int getColorKey() const override { return m_colorKey; }
    MaskTransition getMaskTransition() const override { return {m_vague, m_step}; }
    int getClickableThreshold() const override { return m_clickableThreshold; }
    bool getDraggable() const override { return m_draggable; }
    TRect<float> getDragArea() const override { return m_dragArea; }
    std::shared_ptr<ILayerEventHandler> getEventHandler(int kind) const override;
    bool getEventEnabled(int kind) const override;
    void setSurface(std::shared_ptr<ISurface> surface) override;
    bool setMaskSurface(std::shared_ptr<ISurface> mask) override;
    void setColorKey(int rgb) override;
    void setMaskTransition(int vague, int step) override;
    void setClickableThreshold(int n) override { m_clickableThreshold = n; }
    void setDraggable(bool b) override { m_draggable = b; }
    void setDragArea(const TRect<float>& rect) override { m_dragArea = rect; }
    void setEventHandler(int kind, std::shared_ptr<ILayerEventHandler> handler) override;
    void setEventEnabled(int kind, bool b) override;
    void beginDrag() override;

    void updateWorldMatrix() override;
    void processInput(const CMatrix2D& world, float alpha, int dirty) override;
    void draw(const CMatrix2D& world, float alpha, int dirty) override;

    // Is the pointer over a visible pixel: pixel centre through the inverse world matrix,
    // inside the size, inside the surface, alpha at or above the clickable threshold.
    bool hitTest() const;
    bool isDragging() const { return m_dragStart.x != -1 || m_dragStart.y != -1; }
    bool wasPointerOver() const { return m_pointerOver; }
    const CMatrix2D& getInverseWorldMatrix() const { return m_inverseWorld; }
    void setInput(CInputBase* input) { m_input = input; }

    // The renderer's cached copy (resampled picture, derived masks); dropped with the surface.
    const std::shared_ptr<void>& getRenderCache() const { return m_renderCache; }
    void setRenderCache(std::shared_ptr<void> cache) { m_renderCache = std::move(cache); }

  private:
    void fire(int kind);
    bool handlerReady(int kind) const;

    IGraphicsRenderer* m_renderer;
    std::shared_ptr<void> m_keepAlive;
    CInputBase* m_input;
    std::shared_ptr<ISurface> m_surface;
    std::shared_ptr<ISurface> m_mask;
    std::shared_ptr<void> m_renderCache;
    int m_colorKey = 0;
    int m_vague = -1;
    int m_step = 0;
    int m_clickableThreshold = 0;
    bool m_draggable = false;
    TRect<float> m_dragArea{};
    std::array<std::shared_ptr<ILayerEventHandler>, kLayerEventKinds> m_handlers{};
    std::array<bool, kLayerEventKinds> m_enabled{true, true, true, true, true, true};
    bool m_pointerOver = false;
    TPoint<float> m_dragStart{-1, -1};
    TPoint<float> m_dragLayerStart{0, 0};
    CMatrix2D m_inverseWorld{};
};

} // namespace kadrell
