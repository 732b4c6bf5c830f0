// Drawing of the standard accessories, the delete button, the editing control and group shapes.
#include "platform/ui/TableViewCellParts.h"

#include "platform/ui/BezierPath.h"
#include "platform/ui/GraphicsContext.h"

namespace pf::ui {

namespace {

// Makes the small views a cell places at its edges and paints the outline of grouped rows. Factory
// functions return them as plain views with their sizes already set, and the cell's layout works
// from those sizes. Most parts are one view class given a drawing function; the delete button has
// its own class because it carries a title. Filling, bordering and clipping a group use the same
// outline helper, so the three agree.
const Color kChevronGrey = Color::rgba(128 / 255.0, 128 / 255.0, 128 / 255.0);
const Color kAccessoryBlue = Color::rgba(50 / 255.0, 79 / 255.0, 133 / 255.0);
const Color kGroupBorder = Color::rgba(171 / 255.0, 171 / 255.0, 171 / 255.0);

// Holds a plain function pointer, so a drawing function cannot carry data of its own. The
// highlight is read from the parent at each draw, which means the part must be a direct subview of
// the cell; under another parent it draws unhighlighted.
class PartView : public View {
  public:
    using Draw = void (*)(GraphicsContext&, const Rect&, bool highlighted);
    PartView(const Rect& frame, Draw draw) : View(frame), draw_(draw) {
        setOpaque(false);
        setUserInteractionEnabled(false);
    }
    void drawRect(const Rect& rect) override {
        auto* context = currentContext();
        if (!context)
            return;
        // Drawn white on a selected cell.
        auto* cell = dynamic_cast<TableViewCell*>(superview());
        // The same condition that turns the cell's labels white, so text and accessory change
        // together.
        bool highlighted = cell && cell->selectionStyle == TableViewCellSelectionStyle::Blue &&
                           (cell->isSelected() || cell->isHighlighted());
        draw_(*context, rect, highlighted);
    }

  private:
    Draw draw_;
};

// Centred on the rectangle, pointing right. In a 10 by 14 frame the stroke runs (2.5, 2.5), (7,
// 7), (2.5, 11.5). The stroke settings stay on the context afterwards.
void drawChevron(GraphicsContext& c, const Rect& r, const Color& color) {
    double cx = r.x + r.width / 2, cy = r.y + r.height / 2;
    c.setStrokeColor(color);
    c.setLineWidth(3);
    c.setLineCap(LineCap::Square);
    c.setLineJoin(LineJoin::Miter);
    c.beginPath();
    c.moveTo(cx - 2.5, cy - 4.5);
    c.addLineTo(cx + 2, cy);
    c.addLineTo(cx - 2.5, cy + 4.5);
    c.strokePath();
}

void drawDisclosure(GraphicsContext& c, const Rect& r, bool highlighted) {
    drawChevron(c, r, highlighted ? Color::whiteColor() : kChevronGrey);
}

// Looks the same highlighted or not. The 28-point square is inset by 3, giving a disc 22 across.
void drawDetailButton(GraphicsContext& c, const Rect& r, bool) {
    Rect circle{r.x + r.width / 2 - 14, r.y + r.height / 2 - 14, 28, 28};
    Color light = Color::rgba(70 / 255.0, 140 / 255.0, 235 / 255.0);
    Color dark = Color::rgba(30 / 255.0, 90 / 255.0, 210 / 255.0);
    c.saveGState();
    c.beginPath();
    c.addEllipseInRect(circle.insetBy(3, 3));
    c.clip();
    c.drawLinearGradient({{light, dark}, {0, 1}}, {0, circle.y}, {0, circle.maxY()}, 0);
    // The clip has to go before the ring is stroked, or the outer half of its 2-point line would
    // be cut off.
    c.restoreGState();
    c.setStrokeColor(Color::whiteColor());
    c.setLineWidth(2);
    c.strokeEllipseInRect(circle.insetBy(3, 3));
    drawChevron(c, circle, Color::whiteColor());
}

// Offsets are from the centre: in the 16 by 16 frame the stroke goes (2, 8), (6.5, 13), (14.5, 1).
void drawCheckmark(GraphicsContext& c, const Rect& r, bool highlighted) {
    double cx = r.x + r.width / 2, cy = r.y + r.height / 2;
    c.setStrokeColor(highlighted ? Color::whiteColor() : kAccessoryBlue);
    c.setLineWidth(3);
    c.setLineCap(LineCap::Round);
    c.setLineJoin(LineJoin::Round);
    c.beginPath();
    c.moveTo(cx - 6, cy);
    c.addLineTo(cx - 1.5, cy + 5);
    c.addLineTo(cx + 6.5, cy - 7);
    c.strokePath();
}

void drawDeleteButton(GraphicsContext& c, const Rect& r) {
    Rect box = r.insetBy(0, 1);
    c.saveGState();
    c.beginPath();
    c.addPath(BezierPath::roundedRect(box, 6));
    c.clip();
    c.drawLinearGradient({{Color::rgba(0.9, 0.35, 0.35), Color::rgba(0.72, 0.05, 0.05)}, {0, 1}},
                         {0, box.y}, {0, box.maxY()}, 0);
    c.restoreGState();
    c.setStrokeColor(Color::rgba(0.5, 0, 0));
    c.setLineWidth(1);
    // The half-point inset keeps the 1-point border within the box, as a stroke is centred on its
    // path.
    c.beginPath();
    c.addPath(BezierPath::roundedRect(box.insetBy(0.5, 0.5), 6));
    c.strokePath();
}

// A red disc 16 across over a white one 20 across leaves a 2-point white ring. The bar, 10 by 3,
// is centred in the disc.
void drawEditControl(GraphicsContext& c, const Rect& r, bool) {
    Rect circle{r.x + r.width / 2 - 10, r.y + r.height / 2 - 10, 20, 20};
    c.setFillColor(Color::whiteColor());
    c.fillEllipseInRect(circle);
    c.setFillColor(Color::rgba(0.85, 0.12, 0.12));
    c.fillEllipseInRect(circle.insetBy(2, 2));
    c.setFillColor(Color::whiteColor());
    c.fillRect({circle.x + 5, circle.y + 8.5, 10, 3});
}

class DeleteButton : public View {
  public:
    DeleteButton(const Rect& frame, std::string title) : View(frame), title_(std::move(title)) {
        setOpaque(false);
    }
    void drawRect(const Rect& rect) override {
        auto* c = currentContext();
        if (!c)
            return;
        drawDeleteButton(*c, rect);
        c->setFillColor(Color::whiteColor());
        Font font = Font::boldSystemFontOfSize(14);
        // Centres one line of text by height: a line height of 18 in a 30-high button starts 6
        // down.
        Rect text{rect.x, rect.y + (rect.height - font.lineHeight()) / 2, rect.width,
                  font.lineHeight()};
        c->drawText(title_, text, font, TextAlignment::Center, LineBreakMode::Clip);
    }

  private:
    std::string title_;
};

}  // namespace

// None gives null, which the cell tests before adding the view. The cell moves these views but
// keeps their sizes, so the sizes set here are the ones shown.
std::shared_ptr<View> makeStandardAccessory(TableViewCellAccessoryType type) {
    switch (type) {
        case TableViewCellAccessoryType::DisclosureIndicator:
            return std::make_shared<PartView>(Rect{0, 0, 10, 14}, drawDisclosure);
        case TableViewCellAccessoryType::DetailDisclosureButton:
            return std::make_shared<PartView>(Rect{0, 0, 29, 31}, drawDetailButton);
        case TableViewCellAccessoryType::Checkmark:
            return std::make_shared<PartView>(Rect{0, 0, 16, 16}, drawCheckmark);
        case TableViewCellAccessoryType::None:
            break;
    }
    return nullptr;
}

std::shared_ptr<View> makeDeleteButton(const std::string& title) {
    // Ten points of room on each side of the title, but at least 64 wide: a 40-wide title gives
    // 64, a 70-wide one 90. The font must match the one DeleteButton draws with, or the measured
    // width will not fit the text.
    double width = std::max(64.0, sizeWithFont(title, Font::boldSystemFontOfSize(14)).width + 20);
    return std::make_shared<DeleteButton>(Rect{0, 0, width, 30}, title);
}

std::shared_ptr<View> makeEditControl() {
    return std::make_shared<PartView>(Rect{0, 0, 32, 32}, drawEditControl);
}

namespace {
constexpr double kGroupRadius = 8;

// A rounded rectangle reaching past the square edges: clipped to the cell, the corners of the
// group round only at its ends, and the rows inside share their borders.
Rect groupShape(const Rect& r, TableViewCellGroupPosition position) {
    bool roundTop = position == TableViewCellGroupPosition::Single ||
                    position == TableViewCellGroupPosition::Top;
    bool roundBottom = position == TableViewCellGroupPosition::Single ||
                       position == TableViewCellGroupPosition::Bottom;
    // Half a point in, so that the 1-point border falls inside the row.
    Rect shape = r.insetBy(0.5, 0.5);
    // The shape is pushed past each square end by twice the radius, which puts the curves outside
    // the row. A Middle row 44 high runs from -15.5 to 59.5, so only its straight sides are seen.
    if (!roundTop) {
        shape.y -= 2 * kGroupRadius;
        // Moving the top up needs the same added height, or the bottom edge would move with it.
        shape.height += 2 * kGroupRadius;
    }
    if (!roundBottom)
        shape.height += 2 * kGroupRadius;
    return shape;
}
}  // namespace

// The clip stays in force on return, so the caller must save and restore the state around it, as
// the cell's drawRect does. The further half-point inset keeps the gradient off the border line.
void clipToGroupShape(GraphicsContext& c, const Rect& rect, TableViewCellGroupPosition position) {
    c.clipToRect(rect);
    c.beginPath();
    c.addPath(BezierPath::roundedRect(groupShape(rect, position).insetBy(0.5, 0.5), kGroupRadius));
    c.clip();
}

void drawGroupShape(GraphicsContext& c, const Rect& r, TableViewCellGroupPosition position,
                    const Color& fill) {
    Rect shape = groupShape(r, position);
    c.saveGState();
    // Cuts off the parts of the shape that reach beyond the row, so they do not paint over its
    // neighbours.
    c.clipToRect(r);
    c.setFillColor(fill);
    c.beginPath();
    c.addPath(BezierPath::roundedRect(shape, kGroupRadius));
    c.fillPath();
    // Stroked after the fill, which would otherwise cover the inner half of the border.
    c.setStrokeColor(kGroupBorder);
    c.setLineWidth(1);
    c.beginPath();
    c.addPath(BezierPath::roundedRect(shape, kGroupRadius));
    c.strokePath();
    c.restoreGState();
}

}  // namespace pf::ui
