// TallyHeartBeater: the analytics kit's one-per-process heartbeat, a repeating timer on the run
// loop of the thread that starts it that posts "TallyHeartBeatNotification" at each tick.
#pragma once

#include <memory>

namespace pf {
class RunLoopTimer;
}

class TallyHeartBeater {
  public:
    static constexpr const char* kNotificationName = "TallyHeartBeatNotification";

    // The shared heartbeat, made and started with `interval` seconds on the first call only.
    static std::shared_ptr<TallyHeartBeater> createAndStartInstance(double interval);
    static std::shared_ptr<TallyHeartBeater> instance();
    // Stops and forgets the shared heartbeat (a new process would start without one).
    static void removeSharedInstance();

    ~TallyHeartBeater();

    // Schedules the repeating timer on the calling thread's run loop.
    void start(double interval);
    void heartBeat();

  private:
    std::shared_ptr<pf::RunLoopTimer> timer_;
};
