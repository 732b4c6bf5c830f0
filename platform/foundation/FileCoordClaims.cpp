/*
 * Grants and tracks path claims between the threads of one process. acquire() blocks until its
 * whole batch fits beside the records of other threads, then adds them and returns a Hold;
 * releasing the Hold erases them and wakes the waiters. One mutex guards the records and the
 * waiting count.
 */
#include "platform/foundation/FileCoordClaims.h"

#include <filesystem>

namespace pf {

FileCoordClaims& FileCoordClaims::shared() {
    static FileCoordClaims* claims = new FileCoordClaims();  // outlives every static hold
    return *claims;
}

std::string FileCoordClaims::normalisedPath(const std::string& path) {
    std::filesystem::path p(path);
    if (p.is_relative()) {
        std::error_code ignored;
        p = std::filesystem::current_path(ignored) / p;
    }
    std::string result = p.lexically_normal().string();
    // lexically_normal keeps a final slash, and "/a/c/" would not compare equal to "/a/c". The
    // root stays "/".
    while (result.size() > 1 && result.back() == '/') {
        result.pop_back();
    }
    return result;
}

bool FileCoordClaims::isSameOrBelow(const std::string& inner, const std::string& outer) {
    if (inner.size() < outer.size() || inner.compare(0, outer.size(), outer) != 0) {
        return false;
    }
    // A shared prefix is not enough: "/a/bc" starts with "/a/b" but its next character is 'c'. The
    // root already ends in its slash.
    return inner.size() == outer.size() || outer == "/" || inner[outer.size()] == '/';
}

bool FileCoordClaims::grantable(const Request& request, std::thread::id thread) const {
    for (const Record& held : records_) {
        if (held.thread == thread || (!held.write && !request.write)) {
            continue;
        }
        if (isSameOrBelow(held.path, request.path) || isSameOrBelow(request.path, held.path)) {
            return false;
        }
    }
    return true;
}

FileCoordClaims::Hold FileCoordClaims::acquire(const std::vector<Request>& requests) {
    const std::thread::id thread = std::this_thread::get_id();
    Hold hold;
    hold.owner_ = this;
    std::unique_lock lock(mutex_);
    ++waiting_;
    // Nothing is claimed while waiting, so two batches cannot block each other by each holding
    // half.
    released_.wait(lock, [&] {
        for (const Request& request : requests) {
            if (!grantable(request, thread)) {
                return false;
            }
        }
        return true;
    });
    --waiting_;
    for (const Request& request : requests) {
        // List iterators stay valid while other records come and go.
        hold.records_.push_back(
            records_.insert(records_.end(), Record{request.path, request.write, thread}));
    }
    return hold;
}

size_t FileCoordClaims::waitingCount() {
    std::lock_guard lock(mutex_);
    return waiting_;
}

FileCoordClaims::Hold& FileCoordClaims::Hold::operator=(Hold&& other) noexcept {
    if (this != &other) {
        release();
        owner_ = other.owner_;
        records_ = std::move(other.records_);
        other.owner_ = nullptr;
        other.records_.clear();
    }
    return *this;
}

void FileCoordClaims::Hold::release() {
    if (!owner_) {
        return;
    }
    {
        std::lock_guard lock(owner_->mutex_);
        for (auto record : records_) {
            owner_->records_.erase(record);
        }
    }
    // Wakes all waiters, since which of them now fits depends on their paths.
    owner_->released_.notify_all();
    // Makes a second release() do nothing.
    owner_ = nullptr;
    records_.clear();
}

}  // namespace pf
