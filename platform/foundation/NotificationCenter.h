#pragma once
// In-process notifications: observers register for a name (optionally only from one sender,
// optionally delivered on a queue) and are called for each matching post. Removing an
// observer is safe while posts run: once removal returns, the observer is not called again
// and no call of it is still running on another thread.

#include <any>
#include <functional>
#include <memory>
#include <string>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Value.h"

namespace pf {

struct Notification {
    std::string name;
    // Identity of the poster, compared with an observer's sender filter; never dereferenced
    // by the center.
    const void* sender = nullptr;
    // A dictionary of property-list values, or null.
    Value userInfo;
    // In-process objects that are not property-list values, for observers that know the name.
    std::any payload;
};

class NotificationCenter;

// One registration. Dropping the last reference, or remove(), unregisters it.
class NotificationObserver {
  public:
    ~NotificationObserver();
    NotificationObserver(const NotificationObserver&) = delete;
    NotificationObserver& operator=(const NotificationObserver&) = delete;

    // Unregisters; waits for calls of this observer running on other threads to return.
    // Called from inside the observer's own call, it returns at once.
    void remove();

  private:
    friend class NotificationCenter;
    struct Record;
    struct Registry;
    NotificationObserver(std::weak_ptr<Registry> registry, std::shared_ptr<Record> record)
        : registry_(std::move(registry)), record_(std::move(record)) {}

    std::weak_ptr<Registry> registry_;
    std::shared_ptr<Record> record_;
};

class NotificationCenter {
  public:
    using Handler = std::function<void(const Notification&)>;

    // The process-wide center.
    static NotificationCenter& defaultCenter();

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // Calls `handler` for every post of `name` (every post when `name` is empty) whose sender
    // is `sender` (any sender when nullptr). Without a queue the handler runs on the posting
    // thread during post(); with one, it runs on that queue (at once when the poster is
    // already on it). Keep the returned observer for as long as the handler should run.
    [[nodiscard]] std::shared_ptr<NotificationObserver> addObserver(
        std::string name, const void* sender, std::shared_ptr<DispatchQueue> queue,
        Handler handler);
    [[nodiscard]] std::shared_ptr<NotificationObserver> addObserver(std::string name,
                                                                    Handler handler) {
        return addObserver(std::move(name), nullptr, nullptr, std::move(handler));
    }
    void removeObserver(const std::shared_ptr<NotificationObserver>& observer);

    // Delivers to the observers registered when the post starts, in registration order.
    void post(Notification notification);
    void post(std::string name, const void* sender = nullptr, Value userInfo = {});

  private:
    std::shared_ptr<NotificationObserver::Registry> registry_;
};

}  // namespace pf
