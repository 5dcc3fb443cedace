#pragma once
// Everything drawable: placement (position, anchor, scale, rotation, mirroring, clip) and
// appearance (opacity, layer mode, negative, grayscale, colour multiply, visibility), plus
// the two per-frame passes. Always inherited virtually, so a class that is both a display
// object and a layer has one IDisplayObject part.
#include <memory>
#include <vector>

#include "core/TPoint.h"
#include "core/TRect.h"
#include "graphics/CMatrix2D.h"

namespace kadrell {

// Dirty bits: what changed since the last drawn frame.
enum DirtyBits : int {
    kDirtyMatrix = 0x01,     // position, anchor, scale, rotation, mirroring or parent matrix
    kDirtyAlpha = 0x02,      // opacity
    kDirtyAppearance = 0x04, // drawn pixels differ (geometry or appearance)
    kDirtyLayerMode = 0x08,
    kDirtyColorKey = 0x10, // layer mode 3 or the colour key
    kDirtyVisible = 0x20,
};

enum LayerMode : int {
    kLayerModeNormal = 0,
    kLayerModeAdd = 1,
    kLayerModeMultiply = 2,
    kLayerModeColorKey = 3,
    kLayerModeScreen = 4,
};

using Outline = std::vector<TPoint<float>>;

class IDisplayObject {
  public:
    virtual ~IDisplayObject() = default;

    // A new object of the same class sharing the same construction references; with
    // copyState, all state is copied too.
    virtual std::shared_ptr<IDisplayObject> clone(bool copyState) const = 0;
    virtual void update(const CMatrix2D& parentMatrix, float parentAlpha) = 0; // input pass
    virtual void render(const CMatrix2D& parentMatrix, float parentAlpha) = 0; // draw pass

    // right = left + width - 1, bottom = top + height - 1.
    virtual float getLeft() const = 0;
    virtual float getTop() const = 0;
    virtual float getRight() const = 0;
    virtual float getBottom() const = 0;
    virtual float getWidth() const = 0;
    virtual float getHeight() const = 0;

    virtual float getAlpha() const = 0;
    virtual float getAnchorX() const = 0;
    virtual float getAnchorY() const = 0;
    virtual float getXScale() const = 0;
    virtual float getYScale() const = 0;
    virtual float getRotate() const = 0;
    virtual bool getReverseX() const = 0;
    virtual bool getReverseY() const = 0;
    virtual TRect<float> getClip() const = 0;
    virtual int getLayerMode() const = 0;
    virtual bool getNegative() const = 0;
    virtual bool getGrayscale() const = 0;
    virtual int getColorMultiply() const = 0;
    virtual bool getVisible() const = 0;
    // 0 while alpha is 0 and nothing but bit 4 is set.
    virtual int getDirtyFlags() const = 0;

    virtual void setLeft(float v) = 0;
    virtual void setTop(float v) = 0;
    virtual void setAlpha(float v) = 0;
    virtual void setAnchorX(float v) = 0;
    virtual void setAnchorY(float v) = 0;
    virtual void setXScale(float v) = 0;
    virtual void setYScale(float v) = 0;
    virtual void setRotate(float degrees) = 0;
    virtual void setReverseX(bool v) = 0;
    virtual void setReverseY(bool v) = 0;
    virtual void setClip(const TRect<float>& clip) = 0;
    virtual void setLayerMode(int mode) = 0;
    virtual void setNegative(bool v) = 0;
    virtual void setGrayscale(bool v) = 0;
    virtual void setColorMultiply(int rgb) = 0;
    virtual void setVisible(bool v) = 0;
    virtual void addDirtyFlags(int bits) = 0;

    // Grows rect to hold the transformed corners (0,0), (w-1,0), (0,h-1), (w-1,h-1); an empty
    // rect (width or height <= 0) is replaced. Nothing for an object without size.
    virtual void extendBounds(TRect<float>& rect, const CMatrix2D& parentMatrix,
                              bool skipOwnTransform) const = 0;
    // Appends the transformed quadrilateral of (0,0)-(w-1,h-1).
    virtual void collectOutline(std::vector<Outline>& list, const CMatrix2D& parentMatrix,
                                bool skipOwnTransform) const = 0;
    // Clears the dirty bits handled during this frame.
    virtual void clearHandledFlags() = 0;
};

} // namespace kadrell
