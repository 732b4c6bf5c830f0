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

void URLQueue::add(std::string url) {
    waiting_.push_back({std::move(url), pf::Date::now()});
    resume();
}

void URLQueue::resume() {
    if (!isHeld()) {
        drain();
    }
}

void URLQueue::drain() {
    // A release from inside a runner must not start a second pass over the same queue.
    if (draining_) {
        return;
    }
    draining_ = true;
    // One at a time: a URL that leaves an entry waiting for the person shuts the gate, and the
    // next one waits until the person has acted on it.
    while (!isHeld() && !waiting_.empty() && !isShut()) {
        Item item = std::move(waiting_.front());
        waiting_.pop_front();
        runner_(item);
    }
    draining_ = false;
}
