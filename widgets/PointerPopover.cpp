// The bubble's items, list layout, placement at the arrow's tip, touches and dismissal.
#include "widgets/PointerPopover.h"

#include <cmath>

#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Window.h"

using pf::Point;
using pf::Rect;
using pf::Size;
using namespace pf::ui;

namespace {
// The room a plain text may take, beside the screen's width.
constexpr double kTextSideRoom = 40, kTextHeightLimit = 1000;
constexpr double kItemCornerRadius = 4;

// The right and bottom edges are outside: a rect at x 0 with width 50 holds 0 but not 50. Touching
// items therefore never both claim a tap, and an empty rect holds no point.
bool contains(const Rect& r, Point p) {
    return p.x >= r.x && p.x < r.maxX() && p.y >= r.y && p.y < r.maxY();
}

// The first subview of the key window (or of the view's own window when none is key).
View* topViewFor(View& view) {
    Window* window = Application::shared().keyWindow();
    // Either window may be missing. A window without subviews is itself the top view; with no
    // window, the walk below ends at the highest superview, which may be the view itself.
    if (!window)
        window = view.window();
    if (window)
        return window->subviews().empty() ? window : window->subviews().front().get();
    View* root = &view;
    while (root->superview())
        root = root->superview();
    return root;
}
}  // namespace

Font PointerPopover::itemFont() {
    return Font::fontWithName("HelveticaNeue", 20);
}
Font PointerPopover::titleFont() {
    return Font::fontWithName("HelveticaNeue", 22);
}
Color PointerPopover::textColor() {
    return Color::rgba(0.329, 0.341, 0.353, 1);
}

PointerPopover::PointerPopover(const Rect& frame) : View(frame) {
    setBackgroundColor(Color::clear());
    setOpaque(false);
}

std::shared_ptr<PointerPopover> PointerPopover::make(
    PointerPopoverDelegate* delegate, const std::function<void(PointerPopover&)>& show) {
    // Showing calls shared_from_this, so a shared pointer has to own the popover before show runs.
    // The delegate is set after show returns.
    auto popover = std::make_shared<PointerPopover>();
    show(*popover);
    popover->setDelegate(delegate);
    return popover;
}

std::shared_ptr<Label> PointerPopover::textLabel(const std::string& text) {
    // Text wraps at the screen width less 40 points, so at 280 on a 320 point screen, and the
    // label takes the measured size.
    Size limit{Device::screenBounds().width - kTextSideRoom, kTextHeightLimit};
    Size size = sizeWithFont(text, itemFont(), limit, LineBreakMode::WordWrap);
    auto label = std::make_shared<Label>(Rect{0, 0, size.width, size.height});
    label->setFont(itemFont());
    label->setText(text);
    label->setBackgroundColor(Color::clear());
    label->setUserInteractionEnabled(false);
    label->setNumberOfLines(0);
    label->setLineBreakMode(LineBreakMode::WordWrap);
    label->setTextAlignment(TextAlignment::Center);
    label->setTextColor(textColor());
    return label;
}

PointerPopover::Views PointerPopover::stringLabels(const Strings& strings) {
    Views labels;
    for (const auto& string : strings) {
        Size size = sizeWithFont(string, itemFont());
        auto label = std::make_shared<Label>(Rect{0, 0, size.width, size.height});
        label->setFont(itemFont());
        label->setText(string);
        label->setBackgroundColor(Color::clear());
        label->setTextAlignment(TextAlignment::Center);
        label->setTextColor(textColor());
        label->setCornerRadius(kItemCornerRadius);
        labels.push_back(label);
    }
    return labels;
}

PointerPopover::Views PointerPopover::buttons(const Strings& titles) {
    Views made;
    Color highlighted = textColor().withAlpha(0.5);
    for (const auto& title : titles) {
        Size size = sizeWithFont(title, itemFont());
        // No target is attached: a press is reported through the popover's own tap recognizer, by
        // position in the list, just as for labels.
        auto button = std::make_shared<Button>(Rect{0, 0, size.width, size.height});
        button->setTitle(title);
        button->titleLabel().setFont(itemFont());
        button->setTitleColor(textColor());
        button->setTitleColor(highlighted, kControlStateHighlighted);
        button->titleLabel().setTextAlignment(TextAlignment::Center);
        button->titleLabel().setCornerRadius(kItemCornerRadius);
        made.push_back(button);
    }
    return made;
}

// The variants taking a text, strings, button titles or views turn them into a list for showList,
// where a null title pointer means no title. A single text or content view is item 0, so tapping
// it is reported as a selection.
void PointerPopover::showAtPointWithText(Point point, View& view, const std::string& text) {
    showList(point, view, nullptr, {textLabel(text)});
}
void PointerPopover::showAtPointWithTitleText(Point point, View& view, const std::string& title,
                                              const std::string& text) {
    showList(point, view, &title, {textLabel(text)});
}
void PointerPopover::showAtPointWithViewArray(Point point, View& view, Views views) {
    showList(point, view, nullptr, std::move(views));
}
void PointerPopover::showAtPointWithTitleViewArray(Point point, View& view,
                                                   const std::string& title, Views views) {
    showList(point, view, &title, std::move(views));
}
void PointerPopover::showAtPointWithButtonTitleArray(Point point, View& view,
                                                     const Strings& titles) {
    showList(point, view, nullptr, buttons(titles));
}
void PointerPopover::showAtPointWithTitleButtonTitleArray(Point point, View& view,
                                                          const std::string& title,
                                                          const Strings& titles) {
    showList(point, view, &title, buttons(titles));
}
void PointerPopover::showAtPointWithStringArray(Point point, View& view, const Strings& strings) {
    showList(point, view, nullptr, stringLabels(strings));
}
void PointerPopover::showAtPointWithTitleStringArray(Point point, View& view,
                                                     const std::string& title,
                                                     const Strings& strings) {
    showList(point, view, &title, stringLabels(strings));
}
void PointerPopover::showAtPointWithTitleContentView(Point point, View& view,
                                                     const std::string& title,
                                                     std::shared_ptr<View> content) {
    showList(point, view, &title, {std::move(content)});
}

// Stacks the views in two passes, because an item can be centred only when the widest one is
// known. The first sets the y positions and finds the width, the second sets x: with widths of 100
// and 60 the narrower item starts at floor(50 - 30) = 20. The positions the views came with are
// overwritten.
void PointerPopover::showList(Point point, View& view, const std::string* title, Views views) {
    auto container = std::make_shared<View>();
    container->setBackgroundColor(Color::clear());
    double y = 0, width = 0;
    std::shared_ptr<Label> titleLabel;
    Size titleSize;
    if (title) {
        titleSize = sizeWithFont(*title, titleFont());
        titleLabel = std::make_shared<Label>(Rect{0, 0, titleSize.width, titleSize.height});
        titleLabel->setFont(titleFont());
        titleLabel->setText(*title);
        titleLabel->setBackgroundColor(Color::clear());
        titleLabel->setTextAlignment(TextAlignment::Center);
        titleLabel->setTextColor(textColor());
        // A title 30 points high puts the first item at 30 plus two spacings; an empty one of
        // height 0 leaves a single spacing.
        y = titleSize.height + kItemSpacing + (titleSize.height > 0 ? kItemSpacing : 0);
        width = titleSize.width;
    }
    for (size_t i = 0; i < views.size(); ++i) {
        Rect f = views[i]->frame();
        views[i]->setFrame({0, y, f.width, f.height});
        y += f.height + (i + 1 < views.size() ? kItemSpacing : 0);
        width = std::max(width, f.width);
        container->addSubview(views[i]);
    }
    container->setFrame({0, 0, width, y});
    dividerRects_.clear();
    for (size_t i = 0; i < views.size(); ++i) {
        Rect f = views[i]->frame();
        // An exact comparison: a view whose mask holds further flags is centred at its own width,
        // not stretched.
        if (views[i]->autoresizingMask() == kFlexibleWidth)
            views[i]->setFrame({f.x, f.y, width, f.height});
        else
            views[i]->setFrame({std::floor(width / 2 - f.width / 2), f.y, f.width, f.height});
        // Read again after the move, since the divider takes the item's final x and width. The
        // last item gets none, so three items give two dividers.
        f = views[i]->frame();
        if (i + 1 < views.size())
            dividerRects_.push_back(
                {f.x, std::floor(f.y + f.height + kDividerGap), f.width, kDividerHeight});
    }
    if (titleLabel) {
        titleLabel->setFrame(
            {std::floor(width / 2 - titleSize.width / 2), 0, titleSize.width, titleSize.height});
        if (titleSize.height > 0)
            titleView_ = titleLabel;
        container->addSubview(titleLabel);
    }
    // The order here gives the indexes reported by tapped(). The title is left out, so tapping it
    // selects nothing.
    subviewsArray_ = std::move(views);
    showAtPointWithContentView(point, view, container);
}

void PointerPopover::showAtPointWithContentView(Point point, View& view,
                                                std::shared_ptr<View> content) {
    contentView_ = std::move(content);
    parentView_ = &view;
    // place() converts the point into the top view's coordinates and measures contentView_, so
    // both are set first.
    topView_ = topViewFor(view);
    place(point, view);
    topView_->addSubview(std::static_pointer_cast<PointerPopover>(shared_from_this()));
    // Made once and kept, so showing the popover again does not report a tap twice.
    if (!tap_) {
        tap_ = std::make_shared<TapGestureRecognizer>();
        // Buttons still highlight under the finger.
        tap_->cancelsTouchesInView = false;
        tap_->addTarget(this, [this](GestureRecognizer& r) { tapped(r); });
        addGestureRecognizer(tap_);
    }
    setUserInteractionEnabled(true);
    setAlpha(0);
    // Needs the tip and bounds set by place(). The bubble grows from a tenth to 1.05 in 0.2
    // seconds, then settles at full size in 0.08.
    setTransform(scaledAboutTip(0.1));
    Animation::animate(
        0.2, 0, 0,
        [this] {
            setAlpha(1);
            setTransform(scaledAboutTip(1.05));
        },
        [weak = weak_from_this()](bool) {
            auto self = weak.lock();
            if (!self)
                return;
            Animation::animate(0.08, [self] { self->setTransform(AffineTransform::identity()); });
        });
}

void PointerPopover::place(Point point, View& view) {
    arrowPoint_ = view.convertPointToView(point, topView_);
    Rect top = topView_->bounds();
    double w = top.width;
    if (arrowPoint_.x + kArrowHalfWidth > w - kEdgeMargin)
        arrowPoint_.x = w - kTipMinimum;
    else if (arrowPoint_.x - kArrowHalfWidth < kEdgeMargin)
        arrowPoint_.x = kTipMinimum;
    Size content{contentView_->frame().width, contentView_->frame().height};
    double boxWidth = content.width + 2 * kBoxInset, boxHeight = content.height + 2 * kBoxInset;
    // Centred on the tip, so a box 100 wide with its tip at 160 starts at 110, then pushed inwards
    // if it would pass the inset at one side. The tip itself does not move with it.
    double boxX = std::floor(arrowPoint_.x - boxWidth / 2);
    if (boxX < top.x + kBoxInset)
        boxX = top.x + kBoxInset;
    else if (boxX + boxWidth > top.maxX() - kBoxInset)
        boxX = top.maxX() - kBoxInset - boxWidth;
    // With the top at 0, a tip at 200 and content 100 high, the bubble goes above if the remaining
    // 100 points cover kArrowHeight plus kRoomAbove; otherwise it hangs below the tip.
    above_ = !(top.y > arrowPoint_.y - content.height - kArrowHeight - kRoomAbove);
    double boxY = above_ ? arrowPoint_.y - kArrowHeight - boxHeight : arrowPoint_.y + kArrowHeight;
    boxFrame_ = {boxX, boxY, boxWidth, boxHeight};
    contentView_->setFrame({boxX + kBoxInset, boxY + kBoxInset, content.width, content.height});
    if (contentView_->superview() != this)
        addSubview(contentView_);
    // The popover covers the top view, so positions worked out in that view's coordinates serve
    // inside it when its bounds start at 0.
    setFrame(top);
    setNeedsDisplay();
}

// The bubble grows out of and shrinks into its tip.
AffineTransform PointerPopover::scaledAboutTip(double scale) const {
    // Scaling works about the centre and would draw the tip towards it; the translation moves it
    // back. With the centre at 160, the tip at 260 and scale 0.1, the tip lands at 170 and is
    // shifted by 100 * 0.9 = 90 to 260 again.
    Point c{bounds().x + bounds().width / 2, bounds().y + bounds().height / 2};
    return AffineTransform::scale(scale, scale)
        .concat(AffineTransform::translation((arrowPoint_.x - c.x) * (1 - scale),
                                             (arrowPoint_.y - c.y) * (1 - scale)));
}

void PointerPopover::layoutAtPoint(Point point, View& view) {
    if (!topView_ || !contentView_)
        return;
    setAlpha(0);
    // Reset before place() sets the frame, so that a scale left by the opening animation does not
    // distort it.
    setTransform(AffineTransform::identity());
    place(point, view);
    Animation::animate(0.2, [this] { setAlpha(1); });
}

// The duration is ignored; the bubble fades in at its new place over layoutAtPoint's 0.2 seconds.
void PointerPopover::animateRotationToNewPoint(Point point, View& view, double) {
    layoutAtPoint(point, view);
}

void PointerPopover::tapped(GestureRecognizer& recognizer) {
    if (!contentView_ || dismissing_)
        return;
    Point p = recognizer.locationInView(contentView_.get());
    for (size_t i = 0; i < subviewsArray_.size(); ++i) {
        if (!contains(subviewsArray_[i]->frame(), p))
            continue;
        if (auto* label = dynamic_cast<Label*>(subviewsArray_[i].get())) {
            label->setBackgroundColor(textColor());
            label->setTextColor(Color::whiteColor());
        }
        if (delegate_)
            delegate_->popoverViewDidSelectItemAtIndex(*this, long(i));
        // A selection does not close the bubble; dismiss() has to be called for that.
        return;
    }
    // A tap on the title or between items does nothing. One outside the content dismisses, and
    // that includes the box's margin around it.
    if (!contains(contentView_->bounds(), p))
        dismiss();
}

void PointerPopover::dismiss() {
    if (dismissing_)
        return;
    // Further calls return at once while this is set, so one dismissal is not reported twice, and
    // tapped() ignores touches as the bubble shrinks.
    dismissing_ = true;
    Animation::animate(
        0.3, 0, 0,
        [this] {
            setAlpha(0.1);
            setTransform(scaledAboutTip(0.1));
        },
        [weak = weak_from_this(), this](bool) {
            // Gone with its top view: there is nothing left to remove or report.
            auto self = weak.lock();
            if (!self)
                return;
            // Removal may drop the last other owner; self keeps the popover alive until the
            // delegate has been told.
            removeFromSuperview();
            if (delegate_)
                delegate_->popoverViewDidDismiss(*this);
        });
}
