// Timers whose work touches interface objects, controllers or notification observers: the
// work runs on the main thread, never on the clock's timer thread, and never after its owner
// has gone.
#pragma once

#include <memory>
#include <utility>

#include "platform/dispatch/DispatchQueue.h"

namespace pf {

// Runs `work(owner)` on the main queue after `seconds` of pf::Clock time, unless the timer was
// cancelled by then (a cancel() on the main thread holds even once the time has come) or
// `owner` is gone. The owner is held only while the work runs, on the main thread.
template <typename Owner, typename Work>
Clock::TimerRef afterOnMain(double seconds, std::weak_ptr<Owner> owner, Work work) {
    return DispatchQueue::main()->after(seconds,
                                        [owner = std::move(owner), work = std::move(work)] {
                                            if (std::shared_ptr<Owner> alive = owner.lock()) {
                                                work(*alive);
                                            }
                                        });
}

}  // namespace pf
