#pragma once
// Which renderer a run draws with: the software one when asked for, else the GPU one, falling
// back to the software one when no GL context or shader can be made, and choosing it where
// OpenGL is only a software rasteriser, which the engine's own renderer outruns.
#include <memory>
#include <string>

#include "graphics/IGraphicsRenderer.h"

namespace kadrell {

class IGlContextSource;

struct RendererChoice {
    std::shared_ptr<IGraphicsRenderer> renderer; // initialised; nullptr when none could be
    bool gpu = false;
    // Why the GPU renderer is not used although it was not refused; empty otherwise.
    std::string fallbackReason;
};

// `contexts` may be null (a host without GL). The renderer is initialised for `window`. With
// keepSoftwareGl the GPU renderer is kept on a software rasteriser too.
RendererChoice chooseRenderer(bool forceSoftware, IGlContextSource* contexts,
                              IRenderWindow& window, bool keepSoftwareGl = false);

} // namespace kadrell
