#pragma once
// Widgets by id, updated and drawn together in id order; a widget put under an id that is
// taken replaces the one there.
#include <map>
#include <memory>
#include <string>

#include "graphics/CDisplayObject.h"

namespace kadrell {

class CWidgetMap : public CDisplayObject {
  public:
    void set(const std::string& id, std::shared_ptr<IDisplayObject> widget);
    // False when no widget has that id.
    bool remove(const std::string& id);
    void clear();
    std::shared_ptr<IDisplayObject> find(const std::string& id) const;
    bool empty() const { return m_widgets.empty(); }

    int getDirtyFlags() const override;
    void clearHandledFlags() override;
    void processInput(const CMatrix2D& world, float alpha, int dirty) override;
    void draw(const CMatrix2D& world, float alpha, int dirty) override;

  private:
    std::map<std::string, std::shared_ptr<IDisplayObject>> m_widgets;
};

} // namespace kadrell
