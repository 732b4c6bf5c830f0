// Ties the scripts a fake registers on an HttpFixture it does not own to the fake's lifetime.
// The fixture serves on its own threads and may outlive the fake (a test declares it first, or
// the app sends one more request as it closes): once the owner goes, its scripts answer 503
// without touching the fake, and the owner's destruction waits for any call still running.
// Make it the fake's last member, so that it goes before the state the scripts use; a fake
// whose script can wait for the test must end that wait in its destructor's body.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

#include "tests/fakes/HttpFixture.h"

namespace vltest {

class ScriptOwner {
  public:
    ScriptOwner() = default;
    ~ScriptOwner() {
        std::unique_lock lock(guard_->mutex);
        guard_->withdrawn = true;
        guard_->idle.wait(lock, [this] { return guard_->running == 0; });
    }
    ScriptOwner(const ScriptOwner&) = delete;
    ScriptOwner& operator=(const ScriptOwner&) = delete;

    HttpFixture::Script wrap(HttpFixture::Script script) const {
        return [guard = guard_, script = std::move(script)](const RecordedRequest& request) {
            {
                std::lock_guard lock(guard->mutex);
                if (guard->withdrawn) {
                    return Answer{
                        .status = 503, .body = "fake service gone", .contentType = "text/plain"};
                }
                ++guard->running;
            }
            // Counted down even when the script throws (a failed ASSERT inside it).
            std::unique_ptr<Guard, void (*)(Guard*)> leaving(guard.get(), [](Guard* g) {
                std::lock_guard lock(g->mutex);
                if (--g->running == 0) {
                    g->idle.notify_all();
                }
            });
            return script(request);
        };
    }

  private:
    struct Guard {
        std::mutex mutex;
        std::condition_variable idle;
        int running = 0;
        bool withdrawn = false;
    };
    // Shared with the wrapped scripts, which the fixture keeps after the owner is gone.
    std::shared_ptr<Guard> guard_ = std::make_shared<Guard>();
};

}  // namespace vltest
