// Pixel copies between Qt images and pf::Image (both 32-bit premultiplied ARGB in native order).
#include "platform/ui/QtBridge.h"

#include <cstring>

#include "platform/graphics/BitmapContext.h"

namespace pf::ui {

namespace {

// The stored pixels as they lie in the bitmap, without a copy.
QImage storedView(const pf::Image& image) {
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
    return QImage(cairo_image_surface_get_data(surface), image.pixelWidth(), image.pixelHeight(),
                  image.bytesPerRow(), format);
}

// Qt takes the unused byte of its opaque format as alpha on some paths; the bitmap's pixels
// can only be drawn as they are when every one is 0xFF (the JPEG decoder makes them so).
bool paddingIsOpaque(const QImage& view) {
    for (int y = 0; y < view.height(); ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(view.constScanLine(y));
        uint32_t all = 0xFF000000u;
        for (int x = 0; x < view.width(); ++x) {
            all &= row[x];
        }
        if (all < 0xFF000000u) {
            return false;
        }
    }
    return true;
}

}  // namespace

QImage toQImage(const pf::Image& image) {
    QImage view = storedView(image);
    // A copy in any case: the result may outlive the bitmap (the clipboard keeps it).
    return view.format() == QImage::Format_ARGB32_Premultiplied
               ? view.copy()
               : view.convertToFormat(QImage::Format_ARGB32_Premultiplied);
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

QImage drawableQImage(const pf::Image& image) {
    if (image.imageOrientation() == ImageOrientation::Up) {
        QImage view = storedView(image);
        if (view.format() == QImage::Format_ARGB32_Premultiplied ||
            (view.format() == QImage::Format_RGB32 && paddingIsOpaque(view))) {
            return view;
        }
    }
    return uprightQImage(image);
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
