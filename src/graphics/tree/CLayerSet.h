#pragma once
// A node of the named layer tree. It keeps a fore page (shown) and a back page (staged
// changes); while nothing is staged both indices name the same slot. Structural changes land
// on the back children map; property changes made through the node reach both pages.
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "graphics/CDisplayObject.h"
#include "graphics/ILayer.h"
#include "graphics/tree/LayerNameOrder.h"

namespace kadrell {

class CLayer;
class IGraphicsRenderer;

class CLayerSet : public ILayer {
  public:
    enum Kind : int {
        kGroup = 0,   // page object is a CPropertyHolder drawing the children
        kObject = 1,  // a given display object without pixel content
        kPicture = 2, // page object is also the ILayer content
    };

    using ChildMap = std::map<std::string, std::shared_ptr<CLayerSet>, LayerNameLess>;

    // The page object of a group: its own placement and appearance, and its draw and input
    // passes run the node's children.
    class CPropertyHolder : public CDisplayObject {
      public:
        explicit CPropertyHolder(CLayerSet* node) : m_node(node) {}
        // Bound to the same node, so a back page of a group still draws that group.
        std::shared_ptr<IDisplayObject> clone(bool copyState) const override;
        void processInput(const CMatrix2D& world, float alpha, int dirty) override;
        void draw(const CMatrix2D& world, float alpha, int dirty) override;
        void extendBounds(TRect<float>& rect, const CMatrix2D& parentMatrix,
                          bool skipOwnTransform) const override;
        void collectOutline(std::vector<Outline>& list, const CMatrix2D& parentMatrix,
                            bool skipOwnTransform) const override;
        void copyStateFrom(const CPropertyHolder& from) { copyDisplayState(from); }

      private:
        CLayerSet* m_node;
    };

    // An empty group.
    explicit CLayerSet(std::shared_ptr<IGraphicsRenderer> renderer);
    // A node around a display object without pixel content (kind 1).
    CLayerSet(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<IDisplayObject> object);
    // A picture node (kind 2).
    CLayerSet(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<ILayer> content);
    ~CLayerSet() override = default;
    // The property holders point back at this node.
    CLayerSet(const CLayerSet&) = delete;
    CLayerSet& operator=(const CLayerSet&) = delete;

    // clone(false): a new empty group sharing the renderer; clone(true): additionally a copy
    // of the fore page (for a group its display properties, not the children). Derived node
    // classes override it so that intermediate groups are of their class.
    std::shared_ptr<IDisplayObject> clone(bool copyState) const override;
    void update(const CMatrix2D& parentMatrix, float parentAlpha) override;
    void render(const CMatrix2D& parentMatrix, float parentAlpha) override;

    float getLeft() const override { return fore().getLeft(); }
    float getTop() const override { return fore().getTop(); }
    float getRight() const override { return fore().getRight(); }
    float getBottom() const override { return fore().getBottom(); }
    float getWidth() const override { return fore().getWidth(); }
    float getHeight() const override { return fore().getHeight(); }
    float getAlpha() const override { return fore().getAlpha(); }
    float getAnchorX() const override { return fore().getAnchorX(); }
    float getAnchorY() const override { return fore().getAnchorY(); }
    float getXScale() const override { return fore().getXScale(); }
    float getYScale() const override { return fore().getYScale(); }
    float getRotate() const override { return fore().getRotate(); }
    bool getReverseX() const override { return fore().getReverseX(); }
    bool getReverseY() const override { return fore().getReverseY(); }
    TRect<float> getClip() const override { return fore().getClip(); }
    int getLayerMode() const override { return fore().getLayerMode(); }
    bool getNegative() const override { return fore().getNegative(); }
    bool getGrayscale() const override { return fore().getGrayscale(); }
    int getColorMultiply() const override { return fore().getColorMultiply(); }
    bool getVisible() const override { return fore().getVisible(); }
    int getDirtyFlags() const override { return fore().getDirtyFlags(); }

    void setLeft(float v) override;
    void setTop(float v) override;
    void setAlpha(float v) override;
    void setAnchorX(float v) override;
    void setAnchorY(float v) override;
    void setXScale(float v) override;
    void setYScale(float v) override;
    void setRotate(float degrees) override;
    void setReverseX(bool v) override;
    void setReverseY(bool v) override;
    void setClip(const TRect<float>& clip) override;
    void setLayerMode(int mode) override;
    void setNegative(bool v) override;
    void setGrayscale(bool v) override;
    void setColorMultiply(int rgb) override;
    void setVisible(bool v) override;
    void addDirtyFlags(int bits) override;

    void extendBounds(TRect<float>& rect, const CMatrix2D& parentMatrix,
                      bool skipOwnTransform) const override;
    void collectOutline(std::vector<Outline>& list, const CMatrix2D& parentMatrix,
                        bool skipOwnTransform) const override;
    void clearHandledFlags() override;

    // ILayer: on the page contents of a picture node; nothing (or empty answers) otherwise,
    // except setMaskSurface on a group, which keeps the mask for intermediate rendering.
    std::shared_ptr<ISurface> getSurface() const override;
    std::shared_ptr<ISurface> getMaskSurface() const override;
    int getColorKey() const override;
    MaskTransition getMaskTransition() const override;
    int getClickableThreshold() const override;
    bool getDraggable() const override;
    TRect<float> getDragArea() const override;
    std::shared_ptr<ILayerEventHandler> getEventHandler(int kind) const override;
    bool getEventEnabled(int kind) const override;
    void setSurface(std::shared_ptr<ISurface> surface) override;
    bool setMaskSurface(std::shared_ptr<ISurface> mask) override;
    void setColorKey(int rgb) override;
    void setMaskTransition(int vague, int step) override;
    void setClickableThreshold(int n) override;
    void setDraggable(bool b) override;
    void setDragArea(const TRect<float>& rect) override;
    void setEventHandler(int kind, std::shared_ptr<ILayerEventHandler> handler) override;
    void setEventEnabled(int kind, bool b) override;
    // A drag starts on the shown picture only.
    void beginDrag() override;

    // Like update/render, on the back page and its children's back pages.
    void updateBack(const CMatrix2D& parentMatrix, float parentAlpha);
    void renderBack(const CMatrix2D& parentMatrix, float parentAlpha);
    int getKind() const { return m_kind; }
    // The back page object without creating one (the fore page while nothing is staged).
    std::shared_ptr<IDisplayObject> getBackPage() const { return m_pages[m_backPage]; }
    // Makes the back page separate on first use (a copy of the fore page) and returns it.
    virtual std::shared_ptr<IDisplayObject> getOrCreateBackPage();
    // Dotted path through the back children maps; none when a step is missing or not a group.
    std::shared_ptr<CLayerSet> findLayer(std::string_view path) const;
    const ChildMap& foreChildren() const { return m_children[m_foreChildren]; }
    // The shown page object, placed by the last input pass.
    const IDisplayObject& forePage() const { return fore(); }
    const ChildMap& backChildren() const { return m_children[m_backChildren]; }
    // Does the page object (fore, or back) or any descendant on that page report dirty bits.
    virtual bool isChanged(bool back) const;
    // Inserts, replaces or (null layer) removes at a dotted path, on the back maps; missing
    // groups on the way are created for an insertion.
    void setLayer(std::string_view path, std::shared_ptr<CLayerSet> layer);
    // Groups only: draw the children into an off-screen picture and show that picture with
    // the group's opacity, blend mode and effects, so they apply once to the composite. The
    // picture is repainted only when something below changed. Needs a renderer.
    void setIntermediateRender(bool on);
    bool getIntermediateRender() const { return m_foreIntermediate != nullptr; }
    // Pixel format of the off-screen picture: 2 with alpha (default) or 1 opaque; other
    // values are ignored.
    void setIntermediateRenderMode(int mode);
    int getIntermediateRenderMode() const { return m_intermediateMode; }
    // The off-screen layer of the fore or back page (none while intermediate rendering is off).
    const std::shared_ptr<CLayer>& getIntermediateLayer(bool back) const {
        return back ? m_backIntermediate : m_foreIntermediate;
    }
    void extendBoundsBack(TRect<float>& rect, const CMatrix2D& parentMatrix,
                          bool skipOwnTransform) const;
    void collectOutlineBack(std::vector<Outline>& list, const CMatrix2D& parentMatrix,
                            bool skipOwnTransform) const;
    // Makes the back page and children the fore ones, over the whole subtree.
    virtual void flip();
    // Input pass over the children, largest name first; draw pass smallest name first.
    void visitChildren(const CMatrix2D& world, float alpha);
    void drawChildren(const CMatrix2D& world, float alpha);
    void extendBoundsChildren(TRect<float>& rect, const CMatrix2D& world) const;
    void collectOutlineChildren(std::vector<Outline>& list, const CMatrix2D& world) const;

    const std::shared_ptr<IGraphicsRenderer>& getRenderer() const { return m_renderer; }

  protected:
    IDisplayObject& fore() const { return *m_pages[m_forePage]; }
    // The children map the passes walk: the back one while the back page is being drawn.
    const ChildMap& passChildren() const {
        return m_renderingBack ? backChildren() : foreChildren();
    }
    bool isRenderingBack() const { return m_renderingBack; }
    // Page slots (0 or 1) and what they hold; a slot without a page holds nothing.
    int forePageIndex() const { return m_forePage; }
    int backPageIndex() const { return m_backPage; }
    const std::shared_ptr<IDisplayObject>& pagePointer(int slot) const { return m_pages[slot]; }
    ILayer* pageContent(int slot) const { return m_contents[slot].get(); }

  private:
    template <class F> void eachPage(F f);
    template <class F> void eachContent(F f);
    ILayer* foreContent() const { return m_contents[m_forePage].get(); }
    void separateBackChildren();
    bool childrenChanged(bool back) const;
    void drawIntermediate(const CMatrix2D& world, float alpha);
    bool paintIntermediate(CLayer& layer, bool back);

    std::shared_ptr<IGraphicsRenderer> m_renderer;
    int m_kind;
    std::shared_ptr<IDisplayObject> m_pages[2];
    std::shared_ptr<ILayer> m_contents[2];
    ChildMap m_children[2];
    int m_forePage = 0;
    int m_backPage = 0;
    int m_foreChildren = 0;
    int m_backChildren = 0;
    std::shared_ptr<CLayer> m_foreIntermediate;
    std::shared_ptr<CLayer> m_backIntermediate;
    int m_intermediateMode = ISurface::kFormatBGRA;
    std::shared_ptr<ISurface> m_intermediateMask;
    // 1: the fore off-screen picture must be repainted, 2: the back one.
    int m_repaint = 0;
    // Set while the back page is walked; the const bounds walks set it too.
    mutable bool m_renderingBack = false;
};

} // namespace kadrell
