#pragma once
// An axis-aligned rectangle whose right and bottom are inclusive: right = left + width - 1,
// bottom = top + height - 1. Scripts give rectangles both ways (x,y,w,h and x1,y1,x2,y2), so
// all six values are stored and every setter keeps them consistent. An all-zero rectangle
// means "not set" wherever a rectangle is optional (clip, drag area).
#include "core/TPoint.h"

namespace kadrell {

template <typename T> class TRect {
  public:
    constexpr TRect() = default;
    constexpr TRect(T left, T top, T width, T height)
        : m_left(left), m_top(top), m_width(width), m_height(height), m_right(left + width - 1),
          m_bottom(top + height - 1) {}

    static constexpr TRect fromEdges(T left, T top, T right, T bottom) {
        return TRect(left, top, right - left + 1, bottom - top + 1);
    }

    constexpr T left() const { return m_left; }
    constexpr T top() const { return m_top; }
    constexpr T width() const { return m_width; }
    constexpr T height() const { return m_height; }
    constexpr T right() const { return m_right; }
    constexpr T bottom() const { return m_bottom; }

    // Moving an edge by its left/top value keeps the size; setting the size or the far edge
    // keeps left/top.
    constexpr void setLeft(T value) {
        m_left = value;
        m_right = m_left + m_width - 1;
    }
    constexpr void setTop(T value) {
        m_top = value;
        m_bottom = m_top + m_height - 1;
    }
    constexpr void setWidth(T value) {
        m_width = value;
        m_right = m_left + m_width - 1;
    }
    constexpr void setHeight(T value) {
        m_height = value;
        m_bottom = m_top + m_height - 1;
    }
    constexpr void setRight(T value) {
        m_right = value;
        m_width = m_right - m_left + 1;
    }
    constexpr void setBottom(T value) {
        m_bottom = value;
        m_height = m_bottom - m_top + 1;
    }

    constexpr bool isZero() const {
        return m_left == T{} && m_top == T{} && m_width == T{} && m_height == T{};
    }

    // All four edges inclusive.
    constexpr bool contains(T x, T y) const {
        return x >= m_left && x <= m_right && y >= m_top && y <= m_bottom;
    }
    constexpr bool contains(const TPoint<T>& p) const { return contains(p.x, p.y); }

    constexpr bool operator==(const TRect&) const = default;

  private:
    T m_left{};
    T m_top{};
    T m_width{};
    T m_height{};
    T m_right = T(-1);
    T m_bottom = T(-1);
};

} // namespace kadrell
