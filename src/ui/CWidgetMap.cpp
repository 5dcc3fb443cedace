/*
 * Keeps child display objects in a map sorted by id and acts as one display object for them.
 * Adding, replacing or removing an entry marks the map's appearance dirty. The dirty flags are the
 * map's own OR'd with every child's, and input and drawing visit the children in id order.
 */
#include "ui/CWidgetMap.h"

namespace kadrell {

void CWidgetMap::set(const std::string& id, std::shared_ptr<IDisplayObject> widget) {
    // A widget already under this id is dropped from the map here.
    m_widgets[id] = std::move(widget);
    addDirtyFlags(kDirtyAppearance);
}

bool CWidgetMap::remove(const std::string& id) {
    if (m_widgets.erase(id) == 0) return false;
    // What it covered must be drawn again.
    addDirtyFlags(kDirtyAppearance);
    return true;
}

void CWidgetMap::clear() {
    // Clearing an empty map leaves the flags untouched, so a repeated clear does not force a
    // redraw.
    if (m_widgets.empty()) return;
    m_widgets.clear();
    addDirtyFlags(kDirtyAppearance);
}

std::shared_ptr<IDisplayObject> CWidgetMap::find(const std::string& id) const {
    auto it = m_widgets.find(id);
    return it == m_widgets.end() ? nullptr : it->second;
}

int CWidgetMap::getDirtyFlags() const {
    int bits = CDisplayObject::getDirtyFlags();
    for (const auto& [id, widget] : m_widgets) bits |= widget->getDirtyFlags();
    return bits;
}

void CWidgetMap::clearHandledFlags() {
    CDisplayObject::clearHandledFlags();
    for (const auto& [id, widget] : m_widgets) widget->clearHandledFlags();
}

void CWidgetMap::processInput(const CMatrix2D& world, float alpha, int /*dirty*/) {
    // A widget's handler may replace or remove widgets: walk a copy.
    const auto widgets = m_widgets;
    for (const auto& [id, widget] : widgets) widget->update(world, alpha);
}

void CWidgetMap::draw(const CMatrix2D& world, float alpha, int /*dirty*/) {
    for (const auto& [id, widget] : m_widgets) widget->render(world, alpha);
}

} // namespace kadrell
