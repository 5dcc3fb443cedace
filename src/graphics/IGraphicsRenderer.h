#pragma once
// Creates surfaces and picture layers, owns the frame's render target, composites the layers
// the display tree hands it and presents the frame through the host window.
#include <memory>
#include <span>

#include "core/TRect.h"
#include "graphics/CMatrix2D.h"
#include "graphics/ISurface.h"

namespace kadrell {

class CFrameList;
class CInputBase;
class CLayer;

// The host's side of a renderer: the client area and where a finished frame goes.
class IRenderWindow {
  public:
    virtual ~IRenderWindow() = default;
    virtual TRect<int> getClientRect() const = 0;
    virtual bool isMinimized() const { return false; }
    virtual void restore() {}
    // Shows these rectangles (frame pixels, not overlapping) of the frame; called by endFrame
    // with what the frame drew.
    virtual void present(const ISurface& /*frame*/, std::span<const TRect<int>> /*rects*/) {}
};

class IGraphicsRenderer {
  public:
    virtual ~IGraphicsRenderer() = default;

    // True means failed (an empty client area even after restoring the window).
    virtual bool init(IRenderWindow* window) = 0;
    virtual bool beginFrame() = 0;
    // Presents what drawFrameList drew.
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

    // Draws one picture layer into the current target (called by the layer's draw). While a
    // frame list is set and the frame itself is the target, the layer is listed instead.
    virtual void drawLayer(CLayer& layer, const CMatrix2D& world, float alpha, int dirty) = 0;
    // Layers drawn into the frame are listed there from now on; nullptr draws them again.
    virtual void setFrameList(CFrameList* list) = 0;
    // Composites a listed frame inside the given rectangles (frame pixels, not overlapping),
    // each drawn from black; a renderer that cannot keep the pixels outside them draws the
    // whole frame. endFrame presents what was drawn.
    virtual void drawFrameList(const CFrameList& list, std::span<const TRect<int>> rects) = 0;
    // The input the layers created here read.
    virtual void setInput(CInputBase* input) = 0;
};

} // namespace kadrell
