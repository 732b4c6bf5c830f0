/*
 * Wraps a Cairo context and the image surface it draws on. BitmapContext::create makes both, the
 * drawing methods pass transforms, paths, fills and images to Cairo, and makeImage ends the
 * context and hands its surface to an Image. imageByMasking runs that whole cycle itself on a
 * temporary context. After makeImage the context holds neither surface nor Cairo context, so no
 * drawing call may follow.
 */
#include "platform/graphics/BitmapContext.h"

#include <cmath>

namespace pf {
namespace {

// Maps the quality to a Cairo filter when an image is drawn; Default is treated like Medium.
cairo_filter_t filterFor(InterpolationQuality quality) {
    switch (quality) {
        case InterpolationQuality::None:
            return CAIRO_FILTER_NEAREST;
        case InterpolationQuality::Low:
            return CAIRO_FILTER_BILINEAR;
        case InterpolationQuality::High:
            return CAIRO_FILTER_BEST;
        case InterpolationQuality::Default:
        case InterpolationQuality::Medium:
            return CAIRO_FILTER_GOOD;
    }
    return CAIRO_FILTER_GOOD;
}

}  // namespace

// `w` and `h` are the stored size. The offsets bring the turned image back to begin at (0, 0), and
// the last four cases swap the sides. With Right, a 4 x 3 image becomes 3 x 4: its corner (0, 0)
// goes to (3, 0) and (4, 3) goes to (0, 4).
cairo_matrix_t orientationTransform(ImageOrientation orientation, double w, double h) {
    // x' = xx * x + xy * y + x0,  y' = yx * x + yy * y + y0
    cairo_matrix_t m;
    switch (orientation) {
        case ImageOrientation::Up:
            cairo_matrix_init(&m, 1, 0, 0, 1, 0, 0);
            break;
        case ImageOrientation::UpMirrored:
            cairo_matrix_init(&m, -1, 0, 0, 1, w, 0);
            break;
        case ImageOrientation::Down:
            cairo_matrix_init(&m, -1, 0, 0, -1, w, h);
            break;
        case ImageOrientation::DownMirrored:
            cairo_matrix_init(&m, 1, 0, 0, -1, 0, h);
            break;
        case ImageOrientation::LeftMirrored:  // transpose
            cairo_matrix_init(&m, 0, 1, 1, 0, 0, 0);
            break;
        case ImageOrientation::Right:  // x' = h - y, y' = x
            cairo_matrix_init(&m, 0, 1, -1, 0, h, 0);
            break;
        case ImageOrientation::RightMirrored:  // x' = h - y, y' = w - x
            cairo_matrix_init(&m, 0, -1, -1, 0, h, w);
            break;
        case ImageOrientation::Left:  // x' = y, y' = w - x
            cairo_matrix_init(&m, 0, -1, 1, 0, 0, w);
            break;
    }
    return m;
}

std::unique_ptr<BitmapContext> BitmapContext::create(int width, int height, PixelFormat format) {
    // The product is taken in 64 bits, since two int sides can overflow an int before the limit is
    // compared.
    if (width <= 0 || height <= 0 || int64_t(width) * height > kMaximumImagePixels) {
        return nullptr;
    }
    cairo_format_t cf = format == PixelFormat::RGB    ? CAIRO_FORMAT_RGB24
                        : format == PixelFormat::Gray ? CAIRO_FORMAT_A8
                                                      : CAIRO_FORMAT_ARGB32;
    cairo_surface_t* surface = cairo_image_surface_create(cf, width, height);
    // Cairo reports failure through an error surface rather than a null pointer, hence the status
    // check.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return std::unique_ptr<BitmapContext>(new BitmapContext(surface, width, height));
}

// cairo_create takes its own reference to the surface, so the context and the surface are released
// separately.
BitmapContext::BitmapContext(cairo_surface_t* surface, int width, int height)
    : surface_(surface), cr_(cairo_create(surface)), width_(width), height_(height) {}

BitmapContext::~BitmapContext() {
    // Both pointers are null once makeImage has used the context up.
    if (cr_) {
        cairo_destroy(cr_);
    }
    if (surface_) {
        cairo_surface_destroy(surface_);
    }
}

// Cairo's saved state covers the transform, clip and source, but not quality_, so restoreState
// leaves the interpolation quality as last set.
void BitmapContext::saveState() {
    cairo_save(cr_);
}
void BitmapContext::restoreState() {
    cairo_restore(cr_);
}
void BitmapContext::translate(double tx, double ty) {
    cairo_translate(cr_, tx, ty);
}
void BitmapContext::rotate(double radians) {
    cairo_rotate(cr_, radians);
}
void BitmapContext::scale(double sx, double sy) {
    cairo_scale(cr_, sx, sy);
}
// The new matrix applies to coordinates before the transform already in place, as with translate,
// rotate and scale.
void BitmapContext::concat(const cairo_matrix_t& matrix) {
    cairo_transform(cr_, &matrix);
}

void BitmapContext::beginPath() {
    cairo_new_path(cr_);
}
// Path points are transformed as they are added; changing the transform afterwards does not move
// them.
void BitmapContext::moveTo(double x, double y) {
    cairo_move_to(cr_, x, y);
}
void BitmapContext::lineTo(double x, double y) {
    cairo_line_to(cr_, x, y);
}
void BitmapContext::closePath() {
    cairo_close_path(cr_);
}
void BitmapContext::addRect(const Rect& r) {
    cairo_rectangle(cr_, r.x, r.y, r.width, r.height);
}

void BitmapContext::addArcToPoint(double x1, double y1, double x2, double y2, double radius) {
    double x0 = x1;
    double y0 = y1;
    // Without a current point the path starts at the corner itself, so the first side has length 0
    // and the degenerate branch below is taken.
    if (cairo_has_current_point(cr_)) {
        cairo_get_current_point(cr_, &x0, &y0);
    } else {
        cairo_move_to(cr_, x1, y1);
    }
    // Unit vectors from the corner towards both ends.
    double ax = x0 - x1, ay = y0 - y1, bx = x2 - x1, by = y2 - y1;
    double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
    double cross = ax * by - ay * bx;
    // The cross product is la * lb * sin(angle), so dividing out the lengths makes this a test of
    // the angle alone, whatever the scale.
    if (la == 0 || lb == 0 || radius <= 0 || std::fabs(cross) < 1e-12 * la * lb) {
        cairo_line_to(cr_, x1, y1);  // degenerate corner: a straight line
        return;
    }
    ax /= la, ay /= la, bx /= lb, by /= lb;
    // Rounding can push the dot product slightly past 1, where acos would return NaN.
    double half = std::acos(std::clamp(ax * bx + ay * by, -1.0, 1.0)) / 2;
    // The circle's centre lies on the bisector of the corner. From (0, 0) round (10, 0) to (10,
    // 10) with radius 2, half the angle is 45 degrees, the tangent length 2 and the centre
    // distance 2.83: the centre is (8, 2) and the arc runs from (8, 0) to (10, 2).
    double tangent = radius / std::tan(half);
    double centre = radius / std::sin(half);
    double mx = ax + bx, my = ay + by;
    double lm = std::hypot(mx, my);
    double cx = x1 + mx / lm * centre, cy = y1 + my / lm * centre;
    double t1x = x1 + ax * tangent, t1y = y1 + ay * tangent;
    double t2x = x1 + bx * tangent, t2y = y1 + by * tangent;
    double a1 = std::atan2(t1y - cy, t1x - cx);
    double a2 = std::atan2(t2y - cy, t2x - cx);
    cairo_line_to(cr_, t1x, t1y);
    // The short way round; which way that is follows from the turn at the corner.
    if (cross < 0) {
        // cairo_arc runs towards growing angles and cairo_arc_negative towards falling ones. In
        // the example above the cross product is -100 and the angles go from -90 to 0 degrees.
        cairo_arc(cr_, cx, cy, radius, a1, a2);
    } else {
        cairo_arc_negative(cr_, cx, cy, radius, a1, a2);
    }
}

// The clip can only shrink here; restoring a state saved earlier widens it again.
void BitmapContext::clip() {
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_DEFAULT);
    cairo_clip(cr_);
}

void BitmapContext::fillRect(const Rect& rect, Color c) {
    cairo_save(cr_);
    cairo_set_source_rgba(cr_, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0);
    cairo_rectangle(cr_, rect.x, rect.y, rect.width, rect.height);
    cairo_fill(cr_);
    cairo_restore(cr_);
}

void BitmapContext::drawImage(const Image& image, const Rect& rect) {
    // An empty side would give a scale of 0, which Cairo rejects by putting the whole context into
    // an error state.
    if (rect.isEmpty()) {
        return;
    }
    cairo_save(cr_);
    // Any path in progress is dropped, so the fill covers just the image rectangle.
    cairo_new_path(cr_);
    cairo_translate(cr_, rect.x, rect.y);
    // One unit is now one stored pixel: a 200 x 100 image drawn into 50 x 50 gets scales of 0.25
    // and 0.5.
    cairo_scale(cr_, rect.width / image.pixelWidth(), rect.height / image.pixelHeight());
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(image.surface());
    // Padding keeps the edge pixels at full strength when scaled.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(pattern, filterFor(quality_));
    cairo_set_source(cr_, pattern);
    cairo_rectangle(cr_, 0, 0, image.pixelWidth(), image.pixelHeight());
    cairo_fill(cr_);
    cairo_pattern_destroy(pattern);
    cairo_restore(cr_);
}

std::shared_ptr<Image> BitmapContext::makeImage(double scale, ImageOrientation orientation) {
    if (!cr_) {
        return nullptr;
    }
    // The Cairo context goes first, then the flush completes pending drawing before the pixels
    // change hands. Clearing surface_ keeps the destructor from releasing the reference passed to
    // the image.
    cairo_destroy(cr_);
    cr_ = nullptr;
    cairo_surface_flush(surface_);
    cairo_surface_t* surface = surface_;
    surface_ = nullptr;
    return std::make_shared<Image>(surface, scale, orientation);
}

std::shared_ptr<Image> BitmapContext::imageByMasking(const Image& image, const Image& mask) {
    auto context = create(image.pixelWidth(), image.pixelHeight(), PixelFormat::ARGBPremultiplied);
    if (!context) {
        return nullptr;
    }
    cairo_t* cr = context->cr_;
    cairo_set_source_surface(cr, image.surface(), 0, 0);
    cairo_pattern_t* maskPattern = cairo_pattern_create_for_surface(mask.surface());
    cairo_matrix_t m;
    // A pattern matrix maps canvas to pattern, so the ratio is mask over image: with an image 200
    // wide and a mask 50 wide, x = 100 reads the mask at 25.
    cairo_matrix_init_scale(&m, double(mask.pixelWidth()) / image.pixelWidth(),
                            double(mask.pixelHeight()) / image.pixelHeight());
    cairo_pattern_set_matrix(maskPattern, &m);
    // cairo_mask uses the mask's alpha channel, which in an A8 surface is the grey level itself.
    cairo_mask(cr, maskPattern);
    cairo_pattern_destroy(maskPattern);
    // The stored pixels were copied unturned, so the scale and orientation of `image` still apply
    // to the result.
    return context->makeImage(image.scale(), image.imageOrientation());
}

}  // namespace pf
