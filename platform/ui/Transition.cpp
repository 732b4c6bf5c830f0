// Transitions that finish once, on the clock or when overtaken.
#include "platform/ui/Transition.h"

#include "platform/ui/Animation.h"

namespace pf::ui {

namespace {
// Parks each transition's finishing step in a shared slot that both the animation's completion and
// the next run can reach. The one that arrives first moves the step out and empties the slot
// before calling it, so the later one finds nothing.
void runOnce(const std::shared_ptr<std::function<void()>>& slot) {
    if (slot && *slot) {
        auto finish = std::move(*slot);
        *slot = nullptr;
        finish();
    }
}
}  // namespace

void TransitionSlot::run(bool animated, double duration, const std::function<void()>& animations,
                         std::function<void()> finish) {
    finishNow();
    if (!animated || !Animation::areAnimationsEnabled()) {
        if (animations)
            animations();
        finish();
        return;
    }
    pending_ = std::make_shared<std::function<void()>>(std::move(finish));
    // The completion captures this slot, not the object, so a late one cannot run a newer
    // transition's finish.
    auto slot = pending_;
    Animation::animate(
        duration, animations ? animations : [] {}, [slot](bool) { runOnce(slot); });
}

void TransitionSlot::finishNow() {
    auto slot = std::move(pending_);
    runOnce(slot);
}

}  // namespace pf::ui
