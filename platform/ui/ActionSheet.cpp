// The action sheet's column of buttons and where it shows.
#include "platform/ui/ActionSheet.h"

#include <algorithm>

#include "platform/ui/Device.h"
#include "platform/ui/GestureRecognizers.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Label.h"

namespace pf::ui {

namespace {
constexpr double kPad = 10, kButtonHeight = 44, kGap = 8, kPadWidth = 272;
}

// The order of the calls puts the destructive button first and the cancel button last. An empty
// title adds no button and leaves the matching index at its initial value.
ActionSheet::ActionSheet(const std::string& t, ActionSheetDelegate* d, const std::string& cancel,
                         const std::string& destructive, const std::vector<std::string>& others)
    : title(t), delegate(d) {
    if (!destructive.empty())
        destructiveButtonIndex = addButtonWithTitle(destructive);
    for (auto& other : others)
        addButtonWithTitle(other);
    if (!cancel.empty())
        cancelButtonIndex = addButtonWithTitle(cancel);
}

void ActionSheet::showInView(View&) {
    show(std::nullopt);
}

// Only a tablet gets an anchor; elsewhere the rectangle is ignored and the sheet takes the full
// width. The rectangle is converted here because buildButtons compares it with the application
// frame, not with inView.
void ActionSheet::showFromRect(const Rect& rect, View& inView, bool) {
    show(Device::isPad() ? std::optional(inView.convertRectToView(rect, nullptr)) : std::nullopt);
}

void ActionSheet::showFromBarButtonItem(BarButtonItem& item, bool animated) {
    auto view = item.itemView();
    // The item's frame is expressed in its superview's coordinates, so the superview is the view
    // to convert from. An item without one falls back to the unanchored sheet.
    if (view && view->superview())
        showFromRect(view->frame(), *view->superview(), animated);
    else
        show(std::nullopt);
}

// Common end of the three ways to show the sheet. anchor_ is set before present because
// buildButtons and drawRect both choose between the box and the full-width sheet by it.
void ActionSheet::show(std::optional<Rect> anchor) {
    anchor_ = anchor;
    auto backdrop = std::make_shared<View>();
    backdrop->setOpaque(false);
    // The anchored box leaves the screen behind it undimmed; the full-width sheet darkens it with
    // 40% black.
    backdrop->setBackgroundColor(anchor ? Color::clear() : Color::white(0, 0.4));
    if (anchor) {
        // On a tablet a tap outside the box cancels.
        auto tap = std::make_shared<TapGestureRecognizer>();
        tap->cancelsTouchesInView = false;
        tap->addTarget(this, [this](GestureRecognizer& r) {
            // Taken in the sheet's own coordinates, as pointInside needs. A tap inside the box is
            // left to the buttons.
            Point p = r.locationInView(this);
            if (!pointInside(p))
                dismissWithClickedButtonIndex(cancelButtonIndex, true);
        });
        backdrop->addGestureRecognizer(tap);
    }
    present(backdrop);
}

// Stacks the title and the buttons downwards with y as the next free position, then sizes and
// places the sheet from the final y. Unanchored, without a title and with one button plus cancel,
// the buttons sit at 10 and 70, y ends at 122 and the height is 122 - 8 + 10 + 6 = 130.
void ActionSheet::buildButtons() {
    bool boxed = anchor_.has_value();
    Rect screen = Device::applicationFrame();
    double width = boxed ? kPadWidth : screen.width;
    double inner = width - 2 * kPad, y = kPad;
    // Removes the label of an earlier layout, so that two titles do not lie on top of each other.
    if (titleLabel_)
        titleLabel_->removeFromSuperview();
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setFont(Font::systemFontOfSize(13));
    titleLabel_->setTextColor(boxed ? Color::white(0.35) : Color::white(0.85));
    titleLabel_->setTextAlignment(TextAlignment::Center);
    titleLabel_->setNumberOfLines(0);
    if (!title.empty()) {
        Size ts = sizeWithFont(title, titleLabel_->font(), {inner, 200});
        titleLabel_->setText(title);
        titleLabel_->setFrame({kPad, y + 2, inner, ts.height});
        y += ts.height + kPad + 2;
    }
    addSubview(titleLabel_);
    for (long i = 0; i < numberOfButtons(); ++i) {
        // The box has no cancel button, since a tap outside it does the same. The index is skipped
        // and not reused, so the other buttons keep theirs.
        if (boxed && i == cancelButtonIndex)
            continue;
        auto b = makeButton(i);
        bool cancel = i == cancelButtonIndex;
        if (cancel)
            y += kGap;
        // Plain buttons get dark text for the light fill that drawRect gives them; the destructive
        // and cancel buttons are dark and get white.
        bool plain = i != destructiveButtonIndex && !cancel;
        b->setTitleColor(plain ? Color::white(0.1) : Color::whiteColor());
        b->titleLabel().setFont(Font::boldSystemFontOfSize(19));
        b->setFrame({kPad, y, inner, kButtonHeight});
        y += kButtonHeight + kGap;
    }
    // Takes back the gap added after the last button and puts the bottom padding in its place.
    double height = y - kGap + kPad + (boxed ? 0 : 6);
    if (boxed) {
        const Rect& a = *anchor_;
        // Centres the box on the anchor but keeps 10 points free at both sides. On a screen 768
        // wide, an anchor at 700 with width 40 asks for 584 and gets 486. std::clamp needs its
        // lower bound not to exceed the upper, so the screen must be at least 292 wide.
        double x = std::clamp(a.x + a.width / 2 - width / 2, 10.0, screen.width - 10 - width);
        // Prefers the place below the anchor and goes above it when the box would come within 10
        // points of the bottom; either way a gap of 6 remains.
        bool below = a.maxY() + height + 10 < screen.y + screen.height;
        setFrame({x, below ? a.maxY() + 6 : a.y - height - 6, width, height});
    } else {
        setFrame({0, screen.y + screen.height - height, width, height});
    }
}

// Paints the background and then the body of every button, so the look of a button depends on its
// frame, its tag and its highlight at the time of drawing.
void ActionSheet::drawRect(const Rect&) {
    GraphicsContext* c = currentContext();
    const Rect& b = bounds();
    bool boxed = anchor_.has_value();
    if (boxed) {
        // Saved and restored around the box so that its shadow does not also fall from the buttons
        // drawn later.
        c->saveGState();
        c->setShadow({0, 3}, 12, Color::white(0, 0.45));
        c->setFillColor(Color::white(0.96));
        c->addPath(BezierPath::roundedRect(b.insetBy(2, 2), 8));
        c->fillPath();
        c->restoreGState();
    } else {
        c->drawLinearGradient(
            {{Color::rgba(0.30, 0.33, 0.38, 0.95), Color::rgba(0.10, 0.12, 0.15, 0.95)}, {0, 1}},
            {0, 0}, {0, b.height}, 0);
        c->setFillColor(Color::white(1, 0.35));
        c->fillRect({0, 0, b.width, 1});
    }
    for (auto& button : buttons_) {
        Rect f = button->frame();
        // The tag is compared with the button indexes, so it must hold the index the button was
        // made for.
        long i = button->tag();
        Color top = i == destructiveButtonIndex ? Color::rgba(0.93, 0.36, 0.33)
                    : i == cancelButtonIndex    ? Color::white(0.32)
                    : boxed                     ? Color::whiteColor()
                                                : Color::white(0.97);
        Color bottom = i == destructiveButtonIndex ? Color::rgba(0.72, 0.09, 0.09)
                       : i == cancelButtonIndex    ? Color::white(0.12)
                       : boxed                     ? Color::white(0.88)
                                                   : Color::white(0.80);
        // The inset of half a point keeps the 1-point outline, which is centred on the path,
        // within the button's frame.
        BezierPath pill = BezierPath::roundedRect(f.insetBy(0.5, 0.5), 8);
        c->saveGState();
        c->addPath(pill);
        c->clip();
        c->drawLinearGradient({{top, bottom}, {0, 1}}, {0, f.y}, {0, f.maxY()}, 0);
        // Drawn while the clip is still in force, so the darkening follows the rounded corners.
        if (button->isHighlighted()) {
            c->setFillColor(Color::white(0, 0.25));
            c->fillRect(f);
        }
        c->restoreGState();
        c->setStrokeColor(Color::white(0, 0.55));
        c->setLineWidth(1);
        // The path is added again because clipping used it up, and stroked after the restore so
        // that the clip does not cut off the outer half of the line.
        c->addPath(pill);
        c->strokePath();
    }
}

// This and the two methods below pass the index on to the delegate; without one they do nothing.
void ActionSheet::clicked(long index) {
    if (delegate)
        delegate->clickedButtonAtIndex(*this, index);
}

void ActionSheet::willDismiss(long index) {
    if (delegate)
        delegate->willDismissWithButtonIndex(*this, index);
}

void ActionSheet::didDismiss(long index) {
    if (delegate)
        delegate->didDismissWithButtonIndex(*this, index);
}

}  // namespace pf::ui
