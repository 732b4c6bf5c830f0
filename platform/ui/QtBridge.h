// Private to platform/ui: conversions between pf and Qt types.
#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QTransform>

#include <memory>

#include "platform/graphics/Image.h"
#include "platform/ui/AffineTransform.h"
#include "platform/ui/Color.h"

namespace pf::ui {

inline QPointF toQt(Point p) {
    return {p.x, p.y};
}
inline QRectF toQt(const Rect& r) {
    return {r.x, r.y, r.width, r.height};
}
inline Rect fromQt(const QRectF& r) {
    return {r.x(), r.y(), r.width(), r.height()};
}
inline QTransform toQt(const AffineTransform& t) {
    return {t.a, t.b, t.c, t.d, t.tx, t.ty};
}
inline AffineTransform fromQt(const QTransform& t) {
    return {t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()};
}
inline QColor toQt(const Color& c) {
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
}

class Image;
// The image's pixels as a Qt image, converted once and kept with the image.
const QImage& qtImage(const Image& image);

// A premultiplied ARGB copy of the stored pixels (orientation not applied).
QImage toQImage(const pf::Image& image);
// The same, turned upright by the image's orientation: what drawing the image shows.
QImage uprightQImage(const pf::Image& image);
// What drawing the image shows, in a format the painter draws directly: the bitmap's own pixels
// when they already are that (upright, premultiplied or opaque), else an upright copy. The
// bitmap must outlive the result.
QImage drawableQImage(const pf::Image& image);
// A pf::Image of the pixels of `image`, at `scale` device pixels per point.
std::shared_ptr<pf::Image> fromQImage(const QImage& image, double scale);

}  // namespace pf::ui
