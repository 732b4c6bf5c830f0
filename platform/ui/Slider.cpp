// Slider: thumb dragging and drawing.
#include "platform/ui/Slider.h"

#include <algorithm>

#include "platform/ui/BezierPath.h"
#include "platform/ui/GraphicsContext.h"

namespace pf::ui {

// Turns a horizontal drag of the thumb into a value in a range and draws the result. thumbRect
// maps the value to a position and valueAt maps a position back, so drawing and dragging agree. A
// touch that begins on or near the thumb starts a drag; moves then go through setValue, which
// clamps and asks for a redraw but sends nothing. The touch handlers send value-changed
// themselves, so a value set by code stays silent.
Slider::Slider(const Rect& frame) : Control(frame) {
    setOpaque(false);
}

void Slider::setValue(double value, bool) {
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires.
    value_ = std::clamp(value, minimum_, std::max(minimum_, maximum_));
    setNeedsDisplay();
}

void Slider::setMinimumValue(double value) {
    minimum_ = value;
    // A minimum above the maximum pushes the maximum up: 5 set on the range 0 to 1 leaves 5 to 5,
    // and the value follows to 5.
    maximum_ = std::max(maximum_, value);
    setValue(value_);
}

void Slider::setMaximumValue(double value) {
    maximum_ = value;
    minimum_ = std::min(minimum_, value);
    setValue(value_);
}

Rect Slider::thumbRect() const {
    const Rect& b = bounds();
    double span = std::max(0.0, b.width - kThumbSize);
    // An empty range puts the thumb at the left instead of dividing by zero. At width 123 the span
    // is 100, so 0.25 in 0 to 1 sits at x 25.
    double f = maximum_ > minimum_ ? (value_ - minimum_) / (maximum_ - minimum_) : 0;
    return {b.x + span * f, b.y + (b.height - kThumbSize) / 2, kThumbSize, kThumbSize};
}

// `x` is where the thumb's left edge should be, not the finger. The span is at least 1 to keep the
// division defined.
double Slider::valueAt(double x) const {
    double span = std::max(1.0, bounds().width - kThumbSize);
    double f = std::clamp((x - bounds().x) / span, 0.0, 1.0);
    return minimum_ + f * (maximum_ - minimum_);
}

void Slider::touchesBegan(const TouchSet& touches, const Event& event) {
    Control::touchesBegan(touches, event);
    Point p = touches.front()->locationInView(this);
    Rect thumb = thumbRect().insetBy(-10, -10);
    dragging_ =
        isEnabled() && p.x >= thumb.x && p.x < thumb.maxX() && p.y >= thumb.y && p.y < thumb.maxY();
    // Measured from the real thumb, not the enlarged hit area, so the thumb doesn't jump when the
    // first move arrives.
    grab_ = p.x - thumbRect().x;
    changed_ = false;
}

void Slider::touchesMoved(const TouchSet& touches, const Event& event) {
    Control::touchesMoved(touches, event);
    if (!dragging_)
        return;
    double before = value_;
    setValue(valueAt(touches.front()->locationInView(this).x - grab_));
    // Compared after clamping, so dragging on past an end sends nothing more.
    if (value_ != before) {
        changed_ = true;
        if (continuous)
            sendActionsForControlEvents(kControlEventValueChanged);
    }
}

void Slider::touchesEnded(const TouchSet& touches, const Event& event) {
    Control::touchesEnded(touches, event);
    if (dragging_ && changed_ && !continuous)
        sendActionsForControlEvents(kControlEventValueChanged);
    dragging_ = false;
}

void Slider::drawRect(const Rect&) {
    GraphicsContext* c = currentContext();
    if (!c)
        return;
    const Rect& b = bounds();
    Rect thumb = thumbRect();
    Rect track{b.x + 2, b.y + (b.height - 9) / 2, b.width - 4, 9};
    // The two colours meet under the thumb's centre, and the clip rounds the outer ends of both
    // plain rectangles.
    double split = thumb.x + thumb.width / 2;
    c->saveGState();
    c->beginPath();
    c->addPath(BezierPath::roundedRect(track, 4.5));
    c->clip();
    c->setFillColor(minimumTrackTintColor);
    c->fillRect({track.x, track.y, split - track.x, track.height});
    c->setFillColor(Color::white(0.97));
    c->fillRect({split, track.y, track.maxX() - split, track.height});
    c->restoreGState();
    c->setStrokeColor(Color::white(0.55));
    c->setLineWidth(1);
    c->beginPath();
    c->addPath(BezierPath::roundedRect(track.insetBy(0.5, 0.5), 4));
    c->strokePath();
    c->setFillColor(Color::white(0.97));
    c->fillEllipseInRect(thumb);
    c->setStrokeColor(Color::white(0.6));
    c->strokeEllipseInRect(thumb.insetBy(0.5, 0.5));
}

}  // namespace pf::ui
