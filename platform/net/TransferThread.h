// The one thread that moves the bytes of every URL connection, through one libcurl multi
// handle. Connections hand it commands; it never runs anything of theirs but curl callbacks.
#pragma once

#include <curl/curl.h>

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace pf {

class TransferThread {
  public:
    // Started on first use; lives as long as the process.
    static TransferThread& shared();

    // Runs `command` on the transfer thread after the commands queued before it. Any thread.
    void perform(std::function<void()> command);
    bool isCurrent() const { return std::this_thread::get_id() == id_; }

    // Transfer thread only. `done` runs there when the transfer ends, after the handle has left
    // the multi handle; it owns the easy handle from then on.
    void add(CURL* easy, std::function<void(CURLcode)> done);
    // Transfer thread only: takes `easy` out without calling its `done`.
    void remove(CURL* easy);
    size_t activeCount() const { return active_.size(); }

  private:
    TransferThread();
    void run();
    void runCommands();
    void collectFinished();

    CURLM* multi_;
    std::mutex mutex_;
    std::deque<std::function<void()>> commands_;
    std::map<CURL*, std::function<void(CURLcode)>> active_;
    std::thread::id id_;
};

}  // namespace pf
