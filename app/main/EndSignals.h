// The signals that end the program (SIGTERM, SIGINT, SIGHUP) turned into a call on a thread of
// its own, where ordinary code may run: the handler itself only writes the number to a pipe.
#pragma once

#include <functional>
#include <thread>

namespace vlmain {

class EndSignals {
  public:
    // Called on the watching thread with the signal's number, once per signal.
    using Handler = std::function<void(int signal)>;

    explicit EndSignals(Handler handler);
    // Puts the default actions back and stops the thread.
    ~EndSignals();
    EndSignals(const EndSignals&) = delete;
    EndSignals& operator=(const EndSignals&) = delete;

  private:
    void watch();
    Handler handler_;
    std::thread thread_;
};

}  // namespace vlmain
