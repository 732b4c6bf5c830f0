/*
 * Wraps a detached OS thread in a shared object that carries its state, cancel flag and run loop.
 * start() launches main(), which publishes the thread-local pointer, claims the run loop, runs the
 * start hooks and then the body, and finally signals join(). The state flags are guarded by the
 * object's mutex.
 */
#include "platform/dispatch/Thread.h"

#include <pthread.h>
#include <unistd.h>
#include <thread>
#include <vector>

#include "platform/dispatch/Fatal.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/WorkerPool.h"

namespace pf {

namespace {

// Weak, so the thread-local does not extend the object's life.
thread_local std::weak_ptr<Thread> tCurrentThread;

struct StartHooks {
    std::mutex mutex;
    std::vector<std::function<void()>> hooks;
};

// Never destroyed: a detached thread may still be starting while the process exits.
StartHooks& startHooks() {
    static StartHooks* hooks = new StartHooks;
    return *hooks;
}

void runStartHooks() {
    StartHooks& all = startHooks();
    std::vector<std::function<void()>> hooks;
    {
        std::lock_guard lock(all.mutex);
        // Hooks run from a copy without the lock, so a hook may itself add hooks; those apply to
        // threads that start later.
        hooks = all.hooks;
    }
    for (const auto& hook : hooks)
        hook();
}

}  // namespace

void Thread::addStartHook(std::function<void()> hook) {
    StartHooks& all = startHooks();
    std::lock_guard lock(all.mutex);
    all.hooks.push_back(std::move(hook));
}

bool isMainThread() {
    // On Linux the initial thread's id equals the process id.
    return currentThreadId() == ::getpid();
}

pid_t currentThreadId() {
    // Not cached: a forked child's threads have new ids.
    return ::gettid();
}

std::shared_ptr<Thread> Thread::create(std::string name, std::function<void()> body) {
    return std::shared_ptr<Thread>(new Thread(std::move(name), std::move(body)));
}

std::shared_ptr<Thread> Thread::detach(std::string name, std::function<void()> body) {
    auto thread = create(std::move(name), std::move(body));
    thread->start();
    return thread;
}

std::shared_ptr<Thread> Thread::current() {
    return tCurrentThread.lock();
}

Thread::Thread(std::string name, std::function<void()> body)
    : name_(std::move(name)), body_(std::move(body)), runLoop_(new RunLoop(0)) {}

void Thread::start() {
    {
        std::lock_guard lock(mutex_);
        if (started_) {
            return;
        }
        started_ = true;
        // Set before the OS thread exists, so isExecuting() is true as soon as start() returns,
        // unless the body has already finished.
        executing_ = true;
    }
    // The running thread keeps its Thread alive until the body returns. Owners wait for it
    // with join(), which needs no std::thread handle: the OS thread ends right after main().
    std::thread([self = shared_from_this()] { self->main(); }).detach();
}

void Thread::main() {
    tCurrentThread = weak_from_this();
    // Must precede the hooks and the body, which could otherwise not run this loop: its owner is
    // still 0.
    runLoop_->bindOwner(currentThreadId());
    // Linux accepts 15 bytes plus the terminator and rejects longer names outright.
    std::string shortName = name_.substr(0, 15);
    ::pthread_setname_np(::pthread_self(), shortName.c_str());
    runStartHooks();
    body_();
    // Releases the captures before finished_ is set, so join() returns after the body's captured
    // objects have been let go.
    body_ = nullptr;
    std::lock_guard lock(mutex_);
    executing_ = false;
    finished_ = true;
    finishedCondition_.notify_all();
}

void Thread::cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
}

bool Thread::isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

bool Thread::isExecuting() const {
    std::lock_guard lock(mutex_);
    return executing_;
}

bool Thread::isFinished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

void Thread::join() {
    if (runLoop_->isCurrent()) {
        dispatchFatal("Thread::join called on the thread \"" + name_ + "\" itself");
    }
    BlockingScope blocking;
    std::unique_lock lock(mutex_);
    // A thread that was never started has nothing to wait for, so join() returns at once.
    finishedCondition_.wait(lock, [this] { return finished_ || !started_; });
}

}  // namespace pf
