// SQLBusyRetry: the bounded wait of one call on a busy or locked database. The first
// retries come quickly, later ones back off to a couple of milliseconds; once the
// connection's timeout has passed the call gives up.
#pragma once

#include <algorithm>
#include <chrono>
#include <thread>

class SQLBusyRetry {
  public:
    explicit SQLBusyRetry(double timeoutSeconds)
        : deadline_(std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(std::max(timeoutSeconds, 0.0)))) {}

    // Sleeps a little and answers true while the call may try again.
    bool waitAndRetry() {
        if (std::chrono::steady_clock::now() >= deadline_) {
            return false;
        }
        std::this_thread::sleep_for(delay_);
        delay_ = std::min(delay_ * 2, std::chrono::microseconds(2000));
        ++retries_;
        return true;
    }

    int retries() const { return retries_; }

  private:
    std::chrono::steady_clock::time_point deadline_;
    std::chrono::microseconds delay_{20};
    int retries_ = 0;
};
