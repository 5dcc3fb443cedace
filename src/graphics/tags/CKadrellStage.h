#pragma once
// The engine's stage service: the stage with its root layer, the per-frame input pass, the
// page flip, and the delivery of pointer events to the engine's event runner.
#include <memory>

#include "graphics/tags/CKadrellLayer.h"
#include "graphics/tree/CStage.h"
#include "script/EngineServices.h"

namespace kadrell {

class CInputBase;
class CKadrell;
class CScriptBlock;

class CKadrellStage : public IStageService {
  public:
    CKadrellStage(CKadrell& engine, std::shared_ptr<IGraphicsRenderer> renderer,
                  CStage::Settings settings, CInputBase* input);

    CStage& stage() { return *m_stage; }
    CKadrellLayer& root() { return *m_root; }
    const std::shared_ptr<CKadrellLayer>& rootPointer() const { return m_root; }
    std::shared_ptr<CKadrellLayer> findLayer(std::string_view path) const;
    // A new empty group or picture node of this engine.
    std::shared_ptr<CKadrellLayer> makeGroup() const;
    std::shared_ptr<CKadrellLayer> makePicture(std::shared_ptr<ILayer> content) const;
    IGraphicsRenderer& renderer() { return m_stage->renderer(); }
    const std::shared_ptr<IGraphicsRenderer>& rendererPointer() const { return m_renderer; }

    // IStageService
    void update(uint32_t now) override;
    void clearLayers() override;
    void setLayersVisible(const std::vector<std::string>& names, bool visible) override;
    void setLayerVisible(const std::string& name, bool visible) override;

    void flip() { m_stage->flip(); }

    // A pointer event's handler fired: ignored while the engine takes no events, limited to
    // one non-penetrating click and one rollover a frame, started now or once the engine can.
    void deliver(const CScriptBlock& handler, int kind, bool penetration);

  private:
    bool eventsSuspended() const;
    bool canStartHandler() const;
    void startWhenPossible(const CScriptBlock& handler);

    CKadrell& m_engine;
    std::shared_ptr<IGraphicsRenderer> m_renderer;
    std::shared_ptr<CKadrellLayer> m_root;
    std::unique_ptr<CStage> m_stage;
    bool m_clickTaken = false;
    bool m_rollOverTaken = false;
};

} // namespace kadrell
