/*
 * Builds a popover's frame from an arrow image laid out beside a stretched panel. The setters for
 * offset and direction just record their value and ask for a layout; layoutSubviews then works out
 * both frames from the bounds, the arrow image's size and the two recorded values. Anything else
 * that affects the placing has to request a layout in the same way.
 */
#include "screens/browse/VLPopoverBackgroundView.h"

#include "platform/ui/Image.h"

namespace {
// Used for all four edges: the corners keep their size and the middle of the image stretches.
constexpr double kBackgroundCap = 8;
}  // namespace

VLPopoverBackgroundView::VLPopoverBackgroundView()
    : arrowView_(
          std::make_shared<pf::ui::ImageView>(pf::ui::Image::imageNamed("ipad-popover-arrow.png"))),
      backgroundView_(std::make_shared<pf::ui::ImageView>()) {
    // If the image can't be loaded, the panel's view stays in place but empty.
    if (auto blue = pf::ui::Image::imageNamed("entry-background-blue.png")) {
        backgroundView_->setImage(
            blue->resizableImage({kBackgroundCap, kBackgroundCap, kBackgroundCap, kBackgroundCap}));
    }
    // The background behind the arrow.
    addSubview(backgroundView_);
    addSubview(arrowView_);
}

void VLPopoverBackgroundView::setArrowOffset(double offset) {
    arrowOffset = offset;
    setNeedsLayout();
}

void VLPopoverBackgroundView::setArrowDirection(pf::ui::PopoverArrowDirection direction) {
    arrowDirection = direction;
    setNeedsLayout();
}

void VLPopoverBackgroundView::layoutSubviews() {
    const double w = bounds().width, h = bounds().height;
    // A missing arrow image counts as zero by zero, so the panel then takes the full bounds for
    // the left, right and down directions.
    const pf::Size arrow = arrowView_->image() ? arrowView_->image()->size() : pf::Size{};
    const double aw = arrow.width, ah = arrow.height;
    switch (arrowDirection) {
        case pf::ui::kPopoverArrowUp:
            arrowView_->setFrame({w / 2 + arrowOffset - aw / 2, 5, aw, ah});
            backgroundView_->setFrame({0, ah + 5, w, h - ah});
            break;
        case pf::ui::kPopoverArrowDown:
            arrowView_->setFrame({w / 2 - arrowOffset, h - ah, aw, ah});
            backgroundView_->setFrame({0, 0, w, h - ah});
            break;
        case pf::ui::kPopoverArrowLeft:
            arrowView_->setFrame({0, h / 2 - arrowOffset, aw, ah});
            // The arrow's width is taken off the panel: with bounds 300 wide and an arrow 21 wide,
            // the panel starts at 21 and is 279 wide.
            backgroundView_->setFrame({aw, 0, w - aw, h});
            break;
        case pf::ui::kPopoverArrowRight:
            arrowView_->setFrame({w - aw, h / 2 - arrowOffset, aw, ah});
            backgroundView_->setFrame({0, 0, w - aw, h});
            break;
        default:
            // The arrow stays where it was.
            backgroundView_->setFrame({0, 0, w, h});
            break;
    }
}
