#pragma once
// The stage: owns the root of the layer tree, maps the logical screen into the renderer's
// frame (viewport and side bands) and runs the per-frame input and draw passes over the root
// and the other layer collections drawn above it.
#include <functional>
#include <memory>
#include <vector>

#include "graphics/CMatrix2D.h"
#include "graphics/IGraphicsRenderer.h"
#include "graphics/tree/CLayerSet.h"

namespace kadrell {

class CInputBase;
class CLayer;

class CStage {
  public:
    struct Settings {
        int width = 0;  // logical screen; 0 takes the renderer's frame size
        int height = 0;
        bool sideCut = false;      // fill the frame and cut the overflow instead of bands
        bool powerSaving = false;  // draw only frames in which something changed
        std::shared_ptr<ISurface> sidePicture; // tiled into the bands; none = black
    };

    // The renderer must be initialised (its frame size known). The input, when given, gets
    // the viewport's scale and offsets.
    CStage(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<CLayerSet> root,
           Settings settings, CInputBase* input);

    CLayerSet& root() { return *m_root; }
    const std::shared_ptr<CLayerSet>& rootPointer() const { return m_root; }
    IGraphicsRenderer& renderer() { return *m_renderer; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    // Game coordinates to frame pixels.
    const CMatrix2D& screenMatrix() const { return m_screenMatrix; }
    bool bandsVisible() const { return m_bandsVisible; }

    // Recomputes the viewport for the renderer's current frame size (creation and relayout).
    void updateViewport();
    // Input pass: the root, then the collections.
    void inputPass();
    // Whether a frame must be drawn now.
    bool needsDrawing() const;
    // Draws and presents the frame unless power saving finds nothing changed; true when drawn.
    bool draw();
    // Shows every staged change at once; the next frame is drawn.
    void flip();
    // Asks for the next frame to be drawn (the window was exposed).
    void requestRedraw() { m_forceDraw = true; }

    // Collections drawn above the root tree, in the order added, each in name order.
    void addCollection(std::shared_ptr<CLayerSet> collection);
    // Drawn after the collections, before the bands (movies, dialogs, the avoid picture).
    void addOverlay(std::function<void()> draw);
    void setPowerSaving(bool on) { m_settings.powerSaving = on; }
    bool powerSaving() const { return m_settings.powerSaving; }

  private:
    void makeBands(int width, int height);

    std::shared_ptr<IGraphicsRenderer> m_renderer;
    std::shared_ptr<CLayerSet> m_root;
    Settings m_settings;
    CInputBase* m_input;
    int m_width = 0;
    int m_height = 0;
    CMatrix2D m_screenMatrix;
    const CMatrix2D m_offscreenMatrix; // identity: game-sized pictures and the bands
    std::shared_ptr<ISurface> m_bandPicture;
    std::shared_ptr<CLayer> m_bands[2];
    bool m_bandsVisible = false;
    std::vector<std::shared_ptr<CLayerSet>> m_collections;
    std::vector<std::function<void()>> m_overlays;
    int m_clearCountdown = 2;
    bool m_forceDraw = true;
};

} // namespace kadrell
