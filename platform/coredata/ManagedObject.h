// pf::ManagedObject: one object of a context, with attribute values by key and to-many
// relationships whose inverses stay in step. Entity classes derive from it and add typed
// accessors. An object belongs to its context's queue: use it only there.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/coredata/ManagedObjectModel.h"
#include "platform/coredata/ObjectID.h"
#include "platform/foundation/Value.h"

namespace pf {

class ManagedObjectContext;

class ManagedObject : public std::enable_shared_from_this<ManagedObject> {
  public:
    ManagedObject() = default;
    virtual ~ManagedObject() = default;
    ManagedObject(const ManagedObject&) = delete;
    ManagedObject& operator=(const ManagedObject&) = delete;

    const EntityDescription& entity() const { return *entity_; }
    const ObjectID& objectID() const { return id_; }
    // nullptr once the object was deleted and saved, or its context was reset or destroyed.
    ManagedObjectContext* managedObjectContext() const { return context_; }

    bool isInserted() const { return inserted_; }
    bool isDeleted() const { return deleted_; }
    bool isUpdated() const;
    bool isFault() const { return fault_; }
    bool hasChanges() const { return inserted_ || deleted_ || isUpdated(); }
    // Names of the attributes and relationships changed since the last save.
    std::vector<std::string> changedKeys() const;

    // Attribute values. The base class knows the model's attributes; entity classes may add
    // derived keys. Setting records the change (an equal value changes nothing).
    virtual Value valueForKey(std::string_view key) const;
    void setValue(Value value, std::string_view key);
    // The same without change notifications, for awakeFromInsert and derived setters.
    Value primitiveValueForKey(std::string_view key) const;
    void setPrimitiveValue(Value value, std::string_view key);

    // To-many relationships; the inverse side follows every change.
    std::vector<std::shared_ptr<ManagedObject>> objectsForKey(std::string_view relationship) const;
    std::vector<ObjectID> objectIDsForKey(std::string_view relationship) const;
    void setObjects(const std::vector<std::shared_ptr<ManagedObject>>& objects,
                    std::string_view relationship);
    void addObject(const std::shared_ptr<ManagedObject>& object, std::string_view relationship);
    void removeObject(const std::shared_ptr<ManagedObject>& object, std::string_view relationship);

    // The values at a key path; returns true when the path crossed a to-many relationship
    // (then there is one value per object reached).
    bool valuesForKeyPath(const std::vector<std::string>& path, std::vector<Value>& out) const;

  protected:
    // Called once when the object is inserted into a context; set defaults here with the
    // primitive setters.
    virtual void awakeFromInsert() {}
    // Called after setValue changed an attribute (not after primitive sets), so an entity
    // class can keep derived attributes in step however the value was set.
    virtual void didChangeValueForKey(std::string_view key) { (void)key; }

  private:
    friend class ManagedObjectContext;

    struct ToMany {
        bool loaded = false;  // `base` holds the saved members
        std::unordered_set<ObjectID> base;
        std::unordered_set<ObjectID> added;
        std::unordered_set<ObjectID> removed;

        bool hasChanges() const { return !added.empty() || !removed.empty(); }
        void add(const ObjectID& id);
        void remove(const ObjectID& id);
        std::vector<ObjectID> current() const;  // needs `loaded`
    };

    size_t attributeIndex(std::string_view key) const;
    size_t relationshipIndex(std::string_view key) const;
    void fireFault() const;
    const ToMany& loadedRelationship(size_t index) const;
    Value coerced(const AttributeDescription& a, Value value) const;
    // values_[index] after fireFault, decoded if it was still in its stored form.
    Value& slot(size_t index) const;
    // Stores a coerced value; answers the attribute when the value changed, else null.
    const AttributeDescription* assignAttribute(Value value, std::string_view key, bool userChange);

    ManagedObjectContext* context_ = nullptr;
    const EntityDescription* entity_ = nullptr;
    ObjectID id_;
    bool fault_ = true;
    bool inserted_ = false;
    bool deleted_ = false;
    bool missing_ = false;  // a fault whose row was gone
    bool inChangeList_ = false;
    bool pendingChange_ = false;
    std::vector<Value> values_;
    uint64_t undecoded_ = 0;  // a detail::LazyColumnMask
    std::vector<bool> changed_;
    mutable std::vector<ToMany> relationships_;
};

}  // namespace pf
