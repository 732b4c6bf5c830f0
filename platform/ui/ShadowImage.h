// Private to platform/ui: a blurred, tinted copy of an image's alpha, for drop shadows.
#pragma once

#include <QColor>
#include <QImage>

namespace pf::ui {

// `radius` in device pixels; three box blurs approximate a Gaussian of about radius / 2.
QImage shadowImage(const QImage& source, const QColor& color, double radius);

}  // namespace pf::ui
