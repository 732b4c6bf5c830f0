// The progress overlay's layout, drawing and turning with the interface orientation.
#include <cmath>
#include <numbers>

#include "platform/ui/Animation.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Window.h"
#include "widgets/ProgressHUD.h"

using namespace pf::ui;
using pf::Rect;
using pf::Size;

namespace {

// Places the indicator, the title and the detail text around the middle of the overlay and draws
// the dark panel behind them. layoutSubviews() and layoutLabels() share width_ and height_, which
// grow as each part is added. panelRect() turns them into the rectangle that drawRect() fills, so
// a layout pass has to come before drawing for the panel to fit its contents. The orientation
// methods resize the overlay to its superview's bounds and ask for a redraw.
constexpr double kLabelGap = 4;
constexpr double kIndicatorGap = 12;
constexpr double kCornerRadius = 10;

// Applied again at each layout that shows the text, so a changed font or text takes effect at the
// next pass. Shrinking is off because the frames are computed from the text measured in this same
// font.
void styleLabel(Label& label, const Font& font, const std::string& text) {
    label.setFont(font);
    label.adjustsFontSizeToFitWidth = false;
    label.setTextAlignment(TextAlignment::Center);
    label.setOpaque(false);
    label.setBackgroundColor(Color::clear());
    label.setTextColor(Color::whiteColor());
    label.setText(text);
}

}  // namespace

void ProgressHUD::layoutSubviews() {
    Size b{bounds().width, bounds().height};
    Size i = indicator_ ? Size{indicator_->bounds().width, indicator_->bounds().height} : Size{};
    width_ = i.width + 2 * margin;
    height_ = i.height + 2 * margin;
    if (indicator_) {
        indicator_->setFrame({std::floor((b.width - i.width) / 2) + xOffset,
                              std::floor((b.height - i.height) / 2) + yOffset, i.width, i.height});
    }
    layoutLabels(b, i);
    // A side is stretched only when the square fits within the margins in that direction: in 320
    // by 480 with margin 20, a panel of 120 by 300 keeps its width, since 300 is more than 280.
    if (square) {
        double side = std::max(width_, height_);
        if (side <= b.width - 2 * margin) {
            width_ = side;
        }
        if (side <= b.height - 2 * margin) {
            height_ = side;
        }
    }
    // Applied last, so the minimum size holds even where it undoes the square.
    width_ = std::max(width_, minSize.width);
    height_ = std::max(height_, minSize.height);
}

// Without a title both labels go, even if a detail text is set. Otherwise the panel grows and the
// indicator moves up to make room. layoutSubviews() must have centred the indicator first, because
// the lifts are subtracted from its frame.
void ProgressHUD::layoutLabels(Size b, Size i) {
    if (!labelText_) {
        label_->removeFromSuperview();
        detailsLabel_->removeFromSuperview();
        return;
    }
    Size one = sizeWithFont(*labelText_, labelFont);
    // At 320 wide with margin 20 the title gets at most 240, so it widens the panel to at most 280
    // and leaves a margin outside it too.
    double lw = std::min(one.width, b.width - 4 * margin), lh = one.height;
    styleLabel(*label_, labelFont, *labelText_);
    width_ = std::max(width_, lw + 2 * margin);
    height_ += lh + kLabelGap + kIndicatorGap;
    Rect indicatorFrame = indicator_ ? indicator_->frame() : Rect{};
    // Half the title's height plus half of kLabelGap: a title 20 high lifts the indicator by 12.
    indicatorFrame.y -= std::floor(lh / 2 + 2);
    Rect labelFrame{std::floor((b.width - lw) / 2) + xOffset,
                    std::floor(indicatorFrame.y + i.height + kLabelGap + kIndicatorGap), lw, lh};
    if (detailsLabelText_) {
        styleLabel(*detailsLabel_, detailsLabelFont, *detailsLabelText_);
        detailsLabel_->setNumberOfLines(0);
        // height_ already counts the title here, so the detail text is offered what is left.
        Size d = sizeWithFont(*detailsLabelText_, detailsLabelFont,
                              {b.width - 4 * margin, b.height - height_ - 2 * margin},
                              detailsLabel_->lineBreakMode());
        // Compared with its margins, so that a long detail line does not touch the edges.
        if (width_ < d.width + 2 * margin) {
            width_ = d.width + 2 * margin;
        }
        height_ += d.height + kLabelGap;
        double up = std::floor(d.height / 2 + 2);
        indicatorFrame.y -= up;
        labelFrame.y -= up;
        detailsLabel_->setFrame({std::floor((b.width - d.width) / 2) + xOffset,
                                 labelFrame.y + lh + kLabelGap, d.width, d.height});
        addSubview(detailsLabel_);
    } else {
        detailsLabel_->removeFromSuperview();
    }
    if (indicator_) {
        indicator_->setFrame(indicatorFrame);
    }
    label_->setFrame(labelFrame);
    addSubview(label_);
}

Rect ProgressHUD::panelRect() const {
    return {std::round((bounds().width - width_) / 2) + xOffset,
            std::round((bounds().height - height_) / 2) + yOffset, width_, height_};
}

void ProgressHUD::drawRect(const Rect&) {
    GraphicsContext* context = currentContext();
    if (!context) {
        return;
    }
    const Rect& b = bounds();
    if (dimBackground) {
        Gradient gradient{{Color::white(0, 0), Color::white(0, 0.75)}, {0, 1}};
        pf::Point center{b.width / 2, b.height / 2};
        // The shade reaches full strength at a radius of the shorter side. The option carries it
        // on to corners farther out, as in 320 by 800, where they lie about 431 from the centre.
        context->drawRadialGradient(gradient, center, 0, center, std::min(b.width, b.height),
                                    kGradientDrawsAfterEndLocation);
    }
    Rect r = panelRect();
    double minX = r.x, minY = r.y, maxX = r.x + r.width, maxY = r.y + r.height;
    constexpr double pi = std::numbers::pi;
    context->setFillColor(Color::white(0, opacity));
    context->beginPath();
    // Starts where the last arc will end. The straight edges come from joining each arc to the one
    // before.
    context->moveTo(minX + kCornerRadius, minY);
    context->addArc(maxX - kCornerRadius, minY + kCornerRadius, kCornerRadius, 3 * pi / 2, 0, true);
    context->addArc(maxX - kCornerRadius, maxY - kCornerRadius, kCornerRadius, 0, pi / 2, true);
    context->addArc(minX + kCornerRadius, maxY - kCornerRadius, kCornerRadius, pi / 2, pi, true);
    context->addArc(minX + kCornerRadius, minY + kCornerRadius, kCornerRadius, pi, 3 * pi / 2,
                    true);
    context->closePath();
    context->fillPath();
}

void ProgressHUD::setTransformForCurrentOrientation(bool animated) {
    if (View* parent = superview()) {
        setBounds(parent->bounds());
        setNeedsDisplay();
    }
    // The window itself takes the size of the turned screen (its content is never rotated),
    // so the overlay stays upright and only follows the window's bounds.
    rotationTransform_ = AffineTransform::identity();
    if (animated) {
        Animation::animate(0.2, [this] { setTransform(rotationTransform_); });
    } else {
        setTransform(rotationTransform_);
    }
}

void ProgressHUD::deviceOrientationDidChange() {
    View* parent = superview();
    if (!parent) {
        return;
    }
    // Directly in a window the transform is reset too, with animation; in another view, following
    // the parent's bounds is enough.
    if (dynamic_cast<Window*>(parent)) {
        setTransformForCurrentOrientation(true);
    } else {
        setBounds(parent->bounds());
        setNeedsDisplay();
    }
}
