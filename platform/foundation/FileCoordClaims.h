// The in-process table of coordinated accesses: readers of an item share it, a writer has it
// alone, and an access conflicts with accesses to the same item, its ancestors and its
// descendants. A thread never waits for its own accesses, so a batch may nest accesses.
#pragma once

#include <condition_variable>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pf {

class FileCoordClaims {
    struct Record {
        std::string path;
        bool write;
        std::thread::id thread;
    };

  public:
    struct Request {
        std::string path;  // absolute and normalised (see normalisedPath)
        bool write = false;
    };

    // Accesses held together; released when the hold goes or by release().
    class Hold {
      public:
        Hold() = default;
        Hold(Hold&& other) noexcept { *this = std::move(other); }
        Hold& operator=(Hold&& other) noexcept;
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold() { release(); }
        void release();

      private:
        friend class FileCoordClaims;
        FileCoordClaims* owner_ = nullptr;
        std::vector<std::list<Record>::iterator> records_;
    };

    static FileCoordClaims& shared();

    // Waits until every request can be granted at once, then holds them all.
    Hold acquire(const std::vector<Request>& requests);

    // Threads waiting in acquire() now (lets tests see that an access is held back).
    size_t waitingCount();

    // "/a/b/../c/" -> "/a/c": lexical, so it works for items that do not exist yet; a relative
    // path is taken from the current folder.
    static std::string normalisedPath(const std::string& path);
    // True when `inner` is `outer` or lies below it (both normalised).
    static bool isSameOrBelow(const std::string& inner, const std::string& outer);

  private:
    bool grantable(const Request& request, std::thread::id thread) const;

    std::mutex mutex_;
    std::condition_variable released_;
    std::list<Record> records_;
    size_t waiting_ = 0;
};

}  // namespace pf
