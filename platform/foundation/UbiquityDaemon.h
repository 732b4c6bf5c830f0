// pf::UbiquityDaemon: a small stand-in for the platform's iCloud daemon. It hears download
// requests made through UbiquityContainer and, a fixed time later on pf::Clock, marks the item
// downloaded, as the real service does once the file has come down.
#pragma once

#include <memory>
#include <string>

namespace pf {

class NotificationObserver;

class UbiquityDaemon {
  public:
    static constexpr double kDefaultDownloadSeconds = 1.0;

    explicit UbiquityDaemon(double downloadSeconds = kDefaultDownloadSeconds);
    // Downloads not yet complete are dropped: their items stay downloading.
    ~UbiquityDaemon();
    UbiquityDaemon(const UbiquityDaemon&) = delete;
    UbiquityDaemon& operator=(const UbiquityDaemon&) = delete;

    // Downloads completed so far.
    size_t completedCount() const;

  private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<NotificationObserver> observer_;
};

}  // namespace pf
