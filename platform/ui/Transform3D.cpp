// Three-dimensional transforms: construction and composition.
#include "platform/ui/Transform3D.h"

#include <cmath>

namespace pf::ui {

// Builds and combines 4x4 matrices for points written as row vectors, which is why translation
// sits in the fourth row. The builders start from a default matrix and set only the entries they
// need.
Transform3D Transform3D::translation(double tx, double ty, double tz) {
    Transform3D t;
    t.m41 = tx;
    t.m42 = ty;
    t.m43 = tz;
    return t;
}

Transform3D Transform3D::scale(double sx, double sy, double sz) {
    Transform3D t;
    t.m11 = sx;
    t.m22 = sy;
    t.m33 = sz;
    return t;
}

Transform3D Transform3D::rotation(double radians, double x, double y, double z) {
    double length = std::sqrt(x * x + y * y + z * z);
    // An axis of no length has no direction, and dividing by it would fill the matrix with NaN.
    if (length == 0)
        return {};
    x /= length;
    y /= length;
    z /= length;
    // A quarter turn about z gives m12 = 1 and m21 = -1, taking the x axis to the y axis.
    double c = std::cos(radians), s = std::sin(radians), t = 1 - c;
    Transform3D r;
    r.m11 = t * x * x + c;
    r.m12 = t * x * y + s * z;
    r.m13 = t * x * z - s * y;
    r.m21 = t * x * y - s * z;
    r.m22 = t * y * y + c;
    r.m23 = t * y * z + s * x;
    r.m31 = t * x * z + s * y;
    r.m32 = t * y * z - s * x;
    r.m33 = t * z * z + c;
    return r;
}

// Applies this transform first, then `n`: moving by 10 and then scaling by 2 gives m41 = 20, the
// other order 10.
Transform3D Transform3D::concat(const Transform3D& n) const {
    const double a[4][4] = {
        {m11, m12, m13, m14}, {m21, m22, m23, m24}, {m31, m32, m33, m34}, {m41, m42, m43, m44}};
    const double b[4][4] = {{n.m11, n.m12, n.m13, n.m14},
                            {n.m21, n.m22, n.m23, n.m24},
                            {n.m31, n.m32, n.m33, n.m34},
                            {n.m41, n.m42, n.m43, n.m44}};
    double r[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j] + a[i][3] * b[3][j];
    return {r[0][0], r[0][1], r[0][2], r[0][3], r[1][0], r[1][1], r[1][2], r[1][3],
            r[2][0], r[2][1], r[2][2], r[2][3], r[3][0], r[3][1], r[3][2], r[3][3]};
}

// Clearing the third column makes every resulting z 0, while the third row still lets depth affect
// the other coordinates.
Transform3D Transform3D::flattened() const {
    Transform3D t = *this;
    t.m13 = t.m23 = t.m33 = t.m43 = 0;
    return t;
}

}  // namespace pf::ui
