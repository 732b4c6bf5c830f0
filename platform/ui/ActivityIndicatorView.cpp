// The spinner's clock-driven steps and its spokes.
#include "platform/ui/ActivityIndicatorView.h"

#include <cmath>
#include <numbers>

#include "platform/dispatch/Clock.h"
#include "platform/ui/GraphicsContext.h"

namespace pf::ui {

// Draws a busy spinner from three things: the style, an optional colour and the time since
// startTime_. A startTime_ of zero or more also marks the spinner as running, so starting and
// stopping turn on that one field. While it runs, a repeating timer asks for a redraw, and
// drawRect() takes the leading spoke from currentStep(). Visibility follows along: starting shows
// the view, and stopping hides it if hidesWhenStopped_ is set.
ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorViewStyle style)
    : View(Rect{0, 0, sizeForStyle(style).width, sizeForStyle(style).height}), style_(style) {
    setOpaque(false);
    setUserInteractionEnabled(false);
    setHidden(true);
}

// The timer's callback holds a raw this, so the repeating timer must end with the view.
ActivityIndicatorView::~ActivityIndicatorView() {
    if (timer_)
        timer_->invalidate();
}

Size ActivityIndicatorView::sizeForStyle(ActivityIndicatorViewStyle style) {
    return style == ActivityIndicatorViewStyle::WhiteLarge ? Size{37, 37} : Size{20, 20};
}

Size ActivityIndicatorView::sizeThatFits(Size) const {
    return sizeForStyle(style_);
}

// The centre is read before the bounds change and put back afterwards, so a new size grows or
// shrinks the spinner in place.
void ActivityIndicatorView::setActivityIndicatorViewStyle(ActivityIndicatorViewStyle style) {
    style_ = style;
    Point c = center();
    Size size = sizeForStyle(style);
    setBounds({bounds().x, bounds().y, size.width, size.height});
    setCenter(c);
    setNeedsDisplay();
}

Color ActivityIndicatorView::color() const {
    if (color_)
        return *color_;
    return style_ == ActivityIndicatorViewStyle::Gray ? Color::white(0.5) : Color::whiteColor();
}

void ActivityIndicatorView::setColor(std::optional<Color> color) {
    color_ = std::move(color);
    setNeedsDisplay();
}

// While running, only the flag changes and takes effect at the next stop. While stopped it applies
// at once, so false leaves a still spinner on show.
void ActivityIndicatorView::setHidesWhenStopped(bool hides) {
    hidesWhenStopped_ = hides;
    if (!isAnimating())
        setHidden(hides);
}

// A second call while running is ignored, which keeps the phase and a single timer.
void ActivityIndicatorView::startAnimating() {
    if (isAnimating())
        return;
    startTime_ = Clock::uptime();
    setHidden(false);
    std::weak_ptr<View> weak = weak_from_this();
    // One tick per spoke, about 0.083 s. The tick carries no count, so a late one skips ahead
    // instead of slowing the turn.
    timer_ = RunLoop::main()->scheduleTimer(kRevolution / kSpokes, true, [this, weak] {
        if (weak.lock())
            setNeedsDisplay();
    });
    setNeedsDisplay();
}

void ActivityIndicatorView::stopAnimating() {
    if (!isAnimating())
        return;
    startTime_ = -1;
    if (timer_)
        timer_->invalidate();
    timer_ = nullptr;
    if (hidesWhenStopped_)
        setHidden(true);
    setNeedsDisplay();
}

int ActivityIndicatorView::currentStep() const {
    if (!isAnimating())
        return 0;
    // At 1.3 s after the start the fraction is 0.3, and 0.3 * 12 = 3.6 gives step 3. The final
    // modulo wraps to 0 if the slack lifts the product to 12.
    double turns = (Clock::uptime() - startTime_) / kRevolution;
    // A hair of slack so that a step lands exactly on its tick.
    return int(std::floor((turns - std::floor(turns)) * kSpokes + 1e-9)) % kSpokes;
}

void ActivityIndicatorView::drawRect(const Rect&) {
    GraphicsContext* context = currentContext();
    if (!context)
        return;
    const Rect& b = bounds();
    double side = std::min(b.width, b.height);
    // At 20 points the spoke runs from 5 to 10 with width 2. The line itself is drawn from 6 to 9,
    // because each round cap adds half the width.
    double outer = side / 2,
           inner = side * (style_ == ActivityIndicatorViewStyle::WhiteLarge ? 0.27 : 0.25);
    double width = side * (style_ == ActivityIndicatorViewStyle::WhiteLarge ? 0.085 : 0.1);
    Point mid{b.x + b.width / 2, b.y + b.height / 2};
    Color base = color();
    int lead = currentStep();
    context->saveGState();
    context->setLineWidth(width);
    context->setLineCap(LineCap::Round);
    for (int i = 0; i < kSpokes; ++i) {
        // The leading spoke is brightest; the ones behind it fade out like a tail.
        int behind = (lead - i + kSpokes) % kSpokes;
        // Fades from 1 at the lead to 0.25 at eleven behind. With lead 2, spoke 5 is nine behind
        // and gets about 0.39.
        double fade = 1.0 - 0.75 * double(behind) / (kSpokes - 1);
        double angle = 2 * std::numbers::pi * i / kSpokes;
        double dx = std::sin(angle), dy = -std::cos(angle);
        context->setStrokeColor(base.withAlpha(base.alpha * fade));
        context->beginPath();
        context->moveTo(mid.x + dx * (inner + width / 2), mid.y + dy * (inner + width / 2));
        context->addLineTo(mid.x + dx * (outer - width / 2), mid.y + dy * (outer - width / 2));
        context->strokePath();
    }
    context->restoreGState();
}

}  // namespace pf::ui
