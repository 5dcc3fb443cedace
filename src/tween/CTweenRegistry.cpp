/*
 * Holds the engine's tweens under increasing ids and advances them once per frame, erasing each
 * one whose update reports that it has ended.
 */
#include "tween/CTweenRegistry.h"

namespace kadrell {

int32_t CTweenRegistry::registerTween(std::unique_ptr<ITween> tween) {
    const int32_t id = m_nextId++;
    (m_passing ? m_pending : m_active)[id] = std::move(tween);
    return id;
}

ITween* CTweenRegistry::findTween(int32_t id) const {
    if (auto it = m_active.find(id); it != m_active.end()) return it->second.get();
    if (auto it = m_pending.find(id); it != m_pending.end()) return it->second.get();
    return nullptr;
}

void CTweenRegistry::finishTween(int32_t id) {
    if (ITween* tween = findTween(id)) tween->finish();
}

void CTweenRegistry::stopTween(int32_t id) {
    if (ITween* tween = findTween(id)) tween->stop();
}

void CTweenRegistry::updateTweens(uint32_t now) {
    m_passing = true;
    for (auto it = m_active.begin(); it != m_active.end();) {
        if (it->second->update(now))
            it = m_active.erase(it);
        else
            ++it;
    }
    m_passing = false;
    // Ids only grow, so merge never meets a key that m_active already holds.
    m_active.merge(m_pending);
    m_pending.clear();
}

} // namespace kadrell
