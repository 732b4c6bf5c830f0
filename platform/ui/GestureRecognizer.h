// Gesture recognisers: they watch the touches of their view and its subviews and call their
// actions when their gesture is recognised. Targets are not owned; the action gets the
// recogniser.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/ui/Touch.h"

namespace pf::ui {

enum class GestureState {
    Possible = 0,
    Began = 1,
    Changed = 2,
    Ended = 3,
    Cancelled = 4,
    Failed = 5
};
inline constexpr GestureState kGestureRecognized = GestureState::Ended;

class GestureRecognizer {
  public:
    using Action = std::function<void(GestureRecognizer&)>;
    GestureRecognizer();
    virtual ~GestureRecognizer();
    GestureRecognizer(const GestureRecognizer&) = delete;
    GestureRecognizer& operator=(const GestureRecognizer&) = delete;

    void addTarget(const void* target, Action action);
    void removeTarget(const void* target);

    GestureState state() const { return state_; }
    View* view() const { return view_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    bool cancelsTouchesInView = true;
    // This recogniser waits until `other` fails, and fails when `other` is recognised.
    void requireGestureRecognizerToFail(GestureRecognizer* other) { mustFail_ = other; }

    // The touch's location in `view` (the window's when null); the centroid of the touches.
    Point locationInView(const View* view) const;
    size_t numberOfTouches() const { return touches_.size(); }

    // Called by the window for each touch phase of its view's touches.
    void handle(TouchPhase phase, const TouchSet& touches, const Event& event);
    // Back to Possible, ready for a new gesture.
    void reset();
    bool isFinished() const;

    // For View and the window only.
    void setView(View* view) { view_ = view; }

  protected:
    virtual void touchesBegan(const TouchSet&, const Event&) {}
    virtual void touchesMoved(const TouchSet&, const Event&) {}
    virtual void touchesEnded(const TouchSet&, const Event&) {}
    virtual void touchesCancelled(const TouchSet&, const Event&) {
        setState(GestureState::Cancelled);
    }
    virtual void didReset() {}
    // Moves the state machine; a recognised or continuing state calls the actions.
    void setState(GestureState state);
    const TouchSet& touches() const { return touches_; }

  private:
    void fire();
    static void stateDidChange(GestureRecognizer* changed);

    GestureState state_ = GestureState::Possible;
    View* view_ = nullptr;
    bool enabled_ = true;
    GestureRecognizer* mustFail_ = nullptr;
    bool waiting_ = false;  // recognised, waiting for mustFail_ to fail
    TouchSet touches_;
    std::vector<std::pair<const void*, Action>> targets_;
};

}  // namespace pf::ui
