#pragma once
// A tween of one float property of a display object, made by the tween tags and the engine's
// own fades. The tween does not keep its object alive: once the object is gone (a deleted
// layer) it ends quietly, with no further value and no completion.
#include <memory>
#include <utility>

#include "graphics/IDisplayObject.h"
#include "tween/TTween.h"

namespace kadrell {

class CTargetTween : public ITween {
  public:
    using Property = void (IDisplayObject::*)(float);

    CTargetTween(const std::shared_ptr<IDisplayObject>& target, Property property, float from,
                 float to, uint32_t duration, uint32_t delay)
        : m_target(target),
          m_tween([object = target.get(), property](float v) { (object->*property)(v); }, from, to,
                  duration, delay) {}

    TTween<float>& tween() { return m_tween; }

    bool update(uint32_t now) override {
        if (m_target.expired()) m_tween.stop();
        return m_tween.update(now);
    }
    void stop() override { m_tween.stop(); }
    void finish() override {
        if (m_target.expired())
            m_tween.stop();
        else
            m_tween.finish();
    }

  private:
    std::weak_ptr<IDisplayObject> m_target;
    TTween<float> m_tween;
};

} // namespace kadrell
