// The shared state behind pf::ObjectID (store internals only).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/coredata/ManagedObjectModel.h"
#include "platform/coredata/ObjectID.h"

namespace pf::detail {

struct ObjectIDImpl {
    ObjectIDImpl(std::shared_ptr<const ManagedObjectModel> m, const EntityDescription* e,
                 int64_t primaryKey)
        : model(std::move(m)), entity(e), serial(nextSerial()), pk(primaryKey) {}

    static uint64_t nextSerial();

    std::shared_ptr<const ManagedObjectModel> model;  // keeps `entity` alive
    const EntityDescription* entity;
    const uint64_t serial;  // creation order, to order unsaved objects stably
    std::atomic<int64_t> pk;
    // Set once, when a uniqueness constraint merges this object into another one.
    std::atomic<ObjectIDImpl*> forward{nullptr};
    std::shared_ptr<ObjectIDImpl> forwardOwner;  // written before `forward` is published
};

// Makes `from` name `to` from now on. Called once per ID, under the store's lock.
void forwardObjectID(const ObjectID& from, const ObjectID& to);

}  // namespace pf::detail
