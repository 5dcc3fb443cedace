/*
 * Implements the base display object: setters raise dirty bits only on a real change, and visit
 * rebuilds the world matrix from the parent matrix and the local transform when anything feeding
 * it moved, then hands that matrix to processInput or draw. Each pass records the bits it dealt
 * with in m_handled, and clearHandledFlags later removes just those from m_dirty, so a bit a pass
 * skipped stays set for a later frame. Bounds and outlines reuse the same local transform.
 */
#include "graphics/CDisplayObject.h"

#include <algorithm>
#include <cmath>

namespace kadrell {

std::shared_ptr<IDisplayObject> CDisplayObject::clone(bool copyState) const {
    auto copy = std::make_shared<CDisplayObject>();
    if (copyState) copy->copyDisplayState(*this);
    return copy;
}

void CDisplayObject::copyDisplayState(const CDisplayObject& from) {
    m_left = from.m_left;
    m_top = from.m_top;
    m_alpha = from.m_alpha;
    m_anchorX = from.m_anchorX;
    m_anchorY = from.m_anchorY;
    m_xScale = from.m_xScale;
    m_yScale = from.m_yScale;
    m_rotate = from.m_rotate;
    m_reverseX = from.m_reverseX;
    m_reverseY = from.m_reverseY;
    m_clip = from.m_clip;
    m_layerMode = from.m_layerMode;
    m_negative = from.m_negative;
    m_grayscale = from.m_grayscale;
    m_colorMultiply = from.m_colorMultiply;
    m_visible = from.m_visible;
    m_dirty = from.m_dirty;
    m_handled = from.m_handled;
    m_worldMatrix = from.m_worldMatrix;
    m_parentMatrix = from.m_parentMatrix;
}

int CDisplayObject::getDirtyFlags() const {
    // With alpha 0 the object shows nothing, so appearance-only changes are hidden: dirty =
    // kDirtyAppearance gives 0, while kDirtyAppearance | kDirtyAlpha gives both bits.
    if (m_alpha == 0 && (m_dirty & ~kDirtyAppearance) == 0) return 0;
    return m_dirty;
}

void CDisplayObject::setRotate(float degrees) {
    // r - 360 x (trunc(r) div 360), which fmod computes exactly for any size; the sign is
    // kept: 370 -> 10, -400 -> -40, 720 -> 0. A non-finite angle is ignored.
    if (!std::isfinite(degrees)) return;
    // setFloat compares after the reduction, so turning from 10 to 370 leaves the dirty bits
    // untouched.
    setFloat(m_rotate, std::fmod(degrees, 360.0f), kDirtyMatrix | kDirtyAppearance);
}

void CDisplayObject::setClip(const TRect<float>& clip) {
    if (!(m_clip == clip)) {
        m_clip = clip;
        m_dirty |= kDirtyAppearance;
    }
}

void CDisplayObject::setLayerMode(int mode) {
    if (m_layerMode != mode) {
        m_layerMode = mode;
        m_dirty |= kDirtyLayerMode;
        // Entering colour-key mode also reports the colour-key bit; leaving it reports only the
        // mode bit.
        if (mode == kLayerModeColorKey) m_dirty |= kDirtyColorKey;
    }
}

void CDisplayObject::setColorMultiply(int rgb) {
    if (m_colorMultiply != rgb) {
        m_colorMultiply = rgb;
        m_dirty |= kDirtyAppearance;
    }
}

void CDisplayObject::applyLocalTransform(CMatrix2D& m) const {
    m.translate(m_left, m_top);
    m.translate(m_anchorX, m_anchorY);
    const double theta = static_cast<double>(m_rotate * 3.1415927f / 180.0f);
    m.rotate(static_cast<float>(std::cos(theta)), static_cast<float>(std::sin(theta)));
    m.scale(m_xScale, m_yScale);
    // a and c are the matrix's coefficients on local x (CLayer's drag code reads x' = a·x + b·y +
    // tx), so negating them mirrors x; the anchor translations around this step make the mirror
    // turn about the anchor.
    if (m_reverseX) {
        m.a = -m.a;
        m.c = -m.c;
    }
    if (m_reverseY) {
        m.b = -m.b;
        m.d = -m.d;
    }
    m.snap();
    m.translate(-m_anchorX, -m_anchorY);
}

void CDisplayObject::updateWorldMatrix() {
    m_worldMatrix = m_parentMatrix;
    applyLocalTransform(m_worldMatrix);
    m_handled |= kDirtyMatrix;
}

void CDisplayObject::visit(const CMatrix2D& parentMatrix, float parentAlpha, bool drawPass) {
    // A zero or negative scale skips both passes before any flag is handled, so its dirty bits
    // survive clearHandledFlags.
    if (m_xScale <= 0 || m_yScale <= 0) return;
    int bits = m_dirty;
    if (parentMatrix.differsFrom(m_parentMatrix)) {
        bits |= kDirtyMatrix;
        // Only a change in the parent's linear part resamples the pixels; a pure move marks just
        // the matrix.
        if (parentMatrix.linearPartDiffersFrom(m_parentMatrix)) bits |= kDirtyAppearance;
        m_parentMatrix = parentMatrix;
    }
    if (bits & kDirtyMatrix) updateWorldMatrix();
    m_handled |= kDirtyVisible;
    if (!m_visible) return;
    const float a = m_alpha * parentAlpha;
    if (drawPass) {
        // An alpha below the epsilon draws nothing and leaves kDirtyAppearance pending, yet the
        // alpha and layer-mode bits still count as handled.
        if (a >= CMatrix2D::kEpsilon) {
            draw(m_worldMatrix, a, bits);
            m_handled |= kDirtyAppearance;
        }
        m_handled |= kDirtyAlpha | kDirtyLayerMode;
    } else {
        processInput(m_worldMatrix, a, bits);
    }
}

namespace {
CMatrix2D ownMatrix(const CDisplayObject& o, const CMatrix2D& parent, bool skipOwnTransform) {
    CMatrix2D m = parent;
    if (!skipOwnTransform) o.applyLocalTransform(m);
    return m;
}
} // namespace

void CDisplayObject::extendBounds(TRect<float>& rect, const CMatrix2D& parentMatrix,
                                  bool skipOwnTransform) const {
    const float w = getWidth();
    const float h = getHeight();
    if (w == 0 || h == 0) return;
    const CMatrix2D m = ownMatrix(*this, parentMatrix, skipOwnTransform);
    // w - 1 and h - 1 address the last pixel, matching getRight = left + width - 1.
    const TPoint<float> corners[4] = {m.apply(0, 0), m.apply(w - 1, 0), m.apply(0, h - 1),
                                      m.apply(w - 1, h - 1)};
    bool empty = rect.width() <= 0 || rect.height() <= 0;
    float l = rect.left(), t = rect.top(), r = rect.right(), b = rect.bottom();
    for (const auto& p : corners) {
        if (empty) {
            l = r = p.x;
            t = b = p.y;
            empty = false;
            continue;
        }
        l = std::min(l, p.x);
        r = std::max(r, p.x);
        t = std::min(t, p.y);
        b = std::max(b, p.y);
    }
    rect = TRect<float>::fromEdges(l, t, r, b);
}

void CDisplayObject::collectOutline(std::vector<Outline>& list, const CMatrix2D& parentMatrix,
                                    bool skipOwnTransform) const {
    const float w = getWidth();
    const float h = getHeight();
    if (w == 0 || h == 0) return;
    const CMatrix2D m = ownMatrix(*this, parentMatrix, skipOwnTransform);
    list.push_back({m.apply(0, 0), m.apply(w - 1, 0), m.apply(w - 1, h - 1), m.apply(0, h - 1)});
}

void CDisplayObject::clearHandledFlags() {
    // For example, dirty matrix|appearance with handled matrix|visible leaves only appearance.
    m_dirty &= ~m_handled;
    m_handled = 0;
}

} // namespace kadrell
