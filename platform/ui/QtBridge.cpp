// Pixel copies between Qt images and pf::Image (both 32-bit premultiplied ARGB in native order).
#include "platform/ui/QtBridge.h"

#include <cstring>

#include "platform/graphics/BitmapContext.h"

namespace pf::ui {

QImage toQImage(const pf::Image& image) {
    cairo_surface_t* surface = image.surface();
    cairo_surface_flush(surface);
    QImage::Format format = QImage::Format_ARGB32_Premultiplied;
    switch (image.pixelFormat()) {
        case PixelFormat::RGB:
            format = QImage::Format_RGB32;
            break;
        case PixelFormat::Gray:
            format = QImage::Format_Alpha8;
            break;
        case PixelFormat::ARGBPremultiplied:
            break;
    }
    QImage view(cairo_image_surface_get_data(surface), image.pixelWidth(), image.pixelHeight(),
                image.bytesPerRow(), format);
    return view.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage uprightQImage(const pf::Image& image) {
    QImage stored = toQImage(image);
    if (image.imageOrientation() == ImageOrientation::Up) {
        return stored;
    }
    cairo_matrix_t m =
        orientationTransform(image.imageOrientation(), image.pixelWidth(), image.pixelHeight());
    // Quarter turns and mirrors only: whole pixels land on whole pixels.
    return stored.transformed(QTransform(m.xx, m.yx, m.xy, m.yy, m.x0, m.y0),
                              Qt::FastTransformation);
}

std::shared_ptr<pf::Image> fromQImage(const QImage& source, double scale) {
    QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width(), image.height());
    unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < image.height(); ++y) {
        std::memcpy(data + y * stride, image.constScanLine(y), size_t(image.width()) * 4);
    }
    cairo_surface_mark_dirty(surface);
    return std::make_shared<pf::Image>(surface, scale);
}

}  // namespace pf::ui
