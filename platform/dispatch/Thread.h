#pragma once
// Named threads with a cancel flag and a run loop of their own, and main-thread checks.

#include <sys/types.h>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace pf {

class RunLoop;

// True on the process's initial thread, which owns the main run loop.
bool isMainThread();
// The kernel id of the calling thread.
pid_t currentThreadId();

class Thread : public std::enable_shared_from_this<Thread> {
  public:
    // A thread that will run `body` once started. The name shows in debuggers (first 15 bytes).
    static std::shared_ptr<Thread> create(std::string name, std::function<void()> body);
    // Creates and starts a thread.
    static std::shared_ptr<Thread> detach(std::string name, std::function<void()> body);
    // The pf::Thread running the caller, or nullptr on other threads.
    static std::shared_ptr<Thread> current();
    // Runs `hook` on every pf::Thread started from now on, on that thread before its body
    // (per-thread set-up such as a signal stack). Hooks cannot be removed.
    static void addStartHook(std::function<void()> hook);

    // Starts the body on a new thread; later calls do nothing.
    void start();
    // Asks the body to stop; the body reads isCancelled() and returns on its own.
    void cancel();
    bool isCancelled() const;
    bool isExecuting() const;
    bool isFinished() const;
    // Waits until the body has returned. Must not be called from the thread itself.
    void join();

    const std::string& name() const { return name_; }
    // This thread's run loop, usable from any thread to perform blocks on it.
    const std::shared_ptr<RunLoop>& runLoop() const { return runLoop_; }

  private:
    Thread(std::string name, std::function<void()> body);
    void main();

    const std::string name_;
    std::function<void()> body_;
    std::shared_ptr<RunLoop> runLoop_;
    mutable std::mutex mutex_;
    std::condition_variable finishedCondition_;
    bool started_ = false;
    bool executing_ = false;
    bool finished_ = false;
    bool cancelled_ = false;
};

}  // namespace pf
