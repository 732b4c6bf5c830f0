/*
 * Implements an object's reads and writes of attributes and to-many relationships, deferring work
 * until a value is needed. An attribute read passes through slot(), which has the context fill a
 * fault and then decodes that one value if it is still in stored form. A write coerces the value
 * to the attribute's type, compares it with the current one and, only on a difference, marks the
 * attribute and tells the context. Relationships are kept as saved members plus pending additions
 * and removals, and edits go through the context's relate(), which is given both objects. Public
 * methods that touch this state hold the context's lock, while the private helpers rely on their
 * caller holding it.
 */
#include "platform/coredata/ManagedObject.h"

#include <algorithm>
#include <limits>

#include "platform/coredata/ManagedObjectContext.h"
#include "platform/coredata/internal/ObjectIDImpl.h"
#include "platform/coredata/internal/SnapshotOrder.h"
#include "platform/coredata/internal/StoreTypes.h"

namespace pf {

namespace {

// Holds the context's lock while an object works on its state.
class ObjectGuard {
  public:
    // A null mutex turns the guard into a no-op. The mutex is recursive, so a method holding it
    // can call another that locks again on the same thread.
    explicit ObjectGuard(std::recursive_mutex* m) : m_(m) {
        if (m_) {
            m_->lock();
        }
    }
    ~ObjectGuard() {
        if (m_) {
            m_->unlock();
        }
    }
    ObjectGuard(const ObjectGuard&) = delete;
    ObjectGuard& operator=(const ObjectGuard&) = delete;

  private:
    std::recursive_mutex* m_;
};

}  // namespace

// Adding an id whose removal is pending just cancels that removal. With loaded base {A, B},
// remove(A) then add(A) leaves both pending sets empty, so hasChanges() is false again.
void ManagedObject::ToMany::add(const ObjectID& id) {
    if (removed.erase(id)) {
        return;
    }
    // Duplicates of saved members can be recognised only once base is loaded. Before that the id
    // is recorded anyway, and current() later drops the overlap.
    if (loaded && base.count(id)) {
        return;
    }
    added.insert(id);
}

void ManagedObject::ToMany::remove(const ObjectID& id) {
    if (added.erase(id)) {
        return;
    }
    // Removing an id that is not a member records nothing when base is loaded; when it is not, the
    // removal is kept because the id may turn out to be a saved member.
    if (loaded && !base.count(id)) {
        return;
    }
    removed.insert(id);
}

std::vector<ObjectID> ManagedObject::ToMany::current() const {
    std::vector<ObjectID> out;
    out.reserve(base.size() + added.size());
    for (const ObjectID& id : base) {
        if (!removed.count(id)) {
            out.push_back(id);
        }
    }
    for (const ObjectID& id : added) {
        // An add() made before loading can name an id that base also holds; without this test it
        // would be listed twice.
        if (!base.count(id)) {
            out.push_back(id);
        }
    }
    // Unordered sets iterate in no dependable order, so sorting gives callers a repeatable one.
    std::sort(out.begin(), out.end(), detail::idOrder);
    return out;
}

size_t ManagedObject::attributeIndex(std::string_view key) const {
    const AttributeDescription* a = entity_->attribute(key);
    PF_ASSERT_PARAM(a != nullptr);
    return a->index;
}

size_t ManagedObject::relationshipIndex(std::string_view key) const {
    const RelationshipDescription* r = entity_->relationship(key);
    PF_ASSERT_PARAM(r != nullptr);
    return r->index;
}

// Without a context there is nothing to load from, so the object stays a fault and its present
// values are used.
void ManagedObject::fireFault() const {
    if (fault_ && context_) {
        context_->fulfillFault(const_cast<ManagedObject&>(*this));
    }
}

// The fault is fired before the undecoded bit is read, since filling the object may supply the
// stored values. Clearing the bit makes decoding happen once per value. The result refers into
// values_, so use it only under the lock.
Value& ManagedObject::slot(size_t index) const {
    fireFault();
    auto& self = const_cast<ManagedObject&>(*this);
    detail::LazyColumnMask bit = detail::lazyColumnBit(index);
    if (undecoded_ & bit) {
        self.values_[index] = detail::decodeStoredValue(values_[index]);
        self.undecoded_ &= ~bit;
    }
    return self.values_[index];
}

// Each relationship loads on its own at first use. The result may still have `loaded` false when
// there is no context, which callers have to check before current().
const ManagedObject::ToMany& ManagedObject::loadedRelationship(size_t index) const {
    if (!relationships_[index].loaded && context_) {
        context_->loadRelationship(const_cast<ManagedObject&>(*this), index);
    }
    return relationships_[index];
}

bool ManagedObject::isUpdated() const {
    // Inserted, deleted and updated are exclusive here: a new object with edited attributes still
    // answers false.
    if (inserted_ || deleted_) {
        return false;
    }
    ObjectGuard guard(ManagedObjectContext::objectLock(context_));
    if (std::find(changed_.begin(), changed_.end(), true) != changed_.end()) {
        return true;
    }
    for (const ToMany& r : relationships_) {
        if (r.hasChanges()) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> ManagedObject::changedKeys() const {
    ObjectGuard guard(ManagedObjectContext::objectLock(context_));
    std::vector<std::string> keys;
    // changed_ runs parallel to the entity's attribute list, and relationships_ to its
    // relationship list, so an index gives the name directly.
    for (size_t i = 0; i < changed_.size(); ++i) {
        if (changed_[i]) {
            keys.push_back(entity_->attributes()[i].name);
        }
    }
    for (size_t i = 0; i < relationships_.size(); ++i) {
        if (relationships_[i].hasChanges()) {
            keys.push_back(entity_->relationships()[i].name);
        }
    }
    return keys;
}

Value ManagedObject::valueForKey(std::string_view key) const {
    return primitiveValueForKey(key);
}

Value ManagedObject::primitiveValueForKey(std::string_view key) const {
    size_t index = attributeIndex(key);
    ObjectGuard guard(ManagedObjectContext::objectLock(context_));
    return slot(index);
}

Value ManagedObject::coerced(const AttributeDescription& a, Value value) const {
    // Null is accepted for every attribute type and skips conversion.
    if (value.isNull()) {
        return value;
    }
    // Gives an integer within [lo, hi]. For Integer16, 40000 becomes 32767, the real 2.9 is cut to
    // 2 and true becomes 1; a value that is none of these kinds fails the assertion.
    auto clamp = [&](double lo, double hi) {
        // Out-of-range input (a far-future year from a damaged file) saturates instead of
        // wrapping or failing the whole save.
        if (auto i = value.integer()) {
            return Value(static_cast<int64_t>(std::clamp<double>(static_cast<double>(*i), lo, hi)));
        }
        if (auto b = value.boolean()) {
            return Value(static_cast<int64_t>(*b ? 1 : 0));
        }
        auto r = value.real();
        PF_ASSERT_PARAM(r.has_value());
        return Value(static_cast<int64_t>(std::clamp(*r, lo, hi)));
    };
    switch (a.type) {
        case AttributeType::Integer16:
            return clamp(std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max());
        case AttributeType::Integer32:
            return clamp(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
        case AttributeType::Integer64:
            // An integer is returned untouched because a trip through double would lose digits
            // beyond 2^53.
            if (value.integer()) {
                return value;
            }
            // The bounds sit just inside the int64_t range. Its exact maximum rounds up to 2^63 as
            // a double, which would overflow in the cast back.
            return clamp(-9.2e18, 9.2e18);
        case AttributeType::Double: {
            if (auto b = value.boolean()) {
                return Value(*b ? 1.0 : 0.0);
            }
            auto n = value.number();
            PF_ASSERT_PARAM(n.has_value());
            return Value(*n);
        }
        case AttributeType::Boolean: {
            if (value.boolean()) {
                return value;
            }
            auto n = value.number();
            PF_ASSERT_PARAM(n.has_value());
            return Value(*n != 0);
        }
        case AttributeType::String:
            PF_ASSERT_PARAM(value.string() != nullptr);
            return value;
        case AttributeType::Date:
            PF_ASSERT_PARAM(value.date().has_value());
            return value;
        case AttributeType::Transformable:
            return value;
    }
    return value;
}

void ManagedObject::setValue(Value value, std::string_view key) {
    // The hook runs after assignAttribute has returned and released its guard, and is skipped when
    // the coerced value equals the current one.
    if (const AttributeDescription* a = assignAttribute(std::move(value), key, true)) {
        didChangeValueForKey(a->name);
    }
}

void ManagedObject::setPrimitiveValue(Value value, std::string_view key) {
    assignAttribute(std::move(value), key, false);
}

const AttributeDescription* ManagedObject::assignAttribute(Value value, std::string_view key,
                                                           bool userChange) {
    const AttributeDescription& a = entity_->attributes()[attributeIndex(key)];
    // Coercion precedes the comparison, so setting 40000 on an Integer16 that already holds 32767
    // counts as no change.
    value = coerced(a, std::move(value));
    ObjectGuard guard(ManagedObjectContext::objectLock(context_));
    // slot() loads and decodes first, so the comparison is with the real current value and not
    // with an unfilled fault.
    Value& current = slot(a.index);
    if (current == value) {
        return nullptr;
    }
    current = std::move(value);
    changed_[a.index] = true;
    if (context_) {
        context_->noteChange(*this, userChange);
    }
    return &a;
}

std::vector<ObjectID> ManagedObject::objectIDsForKey(std::string_view relationship) const {
    size_t index = relationshipIndex(relationship);
    ObjectGuard guard(ManagedObjectContext::objectLock(context_));
    const ToMany& r = loadedRelationship(index);
    if (!r.loaded) {
        // No context to load from: what this object knows.
        ToMany copy = r;
        // Only the copy is marked loaded, to meet current()'s precondition; the object's own
        // relationship remains unloaded.
        copy.loaded = true;
        return copy.current();
    }
    return r.current();
}

std::vector<std::shared_ptr<ManagedObject>> ManagedObject::objectsForKey(
    std::string_view relationship) const {
    std::vector<ObjectID> ids = objectIDsForKey(relationship);
    std::vector<std::shared_ptr<ManagedObject>> out;
    // Ids can be known without a context, but objects cannot be looked up, so the result is empty.
    if (!context_) {
        return out;
    }
    ObjectGuard guard(ManagedObjectContext::objectLock(context_));
    out.reserve(ids.size());
    for (const ObjectID& id : ids) {
        out.push_back(context_->objectWithIDLocked(id));
    }
    return out;
}

void ManagedObject::setObjects(const std::vector<std::shared_ptr<ManagedObject>>& objects,
                               std::string_view relationship) {
    size_t index = relationshipIndex(relationship);
    PF_ASSERT_PARAM(context_ != nullptr);
    ObjectGuard guard(ManagedObjectContext::objectLock(context_));
    std::unordered_set<ObjectID> wanted;
    for (const auto& o : objects) {
        PF_ASSERT_PARAM(o != nullptr && o->context_ == context_);
        wanted.insert(o->id_);
    }
    // current() returns a separate vector, so relate() may alter the sets during the loop. With
    // members {A, B} and objects {B, C}, A is unrelated first, then B and C are related.
    for (const ObjectID& id : loadedRelationship(index).current()) {
        if (!wanted.count(id)) {
            context_->relate(*this, index, *context_->objectWithIDLocked(id), false);
        }
    }
    for (const auto& o : objects) {
        context_->relate(*this, index, *o, true);
    }
}

void ManagedObject::addObject(const std::shared_ptr<ManagedObject>& object,
                              std::string_view relationship) {
    size_t index = relationshipIndex(relationship);
    PF_ASSERT_PARAM(object != nullptr && context_ != nullptr && object->context_ == context_);
    ObjectGuard guard(ManagedObjectContext::objectLock(context_));
    context_->relate(*this, index, *object, true);
}

void ManagedObject::removeObject(const std::shared_ptr<ManagedObject>& object,
                                 std::string_view relationship) {
    size_t index = relationshipIndex(relationship);
    PF_ASSERT_PARAM(object != nullptr && context_ != nullptr && object->context_ == context_);
    ObjectGuard guard(ManagedObjectContext::objectLock(context_));
    context_->relate(*this, index, *object, false);
}

bool ManagedObject::valuesForKeyPath(const std::vector<std::string>& path,
                                     std::vector<Value>& out) const {
    if (path.empty()) {
        return false;
    }
    // A final attribute name goes through the virtual valueForKey, so keys derived by an entity
    // class work too.
    if (path.size() == 1 && !entity_->relationship(path[0])) {
        out.push_back(valueForKey(path[0]));
        return false;
    }
    const RelationshipDescription* r = entity_->relationship(path[0]);
    // Any other first step has to be a relationship; a longer path starting with an attribute
    // fails here.
    PF_ASSERT_PARAM(r != nullptr);
    std::vector<std::string> rest(path.begin() + 1, path.end());
    for (const auto& object : objectsForKey(r->name)) {
        // A path that ends on a relationship appends nothing but still returns true. For a
        // relationship reaching three objects followed by an attribute, three values are appended,
        // null ones included. The nested result is ignored because this level has already crossed
        // a relationship.
        if (!rest.empty()) {
            object->valuesForKeyPath(rest, out);
        }
    }
    return true;
}

}  // namespace pf
