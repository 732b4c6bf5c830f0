// The bubble's factories and the status marks (spinner, image, error, success) that replace
// its items.
#include <cmath>

#include "platform/ui/Animation.h"
#include "platform/ui/DelayedPerform.h"
#include "platform/ui/ImageView.h"
#include "widgets/PointerPopover.h"

using pf::Point;
using pf::Rect;
using namespace pf::ui;

namespace {
// A mark sits lower under a title, clear of it.
constexpr double kTitleDrop = 20;
constexpr double kMarkSize = 40;
constexpr double kSpinnerSize = 20;
}  // namespace

// Here and in the factories below the work is a forwarding call: make receives a lambda that
// invokes one show method with these arguments.
std::shared_ptr<PointerPopover> PointerPopover::showPopoverWithText(
    Point point, View& view, const std::string& text, PointerPopoverDelegate* delegate) {
    return make(delegate, [&](PointerPopover& p) { p.showAtPointWithText(point, view, text); });
}
std::shared_ptr<PointerPopover> PointerPopover::showPopoverWithTitleText(
    Point point, View& view, const std::string& title, const std::string& text,
    PointerPopoverDelegate* delegate) {
    return make(delegate,
                [&](PointerPopover& p) { p.showAtPointWithTitleText(point, view, title, text); });
}
std::shared_ptr<PointerPopover> PointerPopover::showPopoverWithViewArray(
    Point point, View& view, Views views, PointerPopoverDelegate* delegate) {
    return make(delegate, [&](PointerPopover& p) {
        // Moving empties the captured parameter, so this lambda is good for one call.
        p.showAtPointWithViewArray(point, view, std::move(views));
    });
}
std::shared_ptr<PointerPopover> PointerPopover::showPopoverWithTitleViewArray(
    Point point, View& view, const std::string& title, Views views,
    PointerPopoverDelegate* delegate) {
    return make(delegate, [&](PointerPopover& p) {
        p.showAtPointWithTitleViewArray(point, view, title, std::move(views));
    });
}
std::shared_ptr<PointerPopover> PointerPopover::showPopoverWithButtonTitleArray(
    Point point, View& view, const Strings& titles, PointerPopoverDelegate* delegate) {
    return make(delegate,
                [&](PointerPopover& p) { p.showAtPointWithButtonTitleArray(point, view, titles); });
}
std::shared_ptr<PointerPopover> PointerPopover::showPopoverWithTitleButtonTitleArray(
    Point point, View& view, const std::string& title, const Strings& titles,
    PointerPopoverDelegate* delegate) {
    return make(delegate, [&](PointerPopover& p) {
        p.showAtPointWithTitleButtonTitleArray(point, view, title, titles);
    });
}
std::shared_ptr<PointerPopover> PointerPopover::showPopoverWithStringArray(
    Point point, View& view, const Strings& strings, PointerPopoverDelegate* delegate) {
    return make(delegate,
                [&](PointerPopover& p) { p.showAtPointWithStringArray(point, view, strings); });
}
std::shared_ptr<PointerPopover> PointerPopover::showPopoverWithTitleStringArray(
    Point point, View& view, const std::string& title, const Strings& strings,
    PointerPopoverDelegate* delegate) {
    return make(delegate, [&](PointerPopover& p) {
        p.showAtPointWithTitleStringArray(point, view, title, strings);
    });
}
std::shared_ptr<PointerPopover> PointerPopover::showPopoverWithContentView(
    Point point, View& view, std::shared_ptr<View> content, PointerPopoverDelegate* delegate) {
    return make(delegate, [&](PointerPopover& p) {
        p.showAtPointWithContentView(point, view, std::move(content));
    });
}
std::shared_ptr<PointerPopover> PointerPopover::showPopoverWithTitleContentView(
    Point point, View& view, const std::string& title, std::shared_ptr<View> content,
    PointerPopoverDelegate* delegate) {
    return make(delegate, [&](PointerPopover& p) {
        p.showAtPointWithTitleContentView(point, view, title, std::move(content));
    });
}

void PointerPopover::setShowDividerRects(bool show) {
    showDividerRects_ = show;
    setNeedsDisplay();
}

// The items become transparent but stay in contentView_ and subviewsArray_. The dividers are
// switched off rather than faded. With no items it returns early and leaves the divider setting as
// it was.
void PointerPopover::fadeOutItems(double duration) {
    if (subviewsArray_.empty())
        return;
    Animation::animate(duration, [this] {
        for (auto& item : subviewsArray_)
            item->setAlpha(0);
    });
    setShowDividerRects(false);
}

void PointerPopover::showActivityIndicatorWithMessage(const std::string& message) {
    if (titleView_)
        titleView_->setText(message);
    fadeOutItems(0.2);
    // A second call without a hide would otherwise leave the earlier spinner in the content along
    // with the new one.
    if (activityIndicator_)
        activityIndicator_->removeFromSuperview();
    activityIndicator_ = std::make_shared<ActivityIndicatorView>(ActivityIndicatorViewStyle::Gray);
    // Without a content view the bounds count as empty and the spinner is not attached to
    // anything, but it is still created and started.
    Rect b = contentView_ ? contentView_->bounds() : Rect{};
    double midX = b.x + b.width / 2, midY = b.y + b.height / 2;
    activityIndicator_->setFrame({midX - kSpinnerSize / 2, midY - kSpinnerSize / 2 + kTitleDrop,
                                  kSpinnerSize, kSpinnerSize});
    if (contentView_)
        contentView_->addSubview(activityIndicator_);
    activityIndicator_->startAnimating();
}

void PointerPopover::hideActivityIndicatorWithMessage(const std::string& message) {
    if (titleView_)
        titleView_->setText(message);
    if (!activityIndicator_)
        return;
    // The local copy keeps the spinner alive for both blocks, so it can fade and leave its
    // superview even if the bubble has gone.
    auto spinner = activityIndicator_;
    spinner->stopAnimating();
    Animation::animate(
        0.1, [spinner] { spinner->setAlpha(0); },
        [spinner, this, weak = weak_from_this()](bool) {
            spinner->removeFromSuperview();
            // A new spinner may have been started within the 0.1 second fade; comparing pointers
            // keeps this late block from dropping it. The weak handle is checked first because the
            // bubble may no longer exist.
            if (weak.lock() && activityIndicator_ == spinner)
                activityIndicator_ = nullptr;
        });
}

// Brings in one image as the items go out. It starts clear at a tenth of its size, then fades in
// and grows to full size after the delay. Callers pass the same number for fade and delay, so the
// growth starts about when the items' fade ends: 0.2 seconds for an image, 0.1 for error and
// success.
void PointerPopover::showMark(std::shared_ptr<const Image> image, Rect frame, double fade,
                              double delay) {
    auto mark = std::make_shared<ImageView>(std::move(image));
    mark->setFrame(frame);
    mark->setAlpha(0);
    mark->setTransform(AffineTransform::scale(0.1, 0.1));
    if (contentView_)
        contentView_->addSubview(mark);
    fadeOutItems(fade);
    // The block holds the mark and not the bubble, so a dismissal during the delay leaves it
    // nothing stale to touch.
    performAfterDelay(delay, [mark, fade] {
        Animation::animate(fade, 0, kAnimationOptionAllowUserInteraction, [mark] {
            mark->setAlpha(1);
            mark->setTransform(AffineTransform::identity());
        });
    });
}

// A null image returns before the title is touched, and an empty message leaves the title as it
// is.
void PointerPopover::showImage(std::shared_ptr<const Image> image, const std::string& message) {
    if (!image)
        return;
    Rect b = contentView_ ? contentView_->bounds() : Rect{};
    pf::Size size = image->size();
    // Rounding down puts the origin on whole coordinates. A 40 by 40 image in a 201 by 100 area
    // under a title gets x = floor(80.5) = 80 and y = 50 − 20 + 20 = 50.
    Rect frame{std::floor(b.x + b.width / 2 - size.width / 2),
               std::floor(b.y + b.height / 2 - size.height / 2 + (titleView_ ? kTitleDrop : 0)),
               size.width, size.height};
    if (!message.empty() && titleView_)
        titleView_->setText(message);
    showMark(std::move(image), frame, 0.2, 0.2);
}

// Centres a mark 40 wide and high: in a 200 by 100 area it starts at (80, 30), or at (80, 50)
// under a title. The title text is not changed.
void PointerPopover::showError() {
    Rect b = contentView_ ? contentView_->bounds() : Rect{};
    showMark(
        Image::imageNamed("error"),
        {b.x + b.width / 2 - kMarkSize / 2,
         b.y + b.height / 2 - kMarkSize / 2 + (titleView_ ? kTitleDrop : 0), kMarkSize, kMarkSize},
        0.1, 0.1);
}

// Placement and timing match showError and just the image differs, so a change to one belongs in
// the other.
void PointerPopover::showSuccess() {
    Rect b = contentView_ ? contentView_->bounds() : Rect{};
    showMark(
        Image::imageNamed("success"),
        {b.x + b.width / 2 - kMarkSize / 2,
         b.y + b.height / 2 - kMarkSize / 2 + (titleView_ ? kTitleDrop : 0), kMarkSize, kMarkSize},
        0.1, 0.1);
}
