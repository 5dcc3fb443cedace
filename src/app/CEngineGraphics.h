#pragma once
// The engine's picture side as a run sets it up: the renderer drawing for the host (the GPU
// one on a window that can carry a GL context, else the software one),
// the image loaders and surface cache, the stage with its layer tags, and the layer records
// kept for save data. Shared by the window and the headless run.
#include <memory>
#include <string>

#include "graphics/IGraphicsRenderer.h"

namespace kadrell {

class IGlContextSource;
class CImageLoaders;
class CKadrell;
class CKadrellStage;
class CKadrellUi;
class CMessageLayers;
class CSaveData;
class CSurfaceManager;

class CEngineGraphics {
  public:
    // The window gives the frame size and shows finished frames; it must outlive this. With a
    // GL context source and no forceSoftware, the GPU renderer is tried first; without one
    // (headless) the software renderer draws. With changesOnly only what changed is drawn and
    // presented (a window); otherwise every drawn frame is whole (the headless reference).
    CEngineGraphics(CKadrell& engine, IRenderWindow& window, IGlContextSource* contexts = nullptr,
                    bool forceSoftware = true, bool changesOnly = false);
    ~CEngineGraphics();
    CEngineGraphics(const CEngineGraphics&) = delete;
    CEngineGraphics& operator=(const CEngineGraphics&) = delete;

    // Creates everything and hands the stage to the engine; true when it failed.
    bool init();
    // Draws and presents the frame unless nothing changed under power saving.
    bool draw();
    // The window's client area changed size.
    void relayout();
    // The window must be shown again whatever power saving says.
    void requestRedraw();
    // Writes the last presented frame as PNG; true when it failed.
    bool writeFrame(const std::string& path) const;

    CKadrellStage& stage() { return *m_stage; }
    // The message layers with their page records; null before init.
    CMessageLayers* messageLayers() { return m_messages; }
    // The layer records the layer tags keep; the save service writes and replays them.
    CSaveData& saveData() { return *m_saveData; }
    // The widgets and the typed-text slots; null before init.
    CKadrellUi* ui() { return m_ui.get(); }
    IGraphicsRenderer& renderer() { return *m_renderer; }
    // Null before init.
    const std::shared_ptr<CSurfaceManager>& surfaces() const { return m_surfaces; }
    const std::shared_ptr<CImageLoaders>& imageLoaders() const { return m_loaders; }
    bool usesGpu() const { return m_gpu; }
    // Why the GPU renderer was not used although it was wanted; empty otherwise.
    const std::string& fallbackReason() const { return m_fallbackReason; }

  private:
    CKadrell& m_engine;
    IRenderWindow& m_window;
    IGlContextSource* m_contexts;
    bool m_forceSoftware;
    bool m_changesOnly;
    bool m_gpu = false;
    std::string m_fallbackReason;
    std::shared_ptr<IGraphicsRenderer> m_renderer;
    std::shared_ptr<CImageLoaders> m_loaders;
    std::shared_ptr<CSurfaceManager> m_surfaces;
    // The layer tags are bound to these records, so they live as long as the tags' owner.
    std::unique_ptr<CSaveData> m_saveData;
    CKadrellStage* m_stage = nullptr; // owned by the engine's services
    CMessageLayers* m_messages = nullptr; // owned by the engine's text service
    std::unique_ptr<CKadrellUi> m_ui; // uses the stage and the message layers
};

} // namespace kadrell
