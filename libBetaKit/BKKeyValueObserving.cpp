// Observer registry of the kit's observable objects.
#include "libBetaKit/BKKeyValueObserving.h"

#include <algorithm>

BKKeyValueObserving::Token BKKeyValueObserving::addObserver(std::string key, Observer observer) {
    std::lock_guard guard(mutex_);
    Token token = nextToken_++;
    observers_.push_back({token, std::move(key), std::move(observer)});
    return token;
}

void BKKeyValueObserving::removeObserver(Token token) {
    std::lock_guard guard(mutex_);
    std::erase_if(observers_, [&](const Registration& r) { return r.token == token; });
}

void BKKeyValueObserving::announce(std::string_view key, bool didChange) {
    // Observers run without the lock, so that one may remove itself or add another.
    std::vector<Observer> matching;
    {
        std::lock_guard guard(mutex_);
        for (const Registration& registration : observers_) {
            if (registration.key == key) {
                matching.push_back(registration.observer);
            }
        }
    }
    for (const Observer& observer : matching) {
        observer(key, didChange);
    }
}
