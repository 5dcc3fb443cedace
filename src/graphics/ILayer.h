#pragma once
// A picture layer: pixel content and six pointer events.
#include <memory>

#include "graphics/IDisplayObject.h"
#include "graphics/ISurface.h"

namespace kadrell {

class ILayer;

enum LayerEventKind : int {
    kEventClick = 0,
    kEventRollOver = 1,
    kEventRollOut = 2,
    kEventDragIn = 3,
    kEventDrag = 4,
    kEventDragOut = 5,
    kLayerEventKinds = 6,
};

// What runs when a pointer event fires; the engine side supplies it (a copy of the tag that
// installed it, with its penetration flag).
class ILayerEventHandler {
  public:
    virtual ~ILayerEventHandler() = default;
    virtual void onLayerEvent(ILayer& layer, int kind) = 0;
};

struct MaskTransition {
    int vague = -1; // < 0: none
    int step = 0;
};

class ILayer : public virtual IDisplayObject {
  public:
    ~ILayer() override = default;

    virtual std::shared_ptr<ISurface> getSurface() const = 0;
    virtual std::shared_ptr<ISurface> getMaskSurface() const = 0;
    virtual int getColorKey() const = 0;
    virtual MaskTransition getMaskTransition() const = 0;
    virtual int getClickableThreshold() const = 0;
    virtual bool getDraggable() const = 0;
    virtual TRect<float> getDragArea() const = 0;
    virtual std::shared_ptr<ILayerEventHandler> getEventHandler(int kind) const = 0;
    virtual bool getEventEnabled(int kind) const = 0;
    // Drops the mask and the renderer's cached copy.
    virtual void setSurface(std::shared_ptr<ISurface> surface) = 0;
    // Ignored unless there is a picture of format 1 or 2 and the mask is format 0 of the same
    // size. True when attached.
    virtual bool setMaskSurface(std::shared_ptr<ISurface> mask) = 0;
    virtual void setColorKey(int rgb) = 0;
    virtual void setMaskTransition(int vague, int step) = 0;
    virtual void setClickableThreshold(int n) = 0;
    virtual void setDraggable(bool b) = 0;
    virtual void setDragArea(const TRect<float>& rect) = 0;
    virtual void setEventHandler(int kind, std::shared_ptr<ILayerEventHandler> handler) = 0;
    virtual void setEventEnabled(int kind, bool b) = 0;
    virtual void beginDrag() = 0;
};

} // namespace kadrell
