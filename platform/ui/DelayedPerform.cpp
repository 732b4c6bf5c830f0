// Pending delayed performs, kept per owner so that they can be cancelled together.
#include "platform/ui/DelayedPerform.h"

#include <algorithm>
#include <vector>

#include "platform/dispatch/DispatchQueue.h"

namespace pf::ui {

namespace {
// Main thread only, like the requests' blocks. Kept for the process's whole run: owners
// cancel their requests from destructors, some of which run while the process exits.
std::vector<std::shared_ptr<PerformRequest>>& pending() {
    static auto* requests = new std::vector<std::shared_ptr<PerformRequest>>();
    return *requests;
}
void forget(const PerformRequest* request) {
    std::erase_if(pending(), [&](const auto& r) { return r.get() == request; });
}
}  // namespace

void PerformRequest::cancel() {
    cancelled_ = true;
    if (timer_)
        timer_->cancel();
    forget(this);
}

std::shared_ptr<PerformRequest> performAfterDelay(double seconds, std::function<void()> block,
                                                  const void* owner) {
    auto request = std::make_shared<PerformRequest>();
    request->owner_ = owner;
    std::weak_ptr<PerformRequest> weak = request;
    request->timer_ = DispatchQueue::main()->after(seconds, [weak, block = std::move(block)] {
        auto live = weak.lock();
        if (!live || live->isCancelled()) {
            return;
        }
        forget(live.get());
        block();
    });
    pending().push_back(request);
    return request;
}

void cancelPreviousPerformRequests(const void* owner) {
    auto requests = pending();
    for (auto& request : requests) {
        if (request->owner() == owner)
            request->cancel();
    }
}

}  // namespace pf::ui
