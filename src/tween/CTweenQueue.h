#pragma once
// Tweens that run one after another: only the front one runs.
#include <cstddef>
#include <deque>
#include <memory>

#include "tween/ITween.h"

namespace kadrell {

class CTweenQueue : public ITween {
public:
    void push(std::unique_ptr<ITween> tween) { m_tweens.push_back(std::move(tween)); }
    bool empty() const { return m_tweens.empty(); }
    std::size_t size() const { return m_tweens.size(); }

    bool update(uint32_t now) override {
        // The next tween takes this same clock value as its first, so zero-length tweens can
        // all end in one frame.
        Busy busy(*this);
        while (!m_tweens.empty()) {
            if (!m_tweens.front()->update(now)) return false;
            // A completion may have stopped or finished the whole queue meanwhile; the tweens
            // it ended are still here (see Busy) and report done in turn.
            m_tweens.pop_front();
        }
        return true;
    }
    void stop() override { endAll(false); }
    void finish() override { endAll(true); }

private:
    // A completion run from inside this queue (deleting the layer, a handler running a script)
    // may call stop or finish on the queue again. Tweens are only destroyed once no call of
    // the queue is under way, so none is destroyed while one of its own functions runs.
    struct Busy {
        explicit Busy(CTweenQueue& queue) : queue(queue) { ++queue.m_depth; }
        ~Busy() {
            if (--queue.m_depth == 0 && queue.m_ended) {
                queue.m_ended = false;
                queue.m_tweens.clear();
            }
        }
        CTweenQueue& queue;
    };

    void endAll(bool finish) {
        Busy busy(*this);
        // By index: a completion may end the queue again, which only marks tweens finished.
        for (std::size_t i = 0; i < m_tweens.size(); ++i) {
            if (finish)
                m_tweens[i]->finish();
            else
                m_tweens[i]->stop();
        }
        m_ended = true;
    }

    std::deque<std::unique_ptr<ITween>> m_tweens;
    int m_depth = 0;
    bool m_ended = false;
};

} // namespace kadrell
