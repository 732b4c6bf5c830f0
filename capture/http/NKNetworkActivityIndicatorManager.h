// NKNetworkActivityIndicatorManager: counts the HTTP operations under way and, when enabled,
// shows the network activity indicator while any runs, hiding it a quarter second after the
// last one ends so that back-to-back requests do not make it flicker.
#pragma once

#include <memory>
#include <mutex>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/NotificationCenter.h"

// The status-bar indicator; the application supplies it.
class NetworkActivityIndicator {
  public:
    virtual ~NetworkActivityIndicator() = default;
    virtual void setNetworkActivityIndicatorVisible(bool visible) = 0;
};

class NKNetworkActivityIndicatorManager
    : public std::enable_shared_from_this<NKNetworkActivityIndicatorManager> {
  public:
    static constexpr double kInvisibilityDelay = 0.25;

    static std::shared_ptr<NKNetworkActivityIndicatorManager> sharedManager();
    // Observes the operations' start and finish notifications from then on.
    static std::shared_ptr<NKNetworkActivityIndicatorManager> make();
    ~NKNetworkActivityIndicatorManager();

    void setIndicator(std::shared_ptr<NetworkActivityIndicator> indicator);
    bool isEnabled() const;
    // Off by default: counts still change, but the indicator is left alone.
    void setEnabled(bool enabled);

    int activityCount() const;
    // Negative counts become 0.
    void setActivityCount(int count);
    void incrementActivityCount();
    void decrementActivityCount();
    bool isNetworkActivityIndicatorVisible() const { return activityCount() > 0; }
    // Sets the indicator on the main queue.
    void updateNetworkActivityIndicatorVisibility();

  private:
    NKNetworkActivityIndicatorManager() = default;

    mutable std::recursive_mutex lock_;
    int activityCount_ = 0;
    bool enabled_ = false;
    pf::Clock::TimerRef visibilityTimer_;
    std::shared_ptr<NetworkActivityIndicator> indicator_;
    std::shared_ptr<pf::NotificationObserver> startObserver_;
    std::shared_ptr<pf::NotificationObserver> finishObserver_;
};
