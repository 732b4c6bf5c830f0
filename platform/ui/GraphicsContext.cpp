// The drawing context over QPainter: state stack, paths, shadows and layers.
#include "platform/ui/GraphicsContext.h"

#include <QPainter>
#include <QPainterPath>

#include "platform/ui/EmojiText.h"
#include "platform/ui/FontQt.h"
#include "platform/ui/Image.h"
#include "platform/ui/QtBridge.h"
#include "platform/ui/ShadowImage.h"

namespace pf::ui {

// Draws paths, images and text through a QPainter. The painter holds the transform and the clip,
// while colours, line style, alpha and shadow are kept in a stack of states beside it, so saving
// and restoring must move both together. Fills, strokes, images and text end in draw(), which
// applies the alpha and shadow. An open transparency layer redirects drawing to its own image
// until its end composites it into the painter below, so begin and end calls must pair up.
struct GraphicsContext::State {
    Color fill = Color::black();
    Color stroke = Color::black();
    double lineWidth = 1;
    LineJoin join = LineJoin::Miter;
    LineCap cap = LineCap::Butt;
    double alpha = 1;
    Size shadowOffset;
    double shadowBlur = 0;
    Color shadowColor = Color::clear();
};

// An open transparency layer. The image is declared before the painter so that it is destroyed
// after it, as a QPainter must not outlive the device it paints on.
struct GraphicsContext::Layer {
    QImage image;
    QPainter painter;
    State stateAtBegin;
};

namespace {

// Contexts made current on this thread, innermost last; the pointers are not owned.
thread_local std::vector<GraphicsContext*> tCurrent;

QBrush brushFor(const Color& color) {
    if (color.pattern) {
        QBrush brush(qtImage(*color.pattern));
        // The brush works in image pixels, so it is shrunk to points: a 20 pixel pattern at scale
        // 2 repeats every 10 points.
        brush.setTransform(
            QTransform::fromScale(1 / color.pattern->scale(), 1 / color.pattern->scale()));
        return brush;
    }
    return QBrush(toQt(color));
}

}  // namespace

// The painter is not owned and must already be active, as Qt sets render hints only on an active
// one. The state stack starts with one default entry, so state() has something to return.
GraphicsContext::GraphicsContext(QPainter* painter, double scale)
    : scale_(scale), states_(1), base_(painter) {
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setRenderHint(QPainter::TextAntialiasing);
}

GraphicsContext::~GraphicsContext() {
    // Layers still open are composited here, innermost first, so the base painter must still be
    // active at this point.
    while (!layers_.empty()) {
        endTransparencyLayer();
    }
}

QPainter& GraphicsContext::painter() {
    // Picked anew at each call, because beginning or ending a layer changes which painter is the
    // target.
    return layers_.empty() ? *base_ : layers_.back()->painter;
}

GraphicsContext::State& GraphicsContext::state() {
    return states_.back();
}

void GraphicsContext::saveGState() {
    painter().save();
    states_.push_back(states_.back());
}

void GraphicsContext::restoreGState() {
    // The bottom state is kept, so a restore without a save is ignored.
    if (states_.size() > 1) {
        painter().restore();
        states_.pop_back();
    }
}

void GraphicsContext::translateCTM(double x, double y) {
    painter().translate(x, y);
}
void GraphicsContext::scaleCTM(double sx, double sy) {
    painter().scale(sx, sy);
}
void GraphicsContext::rotateCTM(double radians) {
    // QPainter takes degrees: pi / 2 becomes 90.
    painter().rotate(radians * 180 / M_PI);
}
void GraphicsContext::concatCTM(const AffineTransform& t) {
    // The true argument combines the transform with the present one instead of replacing it.
    painter().setWorldTransform(toQt(t), true);
}
AffineTransform GraphicsContext::getCTM() const {
    const QPainter& p = layers_.empty() ? *base_ : layers_.back()->painter;
    return fromQt(p.worldTransform());
}

void GraphicsContext::setLineWidth(double width) {
    state().lineWidth = width;
}
void GraphicsContext::setLineJoin(LineJoin join) {
    state().join = join;
}
void GraphicsContext::setLineCap(LineCap cap) {
    state().cap = cap;
}
void GraphicsContext::setFillColor(const Color& color) {
    state().fill = color;
}
void GraphicsContext::setStrokeColor(const Color& color) {
    state().stroke = color;
}
void GraphicsContext::setAlpha(double alpha) {
    // Replaces the earlier alpha of this state; draw() multiplies it with the painter's own
    // opacity.
    state().alpha = alpha;
}
void GraphicsContext::setShadow(Size offset, double blur, const Color& color) {
    state().shadowOffset = offset;
    state().shadowBlur = blur;
    state().shadowColor = color;
}

void GraphicsContext::beginPath() {
    // The path is not part of State, so saveGState() and restoreGState() leave it alone.
    path_.removeAllPoints();
}
void GraphicsContext::addCurveTo(double c1x, double c1y, double c2x, double c2y, double x,
                                 double y) {
    // BezierPath takes the end point first and the control points after it.
    path_.curveTo({x, y}, {c1x, c1y}, {c2x, c2y});
}
void GraphicsContext::addArc(double x, double y, double radius, double start, double end,
                             bool clockwise) {
    path_.addArc({x, y}, radius, start, end, clockwise);
}
void GraphicsContext::addRect(const Rect& r) {
    path_.append(BezierPath::rect(r));
}
void GraphicsContext::addEllipseInRect(const Rect& r) {
    path_.append(BezierPath::ovalInRect(r));
}
void GraphicsContext::addPath(const BezierPath& other) {
    path_.append(other);
}

// Runs a drawing operation with the state's alpha and shadow. Without a shadow it paints directly;
// otherwise it paints into an image as large as the device, and the shadow and the shape are then
// drawn as two images.
void GraphicsContext::draw(const std::function<void(QPainter&)>& operation) {
    QPainter& p = painter();
    const State& s = state();
    p.save();
    // Multiplied, not set: a painter opacity of 0.5 and an alpha of 0.5 give 0.25.
    p.setOpacity(p.opacity() * s.alpha);
    if (s.shadowColor.isClear()) {
        operation(p);
        p.restore();
        return;
    }
    // The shape goes to its own image first, so its shadow can be cut from its alpha.
    QImage shape(p.device()->width(), p.device()->height(), QImage::Format_ARGB32_Premultiplied);
    setLogicalResolution(shape);
    shape.fill(Qt::transparent);
    {
        // The inner block ends this painter before the image is read for the shadow.
        QPainter sp(&shape);
        sp.setRenderHints(p.renderHints());
        // The same transform puts the shape on the same device pixels as direct drawing would.
        // Clip and opacity are not copied, because the outer painter applies them when the images
        // are drawn.
        sp.setWorldTransform(p.worldTransform());
        operation(sp);
    }
    QImage shadow = shadowImage(shape, toQt(s.shadowColor), s.shadowBlur * scale_);
    // The images are already in device pixels, so the transform must not act on them a second
    // time.
    p.resetTransform();
    // Offset and blur are given in points and scaled here: an offset of 2 at scale 2 is 4 pixels.
    // The shadow goes first so that the shape covers it.
    p.drawImage(QPointF(s.shadowOffset.width * scale_, s.shadowOffset.height * scale_), shadow);
    p.drawImage(QPointF(0, 0), shape);
    p.restore();
}

void GraphicsContext::fillWith(const BezierPath& path, bool evenOdd) {
    QPainterPath qpath = path.qtPath();
    // With even-odd, a rectangle inside another is left as a hole; with winding it is filled when
    // both run the same way.
    qpath.setFillRule(evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
    QBrush brush = brushFor(state().fill);
    draw([&](QPainter& p) { p.fillPath(qpath, brush); });
}

void GraphicsContext::strokeWith(const BezierPath& path) {
    const State& s = state();
    // The width is in points and follows the transform, except that Qt treats a width of 0 as a
    // cosmetic pen, one pixel wide.
    QPen pen(brushFor(s.stroke), s.lineWidth);
    pen.setJoinStyle(s.join == LineJoin::Round   ? Qt::RoundJoin
                     : s.join == LineJoin::Bevel ? Qt::BevelJoin
                                                 : Qt::MiterJoin);
    pen.setCapStyle(s.cap == LineCap::Round    ? Qt::RoundCap
                    : s.cap == LineCap::Square ? Qt::SquareCap
                                               : Qt::FlatCap);
    draw([&](QPainter& p) { p.strokePath(path.qtPath(), pen); });
}

void GraphicsContext::fillPath() {
    // The path's own flag chooses the rule here, while eoFillPath() forces even-odd.
    fillWith(path_, path_.usesEvenOddFillRule);
    beginPath();
}
void GraphicsContext::eoFillPath() {
    fillWith(path_, true);
    beginPath();
}
void GraphicsContext::strokePath() {
    strokeWith(path_);
    beginPath();
}

void GraphicsContext::drawPath(PathDrawingMode mode) {
    bool evenOdd = mode == PathDrawingMode::EOFill || mode == PathDrawingMode::EOFillStroke;
    if (mode != PathDrawingMode::Stroke) {
        // Filled before stroking, or the fill would cover the inner half of the line. The path is
        // cleared only after both steps, since both read it.
        fillWith(path_, evenOdd);
    }
    if (mode == PathDrawingMode::Stroke || mode == PathDrawingMode::FillStroke ||
        mode == PathDrawingMode::EOFillStroke) {
        strokeWith(path_);
    }
    beginPath();
}

void GraphicsContext::clip() {
    // Intersecting can only shrink the clip; a wider one comes back through restoreGState().
    painter().setClipPath(path_.qtPath(), Qt::IntersectClip);
    beginPath();
}
void GraphicsContext::clipToRect(const Rect& r) {
    painter().setClipRect(toQt(r), Qt::IntersectClip);
}

void GraphicsContext::fillRect(const Rect& r) {
    fillWith(BezierPath::rect(r), false);
}
void GraphicsContext::strokeRect(const Rect& r) {
    strokeWith(BezierPath::rect(r));
}
void GraphicsContext::clearRect(const Rect& r) {
    QPainter& p = painter();
    p.save();
    // Erases to transparent directly on the painter, bypassing draw(), so the state's alpha and
    // shadow play no part.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.fillRect(toQt(r), Qt::transparent);
    p.restore();
}
void GraphicsContext::fillEllipseInRect(const Rect& r) {
    fillWith(BezierPath::ovalInRect(r), false);
}
void GraphicsContext::strokeEllipseInRect(const Rect& r) {
    strokeWith(BezierPath::ovalInRect(r));
}

void GraphicsContext::beginTransparencyLayer() {
    QPainter& p = painter();
    auto layer = std::make_unique<Layer>();
    layer->image =
        QImage(p.device()->width(), p.device()->height(), QImage::Format_ARGB32_Premultiplied);
    setLogicalResolution(layer->image);
    // A new QImage has undefined contents, so it must be cleared before anything is composited.
    layer->image.fill(Qt::transparent);
    layer->painter.begin(&layer->image);
    layer->painter.setRenderHints(p.renderHints());
    layer->painter.setWorldTransform(p.worldTransform());
    if (p.hasClipping()) {
        // Qt gives the clip path in logical coordinates, so the transform has to be in place
        // first.
        layer->painter.setClipPath(p.clipPath());
    }
    layer->stateAtBegin = state();
    layers_.push_back(std::move(layer));
    // Inside the layer nothing has its own shadow or alpha: the layer as a whole does.
    states_.push_back(State{});
    // The colours carry over from outside; the rest starts from the defaults, so the line width is
    // 1 here.
    states_.back().fill = layers_.back()->stateAtBegin.fill;
    states_.back().stroke = layers_.back()->stateAtBegin.stroke;
}

void GraphicsContext::endTransparencyLayer() {
    if (layers_.empty()) {
        return;
    }
    std::unique_ptr<Layer> layer = std::move(layers_.back());
    // The layer and its state are removed before draw(), so that painter() and state() give the
    // outer target with its alpha and shadow.
    layers_.pop_back();
    // Painting must end before the image is taken out of the layer.
    layer->painter.end();
    states_.pop_back();
    QImage image = std::move(layer->image);
    draw([&](QPainter& p) {
        p.resetTransform();
        p.drawImage(QPointF(0, 0), image);
    });
}

void GraphicsContext::drawBitmap(const Rect& dest, const pf::Image& bitmap,
                                 const Rect& sourcePixels) {
    // Drawn before this returns, so the bitmap's own pixels may be used as they are.
    drawQImage(dest, drawableQImage(bitmap), sourcePixels);
}

void GraphicsContext::drawBitmap(const Rect& dest, const Image& image, const Rect& sourcePixels) {
    drawQImage(dest, qtImage(image), sourcePixels);
}

void GraphicsContext::drawQImage(const Rect& dest, const QImage& image, const Rect& sourcePixels) {
    // The source is in image pixels and the destination in points; an empty source selects the
    // whole image.
    QRectF source = sourcePixels.isEmpty() ? QRectF(image.rect()) : toQt(sourcePixels);
    draw([&](QPainter& p) { p.drawImage(toQt(dest), image, source); });
}

void GraphicsContext::drawImage(const Rect& dest, const Image& image) {
    image.drawInRect(*this, dest);
}

void GraphicsContext::drawText(const std::string& text, const Rect& rect, const Font& font,
                               TextAlignment alignment, LineBreakMode mode) {
    QFont qfont = toQFont(font);
    QBrush brush = brushFor(state().fill);
    QString qtext = QString::fromStdString(text);
    if (mode == LineBreakMode::TailTruncation || mode == LineBreakMode::HeadTruncation ||
        mode == LineBreakMode::MiddleTruncation) {
        Qt::TextElideMode elide = mode == LineBreakMode::TailTruncation   ? Qt::ElideRight
                                  : mode == LineBreakMode::HeadTruncation ? Qt::ElideLeft
                                                                          : Qt::ElideMiddle;
        // Shortened before drawing, so that the choice of drawing routine below is made for the
        // text that is really shown.
        qtext = elidedTextWithEmoji(qtext, qfont, elide, rect.width);
    }
    int flags = textFlags(alignment, mode, true);
    draw([&](QPainter& p) {
        p.setFont(qfont);
        // Text takes its colour from the pen, so the fill brush, pattern included, goes in there.
        p.setPen(QPen(brush, 0));
        // The painter's own text drawing takes emoji from the first face that has them, often an
        // outline one, and moves a line of letters of a shorter or taller fallback face off the
        // font's baseline, where the text is measured.
        if (drawnByPainter(qtext, qfont, flags, rect.width, p.layoutDirection())) {
            p.setClipRect(toQt(rect), Qt::IntersectClip);
            p.drawText(toQt(rect), flags, qtext);
        } else {
            drawTextWithEmoji(p, toQt(rect), flags, qtext, qfont);
        }
    });
}

void GraphicsContext::drawTextAtPoint(const std::string& text, Point point, const Font& font) {
    Size size = sizeWithFont(text, font);
    // One point wider than measured, 41 for a text of 40, which leaves room for rounding at the
    // right edge.
    drawText(text, {point.x, point.y, size.width + 1, size.height}, font, TextAlignment::Left,
             LineBreakMode::Clip);
}

GraphicsContext* currentContext() {
    // Null when no scope is open on this thread, so callers must allow for that.
    return tCurrent.empty() ? nullptr : tCurrent.back();
}

CurrentContextScope::CurrentContextScope(GraphicsContext* context) {
    tCurrent.push_back(context);
}

CurrentContextScope::~CurrentContextScope() {
    // Removes the last entry whichever context it is, so scopes must end in reverse order and on
    // the thread that opened them.
    tCurrent.pop_back();
}

}  // namespace pf::ui
