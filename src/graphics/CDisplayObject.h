/*
 * Declares the base display object behind IDisplayObject. Property setters go through setFloat and
 * setBool, which raise dirty bits only when the value really changes; update and render share
 * visit and differ only in whether it ends in processInput or draw. A pass adds what it consumed
 * to m_handled, and dirty bits stay set until a pass has handled them and clearHandledFlags has
 * run. Derived types supply a size through getWidth and getHeight and hook the virtual steps.
 */
#pragma once
// Stores the display properties, computes the matrices and runs the two passes; drawable
// classes override processInput and draw.
#include "graphics/IDisplayObject.h"

namespace kadrell {

// Inherits IDisplayObject virtually, so a class that also reaches IDisplayObject by another path
// shares one base.
class CDisplayObject : public virtual IDisplayObject {
  public:
    CDisplayObject() = default;
    ~CDisplayObject() override = default;

    std::shared_ptr<IDisplayObject> clone(bool copyState) const override;
    void update(const CMatrix2D& parentMatrix, float parentAlpha) override {
        visit(parentMatrix, parentAlpha, false);
    }
    void render(const CMatrix2D& parentMatrix, float parentAlpha) override {
        visit(parentMatrix, parentAlpha, true);
    }

    float getLeft() const override { return m_left; }
    float getTop() const override { return m_top; }
    // Inclusive edge: left 10 and width 5 give right 14.
    float getRight() const override { return getLeft() + getWidth() - 1; }
    float getBottom() const override { return getTop() + getHeight() - 1; }
    // The base object has no size, so extendBounds and collectOutline add nothing for it, and
    // getRight is left - 1.
    float getWidth() const override { return 0; }
    float getHeight() const override { return 0; }
    float getAlpha() const override { return m_alpha; }
    float getAnchorX() const override { return m_anchorX; }
    float getAnchorY() const override { return m_anchorY; }
    float getXScale() const override { return m_xScale; }
    float getYScale() const override { return m_yScale; }
    float getRotate() const override { return m_rotate; }
    bool getReverseX() const override { return m_reverseX; }
    bool getReverseY() const override { return m_reverseY; }
    TRect<float> getClip() const override { return m_clip; }
    int getLayerMode() const override { return m_layerMode; }
    bool getNegative() const override { return m_negative; }
    bool getGrayscale() const override { return m_grayscale; }
    int getColorMultiply() const override { return m_colorMultiply; }
    bool getVisible() const override { return m_visible; }
    int getDirtyFlags() const override;

    void setLeft(float v) override { setFloat(m_left, v, kDirtyMatrix); }
    void setTop(float v) override { setFloat(m_top, v, kDirtyMatrix); }
    void setAlpha(float v) override { setFloat(m_alpha, v, kDirtyAlpha); }
    void setAnchorX(float v) override { setFloat(m_anchorX, v, kDirtyMatrix); }
    void setAnchorY(float v) override { setFloat(m_anchorY, v, kDirtyMatrix); }
    void setXScale(float v) override { setFloat(m_xScale, v, kDirtyMatrix | kDirtyAppearance); }
    void setYScale(float v) override { setFloat(m_yScale, v, kDirtyMatrix | kDirtyAppearance); }
    void setRotate(float degrees) override;
    void setReverseX(bool v) override { setBool(m_reverseX, v, kDirtyMatrix | kDirtyAppearance); }
    void setReverseY(bool v) override { setBool(m_reverseY, v, kDirtyMatrix | kDirtyAppearance); }
    void setClip(const TRect<float>& clip) override;
    void setLayerMode(int mode) override;
    void setNegative(bool v) override { setBool(m_negative, v, kDirtyAppearance); }
    void setGrayscale(bool v) override { setBool(m_grayscale, v, kDirtyAppearance); }
    void setColorMultiply(int rgb) override;
    void setVisible(bool v) override { setBool(m_visible, v, kDirtyVisible); }
    // Raises bits directly, without the change test the setters apply.
    void addDirtyFlags(int bits) override { m_dirty |= bits; }

    void extendBounds(TRect<float>& rect, const CMatrix2D& parentMatrix,
                      bool skipOwnTransform) const override;
    void collectOutline(std::vector<Outline>& list, const CMatrix2D& parentMatrix,
                        bool skipOwnTransform) const override;
    void clearHandledFlags() override;

    // M := M x L, L = T(left, top) T(anchor) R(rotate) S(scale) F(reverse) T(-anchor).
    virtual void applyLocalTransform(CMatrix2D& m) const;
    // Does nothing at zero or negative scale or when hidden; otherwise passes the hook the dirty
    // bits plus any raised by a changed parent matrix.
    virtual void visit(const CMatrix2D& parentMatrix, float parentAlpha, bool drawPass);
    virtual void updateWorldMatrix();
    virtual void processInput(const CMatrix2D& /*world*/, float /*alpha*/, int /*dirty*/) {}
    virtual void draw(const CMatrix2D& /*world*/, float /*alpha*/, int /*dirty*/) {}

    const CMatrix2D& getWorldMatrix() const { return m_worldMatrix; }
    const CMatrix2D& getParentMatrix() const { return m_parentMatrix; }
    int getHandledFlags() const { return m_handled; }
    // Lets derived passes report what they dealt with, so that clearHandledFlags clears it.
    void addHandledFlags(int bits) { m_handled |= bits; }
    // The raw dirty bits, without the alpha-0 rule of getDirtyFlags.
    int getStoredDirtyFlags() const { return m_dirty; }

  protected:
    // Copies every display property and matrix (for clone with state).
    void copyDisplayState(const CDisplayObject& from);
    // Equal values raise no bit, and the bits are or-ed in, so several changes between frames
    // merge.
    void setFloat(float& field, float v, int bits) {
        if (field != v) {
            field = v;
            m_dirty |= bits;
        }
    }
    void setBool(bool& field, bool v, int bits) {
        if (field != v) {
            field = v;
            m_dirty |= bits;
        }
    }

    float m_left = 0;
    float m_top = 0;
    float m_alpha = 1.0f;
    float m_anchorX = 0;
    float m_anchorY = 0;
    float m_xScale = 1.0f;
    float m_yScale = 1.0f;
    float m_rotate = 0;
    bool m_reverseX = false;
    bool m_reverseY = false;
    // An empty clip stands for the whole picture in CLayer's size queries.
    TRect<float> m_clip{};
    int m_layerMode = kLayerModeNormal;
    bool m_negative = false;
    bool m_grayscale = false;
    int m_colorMultiply = 0;
    bool m_visible = true;
    // Starts with matrix and appearance dirty, so the first visit builds the world matrix.
    int m_dirty = kDirtyMatrix | kDirtyAppearance;
    // Bits consumed by the passes since the last clearHandledFlags.
    int m_handled = 0;
    CMatrix2D m_worldMatrix{};
    // The parent matrix seen by the last visit; a new one is compared against it to decide what is
    // dirty.
    CMatrix2D m_parentMatrix{};
};

} // namespace kadrell
