// Animation bookkeeping: records, completions on the clock, the begin/commit stack.
#include "platform/ui/Animation.h"

#include <algorithm>
#include <memory>

#include "platform/ui/DelayedPerform.h"
#include "platform/ui/ViewAnimations.h"

namespace pf::ui {

namespace {

// Tracks animations from start to completion. Changes made inside a block take their timing from a
// ViewAnimations::BlockScope, while schedule() queues a Pending entry whose delayed request calls
// finish() at the end time. animate() does both in one call; begin and commit spread them out,
// with the open, stops and scopes stacks pushed and popped together so that blocks can nest. All
// of this lives in one registry, which is used without locking.
constexpr size_t kNotRecorded = size_t(-1);

struct Pending {
    size_t record = kNotRecorded;
    std::function<void(bool)> done;
    std::shared_ptr<PerformRequest> request;
    double end = 0;  // clock uptime at which it ends
};

// While a completion runs: when its animation ended. Animations it starts begin there, so a
// chain keeps its pace even when the clock jumps past several links at once.
double gChainStart = -1;

double animationNow() {
    return gChainStart >= 0 ? gChainStart : Clock::uptime();
}

struct AnimationRegistry {
    std::vector<AnimationRecord> records;
    std::vector<std::shared_ptr<Pending>> pending;
    std::vector<AnimationRecord> open;  // begin/commit nesting
    std::vector<std::function<void(const std::string&, bool)>> stops;
    std::vector<std::unique_ptr<ViewAnimations::BlockScope>> scopes;
    bool enabled = true;
    bool recording = false;
    size_t base = 0;  // records cleared before this index no longer exist
};

AnimationRegistry& animationRegistry() {
    // Kept for the process's whole run: completions still pending at exit hold views whose
    // destructors reach other registries, which may be gone by then.
    static auto* r = new AnimationRegistry();
    return *r;
}

void finish(const std::shared_ptr<Pending>& pending, bool finished) {
    AnimationRegistry& r = animationRegistry();
    // Taken off the list before the completion runs, so a completion that cancels everything does
    // not meet its own entry.
    std::erase(r.pending, pending);
    // Record numbers keep counting across clears. After three records are cleared base is 3, so an
    // entry holding number 1 is skipped instead of marking a newer record.
    if (pending->record != kNotRecorded && pending->record >= r.base &&
        pending->record - r.base < r.records.size()) {
        auto& record = r.records[pending->record - r.base];
        record.finished = finished;
        record.completed = true;
    }
    if (pending->done) {
        double outer = gChainStart;
        // If a link due at 10.2 is handled at 11, a 0.3 s animation started by its completion
        // begins at 10.2 and is due at 10.5, so it is queued with no wait. After a cancellation,
        // new animations start from the real clock.
        gChainStart = finished ? std::min(pending->end, Clock::uptime()) : -1;
        pending->done(finished);
        // Restores the outer value, because one completion can run inside another.
        gChainStart = outer;
    }
}

void schedule(AnimationRecord record, std::function<void(bool)> done) {
    AnimationRegistry& r = animationRegistry();
    record.startTime = animationNow();
    // With animations disabled the completion is still scheduled, only with no duration or delay.
    if (!r.enabled) {
        record.duration = 0;
        record.delay = 0;
    }
    auto pending = std::make_shared<Pending>();
    pending->done = std::move(done);
    double total = record.duration + record.delay;
    pending->end = record.startTime + total;
    if (r.recording) {
        // The number is taken before the push, so it names the record about to be added.
        pending->record = r.base + r.records.size();
        r.records.push_back(std::move(record));
    }
    r.pending.push_back(pending);
    pending->request = performAfterDelay(std::max(0.0, pending->end - Clock::uptime()),
                                         [pending] { finish(pending, true); });
}

}  // namespace

void Animation::animate(double duration, double delay, unsigned options,
                        const std::function<void()>& animations, Completion completion) {
    if (animations) {
        // The scope covers only the animations call and is gone before the completion is queued.
        // Without a block, just the completion is scheduled.
        ViewAnimations::BlockScope scope({animationNow() + delay, duration, options});
        animations();
    }
    AnimationRecord record;
    record.duration = duration;
    record.delay = delay;
    record.options = options;
    schedule(std::move(record), std::move(completion));
}

void Animation::beginAnimations(const std::string& name) {
    AnimationRecord record;
    record.name = name;
    record.duration = 0.2;
    animationRegistry().open.push_back(record);
    // An empty handler keeps stops as long as open, even if no stop handler is ever set.
    animationRegistry().stops.emplace_back();
    // Changes until the commit move with this block's timing, as set before each change.
    animationRegistry().scopes.push_back(std::make_unique<ViewAnimations::BlockScope>(
        AnimationTiming{animationNow(), record.duration, 0}));
}

namespace {
// Replaces the innermost scope after a setting changes. The old scope is destroyed before the new
// one is made, so scopes still end in reverse order of creation.
void retime() {
    AnimationRegistry& r = animationRegistry();
    if (r.open.empty() || r.scopes.empty())
        return;
    const AnimationRecord& open = r.open.back();
    r.scopes.pop_back();
    r.scopes.push_back(std::make_unique<ViewAnimations::BlockScope>(
        AnimationTiming{animationNow() + open.delay, open.duration, open.options}));
}
}  // namespace

// Like the other setters here, this acts on the innermost open block and does nothing when none is
// open.
void Animation::setAnimationDuration(double seconds) {
    if (!animationRegistry().open.empty())
        animationRegistry().open.back().duration = seconds;
    retime();
}
void Animation::setAnimationDelay(double seconds) {
    if (!animationRegistry().open.empty())
        animationRegistry().open.back().delay = seconds;
    retime();
}
void Animation::setAnimationCurve(unsigned curve) {
    // Replaces the whole options value, not just some bits of it.
    if (!animationRegistry().open.empty())
        animationRegistry().open.back().options = curve;
    retime();
}
void Animation::setAnimationDidStop(std::function<void(const std::string&, bool)> stop) {
    if (!animationRegistry().stops.empty())
        animationRegistry().stops.back() = std::move(stop);
}

void Animation::commitAnimations() {
    AnimationRegistry& r = animationRegistry();
    if (r.open.empty())
        return;
    AnimationRecord record = r.open.back();
    auto stop = r.stops.back();
    r.open.pop_back();
    r.stops.pop_back();
    // Closing the scope puts later changes outside this block, or back under the enclosing one.
    if (!r.scopes.empty())
        r.scopes.pop_back();
    // The name is copied out first because the record is moved into schedule() while the handler
    // still needs it.
    std::string name = record.name;
    schedule(std::move(record), [stop, name](bool finished) {
        if (stop)
            stop(name, finished);
    });
}

bool Animation::areAnimationsEnabled() {
    return animationRegistry().enabled;
}
void Animation::setAnimationsEnabled(bool enabled) {
    animationRegistry().enabled = enabled;
}

const std::vector<AnimationRecord>& Animation::records() {
    return animationRegistry().records;
}

void Animation::clearRecords() {
    // Advancing base by the number removed keeps the numbers held by pending entries from matching
    // later records.
    animationRegistry().base += animationRegistry().records.size();
    animationRegistry().records.clear();
}

bool Animation::isRecording() {
    return animationRegistry().recording;
}

void Animation::setRecording(bool recording) {
    animationRegistry().recording = recording;
    // Switching recording off also discards what was gathered, so read records() first.
    if (!recording)
        clearRecords();
}

void Animation::cancelAll() {
    ViewAnimations::finishAll();
    // finish() erases from the live list, so the loop walks a copy. Animations started by the
    // completions are not in that copy and stay scheduled.
    auto pending = animationRegistry().pending;
    for (auto& p : pending) {
        p->request->cancel();
        finish(p, false);
    }
}

}  // namespace pf::ui
