// Switch: flipping on taps, drawing the track, its label and the knob.
#include "platform/ui/Switch.h"

#include "platform/ui/BezierPath.h"
#include "platform/ui/GraphicsContext.h"

namespace pf::ui {

// Keeps an on/off state, flips it when a tracked touch lifts inside the control, and draws it in a
// fixed size whatever size the frame asks for. setOn stores the state and asks for a redraw
// without sending anything; touchesEnded calls it and then sends value-changed, so only taps
// notify.
Switch::Switch(const Rect& frame) : Control({frame.x, frame.y, kWidth, kHeight}) {
    setOpaque(false);
}

void Switch::setOn(bool on, bool) {
    on_ = on;
    setNeedsDisplay();
}

void Switch::touchesEnded(const TouchSet& touches, const Event& event) {
    // Read before the base class handles the end of the touch, which may reset the tracking state.
    bool wasTracking = isTracking() && isEnabled();
    Point p = touches.front()->locationInView(this);
    bool inside = pointInside(p, &event);
    Control::touchesEnded(touches, event);
    if (wasTracking && inside) {
        // The state changes before the actions go out, so a handler reading isOn() sees the new
        // value.
        setOn(!on_, true);
        sendActionsForControlEvents(kControlEventValueChanged);
    }
}

void Switch::drawRect(const Rect&) {
    GraphicsContext* c = currentContext();
    if (!c)
        return;
    Rect track = bounds().insetBy(0.5, 0.5);
    double radius = track.height / 2;
    c->saveGState();
    c->beginPath();
    c->addPath(BezierPath::roundedRect(track, radius));
    c->clip();
    c->setFillColor(on_ ? onTintColor : Color::white(0.93));
    c->fillRect(track);
    Font font = Font::boldSystemFontOfSize(16);
    // The label takes the part of the track the knob leaves free: the track is 78 by 26, the knob
    // 26 wide, so 52 remain, on the left when on.
    Rect label =
        on_ ? Rect{track.x, track.y, track.width - track.height, track.height}
            : Rect{track.x + track.height, track.y, track.width - track.height, track.height};
    label.y += (label.height - font.lineHeight()) / 2;
    label.height = font.lineHeight();
    c->setFillColor(on_ ? Color::whiteColor() : Color::white(0.5));
    c->drawText(on_ ? "ON" : "OFF", label, font, TextAlignment::Center, LineBreakMode::Clip);
    c->restoreGState();
    c->setStrokeColor(Color::white(0.6));
    c->setLineWidth(1);
    c->beginPath();
    c->addPath(BezierPath::roundedRect(track, radius));
    c->strokePath();
    Rect knob{on_ ? track.maxX() - track.height : track.x, track.y, track.height, track.height};
    c->setFillColor(Color::white(0.98));
    c->fillEllipseInRect(knob);
    c->setStrokeColor(Color::white(0.62));
    c->strokeEllipseInRect(knob);
    // Drawn last so the half-transparent white fades the whole switch.
    if (!isEnabled()) {
        c->setFillColor(Color::white(1, 0.5));
        c->fillRect(bounds());
    }
}

}  // namespace pf::ui
