#include "graphics/tags/CKadrellStage.h"

#include <vector>

#include "graphics/ILayer.h"
#include "script/CKadrell.h"

namespace kadrell {

CKadrellStage::CKadrellStage(CKadrell& engine, std::shared_ptr<IGraphicsRenderer> renderer,
                             CStage::Settings settings, CInputBase* input)
    : m_engine(engine), m_renderer(renderer),
      m_root(std::make_shared<CKadrellLayer>(renderer, &engine)),
      m_stage(std::make_unique<CStage>(renderer, m_root, std::move(settings), input)) {}

std::shared_ptr<CKadrellLayer> CKadrellStage::findLayer(std::string_view path) const {
    return std::dynamic_pointer_cast<CKadrellLayer>(m_root->findLayer(path));
}

std::shared_ptr<CKadrellLayer> CKadrellStage::makeGroup() const {
    return std::make_shared<CKadrellLayer>(m_renderer, &m_engine);
}

std::shared_ptr<CKadrellLayer> CKadrellStage::makePicture(std::shared_ptr<ILayer> content) const {
    return std::make_shared<CKadrellLayer>(m_renderer, &m_engine, std::move(content));
}

void CKadrellStage::update(uint32_t) {
    m_clickTaken = false;
    m_rollOverTaken = false;
    m_stage->inputPass();
}

void CKadrellStage::clearLayers() {
    std::vector<std::string> names;
    for (const auto& [name, child] : m_root->backChildren())
        names.push_back(name);
    for (const auto& name : names)
        m_root->setLayer(name, nullptr);
    m_stage->flip();
}

void CKadrellStage::setLayersVisible(const std::vector<std::string>& names, bool visible) {
    for (const auto& name : names)
        setLayerVisible(name, visible);
}

void CKadrellStage::setLayerVisible(const std::string& name, bool visible) {
    if (auto layer = findLayer(name)) layer->setVisible(visible);
}

bool CKadrellStage::eventsSuspended() const {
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
        bool* taken = kind == kEventClick ? &m_clickTaken : kind == kEventRollOver ? &m_rollOverTaken : nullptr;
        if (taken) {
            if (*taken) return;
            *taken = true;
        }
    }
    startWhenPossible(handler);
}

void CKadrellStage::startWhenPossible(const CScriptBlock& handler) {
    if (canStartHandler()) {
        m_engine.runHandler(handler);
        return;
    }
    // A transition, movie, request or dialog is in the way: try again next frame.
    m_engine.post([this, handler] {
        if (!eventsSuspended()) startWhenPossible(handler);
    });
}

} // namespace kadrell
