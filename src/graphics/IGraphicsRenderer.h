#pragma once
// Creates surfaces and picture layers, owns the frame's render target, composites the layers
// the display tree hands it and presents the frame through the host window.
#include <memory>

#include "core/TRect.h"
#include "graphics/CMatrix2D.h"
#include "graphics/ISurface.h"

namespace kadrell {

class CInputBase;
class CLayer;

// The host's side of a renderer: the client area and where a finished frame goes.
class IRenderWindow {
  public:
    virtual ~IRenderWindow() = default;
    virtual TRect<int> getClientRect() const = 0;
    virtual bool isMinimized() const { return false; }
    virtual void restore() {}
    // Shows rect (frame pixels) of the frame; called by endFrame with the whole frame.
    virtual void present(const ISurface& /*frame*/, const TRect<int>& /*rect*/) {}
};

class IGraphicsRenderer {
  public:
    virtual ~IGraphicsRenderer() = default;

    // True means failed (an empty client area even after restoring the window).
    virtual bool init(IRenderWindow* window) = 0;
    virtual bool beginFrame() = 0;
    virtual void endFrame() = 0;
    virtual void clearTarget() = 0;
    virtual int getWidth() const = 0;
    virtual int getHeight() const = 0;
    // nullptr = the frame itself.
    virtual std::shared_ptr<ISurface> getRenderTarget() const = 0;
    virtual void setRenderTarget(std::shared_ptr<ISurface> surface) = 0;
    // Creates surface at the frame size in format 1 and copies the frame into it.
    virtual void captureFrame(ISurface& surface) = 0;
    virtual int getClearPending() const = 0;
    virtual void setClearPending(int pending) = 0;
    virtual std::shared_ptr<CLayer> createLayer() = 0;
    virtual std::shared_ptr<ISurface> createSurface() = 0;

    // Draws one picture layer into the current target (called by the layer's draw).
    virtual void drawLayer(CLayer& layer, const CMatrix2D& world, float alpha, int dirty) = 0;
    // The input the layers created here read.
    virtual void setInput(CInputBase* input) = 0;
};

} // namespace kadrell
