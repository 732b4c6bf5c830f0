// URLQueue: the one waiting line of the URLs handed to the application. A URL waits while
// something holds the queue (the passcode due, the journal being moved), while the gate is shut
// (an entry a link handed in waits for the person) or behind URLs that came before it; they run
// one at a time, in their order of arrival, the gate asked again before each. Each keeps the
// time it arrived: what it makes is of that moment, however long it waited. Holders nest.
// Main thread only.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <utility>

#include "platform/foundation/Date.h"

class URLQueue {
  public:
    struct Item {
        std::string url;
        pf::Date arrived;
    };
    using Runner = std::function<void(const Item& item)>;
    using Gate = std::function<bool()>;

    // `runner` handles one URL; it may hold the queue again, which stops the draining.
    // `shut`, when given, says whether the next URL must wait (asked before each one).
    explicit URLQueue(Runner runner, Gate shut = {})
        : runner_(std::move(runner)), shut_(std::move(shut)) {}
    URLQueue(const URLQueue&) = delete;
    URLQueue& operator=(const URLQueue&) = delete;

    void hold() { ++holds_; }
    // The last release runs what waits. A release without a hold is a programming error.
    void release();
    bool isHeld() const { return holds_ > 0; }
    // Whether a URL arriving now must wait: held, shut, being drained, or earlier ones still
    // wait their turn.
    bool mustWait() const { return isHeld() || draining_ || !waiting_.empty() || isShut(); }

    // At the end of the line, arrived now; run at once when nothing makes it wait.
    void add(std::string url);
    // Back at the head of the line, as it first arrived: its runner could not finish it yet.
    void putBack(Item item) { waiting_.push_front(std::move(item)); }
    size_t count() const { return waiting_.size(); }
    const std::deque<Item>& waiting() const { return waiting_; }
    // The URLs still waiting, in order, taken out of the line.
    std::deque<Item> takeAll() { return std::exchange(waiting_, {}); }
    // The gate may have opened: what waits runs, unless the queue is held.
    void resume();

  private:
    bool isShut() const { return shut_ && shut_(); }
    void drain();

    Runner runner_;
    Gate shut_;
    std::deque<Item> waiting_;
    unsigned holds_ = 0;
    bool draining_ = false;
};
