// The URL queue's draining.
#include "app/shell/URLQueue.h"

#include "platform/dispatch/Fatal.h"

void URLQueue::release() {
    if (holds_ == 0) {
        pf::dispatchFatal("URLQueue: release without hold");
    }
    if (--holds_ == 0) {
        drain();
    }
}

void URLQueue::drain() {
    // A release from inside a runner must not start a second pass over the same queue.
    if (draining_) {
        return;
    }
    draining_ = true;
    while (!isHeld() && !waiting_.empty()) {
        std::string url = std::move(waiting_.front());
        waiting_.pop_front();
        runner_(url);
    }
    draining_ = false;
}
