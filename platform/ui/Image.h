// Interface images: a bitmap with a scale, found by name among the artwork (PNG with @2x
// variants, or SVG drawn at the screen's scale), with optional caps that stay unstretched when
// the image is drawn larger (nine-slice).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"
#include "platform/ui/EdgeInsets.h"

class QImage;

namespace pf::ui {

class GraphicsContext;

class Image {
  public:
    explicit Image(std::shared_ptr<const pf::Image> bitmap, EdgeInsets caps = {});
    ~Image();

    // The artwork called `name` (with or without ".png") at the screen's scale; nullptr when
    // there is none. A bundle path ("Cal.bundle/kal_tile.png") looks in that folder under the
    // artwork; no component may be empty or start with a dot. Found images are cached by name
    // and scale.
    static std::shared_ptr<Image> imageNamed(const std::string& name);
    // The same artwork at `scale` pixels per point (an SVG drawn at it, a PNG's "@2x" variant
    // from 2 on), not cached: for a view that draws at a window's own pixels.
    static std::shared_ptr<Image> imageNamedAtScale(const std::string& name, double scale);
    // An SVG file drawn at `scale` pixels per point; nullptr when it cannot be read.
    static std::shared_ptr<Image> imageWithSVGFile(const std::string& path, double scale);
    static std::shared_ptr<Image> imageWithContentsOfFile(const std::string& path);

    Size size() const { return bitmap_->size(); }
    double scale() const { return bitmap_->scale(); }
    const std::shared_ptr<const pf::Image>& bitmap() const { return bitmap_; }
    // The bytes its pixels take: the bitmap, and the form made for drawing when that is a copy
    // (an oriented bitmap is turned once). Makes that form now if it is not made yet.
    size_t memoryCost() const;

    // Left and top caps; the right and bottom caps take what remains beyond one middle pixel.
    std::shared_ptr<Image> stretchableImage(int leftCapWidth, int topCapHeight) const;
    std::shared_ptr<Image> resizableImage(EdgeInsets capInsets) const;
    const EdgeInsets& capInsets() const { return caps_; }
    int leftCapWidth() const { return int(caps_.left); }
    int topCapHeight() const { return int(caps_.top); }

    void drawAtPoint(GraphicsContext& context, Point point) const;
    // Stretches the middle and keeps the caps at their size.
    void drawInRect(GraphicsContext& context, const Rect& rect) const;

    std::optional<Value::Data> PNGRepresentation() const { return bitmap_->PNGRepresentation(); }

  private:
    struct Cache;
    std::shared_ptr<Image> withCaps(EdgeInsets caps) const;
    friend const QImage& qtImage(const Image& image);
    std::shared_ptr<const pf::Image> bitmap_;
    EdgeInsets caps_;
    std::shared_ptr<Cache> cache_;
};

// The size of an image in points, zero for none.
inline Size sizeOf(const std::shared_ptr<const Image>& image) {
    return image ? image->size() : Size{};
}

}  // namespace pf::ui
