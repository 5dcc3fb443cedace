#pragma once
// Every running tween of the engine under an integer id. Tweens registered during the
// per-frame pass (by completions, or scripts they start) join it from the next frame.
#include <cstdint>
#include <map>
#include <memory>

#include "tween/ITween.h"

namespace kadrell {

class CTweenRegistry {
public:
    // Ids start at 1 and are never reused.
    int32_t registerTween(std::unique_ptr<ITween> tween);
    // The tween under `id`, or null once it has ended.
    ITween* findTween(int32_t id) const;
    void finishTween(int32_t id);
    void stopTween(int32_t id);
    // The per-frame pass.
    void updateTweens(uint32_t now);
    std::size_t size() const { return m_active.size() + m_pending.size(); }

private:
    // Ordered maps: the pass visits tweens in the order they were registered, so when two drive
    // the same property the later one wins, run after run.
    std::map<int32_t, std::unique_ptr<ITween>> m_active, m_pending;
    bool m_passing = false;
    int32_t m_nextId = 1;
};

} // namespace kadrell
