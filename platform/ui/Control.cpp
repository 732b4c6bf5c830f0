// Control states, target-action and the touch tracking that turns touches into control events.
#include "platform/ui/Control.h"

namespace pf::ui {

// Stores actions with their event masks and turns touches into calls of those actions. The touch
// handlers update the tracking and highlight flags first, then pass a mask of event bits to
// sendActionsForControlEvents, which matches it against the stored entries. The state setters are
// virtual, so a highlight change made by a touch also reaches a subclass that overrides them.
void Control::addTarget(const void* target, Action action, unsigned events) {
    actions_.push_back({target, std::move(action), events});
}

// Clears just the given bits, so an entry registered for more events lives on with the rest; it is
// erased once its mask is empty.
void Control::removeTarget(const void* target, unsigned events) {
    for (auto& entry : actions_) {
        if (!target || entry.target == target)
            entry.events &= ~events;
    }
    std::erase_if(actions_, [](const Entry& e) { return e.events == 0; });
}

void Control::sendActionsForControlEvents(unsigned events) {
    auto keep = weak_from_this().lock();  // an action may remove the control
    // Iterates over a copy, because an action may add or remove targets and so change the vector
    // during the loop.
    auto actions = actions_;
    for (auto& entry : actions) {
        // Calls the action once per matching bit, lowest first, and ends when the shift pushes the
        // bit out of the unsigned value. A mask of 3 reaches an entry registered for both bits as
        // 1, then 2.
        for (unsigned bit = 1; bit != 0; bit <<= 1) {
            if ((events & bit) && (entry.events & bit))
                entry.action(*this, bit);
        }
    }
}

void Control::setEnabled(bool enabled) {
    enabled_ = enabled;
    setNeedsDisplay();
}
void Control::setSelected(bool selected) {
    selected_ = selected;
    setNeedsDisplay();
}
void Control::setHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    setNeedsDisplay();
}

unsigned Control::state() const {
    unsigned s = kControlStateNormal;
    if (highlighted_)
        s |= kControlStateHighlighted;
    if (!enabled_)
        s |= kControlStateDisabled;
    if (selected_)
        s |= kControlStateSelected;
    return s;
}

View* Control::hitTest(Point point, const Event* event) {
    // A disabled control is passed over, like a view that takes no touches.
    View* hit = View::hitTest(point, event);
    return hit && !enabled_ ? nullptr : hit;
}

void Control::touchesBegan(const TouchSet& touches, const Event&) {
    tracking_ = inside_ = true;
    setHighlighted(true);
    unsigned events = kControlEventTouchDown;
    if (touches.front()->tapCount > 1)
        events |= kControlEventTouchDownRepeat;
    sendActionsForControlEvents(events);
}

void Control::touchesMoved(const TouchSet& touches, const Event&) {
    bool inside = pointInside(touches.front()->locationInView(this));
    unsigned events = inside ? kControlEventTouchDragInside : kControlEventTouchDragOutside;
    // Crossing the edge adds to the drag event: leaving the control sends 8 | 32 = 40, so
    // drag-outside arrives before drag-exit.
    if (inside != inside_)
        events |= inside ? kControlEventTouchDragEnter : kControlEventTouchDragExit;
    inside_ = inside;
    setHighlighted(inside);
    sendActionsForControlEvents(events);
}

void Control::touchesEnded(const TouchSet& touches, const Event&) {
    // Tracking and highlight are reset before the actions run, so an action sees the control
    // already released.
    tracking_ = false;
    setHighlighted(false);
    bool inside = pointInside(touches.front()->locationInView(this));
    sendActionsForControlEvents(inside ? kControlEventTouchUpInside : kControlEventTouchUpOutside);
}

void Control::touchesCancelled(const TouchSet&, const Event&) {
    tracking_ = false;
    setHighlighted(false);
    sendActionsForControlEvents(kControlEventTouchCancel);
}

}  // namespace pf::ui
