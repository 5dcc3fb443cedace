/*
 * Evaluates numbered easing curves in (t, b, c, d) form: elapsed time, start value, change and
 * duration. Each in-out curve works in h, the time in half-durations. It runs the in curve up to
 * the midpoint and the mirrored out curve after it. Bounce and elastic curves share helpers.
 * bounce gives the out-bounce offset, and elastic picks the amplitude, phase shift and period from
 * the shape or from the change and duration. easingNumber maps an attribute name to its curve
 * number by a linear search.
 */
#include "tween/Easing.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace kadrell {

namespace {

// The curves were tuned with single-precision constants; their widened values keep the
// numbers the games were made with. The in-out elastic period factor is 0.3f * 1.5f, one step
// above 0.45f.
constexpr double kHalfPi = 1.5707963705062866;
constexpr double kPi = 3.1415927410125732;
constexpr double kTwoPi = 6.2831854820251465;
constexpr double kBackDefault = 1.7015800476074219;
constexpr double kBackInOut = 1.524999976158142;
constexpr double kElasticPeriod = 0.30000001192092896;
constexpr double kElasticPeriodInOut = 0.45000001788139343;

// Four parabolic arcs share one curvature, and each peak is higher than the last. At w = 1 the
// last arc gives 7.5625·0.0455² + 0.984375 ≈ 1, so the bounce lands on c.
double bounce(double x, double c, double d) {
    const double w = x / d;
    if (w < 0.3636363744735718) return c * (7.5625 * w * w);
    if (w < 0.7272727489471436) {
        const double v = w - 0.5454545617103577;
        return c * (7.5625 * v * v + 0.75);
    }
    if (w < 0.9090909361839294) {
        const double v = w - 0.8181818127632141;
        return c * (7.5625 * v * v + 0.9375);
    }
    const double v = w - 0.9545454382896423;
    return c * (7.5625 * v * v + 0.984375);
}

struct Elastic {
    double amplitude, shift, period;
};

// Either way the shift makes the in curve reach b + c at u = 1. With amplitude c, sin(-π/2) = -1.
// With amplitude a, sin(-asin(c/a)) = -c/a. An amplitude whose whole part is below |c| falls back
// to c.
Elastic elastic(double c, double d, double periodFactor, const EasingShape& shape) {
    Elastic e;
    // With d = 1000 and no set period, the in and out curves oscillate every 300 ms.
    e.period = shape.period != 0 ? shape.period : d * periodFactor;
    if (shape.overshoot == 0 || std::trunc(std::fabs(c)) > shape.overshoot) {
        e.amplitude = c;
        e.shift = e.period / 4;
    } else {
        e.amplitude = shape.overshoot;
        e.shift = e.period / kTwoPi * std::asin(c / e.amplitude);
    }
    return e;
}

} // namespace

double ease(int number, double t, double b, double c, double d, const EasingShape& shape) {
    // u is progress over the whole duration and h over half of it: t = 250 and d = 1000 give u =
    // 0.25 and h = 0.5.
    const double u = t / d;
    const double h = t / (d / 2);
    // Only the back curves read s. For them an unset overshoot means the default, so there is no
    // way to ask for zero overshoot.
    const double s = shape.overshoot != 0 ? shape.overshoot : kBackDefault;
    switch (number) {
    case 1: return c * u * u + b;
    case 2: return -c * u * (u - 2) + b;
    case 3: {
        if (h < 1) return c / 2 * h * h + b;
        const double v = h - 1;
        return -c / 2 * (v * (v - 2) - 1) + b;
    }
    case 4: return c * u * u * u + b;
    case 5: {
        const double v = u - 1;
        return c * (v * v * v + 1) + b;
    }
    case 6: {
        if (h < 1) return c / 2 * h * h * h + b;
        const double v = h - 2;
        return c / 2 * (v * v * v + 2) + b;
    }
    case 7: return c * u * u * u * u + b;
    case 8: {
        const double v = u - 1;
        return -c * (v * v * v * v - 1) + b;
    }
    case 9: {
        if (h < 1) return c / 2 * h * h * h * h + b;
        const double v = h - 2;
        return -c / 2 * (v * v * v * v - 2) + b;
    }
    case 10: return c * u * u * u * u * u + b;
    case 11: {
        const double v = u - 1;
        return c * (v * v * v * v * v + 1) + b;
    }
    case 12: {
        if (h < 1) return c / 2 * h * h * h * h * h + b;
        const double v = h - 2;
        return c / 2 * (v * v * v * v * v + 2) + b;
    }
    // At t = 0 the formula would give b + c·2^-10 rather than b, so the start is pinned.
    case 13: return t == 0 ? b : c * std::pow(2, 10 * (u - 1)) + b;
    // In the same way, the out curve would only reach b + c·(1 - 2^-10) at t = d, so the end is
    // pinned.
    case 14: return t == d ? b + c : c * (1 - std::pow(2, -10 * t / d)) + b;
    case 15:
        if (t == 0) return b;
        if (t == d) return b + c;
        if (h < 1) return c / 2 * std::pow(2, 10 * (h - 1)) + b;
        return c / 2 * (2 - std::pow(2, -10 * (h - 1))) + b;
    case 16: return -c * (std::sqrt(1 - u * u) - 1) + b;
    case 17: {
        const double v = u - 1;
        return c * std::sqrt(1 - v * v) + b;
    }
    case 18: {
        if (h < 1) return -c / 2 * (std::sqrt(1 - h * h) - 1) + b;
        const double v = h - 2;
        return c / 2 * (std::sqrt(1 - v * v) + 1) + b;
    }
    case 19: return -c * std::cos(u * kHalfPi) + c + b;
    case 20: return c * std::sin(u * kHalfPi) + b;
    case 21: return -c / 2 * (std::cos(kPi * t / d) - 1) + b;
    case 22: return c * u * u * ((s + 1) * u - s) + b;
    case 23: {
        const double v = u - 1;
        return c * (v * v * ((s + 1) * v + s) + 1) + b;
    }
    case 24: {
        // The in-out back overshoot is s scaled by kBackInOut. With the default s this is about
        // 2.595.
        const double s2 = s * kBackInOut;
        if (h < 1) return c / 2 * (h * h * ((s2 + 1) * h - s2)) + b;
        const double v = h - 2;
        return c / 2 * (v * v * ((s2 + 1) * v + s2) + 2) + b;
    }
    case 25: {
        if (t == 0) return b;
        if (u == 1) return b + c;
        const Elastic e = elastic(c, d, kElasticPeriod, shape);
        const double v = u - 1;
        return -(e.amplitude * std::pow(2, 10 * v) * std::sin((v * d - e.shift) * kTwoPi / e.period)) + b;
    }
    case 26: {
        if (t == 0) return b;
        if (u == 1) return b + c;
        const Elastic e = elastic(c, d, kElasticPeriod, shape);
        return e.amplitude * std::pow(2, -10 * u) * std::sin((u * d - e.shift) * kTwoPi / e.period) + c + b;
    }
    case 27: {
        if (t == 0) return b;
        // h == 2 is the same moment as t == d.
        if (h == 2) return b + c;
        const Elastic e = elastic(c, d, kElasticPeriodInOut, shape);
        const double v = h - 1;
        const double wave = std::sin((v * d - e.shift) * kTwoPi / e.period);
        // Each half carries half the amplitude. The in half grows towards the midpoint, and the
        // out half decays from it on top of b + c.
        if (h < 1) return -0.5 * e.amplitude * std::pow(2, 10 * v) * wave + b;
        return 0.5 * e.amplitude * std::pow(2, -10 * v) * wave + c + b;
    }
    // The in-bounce is the out-bounce run backwards from the end and taken away from c.
    case 28: return c - bounce(d - t, c, d) + b;
    case 29: return bounce(t, c, d) + b;
    case 30:
        // Each half is a half-height bounce over doubled time. The first half mirrors an in-bounce
        // up to 0.5·c, and the second adds an out-bounce on top of 0.5·c.
        if (t < d / 2) return 0.5 * (c - bounce(d - 2 * t, c, d)) + b;
        return 0.5 * bounce(2 * t - d, c, d) + 0.5 * c + b;
    // Any number outside 1–30, 0 included, is linear: t = 500, d = 1000, b = 0 and c = 10 give 5.
    default: return c / d * t + b;
    }
}

int easingNumber(std::string_view name) {
    static constexpr std::array<std::string_view, kEasingCount> kNames = {
        "",                 "easein_quad",      "easeout_quad",    "easeinout_quad",
        "easein_cubic",     "easeout_cubic",    "easeinout_cubic", "easein_quart",
        "easeout_quart",    "easeinout_quart",  "easein_quint",    "easeout_quint",
        "easeinout_quint",  "easein_expo",      "easeout_expo",    "easeinout_expo",
        "easein_circ",      "easeout_circ",     "easeinout_circ",  "easein_sine",
        "easeout_sine",     "easeinout_sine",   "easein_back",     "easeout_back",
        "easeinout_back",   "easein_elastic",   "easeout_elastic", "easeinout_elastic",
        "easein_bounce",    "easeout_bounce",   "easeinout_bounce"};
    // Index 0 is never compared, so 0 comes only from the fall-through, for a name that matches no
    // curve.
    for (int number = 1; number < kEasingCount; ++number)
        if (kNames[static_cast<std::size_t>(number)] == name) return number;
    return 0;
}

} // namespace kadrell
