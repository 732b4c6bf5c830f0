// URLQueue: keeps the URLs handed to the application while something holds it (the passcode
// due, the journal being moved), and runs them in their order of arrival once the last holder
// lets go. Holders nest. Main thread only.
#pragma once

#include <deque>
#include <functional>
#include <string>

class URLQueue {
  public:
    using Runner = std::function<void(const std::string& url)>;

    // `runner` handles one URL; it may hold the queue again, which stops the draining.
    explicit URLQueue(Runner runner) : runner_(std::move(runner)) {}
    URLQueue(const URLQueue&) = delete;
    URLQueue& operator=(const URLQueue&) = delete;

    void hold() { ++holds_; }
    // The last release runs what waits. A release without a hold is a programming error.
    void release();
    bool isHeld() const { return holds_ > 0; }
    // Whether a URL arriving now must wait: held, or earlier ones still wait their turn.
    bool mustWait() const { return isHeld() || !waiting_.empty(); }

    void enqueue(std::string url) { waiting_.push_back(std::move(url)); }
    size_t count() const { return waiting_.size(); }

  private:
    void drain();

    Runner runner_;
    std::deque<std::string> waiting_;
    unsigned holds_ = 0;
    bool draining_ = false;
};
