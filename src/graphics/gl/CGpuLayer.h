#pragma once
// The picture layer of the GPU renderer: a CLayer that keeps the four corners it was last
// drawn with (positions in target pixels, texture coordinates into the picture).
#include <array>

#include "graphics/CLayer.h"

namespace kadrell {

class CGpuRenderer;

struct GpuVertex {
    float x, y; // target pixels, pixel centres at integers
    float u, v; // texture coordinates of the picture
};

class CGpuLayer : public CLayer {
  public:
    CGpuLayer(CGpuRenderer* renderer, std::shared_ptr<void> keepAlive, CInputBase* input);

    std::shared_ptr<IDisplayObject> clone(bool copyState) const override;

    std::array<GpuVertex, 4>& quad() { return m_quad; }
    const std::array<GpuVertex, 4>& quad() const { return m_quad; }

  private:
    CGpuRenderer* m_gpuRenderer;
    std::shared_ptr<void> m_gpuKeepAlive;
    CInputBase* m_gpuInput;
    std::array<GpuVertex, 4> m_quad{};
};

} // namespace kadrell
