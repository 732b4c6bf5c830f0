// pf::ManagedObjectContext: a scratch pad of objects over a store or over a parent context.
// It keeps one object per ID (its identity map), tracks inserts, updates and deletes, and
// saves them into its parent: the store file, or the parent context (a push, which the
// parent saves later). Fetches see the unsaved changes of the context and of its parents.
//
// Threads: a main-queue context belongs to the main queue, a private-queue context to its
// own serial queue, a confinement context to the thread that uses it. The context's own
// methods may be called from any thread (they run on the context's queue, or under its
// lock); its objects may only be used on the context's queue, normally inside perform().
// A child reaches its parent through the parent's performAndWait, so never block the main
// thread on a child of the main-queue context.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/coredata/FetchRequest.h"
#include "platform/coredata/ManagedObject.h"
#include "platform/coredata/PersistentStoreCoordinator.h"

namespace pf {

class DispatchQueue;
struct Notification;

namespace detail {
struct ObjectIDImpl;
struct Snapshot;
struct SaveInsert;
struct SaveRequest;
struct SaveOutcome;
}  // namespace detail

enum class ConcurrencyType { MainQueue, PrivateQueue, Confinement };

// Posted through NotificationCenter::defaultCenter(), with the context as sender and an
// ObjectChanges as payload (read it with ManagedObjectContext::changesOf): ObjectsDidChange
// when changes are processed (on the context's queue), DidSave after a save. A child's save
// also makes its parent post ObjectsDidChange for what the push changed there.
inline constexpr const char* kManagedObjectContextObjectsDidChangeNotification =
    "NSManagedObjectContextObjectsDidChangeNotification";
inline constexpr const char* kManagedObjectContextDidSaveNotification =
    "NSManagedObjectContextDidSaveNotification";

struct ObjectChanges {
    std::vector<std::shared_ptr<ManagedObject>> inserted, updated, deleted;
    // The same objects' IDs, for readers on other threads.
    std::vector<ObjectID> insertedIDs, updatedIDs, deletedIDs;
    bool invalidatedAll = false;  // the context was reset: none of its objects is valid now

    bool isEmpty() const {
        return inserted.empty() && updated.empty() && deleted.empty() && !invalidatedAll;
    }
};

class ManagedObjectContext : public std::enable_shared_from_this<ManagedObjectContext> {
  public:
    static std::shared_ptr<ManagedObjectContext> make(
        ConcurrencyType type, std::shared_ptr<PersistentStoreCoordinator> store);
    static std::shared_ptr<ManagedObjectContext> make(ConcurrencyType type,
                                                      std::shared_ptr<ManagedObjectContext> parent);
    ~ManagedObjectContext();
    ManagedObjectContext(const ManagedObjectContext&) = delete;
    ManagedObjectContext& operator=(const ManagedObjectContext&) = delete;

    ConcurrencyType concurrencyType() const { return type_; }
    const std::shared_ptr<PersistentStoreCoordinator>& persistentStoreCoordinator() const {
        return store_;
    }
    const std::shared_ptr<ManagedObjectContext>& parentContext() const { return parent_; }

    // Runs `block` on the context's queue later (not for confinement contexts).
    void perform(std::function<void()> block);
    // Runs `block` on the context's queue (main-queue contexts) or under its lock on the
    // calling thread, and returns when it is done. Nested calls run at once.
    void performAndWait(const std::function<void()>& block);

    // Inserts a new object of the entity and calls its awakeFromInsert.
    std::shared_ptr<ManagedObject> insertNewObject(std::string_view entityName);
    template <class T>
    std::shared_ptr<T> insertNewObject(std::string_view entityName) {
        return std::dynamic_pointer_cast<T>(insertNewObject(entityName));
    }
    // Deletes the object, removing it from the relationships of the objects it is related to.
    void deleteObject(const std::shared_ptr<ManagedObject>& object);

    // The object for `id`, registering a fault (values read on first use) when needed.
    std::shared_ptr<ManagedObject> objectWithID(const ObjectID& id);
    // The object for `id` with its values, or nullptr (kCoreDataError) when it does not exist.
    std::shared_ptr<ManagedObject> existingObjectWithID(const ObjectID& id, Error* error = nullptr);
    std::shared_ptr<ManagedObject> objectRegisteredForID(const ObjectID& id) const;

    std::optional<std::vector<std::shared_ptr<ManagedObject>>> executeFetchRequest(
        const FetchRequest& request, Error* error = nullptr);
    std::optional<size_t> countForFetchRequest(const FetchRequest& request, Error* error = nullptr);
    // The values of request.propertyToFetch, once each when returnsDistinctResults.
    std::optional<std::vector<Value>> fetchValues(const FetchRequest& request,
                                                  Error* error = nullptr);
    // The IDs a fetch would return, in its order, each with the values of
    // request.propertiesToFetch; no objects are made, and only those columns are read.
    std::optional<std::vector<ObjectIDRow>> fetchObjectIDs(const FetchRequest& request,
                                                           Error* error = nullptr);

    bool hasChanges() const;
    std::vector<std::shared_ptr<ManagedObject>> insertedObjects() const;
    std::vector<std::shared_ptr<ManagedObject>> updatedObjects() const;
    std::vector<std::shared_ptr<ManagedObject>> deletedObjects() const;
    std::vector<std::shared_ptr<ManagedObject>> registeredObjects() const;

    // Saves the changes into the parent. On failure the changes stay for the next try.
    bool save(Error* error = nullptr);
    // Posts ObjectsDidChange for the changes since the last call. Queue contexts also do
    // this after each performed block and soon after changes made outside blocks.
    void processPendingChanges();
    // The ObjectChanges a context notification carries; nullptr for other notifications.
    static const ObjectChanges* changesOf(const Notification& notification);

    // Forgets every object and change.
    void reset();
    // Turns the object back into a fault; `mergeChanges` keeps its unsaved changes.
    void refreshObject(const std::shared_ptr<ManagedObject>& object, bool mergeChanges);

  private:
    friend class ManagedObject;
    ManagedObjectContext(ConcurrencyType type, std::shared_ptr<PersistentStoreCoordinator> store,
                         std::shared_ptr<ManagedObjectContext> parent);

    // Entry to the context's state from its own methods: on the main queue for main-queue
    // contexts, under `lock_` otherwise.
    template <class F>
    auto access(F&& f) const;
    // The lock an object of `context` takes around its own work (none for the main queue).
    static std::recursive_mutex* objectLock(const ManagedObjectContext* context) {
        return context && context->type_ != ConcurrencyType::MainQueue ? &context->lock_ : nullptr;
    }
    void runBlock(const std::function<void()>& block);

    // Object bookkeeping.
    std::shared_ptr<ManagedObject> objectWithIDLocked(const ObjectID& id);
    std::shared_ptr<ManagedObject> registered(const ObjectID& id) const;
    void attach(const std::shared_ptr<ManagedObject>& object, const EntityDescription& entity,
                const ObjectID& id);
    void detach(ManagedObject& object);
    void noteChange(ManagedObject& object, bool notify);
    void scheduleProcessing();
    void fulfillFault(ManagedObject& object);
    void loadRelationship(ManagedObject& object, size_t index);
    void relate(ManagedObject& a, size_t index, ManagedObject& b, bool add);
    void deleteLocked(const std::shared_ptr<ManagedObject>& object);

    // This context's view, used by its own fetches and by its children's.
    // With `columns`, rows from the store carry only those attributes (see fetchSnapshots).
    bool snapshotsInView(const FetchRequest& request, const EntityDescription& entity, size_t limit,
                         std::vector<detail::Snapshot>& out, Error* error,
                         const std::vector<size_t>* columns = nullptr);
    std::optional<size_t> countInView(const FetchRequest& request, const EntityDescription& entity,
                                      Error* error);
    std::optional<std::vector<Value>> valuesInView(const FetchRequest& request,
                                                   const EntityDescription& entity, Error* error);
    bool matchingInView(const FetchRequest& request, const EntityDescription& entity,
                        const std::vector<ObjectID>& ids,
                        std::unordered_set<const detail::ObjectIDImpl*>& out, Error* error);
    bool snapshotInView(const ObjectID& id, detail::Snapshot& out);
    bool relatedInView(const ObjectID& id, const RelationshipDescription& r,
                       std::vector<ObjectID>& out);
    std::vector<ManagedObject*> dirtyObjectsFor(const FetchRequest& request,
                                                const EntityDescription& entity);
    // Answers from the parent context or the store.
    bool parentSnapshots(const FetchRequest& request, const EntityDescription& entity, size_t limit,
                         std::vector<detail::Snapshot>& out, Error* error,
                         const std::vector<size_t>* columns = nullptr);
    bool parentSnapshot(const ObjectID& id, detail::Snapshot& out);
    bool parentRelated(const ObjectID& id, const RelationshipDescription& r,
                       std::vector<ObjectID>& out);

    bool saveLocked(Error* error);
    detail::SaveRequest collectChanges(ObjectChanges& changes);
    bool applyChildSave(const detail::SaveRequest& request, detail::SaveOutcome& outcome,
                        Error* error);
    // A child's insert that repeats a unique key merges into the object holding it.
    using MergeTargets = std::unordered_map<const detail::ObjectIDImpl*, ObjectID>;
    bool findMergeTargets(const detail::SaveRequest& request, MergeTargets& mergeInto,
                          Error* error);
    bool heldUniqueKey(const detail::SaveInsert& insert, size_t constraint,
                       std::optional<ObjectID>& holder, Error* error);
    // The objects in view holding any of `keys` in the one attribute of `constraint`, in one
    // lookup for the whole save.
    bool heldStringKeys(const EntityDescription& entity, size_t constraint,
                        const std::vector<std::string>& keys,
                        std::unordered_map<std::string, ObjectID>& holders, Error* error);
    void insertChildObjects(const detail::SaveRequest& request, const MergeTargets& mergeInto);
    void applyChildInsertContents(const detail::SaveRequest& request,
                                  const MergeTargets& mergeInto);
    void applyChildUpdates(const detail::SaveRequest& request, const MergeTargets& mergeInto);
    void assignChildValue(ManagedObject& object, size_t index, const Value& value);
    void adoptMerges(const detail::SaveOutcome& outcome);
    void post(const char* name, const ObjectChanges& changes);

    const ConcurrencyType type_;
    const std::shared_ptr<PersistentStoreCoordinator> store_;
    const std::shared_ptr<ManagedObjectContext> parent_;
    const std::shared_ptr<const ManagedObjectModel> model_;
    std::shared_ptr<DispatchQueue> queue_;
    mutable std::recursive_mutex lock_;

    std::unordered_map<const detail::ObjectIDImpl*, std::shared_ptr<ManagedObject>> objects_;
    std::vector<std::shared_ptr<ManagedObject>> changeList_;  // objects with changes, in order
    std::vector<std::shared_ptr<ManagedObject>> pendingInserted_, pendingUpdated_, pendingDeleted_;
    bool processingScheduled_ = false;
};

}  // namespace pf
