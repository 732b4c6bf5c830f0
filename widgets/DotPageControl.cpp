// The dot page control: colours, dot layout, the six drawing styles and the tap rule.
#include "widgets/DotPageControl.h"

#include <cstdio>

#include "platform/ui/GraphicsContext.h"

using pf::Rect;
using namespace pf::ui;

namespace {
// Keeps the state of the page control and works out what the drawing needs: colours, images and
// dot sizes. The setter methods store a value and ask for a redraw, while the public fields are
// plain members and ask for none. Colours are resolved on each call from the optional properties
// and the current style, so nothing has to be updated when the style changes. A tap changes the
// page and sends value-changed; setCurrentPage sends nothing.
const Color kGreyA = Color::rgba(128 / 255.0, 130 / 255.0, 133 / 255.0);
const Color kGreyB = Color::white(0.2);
// Distance from the left or right edge within which a tap jumps to the first or last page.
constexpr double kEdgeJump = 22;
}  // namespace

DotPageControl::DotPageControl(const Rect& frame)
    : Control(frame), tap_(std::make_shared<TapGestureRecognizer>()) {
    setBackgroundColor(Color::clear());
    setOpaque(false);
    tap_->addTarget(this, [this](GestureRecognizer& r) { onTapped(r); });
    addGestureRecognizer(tap_);
}

DotPageControl::~DotPageControl() {
    // The callback captures this, and the recognizer is shared and may outlive the control, so the
    // target has to be removed here.
    tap_->removeTarget(this);
}

void DotPageControl::setCurrentPage(int page) {
    // The page is not clamped; with one outside the range no dot is drawn as current.
    currentPage_ = page;
    setNeedsDisplay();
}
void DotPageControl::setNumberOfPages(int pages) {
    numberOfPages_ = pages;
    setNeedsDisplay();
}
void DotPageControl::setPageControlStyle(int style) {
    style_ = style;
    setNeedsDisplay();
}

void DotPageControl::setThumbImage(ImageRef image, int page) {
    if (!thumbImageForIndex_)
        thumbImageForIndex_.emplace();
    if (image)
        (*thumbImageForIndex_)[page] = std::move(image);
    else
        thumbImageForIndex_->erase(page);
    setNeedsDisplay();
}

void DotPageControl::setSelectedThumbImage(ImageRef image, int page) {
    if (!selectedThumbImageForIndex_)
        selectedThumbImageForIndex_.emplace();
    if (image)
        (*selectedThumbImageForIndex_)[page] = std::move(image);
    else
        selectedThumbImageForIndex_->erase(page);
    setNeedsDisplay();
}

DotPageControl::ImageRef DotPageControl::thumbImageForIndex(int page) const {
    if (thumbImageForIndex_) {
        if (auto it = thumbImageForIndex_->find(page); it != thumbImageForIndex_->end())
            return it->second;
    }
    return thumbImage;
}

DotPageControl::ImageRef DotPageControl::selectedThumbImageForIndex(int page) const {
    if (selectedThumbImageForIndex_) {
        auto it = selectedThumbImageForIndex_->find(page);
        if (it != selectedThumbImageForIndex_->end())
            return it->second;
    }
    return selectedThumbImage;
}

Color DotPageControl::effectiveCoreNormalColor() const {
    return coreNormalColor.value_or(kGreyA);
}

Color DotPageControl::effectiveCoreSelectedColor() const {
    // These two styles set the current dot apart by its fill or its size, so it defaults to the
    // same grey as the others. The remaining styles need a different grey for it.
    bool greyA = style_ == kStyleStrokedCircle || style_ == kStyleWithPageNumber;
    return coreSelectedColor.value_or(greyA ? kGreyA : kGreyB);
}

Color DotPageControl::effectiveStrokeNormalColor() const {
    if (strokeNormalColor)
        return *strokeNormalColor;
    // In the default style the outline follows the core colour unless it has its own, so setting
    // the core colour alone recolours the whole dot.
    if (style_ == kStyleDefault && coreNormalColor)
        return *coreNormalColor;
    return kGreyA;
}

Color DotPageControl::effectiveStrokeSelectedColor() const {
    if (strokeSelectedColor)
        return *strokeSelectedColor;
    if (style_ == kStyleDefault && coreSelectedColor)
        return *coreSelectedColor;
    bool greyA = style_ == kStyleStrokedCircle || style_ == kStyleWithPageNumber;
    return greyA ? kGreyA : kGreyB;
}

void DotPageControl::onTapped(GestureRecognizer& recognizer) {
    double x = recognizer.locationInView(recognizer.view()).x;
    if (x < frame().width / 2) {
        // At width 200 on page 5, a tap at 10 goes to page 0 and a tap at 60 to page 4.
        if (currentPage_ > 0)
            currentPage_ = x <= kEdgeJump ? 0 : currentPage_ - 1;
    } else if (currentPage_ < numberOfPages_ - 1) {
        // At width 200 the jump to the last page starts at 178; a tap at 120 moves one page on. In
        // a control no wider than 44 every tap falls in a jump zone.
        currentPage_ = x >= bounds().width - kEdgeJump ? numberOfPages_ - 1 : currentPage_ + 1;
    }
    setNeedsDisplay();
    // Sent after the page is updated, so a listener reads the new one. It is also sent when the
    // page stayed the same, as on a left tap at page 0.
    sendActionsForControlEvents(kControlEventValueChanged);
}

DotPageControl::DotLayout DotPageControl::dotLayout() const {
    int pages = numberOfPages_;
    int d = diameter - 2 * strokeWidth;
    int g = gapWidth;
    // Needs both shared images; images set for single pages do not affect the layout.
    if (style_ == kStyleThumb && thumbImage && selectedThumbImage) {
        d = int(thumbImage->size().width);
    }
    auto totalFor = [&](int dot, int gap) {
        // There is one gap fewer than dots: five pages with dot 8 and gap 10 take 5 * 8 + 4 * 10 =
        // 80.
        return int(double(pages) * dot + double(pages - 1) * gap);
    };
    int total = totalFor(d, g);
    double width = frame().width;
    // Each round takes 2 off the dot and picks the widest gap, from dot + 1 down to 2, that fits.
    // Five pages in width 60 go from 80 to dot 6 and gap 7, a total of 58. The loop gives up once
    // the dot is 2 or less, so the total may still exceed the width.
    while (total > width) {
        d -= 2;
        g = 2;
        for (int candidate = d + 1; candidate >= 2; --candidate) {
            if (totalFor(d, candidate) <= width) {
                g = candidate;
                break;
            }
        }
        total = totalFor(d, g);
        if (d <= 2)
            break;
    }
    return {d, g, total};
}
