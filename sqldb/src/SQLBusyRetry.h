// SQLBusyRetry: the bounded wait of one call on a busy or locked database. The first
// retries come quickly, later ones back off to a couple of milliseconds; once the
// connection's timeout has passed on pf::Clock the call gives up.
#pragma once

#include <algorithm>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/ClockSleep.h"

class SQLBusyRetry {
  public:
    explicit SQLBusyRetry(double timeoutSeconds)
        : deadline_(pf::Clock::uptime() + std::max(timeoutSeconds, 0.0)) {}

    // Sleeps a little and answers true while the call may try again.
    bool waitAndRetry() {
        if (pf::Clock::uptime() >= deadline_) {
            return false;
        }
        pf::sleepFor(delay_);
        delay_ = std::min(delay_ * 2, kLongestDelay);
        ++retries_;
        return true;
    }

    int retries() const { return retries_; }

  private:
    static constexpr double kLongestDelay = 0.002;
    double deadline_;
    double delay_ = 0.00002;
    int retries_ = 0;
};
