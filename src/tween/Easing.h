#pragma once
// The 31 easing curves of tweens. Numbers are script-visible (text animations name them too).
#include <optional>
#include <string_view>

namespace kadrell {

constexpr int kEasingCount = 31;

struct EasingShape {
    double overshoot = 0; // back: overshoot s (0 = 1.70158); elastic: amplitude (0 = derived)
    double period = 0;    // elastic: period (0 = derived from the duration)
};

// The value at time t of a stroke of duration d from b changing by c. Numbers outside 1–30
// are linear.
double ease(int number, double t, double b, double c, double d, const EasingShape& shape = {});

// The number of an `ease` attribute name ("easein_quad" …); 0 (linear) for anything else.
int easingNumber(std::string_view name);

} // namespace kadrell
