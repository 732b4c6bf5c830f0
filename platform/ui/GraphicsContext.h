// A drawing context with the operations screens draw with (paths, fills, strokes, clips,
// gradients, shadows, transparency layers, images, text), over a Qt painter. Coordinates run
// in points with y down; the context's base scale maps them to device pixels.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"
#include "platform/ui/AffineTransform.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"

class QImage;
class QPainter;

namespace pf::ui {

class Image;

enum class LineJoin { Miter = 0, Round = 1, Bevel = 2 };
enum class LineCap { Butt = 0, Round = 1, Square = 2 };
enum class PathDrawingMode { Fill = 0, EOFill = 1, Stroke = 2, FillStroke = 3, EOFillStroke = 4 };

// Colours at locations from 0 to 1 (evenly spread when no locations are given).
struct Gradient {
    std::vector<Color> colors;
    std::vector<double> locations;
};
enum GradientDrawingOptions : unsigned {
    kGradientDrawsBeforeStartLocation = 1,
    kGradientDrawsAfterEndLocation = 2,
};

class GraphicsContext {
  public:
    // Draws through `painter`, whose transform maps points to device pixels with `scale`.
    GraphicsContext(QPainter* painter, double scale);
    ~GraphicsContext();
    GraphicsContext(const GraphicsContext&) = delete;
    GraphicsContext& operator=(const GraphicsContext&) = delete;

    void saveGState();
    void restoreGState();

    void translateCTM(double x, double y);
    void scaleCTM(double sx, double sy);
    void rotateCTM(double radians);
    void concatCTM(const AffineTransform& transform);
    // Points to device pixels.
    AffineTransform getCTM() const;
    double baseScale() const { return scale_; }

    void setLineWidth(double width);
    void setLineJoin(LineJoin join);
    void setLineCap(LineCap cap);
    void setFillColor(const Color& color);
    void setStrokeColor(const Color& color);
    void setAlpha(double alpha);
    // A shadow under everything drawn next; a blur of 0 gives a hard shadow, a clear colour none.
    void setShadow(Size offset, double blur, const Color& color = Color::white(0, 1.0 / 3));

    // The current path, consumed by the fill, stroke and clip calls.
    void beginPath();
    BezierPath& path() { return path_; }
    void moveTo(double x, double y) { path_.moveTo({x, y}); }
    void addLineTo(double x, double y) { path_.lineTo({x, y}); }
    void addCurveTo(double c1x, double c1y, double c2x, double c2y, double x, double y);
    void addArc(double x, double y, double radius, double start, double end, bool clockwise);
    void addRect(const Rect& r);
    void addEllipseInRect(const Rect& r);
    void addPath(const BezierPath& other);
    void closePath() { path_.close(); }

    void fillPath();
    void eoFillPath();
    void strokePath();
    void drawPath(PathDrawingMode mode);
    void clip();
    void clipToRect(const Rect& r);

    void fillRect(const Rect& r);
    void strokeRect(const Rect& r);
    void clearRect(const Rect& r);
    void fillEllipseInRect(const Rect& r);
    void strokeEllipseInRect(const Rect& r);

    void drawLinearGradient(const Gradient& gradient, Point start, Point end, unsigned options);
    void drawRadialGradient(const Gradient& gradient, Point startCenter, double startRadius,
                            Point endCenter, double endRadius, unsigned options);

    // Everything drawn until the matching end is composited as one image, with the alpha and
    // shadow in force at the begin.
    void beginTransparencyLayer();
    void endTransparencyLayer();

    // Drawn upright by its orientation; `sourcePixels` (upright pixels) selects part of it,
    // empty means all of it.
    void drawBitmap(const Rect& dest, const pf::Image& bitmap, const Rect& sourcePixels = {});
    // The same with the form made for drawing once and kept with the image, so a repaint does
    // not convert its pixels again.
    void drawBitmap(const Rect& dest, const Image& image, const Rect& sourcePixels = {});
    void drawImage(const Rect& dest, const Image& image);

    // Text in the fill colour, wrapped inside `rect`.
    void drawText(const std::string& text, const Rect& rect, const Font& font,
                  TextAlignment alignment = TextAlignment::Left,
                  LineBreakMode mode = LineBreakMode::WordWrap);
    // One line with its top-left corner at `point`.
    void drawTextAtPoint(const std::string& text, Point point, const Font& font);

    QPainter& painter();
    // Runs a Qt drawing operation under the context's alpha and shadow (platform/ui only).
    void drawWithPainter(const std::function<void(QPainter&)>& operation) { draw(operation); }

  private:
    struct State;
    struct Layer;
    void draw(const std::function<void(QPainter&)>& operation);
    void drawQImage(const Rect& dest, const QImage& image, const Rect& sourcePixels);
    void fillWith(const BezierPath& path, bool evenOdd);
    void strokeWith(const BezierPath& path);
    State& state();

    double scale_;
    BezierPath path_;
    std::vector<State> states_;
    std::vector<std::unique_ptr<Layer>> layers_;
    QPainter* base_;
};

// The context that drawRect and image drawing use: the innermost one made current.
GraphicsContext* currentContext();
// Makes a context current for its lifetime.
class CurrentContextScope {
  public:
    explicit CurrentContextScope(GraphicsContext* context);
    ~CurrentContextScope();
    CurrentContextScope(const CurrentContextScope&) = delete;
    CurrentContextScope& operator=(const CurrentContextScope&) = delete;
};

}  // namespace pf::ui
