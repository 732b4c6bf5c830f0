// The navigation bar's items, its back button and its drawing.
#include "platform/ui/NavigationBar.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Appearance.h"
#include "platform/ui/GraphicsContext.h"

namespace pf::ui {

namespace {

// Shows the top item of a stack, with a back button derived from the item below it. Every change
// to the stack, or to an item through its onChange callback, goes through rebuild(), which
// replaces the shown views and lays them out at once. Layout works inwards from both edges and
// gives the title what remains between them. Drawing is separate: style and tint changes only ask
// for a redraw.
constexpr double kMargin = 5;
constexpr double kButtonHeight = 30;
constexpr double kLandscapeButtonHeight = 24;

// The pointed back button: the appearance table's image, else a drawn arrow capsule.
class BackButton : public Button {
  public:
    BackButton() {
        titleLabel().setFont(Font::boldSystemFontOfSize(12));
        titleLabel().setShadowColor(Color::white(0, 0.5));
        // The wider left inset keeps the title clear of the point, whose slanted edges reach x =
        // 12.
        setContentEdgeInsets({0, 15, 0, 8});
    }
    void drawRect(const Rect& rect) override {
        if (currentBackgroundImage())
            return Button::drawRect(rect);
        GraphicsContext* c = currentContext();
        const Rect& b = bounds();
        // The half-point offsets centre the one-point outline on whole pixels: a button 30 high
        // gives h = 29 and top = 0.5.
        double h = std::min(b.height, kButtonHeight) - 1, top = (b.height - h) / 2;
        BezierPath shape;
        shape.moveTo({0.5, top + h / 2});
        shape.lineTo({12, top + 0.5});
        shape.addArcToPoint({b.width - 0.5, top + 0.5}, {b.width - 0.5, top + h}, 5);
        shape.addArcToPoint({b.width - 0.5, top + h}, {12, top + h}, 5);
        shape.lineTo({12, top + h});
        shape.close();
        c->saveGState();
        c->addPath(shape);
        c->clip();
        c->drawLinearGradient({{Color::white(1, 0.22), Color::white(1, 0.05)}, {0, 1}}, {0, top},
                              {0, top + h}, 0);
        if (isHighlighted()) {
            c->setFillColor(Color::white(0, 0.25));
            c->fillRect(b);
        }
        // The clip ends here, so the outline below keeps the half of its width that lies outside
        // the shape.
        c->restoreGState();
        c->setStrokeColor(Color::white(0, 0.55));
        c->setLineWidth(1);
        c->addPath(shape);
        c->strokePath();
    }
};

}  // namespace

NavigationBar::NavigationBar(const Rect& frame) : View(frame), title_(std::make_shared<Label>()) {
    setAutoresizingMask(kFlexibleWidth);
    title_->setTextAlignment(TextAlignment::Center);
    title_->setBackgroundColor(std::nullopt);
    title_->setShadowColor(Color::white(0, 0.5));
    title_->setShadowOffset({0, -1});
    addSubview(title_);
}

// Items are shared and may outlive the bar, while their callbacks capture it.
NavigationBar::~NavigationBar() {
    for (auto& item : items_)
        item->onChange = nullptr;
}

// For items A, B, C this is B; a lone item has nothing to go back to.
NavigationItem* NavigationBar::backItem() const {
    return items_.size() < 2 ? nullptr : items_[items_.size() - 2].get();
}

// An item has a single callback slot, so it reports to the bar that watched it last.
void NavigationBar::watch(NavigationItem* item) {
    item->onChange = [this] { rebuild(); };
}

void NavigationBar::pushNavigationItem(std::shared_ptr<NavigationItem> item, bool) {
    if (!item)
        return;
    // Must come before the move, which leaves `item` empty.
    watch(item.get());
    items_.push_back(std::move(item));
    rebuild();
}

// The root item is never popped. The popped item stops reporting, since later changes to it no
// longer concern this bar.
bool NavigationBar::popNavigationItem(bool) {
    if (items_.size() < 2)
        return false;
    items_.back()->onChange = nullptr;
    items_.pop_back();
    rebuild();
    return true;
}

void NavigationBar::setItems(std::vector<std::shared_ptr<NavigationItem>> items, bool) {
    // Old callbacks are cleared before new ones are set, so an item present in both lists ends up
    // watched.
    for (auto& item : items_)
        item->onChange = nullptr;
    items_ = std::move(items);
    for (auto& item : items_)
        watch(item.get());
    rebuild();
}

void NavigationBar::setBarStyle(BarStyle style) {
    style_ = style;
    setNeedsDisplay();
}

void NavigationBar::setTintColor(std::optional<Color> color) {
    tint_ = std::move(color);
    setNeedsDisplay();
}

Size NavigationBar::sizeThatFits(Size size) const {
    return {size.width, kHeight};
}

void NavigationBar::rebuild() {
    // shown_ holds its own references, so the views of an item already popped or changed can still
    // be found and removed.
    for (auto& view : shown_)
        view->removeFromSuperview();
    shown_.clear();
    back_ = nullptr;
    NavigationItem* top = topItem();
    if (top) {
        for (auto& item : {top->leftBarButtonItem(), top->rightBarButtonItem()}) {
            if (auto view = item ? item->itemView() : nullptr)
                shown_.push_back(view);
        }
        // A left item takes the back button's place, even when it has no view to show.
        if (!top->leftBarButtonItem() && !top->hidesBackButton && backItem()) {
            back_ = std::make_shared<BackButton>();
            // The label comes from the item being returned to: its back title, else its title,
            // else "Back".
            const std::string& name = backItem()->backBarButtonTitle.empty()
                                          ? backItem()->title()
                                          : backItem()->backBarButtonTitle;
            back_->setTitle(name.empty() ? "Back" : name);
            back_->addTarget(
                this,
                [this](Control&, unsigned) {
                    // With onBack set the bar does not pop by itself; the handler is responsible
                    // for the stack.
                    if (onBack)
                        onBack();
                    else
                        popNavigationItem(true);
                },
                kControlEventTouchUpInside);
            shown_.push_back(back_);
        }
        if (top->titleView)
            shown_.push_back(top->titleView);
    }
    for (auto& view : shown_)
        addSubview(view);
    setNeedsLayout();
    layoutIfNeeded();
    setNeedsDisplay();
}

void NavigationBar::layoutSubviews() {
    NavigationItem* top = topItem();
    const Rect& b = bounds();
    // Metrics follow the current height, so a bar that changes height gets the matching button
    // height and back image at its next layout.
    BarMetrics metrics = Appearance::metricsForBarHeight(b.height);
    double buttonHeight = metrics == BarMetrics::Default ? kButtonHeight : kLandscapeButtonHeight;
    double left = kMargin, right = b.width - kMargin;
    // Each placed view narrows the free span. On a bar 320 wide, a left view 60 wide sits at x = 5
    // and moves `left` to 70; a right view 50 wide sits at 265 and moves `right` to 260.
    auto place = [&](View& view, bool onLeft) {
        Rect f = view.frame();
        f.y = std::floor((b.height - f.height) / 2);
        f.x = onLeft ? left : right - f.width;
        view.setFrame(f);
        (onLeft ? left : right) = onLeft ? f.maxX() + kMargin : f.x - kMargin;
    };
    if (back_) {
        back_->setBackgroundImage(
            Appearance::backButtonBackgroundImage(kControlStateNormal, metrics));
        Size fit = back_->sizeThatFits({1000, buttonHeight});
        // The width follows the title between 50 and a third of the bar, about 106 on a bar 320
        // wide, so a long back title cannot crowd out the bar's own.
        back_->setFrame({0, 0, std::clamp(fit.width, 50.0, b.width / 3), buttonHeight});
        place(*back_, true);
    }
    if (top && top->leftBarButtonItem() && top->leftBarButtonItem()->itemView())
        place(*top->leftBarButtonItem()->itemView(), true);
    if (top && top->rightBarButtonItem() && top->rightBarButtonItem()->itemView())
        place(*top->rightBarButtonItem()->itemView(), false);
    // The title is centred on the bar when it fits there beside the buttons; otherwise it moves
    // towards the side with room, and is cut only when even the whole room between is too small.
    title_->setFont(Appearance::navigationBarTitleFont());
    title_->setTextColor(Appearance::navigationBarTitleColor());
    // A title view replaces the label, which is emptied so that its text does not show as well.
    title_->setText(top && !top->titleView ? top->title() : "");
    double room = std::max(0.0, right - left);
    double width = std::min(room, std::ceil(sizeWithFont(title_->text(), title_->font()).width));
    // With left = 70, right = 315 and a text 200 wide, centring gives x = 60, which is raised to
    // 70. The upper bound is never below `left`, because width is at most room.
    double x = std::clamp((b.width - width) / 2, left, left + room - width);
    title_->setFrame({x, 0, width, b.height});
    // Centred on the whole bar at its own size, whatever the buttons take up.
    if (top && top->titleView)
        top->titleView->setCenter({b.width / 2, b.height / 2});
}

void NavigationBar::drawDefaultBackground() {
    GraphicsContext* c = currentContext();
    const Rect& b = bounds();
    Color tint = tint_.value_or(style_ == BarStyle::Black ? Color::white(0.1)
                                                          : Color::rgba(0.43, 0.52, 0.64));
    auto shade = [&](double f) {
        return Color::rgba(std::min(1.0, tint.red * f), std::min(1.0, tint.green * f),
                           std::min(1.0, tint.blue * f));
    };
    // Scaling a very dark tint would hardly show: 0.1 times 1.25 is only 0.125, so a fixed grey
    // makes the highlight.
    Color top = tint.red + tint.green + tint.blue < 0.5 ? Color::white(0.32) : shade(1.25);
    // A gradient fills the whole clip: kept to the bar, which may be narrower than the window
    // (in a popover).
    c->saveGState();
    c->clipToRect(b);
    // Two stops at 0.5 make a hard edge halfway down: the upper half fades from the highlight to
    // the tint, the lower from the tint to a darker shade.
    c->drawLinearGradient({{top, shade(1.0), tint, shade(0.85)}, {0, 0.5, 0.5, 1}}, {0, 0},
                          {0, b.height}, 0);
    c->restoreGState();
    c->setFillColor(Color::white(0, 0.6));
    c->fillRect({0, b.height - 1, b.width, 1});
}

void NavigationBar::drawRect(const Rect&) {
    drawDefaultBackground();
}

}  // namespace pf::ui
