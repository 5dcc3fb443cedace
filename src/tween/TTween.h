#pragma once
// A tween of one numeric property: eases from one value to another over a duration, with an
// optional delay, repeats, reversing strokes (yoyo) and a pause between strokes.
#include <cmath>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

#include "tween/Easing.h"
#include "tween/ITween.h"

namespace kadrell {

template <typename T> class TTween : public ITween {
public:
    using Setter = std::function<void(T)>;
    using Completion = std::function<void()>;

    TTween(Setter setter, T from, T to, uint32_t duration, uint32_t delay)
        : m_from(from), m_to(to), m_duration(duration), m_delay(delay), m_setter(std::move(setter)) {}

    void setEase(int number) { m_ease = number; }
    void setShape(const EasingShape& shape) { m_shape = shape; }
    void setRepeat(int32_t repeat) { m_repeat = repeat; } // -1: for ever
    void setYoyo(int32_t yoyo) { m_yoyo = yoyo; }          // -1: for ever
    int32_t yoyo() const { return m_yoyo; }
    void setLoopDelay(uint32_t loopDelay) { m_loopDelay = loopDelay; }
    void setCompletion(Completion completion) { m_completion = std::move(completion); }
    bool reversed() const { return m_reversed; }
    bool finished() const { return m_finished; }

    bool update(uint32_t now) override {
        if (m_finished) return true;
        if (!m_started) {
            // A flag rather than start == 0: a start that lands on clock value 0 is still a start.
            m_started = true;
            m_start = now + m_delay;
            m_end = m_start + m_duration;
        }
        if (notAfter(now, m_start)) {
            set(m_from);
            return false;
        }
        if (notAfter(m_end, now)) {
            if (m_repeat == 0 && m_yoyo == 0) {
                complete(m_to);
                return true;
            }
            // A late frame keeps the stroke's phase, unless it is a whole stroke late.
            const uint32_t over = now - m_end;
            const uint32_t kept = over < m_duration ? over : 0;
            m_start = now + m_loopDelay - kept;
            m_end = m_start + m_duration;
            if (m_repeat != 0) {
                if (m_repeat != -1) --m_repeat;
            } else {
                if (m_yoyo != -1) --m_yoyo;
                std::swap(m_from, m_to);
                m_reversed = !m_reversed;
            }
            if (notAfter(now, m_start)) {
                set(m_from);
                return false;
            }
        }
        const double t = static_cast<double>(now - m_start);
        set(ease(m_ease, t, m_from, m_to - m_from, static_cast<double>(m_duration), m_shape));
        return false;
    }

    void stop() override { m_finished = true; }

    void finish() override {
        if (m_finished) return;
        // An odd number of reversals left would end the tween where it started this stroke.
        complete(m_yoyo > 0 && m_yoyo % 2 == 1 ? m_from : m_to);
    }

private:
    // `a` is not after `b` on the wrapping clock. Compared by difference, so a stroke that
    // spans the wrap of the 32-bit clock neither ends at once nor holds its from value for ever.
    static bool notAfter(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) <= 0; }

    void set(double value) {
        if constexpr (std::is_integral_v<T>)
            m_setter(static_cast<T>(std::trunc(value)));
        else
            m_setter(static_cast<T>(value));
    }
    void complete(double value) {
        set(value);
        m_finished = true;
        if (m_completion) m_completion();
    }

    int m_ease = 0;
    EasingShape m_shape;
    double m_from, m_to;
    uint32_t m_duration, m_delay;
    uint32_t m_start = 0, m_end = 0;
    bool m_started = false;
    int32_t m_repeat = 0, m_yoyo = 0;
    uint32_t m_loopDelay = 0;
    bool m_reversed = false;
    bool m_finished = false;
    Setter m_setter;
    Completion m_completion;
};

} // namespace kadrell
