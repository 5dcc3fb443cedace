/*
 * Picks the renderer for a window. Unless software is forced, it makes a GL context and a GPU
 * renderer and keeps it when init succeeds and the driver is not a software rasteriser, or when
 * keepSoftwareGl allows one. Otherwise it records a reason and falls back to CGdiRenderer; init
 * returns true on failure for both renderers.
 */
#include "graphics/gl/RendererChoice.h"

#include "graphics/gl/CGpuRenderer.h"
#include "graphics/soft/CGdiRenderer.h"
#include "platform/GlContext.h"

namespace kadrell {

RendererChoice chooseRenderer(bool forceSoftware, IGlContextSource* contexts,
                              IRenderWindow& window, bool keepSoftwareGl) {
    RendererChoice choice;
    if (!forceSoftware) {
        std::string error;
        std::shared_ptr<IGlContext> context = contexts ? contexts->createGlContext(error) : nullptr;
        if (!contexts) error = "the window cannot carry a GL context";
        if (context) {
            auto gpu = std::make_shared<CGpuRenderer>(std::move(context));
            if (!gpu->init(&window)) {
                if (keepSoftwareGl || !CGpuRenderer::isSoftwareRasteriser(gpu->rendererName())) {
                    choice.renderer = std::move(gpu);
                    choice.gpu = true;
                    return choice;
                }
                choice.fallbackReason = "OpenGL is drawn by the processor here (" +
                                        gpu->rendererName() +
                                        "); the software renderer is faster: using it";
            } else {
                error = gpu->error();
            }
        }
        // The GL objects go with their context before the software path shows frames.
        if (choice.fallbackReason.empty())
            choice.fallbackReason =
                "GPU renderer unavailable (" + error + "); using the software renderer";
    }
    auto soft = std::make_shared<CGdiRenderer>();
    // If the software renderer fails too, the choice is returned with no renderer.
    if (!soft->init(&window)) choice.renderer = std::move(soft);
    return choice;
}

} // namespace kadrell
