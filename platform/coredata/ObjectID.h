// pf::ObjectID: the identity of one object of a store, safe to hand between threads and
// contexts. Temporary until the object's first save to the store, then permanent; the same
// ID value sees the change, so IDs taken before a save stay valid after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace pf {

class EntityDescription;
namespace detail {
struct ObjectIDImpl;
}

class ObjectID {
  public:
    ObjectID() = default;

    explicit operator bool() const { return impl_ != nullptr; }
    const EntityDescription* entity() const;
    bool isTemporaryID() const;
    int64_t primaryKey() const;  // 0 while temporary
    // "JournalEntry/p12" for a saved object, "JournalEntry/t3" for a temporary one.
    std::string description() const;

    // Two IDs are equal when they name the same object. An insert that a uniqueness
    // constraint merged into an existing object names that object from then on.
    friend bool operator==(const ObjectID& a, const ObjectID& b) {
        return a.resolved() == b.resolved();
    }
    size_t hash() const { return std::hash<const void*>()(resolved()); }

    // For the store's own bookkeeping.
    explicit ObjectID(std::shared_ptr<detail::ObjectIDImpl> impl) : impl_(std::move(impl)) {}
    detail::ObjectIDImpl* resolved() const;
    const std::shared_ptr<detail::ObjectIDImpl>& impl() const { return impl_; }

  private:
    std::shared_ptr<detail::ObjectIDImpl> impl_;
};

}  // namespace pf

template <>
struct std::hash<pf::ObjectID> {
    size_t operator()(const pf::ObjectID& id) const { return id.hash(); }
};
