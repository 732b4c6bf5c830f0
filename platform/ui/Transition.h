// One container's transition at a time: its finishing step runs exactly once, when the
// animation completes on the clock, or at once when the container's next transition starts
// before that.
#pragma once

#include <functional>
#include <memory>

namespace pf::ui {

class TransitionSlot {
  public:
    // Finishes the transition in flight, then runs `animations` and, animated, `finish` after
    // `duration` of clock time; not animated (or with animations off), `finish` at once.
    void run(bool animated, double duration, const std::function<void()>& animations,
             std::function<void()> finish);
    // Runs the pending finish now (no-op when none).
    void finishNow();
    bool inFlight() const { return pending_ && *pending_; }

  private:
    std::shared_ptr<std::function<void()>> pending_;
};

}  // namespace pf::ui
