// Popovers: placing the box beside its anchor, the outside tap, and the default frame drawing.
#include "platform/ui/PopoverController.h"

#include <algorithm>
#include <vector>

#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/GestureRecognizers.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ModalLayers.h"
#include "platform/ui/Window.h"

namespace pf::ui {

namespace {
// Shows a controller's view in an arrowed box on an overlay covering the window. Presenting
// converts the anchor to window coordinates, lets placeBackground choose the side and the arrow,
// then has makeOverlay build the layer that listens for outside taps. A non-null overlay_ is what
// marks the popover as visible; background_ outlasts a dismissal until the next presentation. User
// dismissals pass through tappedOutside, which consults the delegate, while dismissPopover
// doesn't.
constexpr double kScreenMargin = 10;
constexpr double kFade = 0.2;
using BG = PopoverBackgroundView;
// The popovers shown now, oldest first.
std::vector<PopoverController*> gShown;
// gShown holds raw pointers, so both dismissal and destruction must come through here. A popover
// not in the list is simply ignored.
void forget(PopoverController* popover) {
    std::erase(gShown, popover);
}
}  // namespace

PopoverBackgroundView::PopoverBackgroundView() {
    // The rounded corners and the strip beside the arrow stay unpainted and must show what lies
    // behind.
    setOpaque(false);
}

void PopoverBackgroundView::drawRect(const Rect&) {
    GraphicsContext* c = currentContext();
    Rect box = bounds();
    double a = kArrowHeight;
    bool up = arrowDirection == kPopoverArrowUp, down = arrowDirection == kPopoverArrowDown;
    bool left = arrowDirection == kPopoverArrowLeft;
    // Takes the arrow's strip off the side it points to; right is the remaining case. Bounds of
    // 336 by 509 with an up arrow leave {0, 13, 336, 496}, then {1, 14, 334, 494} after the inset.
    if (up || down)
        box = {box.x, box.y + (up ? a : 0), box.width, box.height - a};
    else
        box = {box.x + (left ? a : 0), box.y, box.width - a, box.height};
    box = box.insetBy(1, 1);
    BezierPath path = BezierPath::roundedRect(box, 8);
    BezierPath arrow;
    double mx = box.x + box.width / 2 + arrowOffset, my = box.y + box.height / 2 + arrowOffset;
    if (up || down) {
        double edge = up ? box.y : box.maxY(), tip = up ? box.y - a + 1 : box.maxY() + a - 1;
        // The base reaches one point into the box so that no seam shows. In the example above it
        // lies at y = 15 from x = 155 to 181 with a zero offset, and the tip is at y = 2.
        arrow.moveTo({mx - kArrowBase / 2, edge + (up ? 1 : -1)});
        arrow.lineTo({mx, tip});
        arrow.lineTo({mx + kArrowBase / 2, edge + (up ? 1 : -1)});
    } else {
        double edge = left ? box.x : box.maxX(), tip = left ? box.x - a + 1 : box.maxX() + a - 1;
        arrow.moveTo({edge + (left ? 1 : -1), my - kArrowBase / 2});
        arrow.lineTo({tip, my});
        arrow.lineTo({edge + (left ? 1 : -1), my + kArrowBase / 2});
    }
    arrow.close();
    path.append(arrow);
    c->saveGState();
    c->setShadow({0, 3}, 12, Color::white(0, 0.5));
    // The layer makes box and arrow one shape for the shadow set before it.
    c->beginTransparencyLayer();
    c->addPath(path);
    c->clip();
    // The gradient spans at most 60 points; below that the dark end colour continues.
    c->drawLinearGradient({{Color::rgba(0.25, 0.29, 0.36), Color::rgba(0.07, 0.09, 0.13)}, {0, 1}},
                          {0, 0}, {0, std::min(bounds().height, 60.0)},
                          kGradientDrawsAfterEndLocation);
    c->endTransparencyLayer();
    c->restoreGState();
}

PopoverController::PopoverController(std::shared_ptr<ViewController> content)
    : content_(std::move(content)) {}

// Takes the overlay away at once, without appearance calls or word to the delegate.
PopoverController::~PopoverController() {
    forget(this);
    if (overlay_)
        overlay_->removeFromSuperview();
}

void PopoverController::setContentViewController(std::shared_ptr<ViewController> content) {
    content_ = std::move(content);
}

Rect PopoverController::popoverFrame() const {
    return background_ ? background_->frame() : Rect{};
}

void PopoverController::presentFromBarButtonItem(BarButtonItem& item, unsigned directions,
                                                 bool animated) {
    auto view = item.itemView();
    if (!view || !view->superview())
        return;
    // The view's frame is in its superview's coordinates, hence the superview as the reference
    // view.
    presentFromRect(view->frame(), *view->superview(), directions, animated);
}

void PopoverController::presentFromRect(const Rect& rect, View& inView, unsigned directions,
                                        bool animated) {
    Window* window = inView.window() ? inView.window() : Application::shared().keyWindow();
    // A popover already showing is left as it is; it must be dismissed before it can be presented
    // elsewhere.
    if (!content_ || !window || overlay_)
        return;
    Rect anchor = inView.convertRectToView(rect, nullptr);
    const Rect& wb = window->bounds();
    Size size = popoverContentSize;
    background_ = backgroundViewClass ? backgroundViewClass() : std::make_shared<BG>();
    // The inset counts on both sides: content of 320 by 480 needs a box of 336 by 496, before the
    // arrow.
    background_->setFrame(placeBackground(anchor, wb, directions, size.width + 2 * BG::kInset,
                                          size.height + 2 * BG::kInset));
    bool up = background_->arrowDirection == kPopoverArrowUp;
    bool left = background_->arrowDirection == kPopoverArrowLeft;
    View& contentView = content_->view();
    // Only up and left arrows push the content along, as their strip comes first: an up arrow puts
    // it at {8, 21}, a down arrow at {8, 8}.
    contentView.setFrame({BG::kInset + (left ? BG::kArrowHeight : 0),
                          BG::kInset + (up ? BG::kArrowHeight : 0), size.width, size.height});
    background_->addSubview(content_->viewPointer());
    makeOverlay(wb);
    addModalLayer(overlay_);
    window->addSubview(overlay_);
    content_->beginAppearanceTransition(true, animated);
    overlay_->setAlpha(animated ? 0 : 1);
    // The completion holds the content itself rather than this popover, which may be gone when the
    // fade ends.
    auto content = content_;
    if (animated) {
        Animation::animate(
            kFade, [o = overlay_] { o->setAlpha(1); },
            [content](bool) { content->endAppearanceTransition(); });
    } else {
        content->endAppearanceTransition();
    }
}

Rect PopoverController::placeBackground(const Rect& anchor, const Rect& wb, unsigned directions,
                                        double w, double h) {
    bool roomBelow = wb.height - anchor.maxY() >= h + BG::kArrowHeight + kScreenMargin;
    // Vertical placement wins whenever it is allowed. Up, meaning the box is below the anchor, is
    // taken if there is room or down isn't allowed.
    if (directions & (kPopoverArrowUp | kPopoverArrowDown)) {
        bool up =
            (directions & kPopoverArrowUp) && (roomBelow || !(directions & kPopoverArrowDown));
        background_->arrowDirection = up ? kPopoverArrowUp : kPopoverArrowDown;
        // The inner max keeps the upper limit from falling below the lower one, which std::clamp
        // requires. In a 320-point window a 336-point box gets x = 10.
        double x = std::clamp(anchor.x + anchor.width / 2 - w / 2, kScreenMargin,
                              std::max(kScreenMargin, wb.width - kScreenMargin - w));
        double y = up ? anchor.maxY() : anchor.y - h - BG::kArrowHeight;
        // Makes up for the clamping so the arrow still points at the anchor: a centre at 120 with
        // the box at x = 10 and 336 wide gives -58.
        background_->arrowOffset = anchor.x + anchor.width / 2 - (x + w / 2);
        return {x, y, w, h + BG::kArrowHeight};
    }
    // Reached only when neither vertical direction is allowed. Left wins over right, and right
    // also serves when no direction is given.
    bool left = (directions & kPopoverArrowLeft) != 0;
    background_->arrowDirection = left ? kPopoverArrowLeft : kPopoverArrowRight;
    double y = std::clamp(anchor.y + anchor.height / 2 - h / 2, kScreenMargin,
                          std::max(kScreenMargin, wb.height - kScreenMargin - h));
    background_->arrowOffset = anchor.y + anchor.height / 2 - (y + h / 2);
    return {left ? anchor.maxX() : anchor.x - w - BG::kArrowHeight, y, w + BG::kArrowHeight, h};
}

void PopoverController::makeOverlay(const Rect& wb) {
    overlay_ = std::make_shared<View>(wb);
    // Dropping an earlier entry first keeps one entry per popover, with the newest last.
    forget(this);
    gShown.push_back(this);
    overlay_->setOpaque(false);
    overlay_->addSubview(background_);
    auto tap = std::make_shared<TapGestureRecognizer>();
    // Lets touches still reach the content's own controls.
    tap->cancelsTouchesInView = false;
    std::weak_ptr<bool> alive = alive_;
    tap->addTarget(this, [this, alive](GestureRecognizer& recognizer) {
        // A fading overlay may outlive its popover.
        if (alive.expired() || !overlay_)
            return;
        Point p = recognizer.locationInView(overlay_.get());
        Rect f = background_->frame();
        // Both values are in overlay coordinates. The edges and the arrow's strip count as inside.
        if (p.x < f.x || p.x > f.maxX() || p.y < f.y || p.y > f.maxY())
            tappedOutside();
    });
    overlay_->addGestureRecognizer(tap);
}

void PopoverController::dismissPopover(bool animated) {
    forget(this);
    if (!overlay_)
        return;
    // Moving the pointer out clears overlay_, so the popover counts as hidden from the start of
    // the fade and a second dismissal returns early.
    auto overlay = std::move(overlay_);
    auto content = content_;
    if (content)
        content->beginAppearanceTransition(false, animated);
    // Holds its own references, so the clean-up works even if the popover is destroyed during the
    // fade.
    auto finish = [overlay, content] {
        overlay->removeFromSuperview();
        if (content) {
            content->view().removeFromSuperview();
            content->endAppearanceTransition();
        }
    };
    if (!animated) {
        finish();
        return;
    }
    Animation::animate(
        kFade, [overlay] { overlay->setAlpha(0); }, [finish](bool) { finish(); });
}

PopoverController* PopoverController::newestShown() {
    return gShown.empty() ? nullptr : gShown.back();
}

void PopoverController::dismissByUser() {
    tappedOutside();
}

void PopoverController::tappedOutside() {
    // The delegate may let go of this popover while it answers.
    std::weak_ptr<bool> alive = alive_;
    if (delegate && !delegate->popoverControllerShouldDismissPopover(*this))
        return;
    if (alive.expired())
        return;
    dismissPopover(true);
    // Told after dismissPopover, so isPopoverVisible() is already false here although the fade may
    // still be running.
    if (delegate)
        delegate->popoverControllerDidDismissPopover(*this);
}

}  // namespace pf::ui
