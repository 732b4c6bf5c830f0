// Follows the changes saved in the journal index's main context, as a list on screen does.
#pragma once

#include <functional>
#include <memory>

#include "platform/foundation/NotificationCenter.h"

class VLJournalIndex;

class IndexChangeFollower {
  public:
    IndexChangeFollower() = default;
    IndexChangeFollower(const IndexChangeFollower&) = delete;
    IndexChangeFollower& operator=(const IndexChangeFollower&) = delete;
    ~IndexChangeFollower() { stop(); }
    // `changed` runs after each change until stop(); following twice, or no index, does nothing.
    void follow(VLJournalIndex* index, std::function<void()> changed);
    void stop();

  private:
    std::shared_ptr<pf::NotificationObserver> observer_;
};
