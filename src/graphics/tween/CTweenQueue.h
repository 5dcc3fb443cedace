#pragma once
// Tweens that run one after another: only the front one runs.
#include <deque>
#include <memory>

#include "graphics/tween/ITween.h"

namespace kadrell {

class CTweenQueue : public ITween {
public:
    void push(std::unique_ptr<ITween> tween) { m_tweens.push_back(std::move(tween)); }
    bool empty() const { return m_tweens.empty(); }

    bool update(uint32_t now) override {
        // The next tween takes this same clock value as its first, so zero-length tweens can
        // all end in one frame.
        while (!m_tweens.empty()) {
            if (!m_tweens.front()->update(now)) return false;
            m_tweens.pop_front();
        }
        return true;
    }
    void stop() override {
        while (!m_tweens.empty()) {
            m_tweens.front()->stop();
            m_tweens.pop_front();
        }
    }
    void finish() override {
        while (!m_tweens.empty()) {
            m_tweens.front()->finish();
            m_tweens.pop_front();
        }
    }

private:
    std::deque<std::unique_ptr<ITween>> m_tweens;
};

} // namespace kadrell
