/*
 * Implements the affine operations by right-multiplying the current matrix (M := M x T, R, S or
 * other), so each new transform is applied to a point before those already in M. Every mutating
 * operation and inverse() ends with snap(), and both comparisons use the same 2^-23 threshold
 * through far().
 */
#include "graphics/CMatrix2D.h"

#include <algorithm>
#include <cmath>

namespace kadrell {

namespace {
void snapOne(float& v) {
    if (std::fabs(v) < CMatrix2D::kEpsilon) v = 0;
}
// True when two components are at least kEpsilon apart; smaller gaps count as equal.
bool far(float x, float y) {
    return std::fabs(x - y) >= CMatrix2D::kEpsilon;
}
} // namespace

void CMatrix2D::snap() {
    snapOne(a);
    snapOne(b);
    snapOne(tx);
    snapOne(c);
    snapOne(d);
    snapOne(ty);
}

void CMatrix2D::translate(float x, float y) {
    tx += a * x + b * y;
    ty += c * x + d * y;
    snap();
}

// Combines the columns of M with the rotation; on the identity, rotate(0, 1) gives a=0, b=-1, c=1,
// d=0, which maps (1, 0) to (0, 1).
void CMatrix2D::rotate(float cs, float sn) {
    const float na = a * cs + b * sn;
    const float nb = b * cs - a * sn;
    const float nc = c * cs + d * sn;
    const float nd = d * cs - c * sn;
    a = na;
    b = nb;
    c = nc;
    d = nd;
    snap();
}

void CMatrix2D::rotateDegrees(float degrees) {
    // At 90 degrees the float cosine is about -4.4e-8, under kEpsilon, so snap() inside rotate
    // makes a and d exactly 0.
    const double theta = static_cast<double>(degrees * 3.1415927f / 180.0f);
    rotate(static_cast<float>(std::cos(theta)), static_cast<float>(std::sin(theta)));
}

void CMatrix2D::scale(float sx, float sy) {
    a *= sx;
    c *= sx;
    b *= sy;
    d *= sy;
    snap();
}

void CMatrix2D::multiply(const CMatrix2D& o) {
    // Each new component is built from the old values, so they are read from this copy.
    const CMatrix2D m = *this;
    a = m.a * o.a + m.b * o.c;
    b = m.a * o.b + m.b * o.d;
    tx = m.a * o.tx + m.b * o.ty + m.tx;
    c = m.c * o.a + m.d * o.c;
    d = m.c * o.b + m.d * o.d;
    ty = m.c * o.tx + m.d * o.ty + m.ty;
    snap();
}

CMatrix2D CMatrix2D::inverse() const {
    const float det = a * d - b * c;
    // A singular matrix has no inverse, so an unchanged copy comes back.
    if (det == 0) return *this;
    CMatrix2D r(d / det, -b / det, (b * ty - d * tx) / det, -c / det, a / det,
                (c * tx - a * ty) / det);
    r.snap();
    return r;
}

bool CMatrix2D::differsFrom(const CMatrix2D& o) const {
    return linearPartDiffersFrom(o) || far(tx, o.tx) || far(ty, o.ty);
}

bool CMatrix2D::linearPartDiffersFrom(const CMatrix2D& o) const {
    return far(a, o.a) || far(b, o.b) || far(c, o.c) || far(d, o.d);
}

CMatrix2D::Box CMatrix2D::boxOf(float w, float h) const {
    // Corners are (0,0)-(w,h), not (w-1,h-1).
    const TPoint<float> corners[4] = {apply(0, 0), apply(w, 0), apply(w, h), apply(0, h)};
    Box box{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
    for (const auto& p : corners) {
        box.minX = std::min(box.minX, double(p.x));
        box.maxX = std::max(box.maxX, double(p.x));
        box.minY = std::min(box.minY, double(p.y));
        box.maxY = std::max(box.maxY, double(p.y));
    }
    return box;
}

} // namespace kadrell
