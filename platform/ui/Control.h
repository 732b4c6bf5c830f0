// Controls: views with states that send actions to targets for control events. Targets are
// not owned; an action is a function given the control and the event.
#pragma once

#include <functional>
#include <vector>

#include "platform/ui/View.h"

namespace pf::ui {

// The platform's event bits.
enum ControlEvents : unsigned {
    // Single bits, so one mask can register an action for several events or send several together.
    kControlEventTouchDown = 1u << 0,
    kControlEventTouchDownRepeat = 1u << 1,
    kControlEventTouchDragInside = 1u << 2,
    kControlEventTouchDragOutside = 1u << 3,
    kControlEventTouchDragEnter = 1u << 4,
    kControlEventTouchDragExit = 1u << 5,
    kControlEventTouchUpInside = 1u << 6,
    kControlEventTouchUpOutside = 1u << 7,
    kControlEventTouchCancel = 1u << 8,
    kControlEventValueChanged = 1u << 12,
    kControlEventEditingDidBegin = 1u << 16,
    kControlEventEditingChanged = 1u << 17,
    kControlEventEditingDidEnd = 1u << 18,
    kControlEventEditingDidEndOnExit = 1u << 19,
    // Covers bits 0 to 11, which takes in the touch events above but not value-changed at bit 12
    // or the editing events.
    kControlEventAllTouchEvents = 0x0FFFu,
    kControlEventAllEvents = 0xFFFFFFFFu,
};

// Flags that combine: highlighted and selected together are 5. Normal is the absence of flags, so
// it has to be compared with and cannot be tested with &.
enum ControlState : unsigned {
    kControlStateNormal = 0,
    kControlStateHighlighted = 1,
    kControlStateDisabled = 2,
    kControlStateSelected = 4,
};

// Base for controls such as Button and DatePicker. A subclass that overrides a touch handler or
// state setter should call the version here, which keeps the flags and sends the events.
class Control : public View {
  public:
    using Action = std::function<void(Control& sender, unsigned event)>;
    using View::View;

    // The target serves only as an identity for removeTarget and is not dereferenced. Adding the
    // same target again makes a second entry, and both are called.
    void addTarget(const void* target, Action action, unsigned events);
    // Removes the target's actions for `events` (every target when target is null).
    void removeTarget(const void* target, unsigned events = kControlEventAllEvents);
    void sendActionsForControlEvents(unsigned events);

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool enabled);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted);
    // Built from the three flags on demand, so it cannot drift from them.
    unsigned state() const;
    bool isTracking() const { return tracking_; }

    View* hitTest(Point point, const Event* event = nullptr) override;
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;

  private:
    struct Entry {
        const void* target;
        Action action;
        unsigned events;
    };
    // Kept in the order added, which is also the order of the calls.
    std::vector<Entry> actions_;
    bool enabled_ = true, selected_ = false, highlighted_ = false;
    // inside_ remembers where the last touch position was, so that touchesMoved can tell a
    // crossing from a plain drag.
    bool tracking_ = false, inside_ = false;
};

}  // namespace pf::ui
