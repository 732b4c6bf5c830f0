// Waiting on pf::Clock: every wait-and-retry of the library sleeps through here, so that tests
// decide how much time it takes.
#pragma once

#include <functional>
#include <memory>

namespace pf {

class ManualClock;

// Blocks the calling thread for `seconds` of the installed clock. The real clock sleeps. Time
// stands still while a thread sleeps on a manual clock: the sleep tells that clock's sleep
// observer, lets other threads run and returns, so a retry bounded by a deadline on the clock
// keeps trying until the test (or the observer) advances it.
void sleepFor(double seconds);

// Calls `observer` on the sleeping thread with the length of each sleepFor while `clock` is
// the installed clock; it may advance the clock or change what the sleeper waits for. An
// empty observer removes it.
void setSleepObserver(const std::shared_ptr<ManualClock>& clock,
                      std::function<void(double seconds)> observer);

}  // namespace pf
