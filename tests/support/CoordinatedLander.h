#pragma once

#include <atomic>
#include <functional>
#include <future>
#include <thread>
#include <utility>
#include <vector>

#include "platform/foundation/FileCoordClaims.h"
#include "platform/foundation/FileCoordinator.h"
#include "platform/foundation/URL.h"

namespace vltest {

// Lands another writer's change on files in the moment a write of them begins. This thread
// holds a coordinated read of the files, so a writer of them waits; once one waits, the change
// lands from here (a thread's own read never holds back its own write) and the read ends. A
// write that looked at the files outside its claim has then looked at the copy from before the
// change; one that looks inside it sees the change.
class CoordinatedLander {
  public:
    CoordinatedLander(std::vector<pf::URL> files, std::function<void()> land) {
        std::promise<void> holding;
        std::future<void> held = holding.get_future();
        thread_ = std::thread([this, files = std::move(files), land = std::move(land),
                               holding = std::move(holding)]() mutable {
            pf::FileCoordinator coordinator;
            coordinator.prepareForReadingItemsAtURLs(
                files, 0, {}, 0, nullptr, [&](const std::function<void()>&) {
                    holding.set_value();
                    while (!written_ && pf::FileCoordClaims::shared().waitingCount() == 0) {
                        std::this_thread::yield();
                    }
                    if (!written_) {
                        land();
                        landed_ = true;
                    }
                });
        });
        held.wait();
    }
    CoordinatedLander(const CoordinatedLander&) = delete;
    CoordinatedLander& operator=(const CoordinatedLander&) = delete;
    // The write has returned: a lander still waiting stops without landing.
    bool finish() {
        written_ = true;
        thread_.join();
        return landed_;
    }
    bool landed() const { return landed_; }
    ~CoordinatedLander() {
        if (thread_.joinable()) {
            finish();
        }
    }

  private:
    std::thread thread_;
    std::atomic<bool> written_{false};
    std::atomic<bool> landed_{false};
};

}  // namespace vltest
