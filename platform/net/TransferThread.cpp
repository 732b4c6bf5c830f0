// The transfer thread's loop: commands, curl's work, finished transfers, then poll.
#include "platform/net/TransferThread.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>

namespace pf {

// Runs libcurl transfers on one detached thread that loops for the life of the process. Other
// threads reach it through perform(), whose queue mutex_ guards; active_ has no lock, so it must
// be touched on the transfer thread alone. Each pass runs queued commands, lets curl move data,
// hands results to their callbacks and then sleeps in poll.
TransferThread& TransferThread::shared() {
    // Never destroyed: connections may still be running while static destructors go.
    static TransferThread* thread = new TransferThread;
    return *thread;
}

TransferThread::TransferThread() {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK || !(multi_ = curl_multi_init())) {
        std::fprintf(stderr, "TransferThread: libcurl cannot start\n");
        std::abort();
    }
    std::thread thread([this] { run(); });
    id_ = thread.get_id();
    thread.detach();  // lives as long as the never-destroyed TransferThread::shared()
}

void TransferThread::perform(std::function<void()> command) {
    {
        std::lock_guard lock(mutex_);
        commands_.push_back(std::move(command));
    }
    // Cuts the loop's poll short. A wakeup sent just before the poll begins is not lost: that poll
    // returns at once.
    curl_multi_wakeup(multi_);
}

void TransferThread::add(CURL* easy, std::function<void(CURLcode)> done) {
    active_.emplace(easy, std::move(done));
    curl_multi_add_handle(multi_, easy);
}

void TransferThread::remove(CURL* easy) {
    if (active_.erase(easy) > 0) {
        curl_multi_remove_handle(multi_, easy);
    }
}

void TransferThread::run() {
    pthread_setname_np(pthread_self(), "pf.net.transfer");
    for (;;) {
        runCommands();
        int running = 0;
        curl_multi_perform(multi_, &running);
        collectFinished();
        curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
}

void TransferThread::runCommands() {
    std::deque<std::function<void()>> commands;
    {
        std::lock_guard lock(mutex_);
        // Swapping lets commands run without the lock, so one that calls perform() does not
        // deadlock; what it queues runs in the next pass.
        commands.swap(commands_);
    }
    for (auto& command : commands) {
        command();
    }
}

void TransferThread::collectFinished() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
        if (message->msg != CURLMSG_DONE) {
            continue;
        }
        // Both fields are copied now because removing the handle below invalidates message.
        CURL* easy = message->easy_handle;
        CURLcode result = message->data.result;
        auto it = active_.find(easy);
        if (it == active_.end()) {
            continue;
        }
        std::function<void(CURLcode)> done = std::move(it->second);
        // Erased before done runs, so the callback may dispose of the handle or add it again.
        active_.erase(it);
        curl_multi_remove_handle(multi_, easy);
        done(result);
    }
}

}  // namespace pf
