// BKKeyValueObserving: will-change / did-change announcements of named keys to registered
// observers, the way operations and the network manager tell others about their state.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class BKKeyValueObserving {
  public:
    // Called with the key and false before the change, true after it.
    using Observer = std::function<void(std::string_view key, bool didChange)>;
    using Token = uint64_t;

    // Observes `key`; the token removes the observer again.
    Token addObserver(std::string key, Observer observer);
    void removeObserver(Token token);

  protected:
    BKKeyValueObserving() = default;
    ~BKKeyValueObserving() = default;
    void willChangeValueForKey(std::string_view key) { announce(key, false); }
    void didChangeValueForKey(std::string_view key) { announce(key, true); }

  private:
    struct Registration {
        Token token;
        std::string key;
        Observer observer;
    };
    void announce(std::string_view key, bool didChange);

    std::mutex mutex_;
    std::vector<Registration> observers_;
    Token nextToken_ = 1;
};
