/*
 * Keeps a node of the layer tree as two generations: a fore page that is drawn and a back page
 * that script changes build up, swapped by flip(). A node is a group (its page is a
 * CPropertyHolder that walks the node's children), an object (any display object) or a picture (an
 * ILayer, held in both m_pages and m_contents). Setters write to both pages; back-only work goes
 * through getOrCreateBackPage, setLayer and the *Back methods, which set m_renderingBack so that
 * the children walked are those of the back pass. A group may also draw its children into an
 * intermediate CLayer picture and show that, repainting only when something below it changed.
 */
#include "graphics/tree/CLayerSet.h"

#include <climits>
#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

#include "graphics/CLayer.h"
#include "graphics/IGraphicsRenderer.h"
#include "graphics/OffscreenPaint.h"

namespace kadrell {

namespace {
// Repaint requests for the intermediate pictures: fore and back bits are set by setLayer and
// setIntermediateRender, moved by flip and cleared by drawIntermediate before it decides to paint.
constexpr int kRepaintFore = 1;
constexpr int kRepaintBack = 2;
} // namespace

// ---- CPropertyHolder ----

std::shared_ptr<IDisplayObject> CLayerSet::CPropertyHolder::clone(bool copyState) const {
    // The copy is bound to the same node, so a group's back page made by getOrCreateBackPage still
    // walks this node's children; only the holder's own state is copied.
    auto copy = std::make_shared<CPropertyHolder>(m_node);
    if (copyState) copy->copyStateFrom(*this);
    return copy;
}

// The holder carries the group's own transform and opacity state; the node owns the children, so
// input and drawing are handed back to it. The int argument is not used.
void CLayerSet::CPropertyHolder::processInput(const CMatrix2D& world, float alpha, int) {
    m_node->visitChildren(world, alpha);
}

void CLayerSet::CPropertyHolder::draw(const CMatrix2D& world, float alpha, int) {
    m_node->drawChildren(world, alpha);
}

void CLayerSet::CPropertyHolder::extendBounds(TRect<float>& rect, const CMatrix2D& parentMatrix,
                                              bool skipOwnTransform) const {
    // skipOwnTransform lets the caller measure in the group's own space: paintIntermediate passes
    // an identity matrix with true to get the box the picture must cover.
    CMatrix2D m = parentMatrix;
    if (!skipOwnTransform) applyLocalTransform(m);
    m_node->extendBoundsChildren(rect, m);
}

void CLayerSet::CPropertyHolder::collectOutline(std::vector<Outline>& list,
                                                const CMatrix2D& parentMatrix,
                                                bool skipOwnTransform) const {
    CMatrix2D m = parentMatrix;
    if (!skipOwnTransform) applyLocalTransform(m);
    m_node->collectOutlineChildren(list, m);
}

// ---- construction ----

CLayerSet::CLayerSet(std::shared_ptr<IGraphicsRenderer> renderer)
    : m_renderer(std::move(renderer)), m_kind(kGroup) {
    // A group's page draws this node's children, so the holder is bound to this node.
    m_pages[0] = std::make_shared<CPropertyHolder>(this);
}

CLayerSet::CLayerSet(std::shared_ptr<IGraphicsRenderer> renderer,
                     std::shared_ptr<IDisplayObject> object)
    : m_renderer(std::move(renderer)), m_kind(kObject) {
    if (!object) throw std::invalid_argument("layer node without a display object");
    m_pages[0] = std::move(object);
}

CLayerSet::CLayerSet(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<ILayer> content)
    : m_renderer(std::move(renderer)), m_kind(kPicture) {
    if (!content) throw std::invalid_argument("picture node without a layer");
    // The same object sits in both arrays: m_pages serves the display-object view, m_contents the
    // ILayer view used by eachContent and foreContent.
    m_pages[0] = content;
    m_contents[0] = std::move(content);
}

std::shared_ptr<IDisplayObject> CLayerSet::clone(bool copyState) const {
    // Without state the result is an empty group whatever this node's kind; setLayer uses this to
    // make missing intermediate groups.
    if (!copyState) return std::make_shared<CLayerSet>(m_renderer);
    if (m_kind == kGroup) {
        auto copy = std::make_shared<CLayerSet>(m_renderer);
        // Only the holder's state from the fore page is copied; the clone starts with no children.
        dynamic_cast<CPropertyHolder&>(*copy->m_pages[0])
            .copyStateFrom(dynamic_cast<const CPropertyHolder&>(fore()));
        return copy;
    }
    if (m_kind == kPicture) {
        auto content = std::dynamic_pointer_cast<ILayer>(foreContent()->clone(true));
        if (!content) throw std::logic_error("picture clone is not a layer");
        return std::make_shared<CLayerSet>(m_renderer, std::move(content));
    }
    // An object node clones its shown object with state.
    return std::make_shared<CLayerSet>(m_renderer, fore().clone(true));
}

// ---- page forwarding ----

template <class F> void CLayerSet::eachPage(F f) {
    // While fore and back share a slot the function runs once; after getOrCreateBackPage it runs
    // on both, so a setter is not lost at the next flip.
    f(*m_pages[m_forePage]);
    if (m_backPage != m_forePage) f(*m_pages[m_backPage]);
}

template <class F> void CLayerSet::eachContent(F f) {
    // Only picture nodes have ILayer contents; for the other kinds the ILayer setters do nothing.
    if (m_kind != kPicture) return;
    f(*m_contents[m_forePage]);
    if (m_backPage != m_forePage) f(*m_contents[m_backPage]);
}

void CLayerSet::update(const CMatrix2D& parentMatrix, float parentAlpha) {
    // A pointer handler may flip the tree during the pass and release this page.
    const std::shared_ptr<IDisplayObject> page = m_pages[m_forePage];
    page->update(parentMatrix, parentAlpha);
}

void CLayerSet::render(const CMatrix2D& parentMatrix, float parentAlpha) {
    fore().render(parentMatrix, parentAlpha);
}

void CLayerSet::setLeft(float v) {
    eachPage([&](IDisplayObject& o) { o.setLeft(v); });
}
void CLayerSet::setTop(float v) {
    eachPage([&](IDisplayObject& o) { o.setTop(v); });
}
void CLayerSet::setAlpha(float v) {
    eachPage([&](IDisplayObject& o) { o.setAlpha(v); });
}
void CLayerSet::setAnchorX(float v) {
    eachPage([&](IDisplayObject& o) { o.setAnchorX(v); });
}
void CLayerSet::setAnchorY(float v) {
    eachPage([&](IDisplayObject& o) { o.setAnchorY(v); });
}
void CLayerSet::setXScale(float v) {
    eachPage([&](IDisplayObject& o) { o.setXScale(v); });
}
void CLayerSet::setYScale(float v) {
    eachPage([&](IDisplayObject& o) { o.setYScale(v); });
}
void CLayerSet::setRotate(float d) {
    eachPage([&](IDisplayObject& o) { o.setRotate(d); });
}
void CLayerSet::setReverseX(bool v) {
    eachPage([&](IDisplayObject& o) { o.setReverseX(v); });
}
void CLayerSet::setReverseY(bool v) {
    eachPage([&](IDisplayObject& o) { o.setReverseY(v); });
}
void CLayerSet::setClip(const TRect<float>& c) {
    eachPage([&](IDisplayObject& o) { o.setClip(c); });
}
void CLayerSet::setLayerMode(int m) {
    eachPage([&](IDisplayObject& o) { o.setLayerMode(m); });
}
void CLayerSet::setNegative(bool v) {
    eachPage([&](IDisplayObject& o) { o.setNegative(v); });
}
void CLayerSet::setGrayscale(bool v) {
    eachPage([&](IDisplayObject& o) { o.setGrayscale(v); });
}
void CLayerSet::setColorMultiply(int rgb) {
    eachPage([&](IDisplayObject& o) { o.setColorMultiply(rgb); });
}
void CLayerSet::setVisible(bool v) {
    eachPage([&](IDisplayObject& o) { o.setVisible(v); });
}
void CLayerSet::addDirtyFlags(int bits) {
    eachPage([&](IDisplayObject& o) { o.addDirtyFlags(bits); });
}

void CLayerSet::extendBounds(TRect<float>& rect, const CMatrix2D& parentMatrix,
                             bool skipOwnTransform) const {
    fore().extendBounds(rect, parentMatrix, skipOwnTransform);
}

void CLayerSet::collectOutline(std::vector<Outline>& list, const CMatrix2D& parentMatrix,
                               bool skipOwnTransform) const {
    fore().collectOutline(list, parentMatrix, skipOwnTransform);
}

void CLayerSet::clearHandledFlags() {
    // The whole subtree was drawn through this node; without this the children would report
    // their dirty bits forever and every frame would count as changed.
    fore().clearHandledFlags();
    // The back page has its own flags once split; a shared slot was already cleared through
    // fore().
    if (m_backPage != m_forePage) m_pages[m_backPage]->clearHandledFlags();
    for (const auto& [name, child] : foreChildren())
        child->clearHandledFlags();
    // The back map is visited only when it is a separate copy, and the fore and back intermediate
    // pictures are cleared once each.
    if (m_backChildren != m_foreChildren) {
        for (const auto& [name, child] : backChildren())
            child->clearHandledFlags();
    }
    if (m_foreIntermediate) m_foreIntermediate->clearHandledFlags();
    if (m_backIntermediate && m_backIntermediate != m_foreIntermediate)
        m_backIntermediate->clearHandledFlags();
}

// ---- ILayer forwarding ----

std::shared_ptr<ISurface> CLayerSet::getSurface() const {
    // Groups and objects have no surface of their own; their ILayer getters return empty values.
    return m_kind == kPicture ? foreContent()->getSurface() : nullptr;
}
std::shared_ptr<ISurface> CLayerSet::getMaskSurface() const {
    // A group's mask is not a content mask but the one paintIntermediate puts on the intermediate
    // picture.
    if (m_kind == kGroup) return m_intermediateMask;
    return m_kind == kPicture ? foreContent()->getMaskSurface() : nullptr;
}
int CLayerSet::getColorKey() const {
    return m_kind == kPicture ? foreContent()->getColorKey() : 0;
}
MaskTransition CLayerSet::getMaskTransition() const {
    return m_kind == kPicture ? foreContent()->getMaskTransition() : MaskTransition{};
}
int CLayerSet::getClickableThreshold() const {
    return m_kind == kPicture ? foreContent()->getClickableThreshold() : 0;
}
bool CLayerSet::getDraggable() const {
    return m_kind == kPicture && foreContent()->getDraggable();
}
TRect<float> CLayerSet::getDragArea() const {
    return m_kind == kPicture ? foreContent()->getDragArea() : TRect<float>{};
}
std::shared_ptr<ILayerEventHandler> CLayerSet::getEventHandler(int kind) const {
    return m_kind == kPicture ? foreContent()->getEventHandler(kind) : nullptr;
}
bool CLayerSet::getEventEnabled(int kind) const {
    return m_kind == kPicture && foreContent()->getEventEnabled(kind);
}

void CLayerSet::setSurface(std::shared_ptr<ISurface> surface) {
    eachContent([&](ILayer& l) { l.setSurface(surface); });
}

bool CLayerSet::setMaskSurface(std::shared_ptr<ISurface> mask) {
    // A group always accepts the mask and marks its appearance dirty so the picture is repainted
    // with it.
    if (m_kind == kGroup) {
        m_intermediateMask = std::move(mask);
        addDirtyFlags(kDirtyAppearance);
        return true;
    }
    // Object nodes cannot take a mask. For pictures the fore result is returned; the back page
    // gets the same mask but its result is ignored.
    if (m_kind != kPicture) return false;
    const bool attached = foreContent()->setMaskSurface(mask);
    if (m_backPage != m_forePage) m_contents[m_backPage]->setMaskSurface(mask);
    return attached;
}

void CLayerSet::setColorKey(int rgb) {
    eachContent([&](ILayer& l) { l.setColorKey(rgb); });
}
void CLayerSet::setMaskTransition(int vague, int step) {
    eachContent([&](ILayer& l) { l.setMaskTransition(vague, step); });
}
void CLayerSet::setClickableThreshold(int n) {
    eachContent([&](ILayer& l) { l.setClickableThreshold(n); });
}
void CLayerSet::setDraggable(bool b) {
    eachContent([&](ILayer& l) { l.setDraggable(b); });
}
void CLayerSet::setDragArea(const TRect<float>& r) {
    eachContent([&](ILayer& l) { l.setDragArea(r); });
}
void CLayerSet::setEventHandler(int kind, std::shared_ptr<ILayerEventHandler> handler) {
    eachContent([&](ILayer& l) { l.setEventHandler(kind, handler); });
}
void CLayerSet::setEventEnabled(int kind, bool b) {
    eachContent([&](ILayer& l) { l.setEventEnabled(kind, b); });
}
void CLayerSet::beginDrag() {
    // Dragging starts on the shown content only.
    if (m_kind == kPicture) foreContent()->beginDrag();
}

// ---- pages and children ----

void CLayerSet::updateBack(const CMatrix2D& parentMatrix, float parentAlpha) {
    // The previous flag value is restored rather than cleared, so a back pass nested in another
    // back pass stays in back mode.
    const bool was = std::exchange(m_renderingBack, true);
    const std::shared_ptr<IDisplayObject> page = m_pages[m_backPage];
    page->update(parentMatrix, parentAlpha);
    m_renderingBack = was;
}

void CLayerSet::renderBack(const CMatrix2D& parentMatrix, float parentAlpha) {
    const bool was = std::exchange(m_renderingBack, true);
    m_pages[m_backPage]->render(parentMatrix, parentAlpha);
    m_renderingBack = was;
}

// The first call after a flip clones the fore page into the other slot (fore 0 gives back 1);
// later calls return that same back page until the next flip makes it fore.
std::shared_ptr<IDisplayObject> CLayerSet::getOrCreateBackPage() {
    if (m_backPage == m_forePage) {
        const int slot = 1 - m_forePage;
        if (m_kind == kPicture) {
            auto content = std::dynamic_pointer_cast<ILayer>(foreContent()->clone(true));
            if (!content) throw std::logic_error("picture clone is not a layer");
            m_pages[slot] = content;
            m_contents[slot] = std::move(content);
        } else {
            m_pages[slot] = fore().clone(true);
        }
        m_backPage = slot;
    }
    return m_pages[m_backPage];
}

// Looks up a dotted path in the back children, one segment per level: for "a.b.c" it finds "a"
// here and, if it is a group, asks it for "b.c". A missing name or a non-group on the way gives
// null.
std::shared_ptr<CLayerSet> CLayerSet::findLayer(std::string_view path) const {
    const size_t dot = path.find('.');
    const std::string_view name = path.substr(0, dot);
    const ChildMap& children = backChildren();
    const auto it = children.find(name);
    if (it == children.end()) return nullptr;
    if (dot == std::string_view::npos) return it->second;
    if (it->second->getKind() != kGroup) return nullptr;
    return it->second->findLayer(path.substr(dot + 1));
}

// Copy on write for the child map: the first structural change after a flip copies the fore map
// into the other slot. The child nodes themselves are shared, not cloned.
void CLayerSet::separateBackChildren() {
    if (m_backChildren != m_foreChildren) return;
    const int slot = 1 - m_foreChildren;
    m_children[slot] = m_children[m_foreChildren]; // shares the children themselves
    m_backChildren = slot;
}

// Places, replaces or (with a null layer) removes the node at a dotted path in the back children.
// For "a.b" with a layer and no "a", an empty group is cloned, added as "a" and then given "b"; a
// null layer along a missing path, or a non-group on the way, stops without change.
void CLayerSet::setLayer(std::string_view path, std::shared_ptr<CLayerSet> layer) {
    const size_t dot = path.find('.');
    const std::string_view name = path.substr(0, dot);
    if (dot != std::string_view::npos) {
        const ChildMap& back = backChildren();
        auto it = back.find(name);
        std::shared_ptr<CLayerSet> child;
        if (it != back.end()) {
            if (it->second->getKind() != kGroup) return;
            child = it->second;
        } else {
            if (!layer) return;
            // clone(false) always yields a fresh group bound to the same renderer.
            child = std::dynamic_pointer_cast<CLayerSet>(clone(false));
            if (!child) throw std::logic_error("layer node clone is not a layer node");
            separateBackChildren();
            m_children[m_backChildren].emplace(std::string(name), child);
        }
        child->setLayer(path.substr(dot + 1), std::move(layer));
    } else if (!layer) {
        // Nothing to stage when the name is absent.
        if (backChildren().find(name) == backChildren().end()) return;
        separateBackChildren();
        auto& back = m_children[m_backChildren];
        // The name was found in the back map just above, and separateBackChildren copies that map
        // unchanged, so find cannot return end here.
        back.erase(back.find(name));
    } else {
        separateBackChildren();
        // An existing child of that name is replaced.
        m_children[m_backChildren].insert_or_assign(std::string(name), std::move(layer));
    }
    // A structural change leaves no dirty bit behind, so the back picture is told directly.
    if (m_foreIntermediate) m_repaint |= kRepaintBack;
}

void CLayerSet::extendBoundsBack(TRect<float>& rect, const CMatrix2D& parentMatrix,
                                 bool skipOwnTransform) const {
    const bool was = std::exchange(m_renderingBack, true);
    m_pages[m_backPage]->extendBounds(rect, parentMatrix, skipOwnTransform);
    m_renderingBack = was;
}

void CLayerSet::collectOutlineBack(std::vector<Outline>& list, const CMatrix2D& parentMatrix,
                                   bool skipOwnTransform) const {
    const bool was = std::exchange(m_renderingBack, true);
    m_pages[m_backPage]->collectOutline(list, parentMatrix, skipOwnTransform);
    m_renderingBack = was;
}

// Children in the back map flip first, including ones added since the last flip; children only in
// the old fore map are not flipped. After this, fore and back share their slots again, so the next
// back change clones anew.
void CLayerSet::flip() {
    for (auto& [name, child] : m_children[m_backChildren])
        child->flip();
    // What is shown changes without any setter: the shown page says so, or a node flipped on
    // its own (a collection of the stage) would count as unchanged.
    const bool shownChanged = m_forePage != m_backPage || m_foreChildren != m_backChildren;
    if (m_forePage != m_backPage) {
        // The old fore generation is released here; only the back one survives.
        m_pages[m_forePage].reset();
        m_contents[m_forePage].reset();
    }
    if (m_foreChildren != m_backChildren) m_children[m_foreChildren].clear();
    m_forePage = m_backPage;
    m_foreChildren = m_backChildren;
    if (shownChanged) m_pages[m_forePage]->addDirtyFlags(kDirtyAppearance);
    // The back picture becomes the shown one. A pending repaint of either picture now belongs to
    // that shown picture, so any set bit becomes the fore bit.
    m_foreIntermediate = m_backIntermediate;
    if (m_repaint != 0) m_repaint = kRepaintFore;
}

// For example a hidden page with only an appearance bit reports no change, while the same page
// turning visible does.
bool CLayerSet::isChanged(bool back) const {
    const IDisplayObject& page = *m_pages[back ? m_backPage : m_forePage];
    const int dirty = page.getDirtyFlags();
    // A hidden node draws nothing, so only its being shown or hidden changes the frame; the
    // rest of its bits wait, uncleared, until it is shown again.
    if (!page.getVisible()) return (dirty & kDirtyVisible) != 0;
    return dirty != 0 || childrenChanged(back);
}

bool CLayerSet::childrenChanged(bool back) const {
    // Stops at the first changed child; children are checked in the generation asked for.
    for (const auto& [name, child] : back ? backChildren() : foreChildren()) {
        if (child->isChanged(back)) return true;
    }
    return false;
}

// Only groups can draw through a picture. Turning it on makes one CLayer shared by both pages and
// asks both to be repainted; with no renderer, or when no layer is made, it stays off without
// error.
void CLayerSet::setIntermediateRender(bool on) {
    if (m_kind != kGroup) return;
    if (on && !m_foreIntermediate) {
        if (!m_renderer) return;
        std::shared_ptr<CLayer> layer = m_renderer->createLayer();
        if (!layer) return;
        m_foreIntermediate = m_backIntermediate = std::move(layer);
        m_repaint = kRepaintFore | kRepaintBack;
    } else if (!on) {
        m_foreIntermediate.reset();
        m_backIntermediate.reset();
        m_repaint = 0;
    }
    addDirtyFlags(kDirtyAppearance);
}

void CLayerSet::setIntermediateRenderMode(int mode) {
    // Only the two listed formats are accepted, and the current one is ignored.
    if (mode != ISurface::kFormatBGRX && mode != ISurface::kFormatBGRA) return;
    if (mode == m_intermediateMode) return;
    m_intermediateMode = mode;
    // Pictures of the old format are rebuilt at the next paint.
    for (CLayer* layer : {m_foreIntermediate.get(), m_backIntermediate.get()}) {
        // With no surface, the pictures show nothing until paintIntermediate makes one in the new
        // format; the appearance bit set below forces that repaint.
        if (layer && layer->getSurface()) layer->setSurface(nullptr);
    }
    addDirtyFlags(kDirtyAppearance);
}

void CLayerSet::visitChildren(const CMatrix2D& world, float alpha) {
    // Pointer handlers may restructure the tree while it is walked: walk a copy.
    std::vector<std::shared_ptr<CLayerSet>> children;
    children.reserve(passChildren().size());
    // The copy runs from the last entry of the map to the first.
    for (auto it = passChildren().rbegin(); it != passChildren().rend(); ++it) {
        children.push_back(it->second);
    }
    for (const auto& child : children) {
        if (m_renderingBack) {
            child->updateBack(world, alpha);
        } else {
            child->update(world, alpha);
        }
    }
}

void CLayerSet::drawChildren(const CMatrix2D& world, float alpha) {
    // A group drawn through a picture shows that picture instead of drawing its children directly.
    if (m_foreIntermediate) {
        drawIntermediate(world, alpha);
        return;
    }
    for (const auto& [name, child] : passChildren()) {
        if (m_renderingBack) {
            child->renderBack(world, alpha);
        } else {
            child->render(world, alpha);
        }
    }
}

void CLayerSet::drawIntermediate(const CMatrix2D& world, float alpha) {
    const bool back = m_renderingBack;
    const int bit = back ? kRepaintBack : kRepaintFore;
    // The page decides the flags for this pass: the back page in a back pass, else the fore page.
    IDisplayObject& page = *m_pages[back ? m_backPage : m_forePage];
    // Only what is below the group decides; its own placement, opacity and blend mode apply
    // to the finished picture (the page's appearance bit covers clip, mask, mode and scale).
    const bool repaint = (m_repaint & bit) != 0 || (page.getDirtyFlags() & kDirtyAppearance) ||
                         (back ? m_backIntermediate : m_foreIntermediate)->getDirtyFlags() != 0 ||
                         childrenChanged(back);
    // The request bit is used up whether or not painting then succeeds.
    m_repaint &= ~bit;
    if (repaint) {
        // While the back pass still shares the shown picture, it gets its own before painting, so
        // the fore picture is not overwritten; if none can be made the back pass draws nothing.
        if (back && m_backIntermediate == m_foreIntermediate) {
            std::shared_ptr<CLayer> own = m_renderer->createLayer();
            if (!own) return;
            m_backIntermediate = std::move(own);
        }
        if (!paintIntermediate(back ? *m_backIntermediate : *m_foreIntermediate, back)) return;
    }
    // Held: a pointer may not be dropped from under its own draw.
    const std::shared_ptr<CLayer> layer = back ? m_backIntermediate : m_foreIntermediate;
    if (!layer->getSurface()) return;
    // Mode and colour effects of the page are copied onto the picture each draw, since they apply
    // to the finished image and need no repaint.
    layer->setLayerMode(page.getLayerMode());
    layer->setNegative(page.getNegative());
    layer->setGrayscale(page.getGrayscale());
    layer->setColorMultiply(page.getColorMultiply());
    layer->render(world, alpha);
}

// A repaint: area, picture, painting, placement. False when there is nothing to show (empty
// area or no memory); the layer then loses its picture, so that a stale one is never shown
// and the next frame tries again.
bool CLayerSet::paintIntermediate(CLayer& layer, bool back) {
    // The area comes first from the mask's size, else from the page clip, else from the bounds of
    // the children in the group's own space. Example: a clip at (10, 20) of 100.5 by 50 gives a
    // 101 by 50 picture and children drawn shifted by (-10, -20).
    const IDisplayObject& page = *m_pages[back ? m_backPage : m_forePage];
    const std::shared_ptr<ISurface> mask = m_intermediateMask;
    const TRect<float> clip = page.getClip();
    const bool hasClip = clip.width() > 0 && clip.height() > 0;
    double originX = 0, originY = 0, width, height;
    if (mask) {
        width = mask->getWidth();
        height = mask->getHeight();
    } else if (hasClip) {
        originX = clip.left();
        originY = clip.top();
        width = std::ceil(double(clip.width()));
        height = std::ceil(double(clip.height()));
    } else {
        TRect<float> box;
        page.extendBounds(box, CMatrix2D{}, true);
        originX = box.left();
        originY = box.top();
        width = box.width() > 0 ? std::ceil(double(box.width())) : 0;
        height = box.height() > 0 ? std::ceil(double(box.height())) : 0;
    }
    auto drop = [&layer] {
        if (layer.getSurface()) layer.setSurface(nullptr);
        return false;
    };
    // Also rejects NaN; the surface refuses sizes it cannot hold.
    if (!(width >= 1 && height >= 1 && width <= INT_MAX && height <= INT_MAX &&
          std::isfinite(originX) && std::isfinite(originY)))
        return drop();
    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height);

    std::shared_ptr<ISurface> picture = layer.getSurface();
    // With a mask the picture must match it exactly so they line up; otherwise any picture of the
    // right format that is at least as large is reused.
    const bool fits = picture && picture->getFormat() == m_intermediateMode &&
                      (mask ? picture->getWidth() == w && picture->getHeight() == h
                            : picture->getWidth() >= w && picture->getHeight() >= h);
    if (!fits) {
        picture = m_renderer->createSurface();
        // A second create without the render-target flag is made only when the first returns true,
        // and the layer is dropped when both do.
        if (!picture || (picture->create(w, h, m_intermediateMode, ISurface::kFlagRenderTarget) &&
                         picture->create(w, h, m_intermediateMode, 0)))
            return drop();
        layer.setSurface(picture);
    }

    CMatrix2D toPicture;
    toPicture.translate(static_cast<float>(-originX), static_cast<float>(-originY));
    // Children are drawn at full opacity; the group's own opacity is applied once, when the
    // picture is rendered.
    paintOffscreen(*m_renderer, picture, [&] {
        for (const auto& [name, child] : passChildren()) {
            if (back) {
                child->renderBack(toPicture, 1.0f);
            } else {
                child->render(toPicture, 1.0f);
            }
        }
    });

    // With a clip the picture is placed at zero and clipped; with a mask the page's clip is kept
    // as it is, otherwise it is rebased to the picture's own size.
    if (hasClip) {
        layer.setLeft(0);
        layer.setTop(0);
        layer.setClip(mask ? clip : TRect<float>(0, 0, clip.width(), clip.height()));
    } else {
        layer.setLeft(static_cast<float>(originX));
        layer.setTop(static_cast<float>(originY));
        // A reused larger picture shows only the area: its rest may be opaque black.
        const bool larger = picture->getWidth() != w || picture->getHeight() != h;
        layer.setClip(larger ? TRect<float>(0, 0, float(w), float(h)) : TRect<float>{});
    }
    // The mask is reattached only when it changed.
    if (layer.getMaskSurface() != mask) layer.setMaskSurface(mask);
    // Painted in place: the renderer's cached copy of the picture is stale.
    layer.addDirtyFlags(kDirtyAppearance);
    return true;
}

// Bounds are gathered from the children of the current pass, through each child's back page in a
// back pass.
void CLayerSet::extendBoundsChildren(TRect<float>& rect, const CMatrix2D& world) const {
    for (const auto& [name, child] : passChildren()) {
        if (m_renderingBack) {
            child->extendBoundsBack(rect, world, false);
        } else {
            child->extendBounds(rect, world, false);
        }
    }
}

// Outlines follow the same choice of children and pages as extendBoundsChildren.
void CLayerSet::collectOutlineChildren(std::vector<Outline>& list, const CMatrix2D& world) const {
    for (const auto& [name, child] : passChildren()) {
        if (m_renderingBack) {
            child->collectOutlineBack(list, world, false);
        } else {
            child->collectOutline(list, world, false);
        }
    }
}

} // namespace kadrell
