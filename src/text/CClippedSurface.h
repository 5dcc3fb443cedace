#pragma once
// A rectangle of a surface: how a rendered glyph is handed out (a part of an atlas page).
// A picture layer shows it by taking the surface and the rectangle as its clip.
#include <memory>

#include "core/TRect.h"
#include "graphics/ISurface.h"

namespace kadrell {

class CClippedSurface {
  public:
    CClippedSurface() = default;
    CClippedSurface(std::shared_ptr<ISurface> surface, const TRect<float>& rect)
        : m_surface(std::move(surface)), m_rect(rect) {}

    // No surface and an all-zero rectangle: no glyph.
    bool isEmpty() const { return !m_surface; }
    const std::shared_ptr<ISurface>& getSurface() const { return m_surface; }
    const TRect<float>& getRect() const { return m_rect; }
    float getWidth() const { return m_rect.width(); }
    float getHeight() const { return m_rect.height(); }

  private:
    std::shared_ptr<ISurface> m_surface;
    TRect<float> m_rect;
};

} // namespace kadrell
