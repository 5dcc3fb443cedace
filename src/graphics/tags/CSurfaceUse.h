#pragma once
// One use of a picture of the surface cache, given back when its last holder lets go.
#include <memory>
#include <string>

#include "graphics/ISurface.h"
#include "graphics/image/CSurfaceManager.h"

namespace kadrell {

class CSurfaceUse {
  public:
    CSurfaceUse(const std::shared_ptr<CSurfaceManager>& surfaces, std::shared_ptr<ISurface> surface)
        : m_surfaces(surfaces), m_surface(std::move(surface)) {}
    // The cache may be gone by then (the engine is shutting down), hence the weak reference.
    ~CSurfaceUse() {
        if (auto surfaces = m_surfaces.lock()) surfaces->release(m_surface);
    }
    CSurfaceUse(const CSurfaceUse&) = delete;
    CSurfaceUse& operator=(const CSurfaceUse&) = delete;

    // Gets the picture `name` from the cache; none for an empty name or a picture that
    // cannot be loaded.
    static std::shared_ptr<CSurfaceUse> take(const std::shared_ptr<CSurfaceManager>& surfaces,
                                             const std::string& name) {
        if (name.empty()) return nullptr;
        std::shared_ptr<ISurface> surface = surfaces->get(name);
        if (!surface) return nullptr;
        return std::make_shared<CSurfaceUse>(surfaces, std::move(surface));
    }

    const std::shared_ptr<ISurface>& surface() const { return m_surface; }

  private:
    std::weak_ptr<CSurfaceManager> m_surfaces;
    std::shared_ptr<ISurface> m_surface;
};

} // namespace kadrell
