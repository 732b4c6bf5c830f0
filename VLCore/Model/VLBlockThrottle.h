#pragma once
// Runs one work block on a dispatch queue at most once per interval however often work is
// requested: requests made while a run is pending fold into that run. The interval is
// measured from the end of the previous run.

#include <functional>
#include <memory>
#include <optional>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Date.h"

class VLBlockThrottle {
  public:
    // `dispatchQueue` and `workBlock` are required.
    VLBlockThrottle(std::shared_ptr<pf::DispatchQueue> dispatchQueue, double workInterval,
                    std::function<void()> workBlock);
    // A run still pending is dropped: its work block may capture its owner.
    ~VLBlockThrottle();
    VLBlockThrottle(const VLBlockThrottle&) = delete;
    VLBlockThrottle& operator=(const VLBlockThrottle&) = delete;

    // Requests a run. The first request runs at once (inside this call when the caller is on
    // the throttle's queue); a request within the interval after a run waits for the rest of
    // it. Any thread.
    void scheduleWork();

    // The end of the last run; nullopt before the first.
    std::optional<pf::Date> lastRun() const;
    void setLastRun(std::optional<pf::Date> lastRun);

    bool isScheduled() const;
    const std::shared_ptr<pf::DispatchQueue>& dispatchQueue() const;
    double timeInterval() const;

  private:
    struct State;
    std::shared_ptr<State> state_;  // shared with the pending run
};
