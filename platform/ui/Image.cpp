// Interface images: lookup by name, SVG rasterising, nine-slice drawing.
#include "platform/ui/Image.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "platform/ui/Device.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/QtBridge.h"
#include "platform/ui/QtRuntime.h"

namespace pf::ui {

// Loads artwork into bitmaps and draws them, plainly or as nine slices. A name is first reduced to
// a checked base, then looked up as a PNG or SVG; imageNamed keeps what it finds in a process-wide
// map. The form Qt draws is made from the bitmap once, on first need, and held in a block that an
// image and its capped variants share. Drawing with caps sends each non-empty slice to the
// context.
struct Image::Cache {
    std::once_flag once;
    QImage image;
};

Image::Image(std::shared_ptr<const pf::Image> bitmap, EdgeInsets caps)
    : bitmap_(std::move(bitmap)), caps_(caps), cache_(std::make_shared<Cache>()) {}

Image::~Image() = default;

size_t Image::memoryCost() const {
    const QImage& drawn = qtImage(*this);
    size_t bitmap = size_t(bitmap_->bytesPerRow()) * size_t(bitmap_->pixelHeight());
    // Equal pixel addresses mean the drawable form uses the bitmap's own memory, which must not be
    // counted twice.
    bool shared = drawn.constBits() == cairo_image_surface_get_data(bitmap_->surface());
    return bitmap + (shared ? 0 : size_t(drawn.sizeInBytes()));
}

const QImage& qtImage(const Image& image) {
    std::call_once(image.cache_->once,
                   [&] { image.cache_->image = drawableQImage(*image.bitmap_); });
    return image.cache_->image;
}

std::shared_ptr<Image> Image::imageWithSVGFile(const std::string& path, double scale) {
    ensureQtApplication();
    QSvgRenderer renderer(QString::fromStdString(path));
    if (!renderer.isValid()) {
        return nullptr;
    }
    // The view box is taken as the size in points: 15.5 wide at scale 2 gives 31 pixels.
    QSizeF points = renderer.viewBoxF().size();
    QImage pixels(int(std::lround(points.width() * scale)),
                  int(std::lround(points.height() * scale)), QImage::Format_ARGB32_Premultiplied);
    pixels.fill(Qt::transparent);
    QPainter painter(&pixels);
    renderer.render(&painter);
    painter.end();
    return std::make_shared<Image>(fromQImage(pixels, scale));
}

std::shared_ptr<Image> Image::imageWithContentsOfFile(const std::string& path) {
    // "@2x" in the file name marks a double-scale image.
    double scale = path.find("@2x.") != std::string::npos ? 2 : 1;
    auto bitmap = pf::Image::imageWithContentsOfFile(path);
    if (!bitmap) {
        return nullptr;
    }
    return std::make_shared<Image>(
        pf::Image::imageWithImage(bitmap, scale, bitmap->imageOrientation()));
}

namespace {

// The artwork's name without a bitmap extension, or none when it may not name artwork.
std::optional<std::string> artworkBase(const std::string& name) {
    std::string base = name;
    // Names may carry the bitmap's extension; the artwork behind them may be SVG.
    for (const char* extension : {".png", ".jpg"}) {
        // A bare ".png" is too short to be cut and then fails the leading dot test below; the
        // break removes one extension at most.
        if (base.size() > 4 && base.compare(base.size() - 4, 4, extension) == 0) {
            base.resize(base.size() - 4);
            break;
        }
    }
    // A bundle path ("Cal.bundle/kal_tile") names artwork in a folder under the images; no
    // component may climb out of it or name a hidden file.
    size_t start = 0;
    while (true) {
        size_t slash = base.find('/', start);
        std::string component =
            base.substr(start, slash == std::string::npos ? slash : slash - start);
        // An empty component covers an empty name as well as a leading, trailing or doubled slash;
        // the dot test covers "..".
        if (component.empty() || component[0] == '.' || component.find('\\') != std::string::npos ||
            component.find('\0') != std::string::npos)
            return std::nullopt;
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return base;
}

std::shared_ptr<Image> loadArtwork(const std::string& base, double scale) {
    std::string folder = resourceDirectory() + "/images/" + base;
    // Without a "@2x" file a plain PNG still wins over an SVG at scale 2, and then keeps its scale
    // of 1.
    if (scale >= 2 && QFile::exists(QString::fromStdString(folder + "@2x.png"))) {
        return Image::imageWithContentsOfFile(folder + "@2x.png");
    }
    if (QFile::exists(QString::fromStdString(folder + ".png"))) {
        return Image::imageWithContentsOfFile(folder + ".png");
    }
    if (QFile::exists(QString::fromStdString(folder + ".svg"))) {
        return Image::imageWithSVGFile(folder + ".svg", scale);
    }
    return nullptr;
}

}  // namespace

std::shared_ptr<Image> Image::imageNamed(const std::string& name) {
    static std::mutex mutex;
    static std::map<std::pair<std::string, double>, std::shared_ptr<Image>> cache;
    std::optional<std::string> base = artworkBase(name);
    if (!base) {
        return nullptr;
    }
    double scale = Device::screenScale();
    std::lock_guard lock(mutex);
    // The key holds the name without extension, so "a" and "a.png" share an entry, and a changed
    // screen scale gets its own.
    auto& slot = cache[{*base, scale}];
    // A failed lookup leaves the slot null, so the next call searches again. The lock is held
    // while loading, so two threads do not load the same artwork twice.
    if (!slot) {
        slot = loadArtwork(*base, scale);
    }
    return slot;
}

std::shared_ptr<Image> Image::imageNamedAtScale(const std::string& name, double scale) {
    std::optional<std::string> base = artworkBase(name);
    return base ? loadArtwork(*base, scale) : nullptr;
}

std::shared_ptr<Image> Image::stretchableImage(int leftCapWidth, int topCapHeight) const {
    Size s = size();
    // Order is top, left, bottom, right. A width of 20 with a left cap of 9 gives a right cap of
    // 10 and one stretching point; a cap of 0 leaves that axis without caps.
    EdgeInsets caps{double(topCapHeight), double(leftCapWidth),
                    topCapHeight > 0 ? std::max(0.0, s.height - topCapHeight - 1) : 0,
                    leftCapWidth > 0 ? std::max(0.0, s.width - leftCapWidth - 1) : 0};
    return withCaps(caps);
}

std::shared_ptr<Image> Image::resizableImage(EdgeInsets capInsets) const {
    return withCaps(capInsets);
}

std::shared_ptr<Image> Image::withCaps(EdgeInsets caps) const {
    // Same pixels, so the same form for drawing.
    auto image = std::make_shared<Image>(bitmap_, caps);
    // Replaces the empty block the constructor made, so whichever image is drawn first makes the
    // form for both.
    image->cache_ = cache_;
    return image;
}

void Image::drawAtPoint(GraphicsContext& context, Point point) const {
    drawInRect(context, {point.x, point.y, size().width, size().height});
}

void Image::drawInRect(GraphicsContext& context, const Rect& rect) const {
    if (caps_.isZero()) {
        context.drawBitmap(rect, *this);
        return;
    }
    double s = scale();
    Size size = this->size();
    // Caps never take more than the destination has.
    double left = std::min(caps_.left, rect.width / 2),
           right = std::min(caps_.right, rect.width / 2);
    // With caps of 10 and a height of 12, top and bottom get 6 each and the middle row is empty,
    // so it is skipped below.
    double top = std::min(caps_.top, rect.height / 2),
           bottom = std::min(caps_.bottom, rect.height / 2);
    double srcX[] = {0, caps_.left, size.width - caps_.right, size.width};
    double srcY[] = {0, caps_.top, size.height - caps_.bottom, size.height};
    double dstX[] = {rect.x, rect.x + left, rect.maxX() - right, rect.maxX()};
    double dstY[] = {rect.y, rect.y + top, rect.maxY() - bottom, rect.maxY()};
    // Slices meeting inside a device pixel would each cover it partly, and the background
    // would show through the seam: inner edges go to whole device pixels.
    const AffineTransform m = context.getCTM();
    // Rounding each axis by itself works only when the transform is a positive scale and a shift;
    // rotated, skewed or mirrored drawing keeps its exact edges.
    if (m.b == 0 && m.c == 0 && m.a > 0 && m.d > 0) {
        auto snap = [](double v, double scale, double shift) {
            // To device pixels, round, and back: 10.3 at scale 2 and shift 0 becomes 20.6, then
            // 21, then 10.5.
            return (std::round(v * scale + shift) - shift) / scale;
        };
        for (int i : {1, 2}) {
            // The clamp keeps rounding from moving an inner edge past the outer ones, which stay
            // where the caller put them.
            dstX[i] = std::clamp(snap(dstX[i], m.a, m.tx), dstX[0], dstX[3]);
            dstY[i] = std::clamp(snap(dstY[i], m.d, m.ty), dstY[0], dstY[3]);
        }
    }
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            Rect dest{dstX[col], dstY[row], dstX[col + 1] - dstX[col], dstY[row + 1] - dstY[row]};
            // Source edges are in points, while the bitmap is addressed in pixels.
            Rect source{srcX[col] * s, srcY[row] * s, (srcX[col + 1] - srcX[col]) * s,
                        (srcY[row + 1] - srcY[row]) * s};
            if (!dest.isEmpty() && !source.isEmpty()) {
                context.drawBitmap(dest, *this, source);
            }
        }
    }
}

}  // namespace pf::ui
