#pragma once
// A point in client pixels (int) or game units (float).

namespace kadrell {

template <typename T> struct TPoint {
    T x{};
    T y{};

    constexpr TPoint() = default;
    constexpr TPoint(T x_, T y_) : x(x_), y(y_) {}

    constexpr T getX() const { return x; }
    constexpr T getY() const { return y; }
    constexpr void setX(T value) { x = value; }
    constexpr void setY(T value) { y = value; }

    constexpr bool operator==(const TPoint&) const = default;
};

} // namespace kadrell
