/*
 * Answers questions about an object's identity by following forward links to the record that now
 * stands for it. Temporary state, primary key and description are read from that last record,
 * while entity() reads the ID's own. A primary key of 0 marks a temporary ID.
 */
#include "platform/coredata/ObjectID.h"

#include "platform/coredata/internal/ObjectIDImpl.h"

namespace pf {

namespace detail {

uint64_t ObjectIDImpl::nextSerial() {
    static std::atomic<uint64_t> serial{0};
    return ++serial;
}

void forwardObjectID(const ObjectID& from, const ObjectID& to) {
    ObjectIDImpl* target = to.resolved();
    ObjectIDImpl* source = from.resolved();
    if (!source || !target || source == target) {
        return;
    }
    // The owner is set before the release store, so a thread that follows the link with an acquire
    // load finds a target that is kept alive.
    source->forwardOwner = to.impl();
    source->forward.store(target, std::memory_order_release);
}

}  // namespace detail

detail::ObjectIDImpl* ObjectID::resolved() const {
    detail::ObjectIDImpl* p = impl_.get();
    while (p) {
        detail::ObjectIDImpl* next = p->forward.load(std::memory_order_acquire);
        if (!next) {
            break;
        }
        p = next;
    }
    return p;
}

const EntityDescription* ObjectID::entity() const {
    return impl_ ? impl_->entity : nullptr;
}

bool ObjectID::isTemporaryID() const {
    detail::ObjectIDImpl* p = resolved();
    return p && p->pk.load(std::memory_order_acquire) == 0;
}

int64_t ObjectID::primaryKey() const {
    detail::ObjectIDImpl* p = resolved();
    return p ? p->pk.load(std::memory_order_acquire) : 0;
}

std::string ObjectID::description() const {
    detail::ObjectIDImpl* p = resolved();
    if (!p) {
        return "(no object)";
    }
    int64_t pk = p->pk.load(std::memory_order_acquire);
    return p->entity->name() + (pk ? "/p" + std::to_string(pk) : "/t" + std::to_string(p->serial));
}

}  // namespace pf
