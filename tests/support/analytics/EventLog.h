// The analytics kit started for one test in its container (vltest::TempContainer) against a
// fake collector, and the events of the kit's current session read back, for tests that check
// which events the code under test logs.
#pragma once

#include <string>
#include <vector>

#include "platform/net/URLConnection.h"
#include "tests/fakes/AnalyticsCollector.h"
#include "tests/support/TempContainer.h"

namespace vltest {

class EventLog {
  public:
    // The container must be the test's current one; the kit keeps its files there.
    explicit EventLog(const TempContainer& container);
    ~EventLog();
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    // The names of the current session's events, oldest first.
    std::vector<std::string> names() const;
    AnalyticsCollector& collector() { return collector_; }

  private:
    pf::URLConnection::Settings saved_;
    AnalyticsCollector collector_;
};

}  // namespace vltest
