// A typed, live view of one to-many relationship of an object, for entity classes:
// entry->tagsSet().insert(tag) changes the relationship (and its inverse) at once.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/coredata/ManagedObject.h"

namespace pf {

// Holds no members of its own: calls go through to the owner under `key_`, so changes made
// elsewhere show up here. The shared pointer keeps the owner alive as long as the view.
template <class T>
class ToManySet {
  public:
    ToManySet(std::shared_ptr<ManagedObject> owner, std::string key)
        : owner_(std::move(owner)), key_(std::move(key)) {}

    // Objects that are not a T are left out, so the result can be shorter than `size()`.
    std::vector<std::shared_ptr<T>> objects() const {
        std::vector<std::shared_ptr<T>> out;
        for (const auto& o : owner_->objectsForKey(key_)) {
            if (auto t = std::dynamic_pointer_cast<T>(o)) {
                out.push_back(std::move(t));
            }
        }
        return out;
    }
    size_t size() const { return owner_->objectIDsForKey(key_).size(); }
    bool empty() const { return size() == 0; }
    // Compares object IDs, not pointers; null is never contained.
    bool contains(const std::shared_ptr<T>& object) const {
        auto ids = owner_->objectIDsForKey(key_);
        return object && std::find(ids.begin(), ids.end(), object->objectID()) != ids.end();
    }
    void insert(const std::shared_ptr<T>& object) { owner_->addObject(object, key_); }
    void erase(const std::shared_ptr<T>& object) { owner_->removeObject(object, key_); }
    // Replaces the whole relationship. The copy is needed because a vector of `shared_ptr<T>` does
    // not convert to one of the base class.
    void assign(const std::vector<std::shared_ptr<T>>& objects) {
        owner_->setObjects(
            std::vector<std::shared_ptr<ManagedObject>>(objects.begin(), objects.end()), key_);
    }

  private:
    std::shared_ptr<ManagedObject> owner_;
    std::string key_;
};

}  // namespace pf
