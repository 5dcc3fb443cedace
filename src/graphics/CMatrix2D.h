#pragma once
// A 2x3 affine matrix a, b, tx / c, d, ty: (x, y) -> (a x + b y + tx, c x + d y + ty).
// Every operation snaps components smaller than 2^-23 to exactly 0, so sin/cos noise does not
// turn an axis-aligned matrix into a rotated one.
#include "core/TPoint.h"

namespace kadrell {

class CMatrix2D {
  public:
    static constexpr float kEpsilon = 1.1920929e-7f; // 2^-23

    float a = 1, b = 0, tx = 0, c = 0, d = 1, ty = 0;

    constexpr CMatrix2D() = default;
    constexpr CMatrix2D(float a_, float b_, float tx_, float c_, float d_, float ty_)
        : a(a_), b(b_), tx(tx_), c(c_), d(d_), ty(ty_) {}

    void snap();
    // M := M x T(x, y).
    void translate(float x, float y);
    // M := M x R, with the cosine and sine given.
    void rotate(float cs, float sn);
    void rotateDegrees(float degrees);
    // M := M x S(sx, sy).
    void scale(float sx, float sy);
    // M := M x other.
    void multiply(const CMatrix2D& other);
    // A singular matrix is returned unchanged.
    CMatrix2D inverse() const;

    TPoint<float> apply(TPoint<float> p) const {
        return {a * p.x + b * p.y + tx, c * p.x + d * p.y + ty};
    }
    TPoint<float> apply(float x, float y) const { return apply(TPoint<float>(x, y)); }

    // The axis-aligned box around the rectangle (0, 0)-(w, h) once transformed, in double so
    // that huge coordinates can be clamped before they reach an int; NaN or infinite when the
    // matrix is.
    struct Box {
        double minX, minY, maxX, maxY;
    };
    Box boxOf(float w, float h) const;

    bool isTranslationOnly() const { return a == 1 && b == 0 && c == 0 && d == 1; }
    // Some component differs by 2^-23 or more.
    bool differsFrom(const CMatrix2D& other) const;
    // Same as differsFrom, looking at a, b, c, d only.
    bool linearPartDiffersFrom(const CMatrix2D& other) const;

    bool operator==(const CMatrix2D&) const = default;
};

} // namespace kadrell
