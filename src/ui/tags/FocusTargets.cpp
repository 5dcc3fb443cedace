/*
 * Gathers what keyboard focus can land on: picture layers in the stage tree that have an enabled
 * click handler, and the links of shown message layers. Each target carries its screen rectangle,
 * a caption and the layer that receives its pointer events, and the list is ordered top to bottom,
 * then left to right. collectButtons walks the layer tree depth-first and collectLinks walks the
 * message layer entries, and both drop any target whose width is not positive. sendPointerEvent
 * replays a click or rollover through the target's own layer handler, as the pointer would.
 */
#include "ui/tags/FocusTargets.h"

#include <algorithm>

#include "core/Encoding.h"
#include "graphics/CDisplayObject.h"
#include "graphics/tags/CKadrellStage.h"
#include "graphics/tags/CLayerEventHandler.h"
#include "text/tags/CMessageLayers.h"
#include "text/tags/PageText.h"

namespace kadrell {

namespace {

// A layer counts as shown only when it is visible and its alpha is above zero, so a visible layer
// with an alpha of zero is still hidden from focus.
bool shown(const IDisplayObject& object) { return object.getVisible() && object.getAlpha() > 0; }

// Where the object was drawn by the last input pass; empty for one that is not a plain
// display object.
TRect<float> screenBounds(const IDisplayObject& object) {
    // Starts empty, so an object that is not a CDisplayObject yields a zero-width rectangle, and
    // both collectors use that width to drop the target.
    TRect<float> bounds{};
    if (const auto* placed = dynamic_cast<const CDisplayObject*>(&object))
        placed->extendBounds(bounds, placed->getParentMatrix(), false);
    return bounds;
}

// Both a handler and the enabled flag are required: a layer whose click is switched off is not a
// target even though it still has a handler.
bool clickable(const ILayer& layer) {
    return layer.getEventHandler(kEventClick) && layer.getEventEnabled(kEventClick);
}

// Depth-first over the fore children, and a parent is pushed before its descendants. The children
// of a picture that is not clickable are still visited. A hidden child is skipped with its whole
// subtree because the continue comes before the recursion.
void collectButtons(const CLayerSet& node, std::vector<FocusTarget>& targets) {
    for (const auto& [name, child] : node.foreChildren()) {
        if (!child || !shown(*child)) continue;
        if (child->getKind() == CLayerSet::kPicture && clickable(*child)) {
            const std::shared_ptr<ILayerEventHandler> click = child->getEventHandler(kEventClick);
            FocusTarget target;
            // The key is the click handler's address, which stays the same while that handler
            // object lives.
            target.key = click.get();
            target.bounds = screenBounds(child->forePage());
            // Only a CLayerEventHandler carries a script block, so any other handler kind leaves
            // the caption empty. The caption attribute is converted from the engine encoding to
            // UTF-8.
            if (const auto* handler = dynamic_cast<const CLayerEventHandler*>(click.get()))
                target.captionUtf8 = toUtf8(handler->block().get("caption"), engineEncoding());
            target.events = child;
            // A width that is not positive means no bounds were found, because the object is not a
            // display object or was not drawn, so the button is left out.
            if (target.bounds.width() > 0) targets.push_back(std::move(target));
        }
        collectButtons(*child, targets);
    }
}

// Each shown message layer entry contributes its links, and a link's box spans all of its
// character cells.
void collectLinks(const CMessageLayers& messages, std::vector<FocusTarget>& targets) {
    for (const auto& [name, entry] : messages.entries()) {
        // An entry is skipped when its layer is missing or hidden, or when it has a node and that
        // node is hidden. An entry without a node is judged by its layer alone.
        if (!entry.layer || !shown(*entry.layer) || (entry.node && !shown(*entry.node))) continue;
        // May be null, and then the links still become targets but their captions stay empty.
        const CMessageLayers::Records* records = messages.findRecords(name);
        const auto& links = entry.layer->links();
        for (std::size_t index = 0; index < links.size(); ++index) {
            const auto& chars = links[index]->chars();
            // A link whose first character has no hover picture has no layer to send events to, so
            // it is not a target.
            if (chars.empty() || !chars.front()->hoverPicture()) continue;
            const std::shared_ptr<ILayer>& first = chars.front()->hoverPicture();
            if (!clickable(*first)) continue; // disabled links
            FocusTarget target;
            // The link object's own address is the key.
            target.key = links[index].get();
            // The box is the union of every cell that has a width. For example, cells
            // (10,20)-(26,40) and (26,50)-(42,70) give (10,20)-(42,70), so a link wrapped over two
            // lines gets one box covering both lines.
            for (const auto& c : chars)
                if (c->hoverPicture()) {
                    const TRect<float> cell = screenBounds(*c->hoverPicture());
                    // Zero-width cells are left out, so an undrawn cell cannot stretch the box
                    // toward the origin.
                    if (cell.width() <= 0) continue;
                    target.bounds = target.bounds.width() <= 0
                                        ? cell
                                        : TRect<float>::fromEdges(std::min(target.bounds.left(), cell.left()),
                                                                  std::min(target.bounds.top(), cell.top()),
                                                                  std::max(target.bounds.right(), cell.right()),
                                                                  std::max(target.bounds.bottom(), cell.bottom()));
                }
            // The caption is looked up in the page text by the same index the link has in links().
            if (records) target.captionUtf8 = linkText(records->page, index);
            // Events go to the first character's hover picture, so clicking a focused link acts as
            // a click on its first cell.
            target.events = first;
            if (target.bounds.width() > 0) targets.push_back(std::move(target));
        }
    }
}

} // namespace

// Buttons are collected before links, and the stable sort keeps that order among targets with
// equal top and left.
std::vector<FocusTarget> findFocusTargets(const CKadrellStage& stage, const CMessageLayers* messages) {
    std::vector<FocusTarget> targets;
    // A stage without a root contributes no buttons.
    if (const auto& root = stage.rootPointer()) collectButtons(*root, targets);
    if (messages) collectLinks(*messages, targets);
    // Edges are compared exactly: a target at top 100.5 comes after one at top 100 even when it
    // lies further left.
    std::stable_sort(targets.begin(), targets.end(), [](const FocusTarget& a, const FocusTarget& b) {
        if (a.bounds.top() != b.bounds.top()) return a.bounds.top() < b.bounds.top();
        return a.bounds.left() < b.bounds.left();
    });
    return targets;
}

void sendPointerEvent(const FocusTarget& target, int kind) {
    if (!target.events) return;
    // Nothing happens for a target without an events layer, or when that layer has no handler for
    // the kind. The handler receives the layer itself as the event's source.
    if (const auto handler = target.events->getEventHandler(kind)) handler->onLayerEvent(*target.events, kind);
}

} // namespace kadrell
