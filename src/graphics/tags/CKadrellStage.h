#pragma once
// The engine's stage service: the stage with its root layer, the per-frame input pass, the
// page flip, transitions with their tween, and the delivery of pointer events to the engine's
// event runner.
#include <functional>
#include <memory>
#include <vector>

#include "graphics/tags/CKadrellLayer.h"
#include "graphics/tags/CStageTweens.h"
#include "graphics/tree/CStage.h"
#include "script/EngineServices.h"

namespace kadrell {

class CImageLoaders;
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
    // A node around a display object without pixel content (an animation).
    std::shared_ptr<CKadrellLayer> makeObject(std::shared_ptr<IDisplayObject> object) const;
    IGraphicsRenderer& renderer() { return m_stage->renderer(); }
    const std::shared_ptr<IGraphicsRenderer>& rendererPointer() const { return m_renderer; }

    // IStageService
    void update(uint32_t now) override;
    // A click or skip during TransitionWait: the running transition ends at once.
    void finishTransition() override;
    void clearLayers() override;
    // Called after every clearLayers (a reset or a load), for what lives beside the tree.
    void addClearListener(std::function<void()> listener) { m_clearListeners.push_back(std::move(listener)); }
    void setLayersVisible(const std::vector<std::string>& names, bool visible) override;
    void setLayerVisible(const std::string& name, bool visible) override;
    // The avoid screen: the picture stretched over the whole game above everything else; an
    // empty name or a picture that cannot be read takes it away.
    void showAvoidPicture(const std::string& file) override;
    // Where the avoid picture is read from.
    void setPictureLoaders(std::shared_ptr<CImageLoaders> loaders) { m_loaders = std::move(loaders); }

    void flip() { m_stage->flip(); }

    // Transitions over `time` ms, driven by a tween of the engine whose completion is
    // endTransition. A transition still running is cut off without a flip of its own.
    void crossFade(uint32_t time);
    void ruleTransition(int vague, uint32_t time);
    // Shows the back page and gives the script its status from before the transition.
    void endTransition();
    // The running transition's tween id; 0 when none.
    int32_t transitionTween() const { return m_transitionTween; }
    // Message layers as tween targets, and the open tweenset.
    CStageTweens& tweenTargets() { return m_tweenTargets; }

    // A pointer event's handler fired: ignored while the engine takes no events, limited to
    // one non-penetrating click and one rollover a frame, started now or once the engine can.
    void deliver(const CScriptBlock& handler, int kind, bool penetration);
    // A finished tween's handler: started now or once the engine can, like a pointer event's,
    // but no click of the player's is behind it.
    void deliverCompletion(const CScriptBlock& handler);

  private:
    // Finishes what runs on the layer, then fades it out to 0 or in to its target alpha.
    void fadeLayer(const std::string& name, bool visible);
    bool eventsSuspended() const;
    bool canStartHandler() const;
    // `click`: a pointer click starts it, which is spent when the handler moves the story.
    void startWhenPossible(const CScriptBlock& handler, bool click);
    void stopTransitionTween();
    template <typename T> void startTransitionTween(std::unique_ptr<T> tween);

    CKadrell& m_engine;
    std::shared_ptr<IGraphicsRenderer> m_renderer;
    std::shared_ptr<CKadrellLayer> m_root;
    std::unique_ptr<CStage> m_stage;
    bool m_clickTaken = false;
    bool m_rollOverTaken = false;
    int32_t m_transitionTween = 0;
    // Tweens may outlive this service (the registry belongs to the engine): they check it.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    CStageTweens m_tweenTargets;
    std::shared_ptr<CImageLoaders> m_loaders;
    std::shared_ptr<CLayer> m_avoidLayer;
    std::vector<std::function<void()>> m_clearListeners;
};

} // namespace kadrell
