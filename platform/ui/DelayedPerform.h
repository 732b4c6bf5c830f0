// Delayed performs on the main queue, timed by pf::Clock: a request cancelled before its block
// runs never runs, even when its time has already come.
#pragma once

#include <functional>
#include <memory>

#include "platform/dispatch/Clock.h"

namespace pf::ui {

class PerformRequest {
  public:
    void cancel();
    bool isCancelled() const { return cancelled_; }
    const void* owner() const { return owner_; }

  private:
    friend std::shared_ptr<PerformRequest> performAfterDelay(double, std::function<void()>,
                                                             const void*);
    bool cancelled_ = false;
    const void* owner_ = nullptr;
    Clock::TimerRef timer_;
};

// Runs `block` on the main queue after `seconds`. `owner` groups requests for cancelling.
std::shared_ptr<PerformRequest> performAfterDelay(double seconds, std::function<void()> block,
                                                  const void* owner = nullptr);
// Cancels every pending request of `owner`. Main thread.
void cancelPreviousPerformRequests(const void* owner);

}  // namespace pf::ui
