/*
 * Adapts CLayerSet for the script engine: a layer holds a group, a picture or another display
 * object, with fore and back pages that may be the same page. Tag attributes go to the back page
 * unless the layer is immediate, in which case they change the shown page. Pictures driven by
 * media repaint their fore content on every render and always report a change. Tweens, drag
 * suspension and event switches are applied to the layer and, for groups, to its children.
 */
#include "graphics/tags/CKadrellLayer.h"

#include <stdexcept>

#include "graphics/tags/DisplayAttributes.h"
#include "script/CKadrell.h"

namespace kadrell {

CKadrellLayer::CKadrellLayer(std::shared_ptr<IGraphicsRenderer> renderer, CKadrell* engine)
    : CLayerSet(std::move(renderer)), m_engine(engine) {}

CKadrellLayer::CKadrellLayer(std::shared_ptr<IGraphicsRenderer> renderer, CKadrell* engine,
                             std::shared_ptr<ILayer> content)
    : CLayerSet(std::move(renderer), std::move(content)), m_engine(engine) {}

CKadrellLayer::CKadrellLayer(std::shared_ptr<IGraphicsRenderer> renderer, CKadrell* engine,
                             std::shared_ptr<IDisplayObject> object)
    : CLayerSet(std::move(renderer), std::move(object)), m_engine(engine) {}

std::shared_ptr<IDisplayObject> CKadrellLayer::clone(bool copyState) const {
    // Without copyState the clone is an empty layer sharing the renderer and engine. With it, a
    // group copies only the fore page's properties onto the new back page, a picture clones its
    // fore content, and any other kind clones the fore object.
    if (!copyState) return std::make_shared<CKadrellLayer>(getRenderer(), m_engine);
    std::shared_ptr<CKadrellLayer> copy;
    switch (getKind()) {
    case kGroup:
        copy = std::make_shared<CKadrellLayer>(getRenderer(), m_engine);
        dynamic_cast<CPropertyHolder&>(*copy->getBackPage())
            .copyStateFrom(dynamic_cast<const CPropertyHolder&>(fore()));
        break;
    case kPicture: {
        auto content = std::dynamic_pointer_cast<ILayer>(pageContent(forePageIndex())->clone(true));
        if (!content) throw std::logic_error("picture clone is not a layer");
        copy = std::make_shared<CKadrellLayer>(getRenderer(), m_engine, std::move(content));
        break;
    }
    default:
        copy = std::make_shared<CKadrellLayer>(getRenderer(), m_engine, fore().clone(true));
        break;
    }
    // The wrapper's own fields are carried over for every kind of stateful clone.
    copy->m_targetAlpha = m_targetAlpha;
    copy->m_immediate = m_immediate;
    copy->m_pictureUse = m_pictureUse;
    copy->m_maskUse = m_maskUse;
    return copy;
}

void CKadrellLayer::render(const CMatrix2D& parentMatrix, float parentAlpha) {
    // The media frame is refreshed and appearance is flagged dirty before the base render, so the
    // new frame is drawn in this pass.
    if (m_media && getKind() == kPicture) {
        m_media->refreshFrame(*pageContent(forePageIndex()));
        addDirtyFlags(kDirtyAppearance);
    }
    CLayerSet::render(parentMatrix, parentAlpha);
}

bool CKadrellLayer::isChanged(bool back) const {
    // A layer with media counts as changed on every query, whichever page is asked about.
    return m_media || CLayerSet::isChanged(back);
}

std::shared_ptr<IDisplayObject> CKadrellLayer::getOrCreateBackPage() {
    // An immediate layer hands out its fore page as the back page, so edits show at once.
    if (m_immediate) return pagePointer(forePageIndex());
    return CLayerSet::getOrCreateBackPage();
}

void CKadrellLayer::setEventEnabled(int kind, bool enabled) {
    if (getKind() != kGroup) {
        CLayerSet::setEventEnabled(kind, enabled);
        return;
    }
    auto each = [&](const ChildMap& children) {
        for (const auto& [name, child] : children)
            child->setEventEnabled(kind, enabled);
    };
    each(foreChildren());
    // When fore and back share one child map, the second pass is skipped so each child is switched
    // only once.
    if (&backChildren() != &foreChildren()) each(backChildren());
}

void CKadrellLayer::collectLayers(std::string_view path, LayerMap& out,
                                  const std::string& prefix) const {
    if (path.empty()) {
        // Each child is looked up from this node, by its own name.
        for (const auto& [name, child] : backChildren()) collectLayers(name, out, prefix);
        return;
    }
    // The layer itself is looked up from this node; its descendants from the layer.
    auto found = std::dynamic_pointer_cast<CKadrellLayer>(findLayer(path));
    if (!found) return;
    const std::string full = prefix + std::string(path);
    out[full] = found;
    if (found->getKind() == kGroup) found->collectLayers("", out, full + ".");
}

void CKadrellLayer::applyAttributes(const CScriptBlock& tag) {
    applyDisplayAttributes(*getOrCreateBackPage(), tag);
}

void CKadrellLayer::stopTweens() {
    // The list is emptied before the loop, so each id is handled once. Ids whose tweens no longer
    // exist are skipped.
    for (int32_t id : std::exchange(m_tweens, {}))
        if (m_engine && m_engine->tweens().findTween(id)) m_engine->tweens().stopTween(id);
}

void CKadrellLayer::finishTweens() {
    for (int32_t id : std::exchange(m_tweens, {}))
        if (m_engine && m_engine->tweens().findTween(id)) m_engine->tweens().finishTween(id);
}

void CKadrellLayer::suspendDragging(bool on) {
    if (getKind() == kGroup) {
        for (const auto& [name, child] : backChildren())
            if (auto layer = std::dynamic_pointer_cast<CKadrellLayer>(child)) layer->suspendDragging(on);
        return;
    }
    if (getKind() != kPicture) return;
    // Only pages this call disabled are re-enabled later, so a page that was never draggable stays
    // that way. When both slots are one page, the loop stops after the first pass.
    for (int slot : {forePageIndex(), backPageIndex()}) {
        ILayer* page = pageContent(slot);
        if (!page) continue;
        if (on && page->getDraggable()) {
            page->setDraggable(false);
            m_dragSuspended[slot] = true;
        } else if (!on && m_dragSuspended[slot]) {
            page->setDraggable(true);
            m_dragSuspended[slot] = false;
        }
        if (forePageIndex() == backPageIndex()) break;
    }
}

} // namespace kadrell
