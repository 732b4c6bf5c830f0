// Three-dimensional transforms of layers: 4×4 matrices in the platform's row-vector layout
// (translation in m41..m43, perspective through m34).
#pragma once

namespace pf::ui {

struct Transform3D {
    double m11 = 1, m12 = 0, m13 = 0, m14 = 0;
    double m21 = 0, m22 = 1, m23 = 0, m24 = 0;
    double m31 = 0, m32 = 0, m33 = 1, m34 = 0;
    double m41 = 0, m42 = 0, m43 = 0, m44 = 1;

    static Transform3D identity() { return {}; }
    static Transform3D translation(double tx, double ty, double tz = 0);
    static Transform3D scale(double sx, double sy, double sz = 1);
    // Rotation by `radians` about the axis (x, y, z); identity for a zero axis.
    static Transform3D rotation(double radians, double x, double y, double z);

    // This transform followed by `next`.
    Transform3D concat(const Transform3D& next) const;
    // `rotation` applied before this transform, like the platform's rotate.
    Transform3D rotated(double radians, double x, double y, double z) const {
        return rotation(radians, x, y, z).concat(*this);
    }
    Transform3D translated(double tx, double ty, double tz = 0) const {
        return translation(tx, ty, tz).concat(*this);
    }
    bool isIdentity() const { return *this == Transform3D{}; }
    // The same map with every output depth set to 0: how a layer flattens its sublayers.
    Transform3D flattened() const;

    friend bool operator==(const Transform3D&, const Transform3D&) = default;
};

}  // namespace pf::ui
