/*
 * Wires the engine to a CStage: the constructor builds the root group and the stage, and adds an
 * overlay that draws the avoid picture when one is set. Transitions register one tween with the
 * engine's tween registry, and its completion calls endTransition, which flips the pages and
 * restores the engine's status; only one transition tween id is held at a time. Pointer handlers
 * arrive through deliver, which drops them while the engine takes no events and lets one
 * non-penetrating click and one rollover through per update. A handler then runs at once or is
 * posted back to the engine until it can start.
 */
#include "graphics/tags/CKadrellStage.h"

#include <vector>

#include "graphics/CLayer.h"
#include "graphics/CSurface.h"
#include "graphics/image/CImageLoaders.h"
#include "graphics/CTargetTween.h"
#include "graphics/ILayer.h"
#include "script/CKadrell.h"
#include "tween/TTween.h"

namespace kadrell {

CKadrellStage::CKadrellStage(CKadrell& engine, std::shared_ptr<IGraphicsRenderer> renderer,
                             CStage::Settings settings, CInputBase* input)
    : m_engine(engine), m_renderer(renderer),
      m_root(std::make_shared<CKadrellLayer>(renderer, &engine)),
      m_stage(std::make_unique<CStage>(renderer, m_root, std::move(settings), input)) {
    // The avoid picture is drawn with the stage's screen matrix at full alpha, and its handled
    // flags are cleared after each draw.
    m_stage->addOverlay([this] {
        if (!m_avoidLayer) return;
        m_avoidLayer->render(m_stage->screenMatrix(), 1.0f);
        m_avoidLayer->clearHandledFlags();
    });
}

std::shared_ptr<CKadrellLayer> CKadrellStage::findLayer(std::string_view path) const {
    // Null both when nothing is at the path and when the node found is not a CKadrellLayer.
    return std::dynamic_pointer_cast<CKadrellLayer>(m_root->findLayer(path));
}

std::shared_ptr<CKadrellLayer> CKadrellStage::makeGroup() const {
    return std::make_shared<CKadrellLayer>(m_renderer, &m_engine);
}

std::shared_ptr<CKadrellLayer> CKadrellStage::makePicture(std::shared_ptr<ILayer> content) const {
    return std::make_shared<CKadrellLayer>(m_renderer, &m_engine, std::move(content));
}

std::shared_ptr<CKadrellLayer>
CKadrellStage::makeObject(std::shared_ptr<IDisplayObject> object) const {
    return std::make_shared<CKadrellLayer>(m_renderer, &m_engine, std::move(object));
}

// Clearing both flags before the input pass makes deliver's one-click and one-rollover limits
// count per update.
void CKadrellStage::update(uint32_t) {
    m_clickTaken = false;
    m_rollOverTaken = false;
    m_stage->inputPass();
}

void CKadrellStage::finishTransition() {
    // Its completion flips and restores the status; an id no longer registered is ignored.
    if (m_transitionTween != 0) m_engine.tweens().finishTween(m_transitionTween);
}

void CKadrellStage::stopTransitionTween() {
    // Resetting the id to 0 makes finishTransition and a later stop ignore the stopped tween.
    if (m_transitionTween != 0) m_engine.tweens().stopTween(m_transitionTween);
    m_transitionTween = 0;
}

template <typename T> void CKadrellStage::startTransitionTween(std::unique_ptr<T> tween) {
    // Stopping the previous tween first means a running transition is cut off before the new one
    // is registered.
    stopTransitionTween();
    // The weak pointer to m_alive makes the completion do nothing once this service is destroyed,
    // because the registry belongs to the engine and can outlive it.
    tween->setCompletion([this, alive = std::weak_ptr<int>(m_alive)] {
        if (!alive.expired()) endTransition();
    });
    m_transitionTween = m_engine.tweens().registerTween(std::move(tween));
}

void CKadrellStage::crossFade(uint32_t time) {
    m_stage->beginCrossFade();
    // The transition layer's alpha goes from 0 to 1 over `time` ms.
    auto tween = std::make_unique<TTween<float>>(
        [layer = m_stage->transitionLayer()](float alpha) { layer->setAlpha(alpha); }, 0.0f, 1.0f,
        time, 0);
    startTransitionTween(std::move(tween));
}

void CKadrellStage::ruleTransition(int vague, uint32_t time) {
    m_stage->beginRuleTransition(vague);
    // The step range is widened by vague on both ends: vague 64 gives steps from -64 to 319.
    auto tween = std::make_unique<TTween<int>>(
        [this, alive = std::weak_ptr<int>(m_alive)](int step) {
            if (!alive.expired()) m_stage->setTransitionStep(step);
        },
        -vague, 255 + vague, time, 0);
    startTransitionTween(std::move(tween));
}

void CKadrellStage::endTransition() {
    // The id is cleared before the flip, so a later stopTransitionTween does not act on a finished
    // tween.
    m_transitionTween = 0;
    m_stage->flip();
    m_engine.restoreStatus();
}

void CKadrellStage::clearLayers() {
    // A reset: the transition is dropped with the layers; the engine sets its own status.
    stopTransitionTween();
    // The names are copied first because setLayer with null would change the child map while it is
    // being iterated.
    std::vector<std::string> names;
    for (const auto& [name, child] : m_root->backChildren())
        names.push_back(name);
    for (const auto& name : names)
        m_root->setLayer(name, nullptr);
    // The flip shows the emptied back page.
    m_stage->flip();
    // This stops the message-layer tweens and drops any open tweenset.
    m_tweenTargets.reset(m_engine.tweens());
    // Listeners run last, after the tree and the tween targets are cleared.
    for (const auto& listener : m_clearListeners) listener();
}

void CKadrellStage::setLayersVisible(const std::vector<std::string>& names, bool visible) {
    // Each layer is faded over fadeLayer's second rather than switched; a missing name is skipped.
    for (const auto& name : names)
        fadeLayer(name, visible);
}

void CKadrellStage::setLayerVisible(const std::string& name, bool visible) {
    if (auto layer = findLayer(name)) layer->setVisible(visible);
}

void CKadrellStage::showAvoidPicture(const std::string& file) {
    // The old picture is dropped and a redraw requested before anything is read. An empty or
    // unreadable file therefore leaves no avoid picture.
    m_avoidLayer.reset();
    m_stage->requestRedraw();
    if (file.empty()) return;
    auto picture = std::make_shared<CSurface>();
    // A nonzero result from loadFile counts as failure. Missing loaders or a zero-size picture
    // fail the same way, which also keeps the scale divisions below from dividing by zero.
    if (!m_loaders || m_loaders->loadFile(*picture, file) || picture->getWidth() <= 0 || picture->getHeight() <= 0) {
        m_engine.log(1, "avoid: the picture \"" + file + "\" cannot be read");
        return;
    }
    std::shared_ptr<CLayer> layer = m_renderer->createLayer();
    if (!layer) return;
    // The scales stretch the picture to the stage: a 640x480 picture on a 1280x720 stage gets 2
    // and 1.5.
    layer->setXScale(static_cast<float>(m_stage->width()) / static_cast<float>(picture->getWidth()));
    layer->setYScale(static_cast<float>(m_stage->height()) / static_cast<float>(picture->getHeight()));
    layer->setSurface(std::move(picture));
    m_avoidLayer = std::move(layer);
}

void CKadrellStage::fadeLayer(const std::string& name, bool visible) {
    // The hide and backlog modes fade their layers out and back in over a second.
    constexpr uint32_t kFadeMs = 1000;
    std::shared_ptr<CKadrellLayer> layer = findLayer(name);
    if (!layer) return;
    // Whatever runs on the layer (also a fade still under way) jumps to its end first, so the
    // fade is the only thing driving alpha.
    layer->finishTweens();
    // A fade-out goes from the current alpha to 0 and leaves visibility as it was. A fade-in first
    // sets alpha to 0 and makes the layer visible, so it does not show at its old alpha.
    float from = layer->getAlpha();
    float to = 0.0f;
    if (visible) {
        from = 0.0f;
        to = layer->targetAlpha();
        layer->setAlpha(0.0f);
        layer->setVisible(true);
    }
    auto fade =
        std::make_unique<CTargetTween>(layer, &IDisplayObject::setAlpha, from, to, kFadeMs, 0);
    // The id is kept on the layer, so a later finishTweens or stopTweens reaches this fade.
    layer->addTween(m_engine.tweens().registerTween(std::move(fade)));
}

bool CKadrellStage::eventsSuspended() const {
    // Events are dropped in the Hidden, Backlog, Frozen and Exit statuses.
    switch (m_engine.status()) {
    case CKadrell::Hidden:
    case CKadrell::Backlog:
    case CKadrell::Frozen:
    case CKadrell::Exit:
        return true;
    default:
        return false;
    }
}

bool CKadrellStage::canStartHandler() const {
    // Handlers start only in these four statuses; any other status defers them through
    // startWhenPossible.
    switch (m_engine.status()) {
    case CKadrell::Running:
    case CKadrell::ClickWait:
    case CKadrell::Stopped:
    case CKadrell::Waiting:
        return true;
    default:
        return false;
    }
}

void CKadrellStage::deliver(const CScriptBlock& handler, int kind, bool penetration) {
    if (eventsSuspended()) return;
    if (!penetration) {
        // Only click and rollover are limited per frame. The first non-penetrating one claims its
        // flag, and penetrating events neither check nor claim it.
        bool* taken = kind == kEventClick ? &m_clickTaken : kind == kEventRollOver ? &m_rollOverTaken : nullptr;
        if (taken) {
            if (*taken) return;
            *taken = true;
        }
    }
    // Only a click passes click=true, so only a click can spend the decide.
    startWhenPossible(handler, kind == kEventClick);
}

void CKadrellStage::deliverCompletion(const CScriptBlock& handler) {
    // Completion handlers skip the per-frame limits and never spend a click.
    if (!eventsSuspended()) startWhenPossible(handler, false);
}

void CKadrellStage::startWhenPossible(const CScriptBlock& handler, bool click) {
    if (canStartHandler()) {
        // A click that moved the story is spent: it must not also pass the first click wait
        // of the page it led to.
        if (m_engine.runHandler(handler) && click) m_engine.useDecide();
        return;
    }
    // A transition, movie, request or dialog is in the way: try again next frame.
    m_engine.post([this, handler] {
        // The retry passes click as false and checks suspension again, because the status may have
        // changed since the event.
        if (!eventsSuspended()) startWhenPossible(handler, false);
    });
}

} // namespace kadrell
