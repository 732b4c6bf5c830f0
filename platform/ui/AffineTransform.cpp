// Affine transform arithmetic.
#include "platform/ui/AffineTransform.h"

#include <algorithm>
#include <cmath>

namespace pf::ui {

// Holds the transform arithmetic that does not fit inline, treating points as row vectors, so
// concat() applies this transform first and n second.
AffineTransform AffineTransform::rotation(double radians) {
    double cs = std::cos(radians);
    double sn = std::sin(radians);
    return {cs, sn, -sn, cs, 0, 0};
}

AffineTransform AffineTransform::concat(const AffineTransform& n) const {
    return {a * n.a + b * n.c, a * n.b + b * n.d,          c * n.a + d * n.c,
            c * n.b + d * n.d, tx * n.a + ty * n.c + n.tx, tx * n.b + ty * n.d + n.ty};
}

AffineTransform AffineTransform::inverted() const {
    double det = a * d - b * c;
    // A NaN or infinite determinant takes the same way out as zero.
    if (det == 0 || !std::isfinite(det)) {
        return {};
    }
    // Scaling by 2 with tx 6 has determinant 4 and inverts to scale 0.5 with tx -12 / 4 = -3.
    return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
}

Rect AffineTransform::applyToRect(const Rect& r) const {
    // Rotation can make any corner the extreme one, so all four are compared.
    Point corners[] = {apply({r.x, r.y}), apply({r.maxX(), r.y}), apply({r.x, r.maxY()}),
                       apply({r.maxX(), r.maxY()})};
    double minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
    for (const auto& p : corners) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    return {minX, minY, maxX - minX, maxY - minY};
}

}  // namespace pf::ui
