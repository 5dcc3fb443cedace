#pragma once
// The stage: owns the root of the layer tree, maps the logical screen into the renderer's
// frame (viewport and side bands) and runs the per-frame input and draw passes over the root
// and the other layer collections drawn above it. While a transition runs it lays a snapshot
// of the back page over the shown page; it also keeps the last screenshot.
//
// A frame's draw pass lists what goes into the frame; with damage drawing only the places
// where that list differs from the last frame's are composited and presented, and a frame
// in which nothing changed is neither drawn nor presented. Otherwise every drawn frame is
// composited whole (the headless reference).
#include <functional>
#include <memory>
#include <vector>

#include "graphics/CMatrix2D.h"
#include "graphics/CFrameList.h"
#include "graphics/IGraphicsRenderer.h"
#include "graphics/tree/CLayerSet.h"
#include "graphics/tree/FrameDamage.h"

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
        bool damage = false;       // composite and present only what changed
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
    // Draws and presents the frame unless nothing changed (power saving or damage drawing);
    // true when drawn.
    bool draw();
    // Shows every staged change at once and ends any transition's display; the next frame is
    // drawn whole.
    void flip();
    // Asks for the next frame to be drawn whole (the window was exposed).
    void requestRedraw() { m_forceDraw = true; }
    // What the last drawn frame composited and presented (frame pixels).
    const DamageRects& lastDamage() const { return m_lastDamage; }

    // Collections drawn above the root tree, in the order added, each in name order.
    void addCollection(std::shared_ptr<CLayerSet> collection);
    // Drawn after the collections, before the bands (movies, dialogs, the avoid picture).
    void addOverlay(std::function<void()> draw);
    void setPowerSaving(bool on) { m_settings.powerSaving = on; }
    bool powerSaving() const { return m_settings.powerSaving; }

    // ---- transitions ----
    enum TransitionState { kNoTransition = 0, kCrossFade = 1, kRuleTransition = 2 };
    int transitionState() const { return m_transitionState; }
    // The snapshot of the back page, drawn over the fore page while a transition runs; a
    // cross-fade drives its alpha.
    const std::shared_ptr<CLayer>& transitionLayer() const { return m_transitionLayer; }
    // Starts showing a cross-fade at alpha 0.
    void beginCrossFade();
    // A game-sized picture becomes the rule picture; any other size is tiled into the current
    // one. False (nothing changed) unless the picture is 8-bit greyscale.
    bool setRulePicture(std::shared_ptr<ISurface> rule);
    const std::shared_ptr<ISurface>& rulePicture() const { return m_rulePicture; }
    // Starts showing a rule transition with the current rule picture; the step starts at
    // -vague.
    void beginRuleTransition(int vague);
    void setTransitionStep(int step) { m_transitionStep = step; }
    int transitionStep() const { return m_transitionStep; }
    int transitionVague() const { return m_transitionVague; }
    // The back page is drawn into the snapshot again before the next transition frame.
    void requestRecapture() { m_recapture = true; }

    // ---- screenshots ----
    // Keeps a copy of the frame as it is now, with the band widths of this moment.
    void takeScreenshot();
    bool hasScreenshot() const { return m_screenshot && m_screenshot->getWidth() > 0; }
    // The last screenshot without its bands, resampled to width x height; none before the
    // first takeScreenshot.
    std::shared_ptr<ISurface> getScreenshot(int width, int height) const;
    // Resamples the rectangle (x, y, w, h) of `source` into the whole of `destination` (same
    // format): bilinear in 16.16 fixed point, halving first while the destination is less
    // than half the rectangle's size in either direction.
    static void resample(const ISurface& source, float x, float y, float w, float h,
                         ISurface& destination);

  private:
    void makeBands(int width, int height);
    void makeTransitionPictures();
    void drawTransition();
    // Whether anything reports a change (dirty bits, a transition, a request).
    bool somethingChanged() const;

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
    bool m_forceDraw = true;
    CFrameList m_frame;     // the frame being drawn
    CFrameList m_lastFrame; // the frame the window shows
    DamageRects m_lastDamage;
    float m_offsetX = 0; // band widths around the game picture, in frame pixels
    float m_offsetY = 0;

    std::shared_ptr<CLayer> m_transitionLayer;
    std::shared_ptr<ISurface> m_transitionPicture;
    std::shared_ptr<ISurface> m_rulePicture;
    int m_transitionState = kNoTransition;
    int m_transitionStep = 0;
    int m_transitionVague = 32;
    bool m_recapture = true;

    std::shared_ptr<ISurface> m_screenshot;
    float m_screenshotOffsetX = 0;
    float m_screenshotOffsetY = 0;
};

} // namespace kadrell
