/*
 * Keeps a set of live objects over a store, records the edits made to them, and saves those edits
 * either to SQLite or into a parent context. Reads travel down and are corrected on the way back:
 * the InView methods take the answer of the parent or store and overlay the objects changed here,
 * so a fetch sees unsaved edits. Shared state is reached through access(), and the Locked and
 * InView helpers expect their caller to be inside it. An edit sits in changeList_ until a save and
 * in a pending list until processPendingChanges announces it. A save turns changeList_ into a
 * request, hands it one level down, and on success makes the edited state the new baseline.
 */
#include "platform/coredata/ManagedObjectContext.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <unordered_set>

#include "platform/coredata/Comparison.h"
#include "platform/coredata/CoreDataErrors.h"
#include "platform/coredata/internal/ObjectIDImpl.h"
#include "platform/coredata/internal/PredicateSQL.h"
#include "platform/coredata/internal/SQLiteStore.h"
#include "platform/coredata/internal/SnapshotOrder.h"
#include "platform/coredata/internal/StoreTypes.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"

namespace pf {

namespace {

using detail::idOrder;
using detail::SnapshotOrder;

// Relationship chains that a predicate's key paths walk, from `entity`.
void collectChains(const Predicate& p, const EntityDescription& entity,
                   std::vector<std::vector<const RelationshipDescription*>>& out) {
    // A compound predicate yields the chains of all its subpredicates. The same chain may appear
    // more than once in out; dirtyObjectsFor drops the repeated objects itself.
    if (p.kind() != Predicate::Kind::Comparison) {
        for (const auto& sub : p.subpredicates()) {
            collectChains(*sub, entity, out);
        }
        return;
    }
    for (const Expression* e : {&p.lhs(), &p.rhs()}) {
        // The last path element is what the comparison reads, not a step to walk. A path of three
        // elements gives a chain of up to two relationships, and a path of one gives none.
        if (e->kind != Expression::Kind::KeyPath || e->path.size() < 2) {
            continue;
        }
        std::vector<const RelationshipDescription*> chain;
        const EntityDescription* current = &entity;
        for (size_t i = 0; i + 1 < e->path.size() && current; ++i) {
            const RelationshipDescription* r = current->relationship(e->path[i]);
            // A name that is not a relationship ends the chain, but the steps gathered before it
            // are still kept.
            if (!r) {
                break;
            }
            chain.push_back(r);
            current = r->destination;
        }
        if (!chain.empty()) {
            out.push_back(std::move(chain));
        }
    }
}

// A null ID has no description to give, so it gets a fixed text instead. Callers here use this
// only to fill the error and return their own nullptr.
bool notFound(Error* error, const ObjectID& id) {
    return setError(error, coreDataError(kCoreDataError, "The object does not exist",
                                         id ? id.description() : "No object ID"));
}

// Appends the IDs in the same order as the objects, so the ID lists must come in empty for the two
// to run in parallel. In collectChanges this runs before the save, so the did-save notification
// carries the IDs the objects had at that moment.
void fillIDs(ObjectChanges& c) {
    for (const auto& o : c.inserted) {
        c.insertedIDs.push_back(o->objectID());
    }
    for (const auto& o : c.updated) {
        c.updatedIDs.push_back(o->objectID());
    }
    for (const auto& o : c.deleted) {
        c.deletedIDs.push_back(o->objectID());
    }
}

}  // namespace

// model_ is read from store_, not from the moved parameter, so store_ has to be declared before
// model_ in the class. A Confinement context gets no queue, which is why perform asserts on the
// type and scheduleProcessing returns before touching queue_.
ManagedObjectContext::ManagedObjectContext(ConcurrencyType type,
                                           std::shared_ptr<PersistentStoreCoordinator> store,
                                           std::shared_ptr<ManagedObjectContext> parent)
    : type_(type), store_(std::move(store)), parent_(std::move(parent)), model_(store_->model()) {
    if (type_ == ConcurrencyType::MainQueue) {
        queue_ = DispatchQueue::main();
    } else if (type_ == ConcurrencyType::PrivateQueue) {
        queue_ = DispatchQueue::serial("pf.coredata.context");
    }
}

// The context must be owned by a shared_ptr from the start, because perform and scheduleProcessing
// take shared and weak references to it.
std::shared_ptr<ManagedObjectContext> ManagedObjectContext::make(
    ConcurrencyType type, std::shared_ptr<PersistentStoreCoordinator> store) {
    PF_ASSERT_PARAM(store != nullptr);
    return std::shared_ptr<ManagedObjectContext>(
        new ManagedObjectContext(type, std::move(store), nullptr));
}

std::shared_ptr<ManagedObjectContext> ManagedObjectContext::make(
    ConcurrencyType type, std::shared_ptr<ManagedObjectContext> parent) {
    PF_ASSERT_PARAM(parent != nullptr);
    // Copied out first, since parent is moved away in the call below. Sharing the store gives
    // parent and child the same model, so entity pointers can be compared across levels.
    auto store = parent->store_;
    return std::shared_ptr<ManagedObjectContext>(
        new ManagedObjectContext(type, std::move(store), std::move(parent)));
}

// Callers may hold objects for longer than the context lives. Their link back to it is cleared
// here so that it does not dangle.
ManagedObjectContext::~ManagedObjectContext() {
    for (auto& [key, object] : objects_) {
        detach(*object);
    }
    for (auto& object : changeList_) {
        detach(*object);
    }
}

// Runs f with exclusive use of this context and returns its result. A main queue context hops to
// its queue; the others take a recursive lock on the calling thread, so nested calls such as save
// reaching processPendingChanges do not block themselves. A child calls its parent's access while
// still inside its own, so locks are taken from child to parent; code going the other way could
// deadlock.
template <class F>
auto ManagedObjectContext::access(F&& f) const {
    using Result = decltype(f());
    if (type_ == ConcurrencyType::MainQueue && !queue_->isCurrent()) {
        if constexpr (std::is_void_v<Result>) {
            queue_->sync([&] { f(); });
            return;
        } else {
            // The optional carries the result out of the block without needing a default
            // constructor. It is filled by the time it is read because sync returns only after the
            // block has run.
            std::optional<Result> result;
            queue_->sync([&] { result.emplace(f()); });
            return std::move(*result);
        }
    }
    // Stays empty for a main queue context, where being on the queue is the exclusion. Otherwise
    // it is released only after f's result has been built.
    std::unique_lock<std::recursive_mutex> lock;
    if (type_ != ConcurrencyType::MainQueue) {
        lock = std::unique_lock<std::recursive_mutex>(lock_);
    }
    return f();
}

// The block's changes are announced before access ends. A pass that scheduleProcessing queued
// meanwhile then finds the pending lists empty and posts nothing.
void ManagedObjectContext::runBlock(const std::function<void()>& block) {
    access([&] {
        block();
        processPendingChanges();
    });
}

void ManagedObjectContext::perform(std::function<void()> block) {
    // A Confinement context has no queue to run the block on.
    PF_ASSERT_PARAM(type_ != ConcurrencyType::Confinement);
    // The strong reference keeps the context alive until the block has run.
    queue_->async([self = shared_from_this(), block = std::move(block)] { self->runBlock(block); });
}

// On a private queue context the block runs on the calling thread under the lock, not on queue_.
// Unlike runBlock it announces nothing at its end: changes wait for the scheduled pass, a save or
// an explicit processPendingChanges.
void ManagedObjectContext::performAndWait(const std::function<void()>& block) {
    access([&] { block(); });
}

// ---- objects -------------------------------------------------------------------------

std::shared_ptr<ManagedObject> ManagedObjectContext::registered(const ObjectID& id) const {
    // Objects are keyed by the impl their ID resolves to, so different IDs that resolve to the
    // same impl find the same object. Forwarding an ID does not move an existing entry;
    // adoptMerges does that.
    auto it = objects_.find(id.resolved());
    return it == objects_.end() ? nullptr : it->second;
}

// Binds a fresh object to this context and sizes its arrays so that attribute and relationship
// indexes address them directly. detach leaves entity_ set, so an object that was once attached
// fails the assertion and cannot be attached again. fault_ stays as makeObject left it; callers
// that have the values at hand clear it.
void ManagedObjectContext::attach(const std::shared_ptr<ManagedObject>& object,
                                  const EntityDescription& entity, const ObjectID& id) {
    PF_ASSERT_PARAM(object != nullptr && object->context_ == nullptr && !object->entity_);
    object->context_ = this;
    object->entity_ = &entity;
    object->id_ = id;
    object->values_.assign(entity.attributes().size(), Value());
    object->undecoded_ = 0;
    object->changed_.assign(entity.attributes().size(), false);
    object->relationships_.assign(entity.relationships().size(), ManagedObject::ToMany());
    objects_[id.resolved()] = object;
}

// Cuts the link to the context but keeps values, entity and ID. Taking the object out of objects_
// and the change lists is left to the caller.
void ManagedObjectContext::detach(ManagedObject& object) {
    object.context_ = nullptr;
    object.inChangeList_ = false;
    object.pendingChange_ = false;
}

// Does not ask the parent whether the ID exists: an unknown one still gets an object, and its
// absence shows as missing_ once fulfillFault runs. The ID must be non-null and belong to this
// model. The new object is owned by objects_, so raw pointers taken from the result hold while it
// stays registered.
std::shared_ptr<ManagedObject> ManagedObjectContext::objectWithIDLocked(const ObjectID& id) {
    PF_ASSERT_PARAM(id && &id.entity()->model() == model_.get());
    if (auto object = registered(id)) {
        return object;
    }
    const EntityDescription& entity = *id.resolved()->entity;
    auto object = entity.makeObject();
    attach(object, entity, id);
    return object;
}

std::shared_ptr<ManagedObject> ManagedObjectContext::objectWithID(const ObjectID& id) {
    return access([&] { return objectWithIDLocked(id); });
}

std::shared_ptr<ManagedObject> ManagedObjectContext::objectRegisteredForID(
    const ObjectID& id) const {
    return access([&] { return registered(id); });
}

std::shared_ptr<ManagedObject> ManagedObjectContext::existingObjectWithID(const ObjectID& id,
                                                                          Error* error) {
    return access([&]() -> std::shared_ptr<ManagedObject> {
        // An ID from another model is reported as not found here, whereas objectWithID asserts on
        // it.
        if (!id || &id.entity()->model() != model_.get()) {
            notFound(error, id);
            return nullptr;
        }
        std::shared_ptr<ManagedObject> object = registered(id);
        if (!object) {
            detail::Snapshot s;
            // The row is read before an object is made, so an ID that does not exist leaves
            // nothing registered. The snapshot then fills the new object directly, which saves a
            // second read.
            if (!parentSnapshot(id, s)) {
                notFound(error, id);
                return nullptr;
            }
            object = objectWithIDLocked(id);
            object->values_ = std::move(s.values);
            object->undecoded_ = s.undecoded;
            object->fault_ = false;
            return object;
        }
        // Reads the row only if the object is still a fault. One that is already filled is
        // returned without asking the parent again.
        fulfillFault(*object);
        if (object->missing_) {
            notFound(error, id);
            return nullptr;
        }
        return object;
    });
}

std::shared_ptr<ManagedObject> ManagedObjectContext::insertNewObject(std::string_view entityName) {
    std::shared_ptr<ManagedObject> object = access([&] {
        const EntityDescription* entity = model_->entity(entityName);
        PF_ASSERT_PARAM(entity != nullptr);
        auto o = entity->makeObject();
        attach(o, *entity, store_->sqliteStore().temporaryID(*entity));
        o->fault_ = false;
        o->inserted_ = true;
        // Defaults are not marked in changed_. An insert sends its whole value array on save, so
        // the marks are not needed.
        for (const auto& a : entity->attributes()) {
            o->values_[a.index] = a.defaultValue;
        }
        // A new object has nothing stored to read, so its empty sets count as complete and
        // loadRelationship will not ask the parent for them.
        for (auto& r : o->relationships_) {
            r.loaded = true;
        }
        o->inChangeList_ = true;
        changeList_.push_back(o);
        // Set so that edits made before the insert is announced do not also list the object as
        // updated; noteChange checks this flag.
        o->pendingChange_ = true;
        pendingInserted_.push_back(o);
        scheduleProcessing();
        return o;
    });
    // The hook runs after access has returned, so on a main queue context it runs on the calling
    // thread and not through the queue. By then the object is registered and holds its defaults.
    std::unique_lock<std::recursive_mutex> lock;
    if (auto* m = objectLock(this)) {
        lock = std::unique_lock<std::recursive_mutex>(*m);
    }
    object->awakeFromInsert();
    return object;
}

// Files an edit twice: in changeList_ for the next save and, if notify is set, in pendingUpdated_
// for the next announcement. The two flags on the object keep it from being listed twice in
// either. deleteLocked passes false because it fills pendingDeleted_ itself.
void ManagedObjectContext::noteChange(ManagedObject& object, bool notify) {
    if (!object.inChangeList_) {
        object.inChangeList_ = true;
        changeList_.push_back(object.shared_from_this());
    }
    // An insert already announced is announced again as updated when it changes.
    if (notify && !object.deleted_ && !object.pendingChange_) {
        object.pendingChange_ = true;
        pendingUpdated_.push_back(object.shared_from_this());
        scheduleProcessing();
    }
}

// Queues at most one announcement pass, so a run of edits is reported together. Confinement
// contexts have no queue, so their changes wait for processPendingChanges or a save.
void ManagedObjectContext::scheduleProcessing() {
    if (type_ == ConcurrencyType::Confinement || processingScheduled_) {
        return;
    }
    processingScheduled_ = true;
    // A weak reference, so a queued pass does not keep the context alive; if it is gone by then,
    // the pass does nothing.
    std::weak_ptr<ManagedObjectContext> weak = weak_from_this();
    queue_->async([weak] {
        if (auto self = weak.lock()) {
            self->access([&] {
                // Cleared before the changes are posted, so that edits made during the
                // notification can queue another pass. Cleared afterwards, those edits would find
                // the flag still set and go unscheduled.
                self->processingScheduled_ = false;
                self->processPendingChanges();
            });
        }
    });
}

// Fills a fault from one level down. An object whose row is not found stops being a fault as well
// and is marked missing_, so the parent is not asked again on each use; refreshObject or a fetch
// that returns its row lifts the mark.
void ManagedObjectContext::fulfillFault(ManagedObject& object) {
    if (!object.fault_) {
        return;
    }
    detail::Snapshot s;
    if (parentSnapshot(object.id_, s)) {
        object.values_ = std::move(s.values);
        object.undecoded_ = s.undecoded;
        object.missing_ = false;
    } else {
        object.missing_ = true;
    }
    object.fault_ = false;
}

// Reads the stored members and reconciles them with edits that were recorded before they were
// known. With stored members 1 and 2, added 2 and 3, and removed 4, only the addition of 3 is
// left, since the other edits change nothing.
void ManagedObjectContext::loadRelationship(ManagedObject& object, size_t index) {
    ManagedObject::ToMany& r = object.relationships_[index];
    if (r.loaded) {
        return;
    }
    std::vector<ObjectID> ids;
    if (!object.inserted_) {
        parentRelated(object.id_, object.entity_->relationships()[index], ids);
    }
    r.base = std::unordered_set<ObjectID>(ids.begin(), ids.end());
    r.loaded = true;
    std::erase_if(r.added, [&](const ObjectID& id) { return r.base.count(id) > 0; });
    std::erase_if(r.removed, [&](const ObjectID& id) { return r.base.count(id) == 0; });
}

// Links or unlinks both sides together, so that each object's set agrees with the inverse on the
// other, and notes both as changed. Neither set needs to be loaded first. b must be of exactly the
// relationship's destination entity.
void ManagedObjectContext::relate(ManagedObject& a, size_t index, ManagedObject& b, bool add) {
    const RelationshipDescription& r = a.entity_->relationships()[index];
    PF_ASSERT_PARAM(b.entity_ == r.destination);
    if (add && (a.deleted_ || b.deleted_)) {
        return;  // a join row to a deleted object would outlive it
    }
    ManagedObject::ToMany& mine = a.relationships_[index];
    ManagedObject::ToMany& theirs = b.relationships_[r.inverse->index];
    if (add) {
        mine.add(b.id_);
        theirs.add(a.id_);
    } else {
        mine.remove(b.id_);
        theirs.remove(a.id_);
    }
    noteChange(a, true);
    noteChange(b, true);
}

// Deleting an object twice has no further effect. What happens after the links are cut depends on
// whether the object was ever saved: an insert vanishes at once, a saved object stays listed until
// the save.
void ManagedObjectContext::deleteLocked(const std::shared_ptr<ManagedObject>& object) {
    PF_ASSERT_PARAM(object != nullptr && object->context_ == this);
    if (object->deleted_) {
        return;
    }
    // Nullify: take the object out of every relationship it is in, on both sides.
    for (size_t i = 0; i < object->relationships_.size(); ++i) {
        // Without the stored members, current() would miss links known only to the parent, and
        // those objects would keep pointing at the deleted one.
        loadRelationship(*object, i);
        for (const ObjectID& id : object->relationships_[i].current()) {
            relate(*object, i, *objectWithIDLocked(id), false);
        }
    }
    object->deleted_ = true;
    if (object->inserted_) {
        // Never saved: it simply goes.
        objects_.erase(object->id_.resolved());
        // Removed from the change list so that the next save sends neither an insert nor a delete
        // for it.
        std::erase(changeList_, object);
        std::erase(pendingUpdated_, object);
        // If the insert was not announced yet, insert and delete cancel out and observers hear of
        // neither. If it was, they have to be told that the object is gone.
        auto pending = std::find(pendingInserted_.begin(), pendingInserted_.end(), object);
        if (pending != pendingInserted_.end()) {
            pendingInserted_.erase(pending);
        } else {
            pendingDeleted_.push_back(object);
            scheduleProcessing();
        }
        detach(*object);
        return;
    }
    // A saved object stays in objects_ and changeList_, marked deleted, so that reads in this
    // context hide the parent's row and the save can send the delete.
    noteChange(*object, false);
    pendingDeleted_.push_back(object);
    scheduleProcessing();
}

void ManagedObjectContext::deleteObject(const std::shared_ptr<ManagedObject>& object) {
    access([&] { deleteLocked(object); });
}

// ---- fetching ------------------------------------------------------------------------

std::vector<ManagedObject*> ManagedObjectContext::dirtyObjectsFor(const FetchRequest& request,
                                                                  const EntityDescription& entity) {
    // Collects the objects whose match may differ from what the parent would answer: those of the
    // entity that changed here and, with a predicate, those linked to a changed object along its
    // paths. On the way it may register new faults and load relationships, but neither adds to
    // changeList_, so the loops over that list are not disturbed.
    std::vector<ManagedObject*> out;
    std::unordered_set<ManagedObject*> seen;
    auto add = [&](ManagedObject* o) {
        if (seen.insert(o).second) {
            out.push_back(o);
        }
    };
    for (const auto& o : changeList_) {
        if (o->entity_ == &entity && o->hasChanges()) {
            add(o.get());
        }
    }
    if (!request.predicate) {
        return out;
    }
    std::vector<std::vector<const RelationshipDescription*>> chains;
    collectChains(*request.predicate, entity, chains);
    for (const auto& chain : chains) {
        // An object along the chain that changed may change which objects of `entity` match:
        // walk back from it to them.
        for (size_t depth = 1; depth <= chain.size(); ++depth) {
            // For a chain of two relationships, depth 1 starts from changed objects of the first
            // destination and goes back one hop; depth 2 starts from the second destination and
            // goes back two. Either way the walk ends at objects of the fetched entity.
            const EntityDescription* target = chain[depth - 1]->destination;
            std::vector<ManagedObject*> frontier;
            for (const auto& o : changeList_) {
                if (o->entity_ == target && o->hasChanges()) {
                    frontier.push_back(o.get());
                }
            }
            // The test decrements, so for depth 2 the body sees hop 1 and then hop 0. An empty
            // frontier ends the walk early.
            for (size_t hop = depth; hop-- > 0 && !frontier.empty();) {
                const RelationshipDescription* back = chain[hop]->inverse;
                std::vector<ManagedObject*> next;
                std::unordered_set<ManagedObject*> nextSeen;
                for (ManagedObject* f : frontier) {
                    loadRelationship(*f, back->index);
                    std::vector<ObjectID> ids = f->relationships_[back->index].current();
                    // Objects that lost their link here count too: the parent may still match them
                    // through it, although they may no longer match now.
                    for (const ObjectID& id : f->relationships_[back->index].removed) {
                        ids.push_back(id);
                    }
                    for (const ObjectID& id : ids) {
                        ManagedObject* o = objectWithIDLocked(id).get();
                        if (nextSeen.insert(o).second) {
                            next.push_back(o);
                        }
                    }
                }
                frontier = std::move(next);
            }
            for (ManagedObject* o : frontier) {
                add(o);
            }
        }
    }
    return out;
}

// Passes a fetch one level down: to the store from a root context, to the parent's own view
// otherwise. The limit travels apart from request.fetchLimit because snapshotsInView asks for more
// rows than the request wants; 0 means no limit.
bool ManagedObjectContext::parentSnapshots(const FetchRequest& request,
                                           const EntityDescription& entity, size_t limit,
                                           std::vector<detail::Snapshot>& out, Error* error,
                                           const std::vector<size_t>* columns) {
    if (!parent_) {
        return store_->sqliteStore().fetchSnapshots(request, entity, limit, out, error, columns);
    }
    return parent_->access(
        [&] { return parent_->snapshotsInView(request, entity, limit, out, error, columns); });
}

// Reads one row from the level below. A parent context answers with its own unsaved edits applied,
// so a child sees what the parent sees and not just what is stored.
bool ManagedObjectContext::parentSnapshot(const ObjectID& id, detail::Snapshot& out) {
    if (!parent_) {
        return store_->sqliteStore().snapshot(id, out, nullptr);
    }
    return parent_->access([&] { return parent_->snapshotInView(id, out); });
}

bool ManagedObjectContext::parentRelated(const ObjectID& id, const RelationshipDescription& r,
                                         std::vector<ObjectID>& out) {
    if (!parent_) {
        return store_->sqliteStore().relatedIDs(id, r, out, nullptr);
    }
    return parent_->access([&] { return parent_->relatedInView(id, r, out); });
}

// A deleted object hides the row below it, and a filled one answers with its current values. A
// fault passes the question on without being filled itself. The undecoded mask goes along with the
// values so that the receiver knows which columns are still in stored form.
bool ManagedObjectContext::snapshotInView(const ObjectID& id, detail::Snapshot& out) {
    if (auto o = registered(id)) {
        if (o->deleted_) {
            return false;
        }
        if (!o->fault_) {
            out.id = o->id_;
            out.values = o->values_;
            out.undecoded = o->undecoded_;
            return !o->missing_;
        }
    }
    return parentSnapshot(id, out);
}

bool ManagedObjectContext::relatedInView(const ObjectID& id, const RelationshipDescription& r,
                                         std::vector<ObjectID>& out) {
    auto o = registered(id);
    if (!o) {
        return parentRelated(id, r, out);
    }
    // This counts as a success with no related IDs; out is left as it came in.
    if (o->deleted_) {
        return true;
    }
    const ManagedObject::ToMany& mine = o->relationships_[r.index];
    if (mine.loaded) {
        out = mine.current();
        return true;
    }
    std::vector<ObjectID> base;
    if (!parentRelated(id, r, base)) {
        return false;
    }
    // The parent's members are combined with this context's edits on a copy, so answering a child
    // does not mark the object's own relationship as loaded.
    ManagedObject::ToMany view = mine;
    view.base = std::unordered_set<ObjectID>(base.begin(), base.end());
    view.loaded = true;
    out = view.current();
    return true;
}

// Overlays this context's changes on the parent's rows: drop the rows of changed objects, test
// those objects again in memory, then merge the matches back in sort order. out should come in
// empty, because the final cut counts everything in it.
bool ManagedObjectContext::snapshotsInView(const FetchRequest& request,
                                           const EntityDescription& entity, size_t limit,
                                           std::vector<detail::Snapshot>& out, Error* error,
                                           const std::vector<size_t>* columns) {
    std::vector<ManagedObject*> dirty = dirtyObjectsFor(request, entity);
    if (dirty.empty()) {
        return parentSnapshots(request, entity, limit, out, error, columns);
    }
    // Every parent row this context changed is replaced below, so asking for that many more
    // rows keeps the limit right.
    std::vector<detail::Snapshot> rows;
    // With a limit of 10 and 3 changed objects, 13 rows are asked for; at most 3 are dropped
    // below, so 10 are left if the parent has that many. A limit of 0 must stay 0, as adding to it
    // would turn "no limit" into a small one.
    if (!parentSnapshots(request, entity, limit ? limit + dirty.size() : 0, rows, error, columns)) {
        return false;
    }
    std::unordered_set<const detail::ObjectIDImpl*> replaced;
    for (ManagedObject* o : dirty) {
        replaced.insert(o->id_.resolved());
    }
    // first and middle mark two runs in out: the parent's unchanged rows, then the changed objects
    // that match. Both must be sorted before the merge.
    size_t first = out.size();
    for (auto& row : rows) {
        if (!replaced.count(row.id.resolved())) {
            out.push_back(std::move(row));
        }
    }
    size_t middle = out.size();
    for (ManagedObject* o : dirty) {
        if (o->deleted_) {
            continue;
        }
        // Objects reached only through a relationship path may still be faults and need their
        // values before the predicate is evaluated.
        fulfillFault(*o);
        if (o->missing_ || (request.predicate && !request.predicate->evaluate(*o))) {
            continue;
        }
        out.push_back(detail::Snapshot{o->id_, o->values_, o->undecoded_});
    }
    // The parent's rows come sorted in this same order: merge the changed ones in.
    SnapshotOrder order(request.sortDescriptors, entity);
    std::sort(out.begin() + static_cast<std::ptrdiff_t>(middle), out.end(), order);
    std::inplace_merge(out.begin() + static_cast<std::ptrdiff_t>(first),
                       out.begin() + static_cast<std::ptrdiff_t>(middle), out.end(), order);
    // The extra rows can be cut only after the merge, since a changed object may sort ahead of
    // some of the parent's rows.
    if (limit && out.size() > limit) {
        out.resize(limit);
    }
    return true;
}

// Tells which of the given IDs match the request as seen from this context. Changed objects are
// decided here in memory; the others are handed to the parent or store, so each ID is judged at
// the level that knows its current state.
bool ManagedObjectContext::matchingInView(const FetchRequest& request,
                                          const EntityDescription& entity,
                                          const std::vector<ObjectID>& ids,
                                          std::unordered_set<const detail::ObjectIDImpl*>& out,
                                          Error* error) {
    std::vector<ManagedObject*> dirty = dirtyObjectsFor(request, entity);
    std::unordered_set<const detail::ObjectIDImpl*> mine;
    for (ManagedObject* o : dirty) {
        mine.insert(o->id_.resolved());
    }
    std::vector<ObjectID> rest;
    // The parent would judge a changed object by its older values, so those IDs are kept out of
    // the question passed down.
    for (const ObjectID& id : ids) {
        if (!mine.count(id.resolved())) {
            rest.push_back(id);
        }
    }
    std::unordered_set<const detail::ObjectIDImpl*> asked;
    for (const ObjectID& id : ids) {
        asked.insert(id.resolved());
    }
    for (ManagedObject* o : dirty) {
        if (o->deleted_ || !asked.count(o->id_.resolved())) {
            continue;
        }
        fulfillFault(*o);
        if (!o->missing_ && (!request.predicate || request.predicate->evaluate(*o))) {
            out.insert(o->id_.resolved());
        }
    }
    if (rest.empty()) {
        return true;
    }
    if (!parent_) {
        return store_->sqliteStore().matchingIDs(request, entity, rest, out, error);
    }
    return parent_->access(
        [&] { return parent_->matchingInView(request, entity, rest, out, error); });
}

std::optional<size_t> ManagedObjectContext::countInView(const FetchRequest& request,
                                                        const EntityDescription& entity,
                                                        Error* error) {
    std::vector<ManagedObject*> dirty = dirtyObjectsFor(request, entity);
    // The limit may be applied only at the end. With 50 stored matches, a limit of 10 and 3
    // changed objects that no longer match, a count capped first would give 10 - 3 = 7, while the
    // right answer is 10.
    FetchRequest unlimited = request;
    unlimited.fetchLimit = 0;
    std::optional<size_t> total;
    if (!parent_) {
        total = store_->sqliteStore().count(unlimited, entity, error);
    } else {
        total = parent_->access([&] { return parent_->countInView(unlimited, entity, error); });
    }
    if (!total || dirty.empty()) {
        return total && request.fetchLimit ? std::min(*total, request.fetchLimit) : total;
    }
    // The parent's count, less the changed objects it counted, plus those that match now.
    std::vector<ObjectID> ids;
    for (ManagedObject* o : dirty) {
        ids.push_back(o->id_);
    }
    // Receives the changed objects that the parent's total includes. Objects inserted here are
    // unknown below, so they are not subtracted.
    std::unordered_set<const detail::ObjectIDImpl*> counted;
    if (parent_) {
        if (!parent_->access(
                [&] { return parent_->matchingInView(unlimited, entity, ids, counted, error); })) {
            return std::nullopt;
        }
    } else if (!store_->sqliteStore().matchingIDs(unlimited, entity, ids, counted, error)) {
        return std::nullopt;
    }
    // If the parent counts 12, 3 of the changed objects were among them and 2 changed objects
    // match now, the result is 12 - 3 + 2 = 11.
    size_t count = *total - counted.size();
    for (ManagedObject* o : dirty) {
        if (o->deleted_) {
            continue;
        }
        fulfillFault(*o);
        if (!o->missing_ && (!request.predicate || request.predicate->evaluate(*o))) {
            ++count;
        }
    }
    return request.fetchLimit ? std::min(count, request.fetchLimit) : count;
}

std::optional<std::vector<Value>> ManagedObjectContext::valuesInView(
    const FetchRequest& request, const EntityDescription& entity, Error* error) {
    // With nothing changed here that could matter, the whole request, limit and distinctness
    // included, is answered one level down without building snapshots in this context.
    if (dirtyObjectsFor(request, entity).empty()) {
        if (!parent_) {
            return store_->sqliteStore().fetchValues(request, entity, error);
        }
        return parent_->access([&] { return parent_->valuesInView(request, entity, error); });
    }
    std::vector<detail::Snapshot> rows;
    // Distinct results are limited after duplicates are dropped. For values A, A, B and a limit of
    // 2, fetching just two rows would give only A instead of A and B.
    if (!snapshotsInView(request, entity, request.returnsDistinctResults ? 0 : request.fetchLimit,
                         rows, error)) {
        return std::nullopt;
    }
    size_t index = entity.attribute(request.propertyToFetch)->index;
    std::vector<Value> values;
    for (auto& row : rows) {
        // Values may still be in stored form, so they are decoded before being compared or
        // returned.
        detail::decodeAll(row.values, row.undecoded);
        Value& v = row.values[index];
        // Each value is compared with the distinct ones kept so far, so the first in fetch order
        // stays and the cost grows with the number of distinct values.
        if (request.returnsDistinctResults &&
            std::any_of(values.begin(), values.end(),
                        [&](const Value& seen) { return detail::compareForSort(seen, v) == 0; })) {
            continue;
        }
        values.push_back(std::move(v));
        if (request.fetchLimit && values.size() == request.fetchLimit) {
            break;
        }
    }
    return values;
}

namespace {

// Checks a request against the model before access is taken, so a bad one fails without touching
// the context's objects. On nullptr the caller must give up the fetch.
const EntityDescription* checkedEntity(const ManagedObjectModel& model, const FetchRequest& request,
                                       Error* error) {
    const EntityDescription* entity = model.entity(request.entityName);
    if (!entity) {
        setError(error, coreDataError(kCoreDataError, "Invalid fetch request",
                                      "No entity \"" + request.entityName + "\" in the model"));
        return nullptr;
    }
    if (!detail::validateFetchRequest(request, *entity, error)) {
        return nullptr;
    }
    return entity;
}

}  // namespace

std::optional<std::vector<std::shared_ptr<ManagedObject>>>
ManagedObjectContext::executeFetchRequest(const FetchRequest& request, Error* error) {
    const EntityDescription* entity = checkedEntity(*model_, request, error);
    if (!entity) {
        return std::nullopt;
    }
    return access([&]() -> std::optional<std::vector<std::shared_ptr<ManagedObject>>> {
        std::vector<detail::Snapshot> rows;
        if (!snapshotsInView(request, *entity, request.fetchLimit, rows, error)) {
            return std::nullopt;
        }
        std::vector<std::shared_ptr<ManagedObject>> objects;
        objects.reserve(rows.size());
        for (auto& row : rows) {
            // An object that is already registered is reused, so callers holding it and callers
            // fetching it share one instance.
            std::shared_ptr<ManagedObject> o = registered(row.id);
            if (!o) {
                o = objectWithIDLocked(row.id);
                o->values_ = std::move(row.values);
                o->undecoded_ = row.undecoded;
                // A registered object with unsaved changes falls through both branches and keeps
                // what it has: its row was built from the object itself, so there is nothing to
                // take over.
                o->fault_ = false;
            } else if (o->fault_ || o->missing_ || !o->hasChanges()) {
                // Unchanged objects take the values the fetch matched on.
                o->values_ = std::move(row.values);
                o->undecoded_ = row.undecoded;
                o->fault_ = false;
                o->missing_ = false;
            }
            objects.push_back(std::move(o));
        }
        return objects;
    });
}

std::optional<size_t> ManagedObjectContext::countForFetchRequest(const FetchRequest& request,
                                                                 Error* error) {
    const EntityDescription* entity = checkedEntity(*model_, request, error);
    if (!entity) {
        return std::nullopt;
    }
    return access([&] { return countInView(request, *entity, error); });
}

std::optional<std::vector<Value>> ManagedObjectContext::fetchValues(const FetchRequest& request,
                                                                    Error* error) {
    const EntityDescription* entity = checkedEntity(*model_, request, error);
    if (!entity) {
        return std::nullopt;
    }
    if (request.propertyToFetch.empty()) {
        setError(error, coreDataError(kCoreDataError, "Invalid fetch request",
                                      "A value fetch needs a property to fetch"));
        return std::nullopt;
    }
    return access([&] { return valuesInView(request, *entity, error); });
}

std::optional<std::vector<ObjectIDRow>> ManagedObjectContext::fetchObjectIDs(
    const FetchRequest& request, Error* error) {
    const EntityDescription* entity = checkedEntity(*model_, request, error);
    if (!entity) {
        return std::nullopt;
    }
    // Attribute indexes in the order the caller named them; the values of each result row follow
    // that order.
    std::vector<size_t> wanted;
    for (const std::string& name : request.propertiesToFetch) {
        const AttributeDescription* attribute = entity->attribute(name);
        if (!attribute) {
            setError(error, coreDataError(kCoreDataError, "Invalid fetch request",
                                          "No attribute \"" + name + "\" on " + entity->name()));
            return std::nullopt;
        }
        wanted.push_back(attribute->index);
    }
    // The sort keys are read too: rows changed in a context are merged in by them.
    std::vector<size_t> columns = wanted;
    for (const SortDescriptor& d : request.sortDescriptors) {
        columns.push_back(entity->attribute(d.key)->index);
    }
    return access([&]() -> std::optional<std::vector<ObjectIDRow>> {
        // The shortcut is for a root context only. A child has to go through its parent's view,
        // since the parent may hold unsaved changes of its own.
        if (!parent_ && dirtyObjectsFor(request, *entity).empty()) {
            // Nothing here changes the stored rows: they come straight from the store, with
            // only these columns.
            std::vector<ObjectIDRow> out;
            if (!store_->sqliteStore().fetchRows(request, *entity, request.fetchLimit, wanted, out,
                                                 error)) {
                return std::nullopt;
            }
            return out;
        }
        std::vector<detail::Snapshot> rows;
        if (!snapshotsInView(request, *entity, request.fetchLimit, rows, error, &columns)) {
            return std::nullopt;
        }
        std::vector<ObjectIDRow> out;
        out.reserve(rows.size());
        for (auto& row : rows) {
            // The rows are returned without creating or registering objects. Values are addressed
            // by attribute index even when only some columns were read, and the sort keys read for
            // merging are left out of the result.
            ObjectIDRow r{std::move(row.id), {}};
            r.values.reserve(wanted.size());
            for (size_t index : wanted) {
                bool stored = row.undecoded & detail::lazyColumnBit(index);
                r.values.push_back(stored ? detail::decodeStoredValue(row.values[index])
                                          : row.values[index]);
            }
            out.push_back(std::move(r));
        }
        return out;
    });
}

// ---- changes -------------------------------------------------------------------------

bool ManagedObjectContext::hasChanges() const {
    // Being in changeList_ is not enough: loadRelationship may have dropped edits that turned out
    // to change nothing, so each object is asked.
    return access([&] {
        return std::any_of(changeList_.begin(), changeList_.end(),
                           [](const auto& o) { return o->hasChanges(); });
    });
}

// Like the updated and deleted lists below, this follows changeList_, so objects come in the order
// they entered it.
std::vector<std::shared_ptr<ManagedObject>> ManagedObjectContext::insertedObjects() const {
    return access([&] {
        std::vector<std::shared_ptr<ManagedObject>> out;
        for (const auto& o : changeList_) {
            if (o->inserted_ && !o->deleted_) {
                out.push_back(o);
            }
        }
        return out;
    });
}

std::vector<std::shared_ptr<ManagedObject>> ManagedObjectContext::updatedObjects() const {
    return access([&] {
        std::vector<std::shared_ptr<ManagedObject>> out;
        for (const auto& o : changeList_) {
            if (o->isUpdated()) {
                out.push_back(o);
            }
        }
        return out;
    });
}

std::vector<std::shared_ptr<ManagedObject>> ManagedObjectContext::deletedObjects() const {
    return access([&] {
        std::vector<std::shared_ptr<ManagedObject>> out;
        for (const auto& o : changeList_) {
            if (o->deleted_) {
                out.push_back(o);
            }
        }
        return out;
    });
}

std::vector<std::shared_ptr<ManagedObject>> ManagedObjectContext::registeredObjects() const {
    return access([&] {
        std::vector<std::shared_ptr<ManagedObject>> out;
        for (const auto& [key, o] : objects_) {
            out.push_back(o);
        }
        // objects_ is keyed by impl pointers, so its own order means nothing to a caller; sorting
        // by ID gives a defined one.
        std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
            return idOrder(a->objectID(), b->objectID());
        });
        return out;
    });
}

// Announces the edits gathered since the last pass in one notification, naming each object under a
// single heading. Insertion and deletion win over update: an object that was edited and then
// deleted is in both pending lists but is reported only as deleted.
void ManagedObjectContext::processPendingChanges() {
    access([&] {
        if (pendingInserted_.empty() && pendingUpdated_.empty() && pendingDeleted_.empty()) {
            return;
        }
        ObjectChanges changes;
        std::unordered_set<ManagedObject*> seen;
        // Clearing pendingChange_ lets a later edit of the same object be announced again, this
        // time as an update.
        for (auto& o : pendingInserted_) {
            o->pendingChange_ = false;
            seen.insert(o.get());
            changes.inserted.push_back(std::move(o));
        }
        for (auto& o : pendingDeleted_) {
            seen.insert(o.get());
            changes.deleted.push_back(std::move(o));
        }
        for (auto& o : pendingUpdated_) {
            o->pendingChange_ = false;
            if (seen.insert(o.get()).second) {
                changes.updated.push_back(std::move(o));
            }
        }
        // Emptied before posting, so that a nested pass started by an observer does not announce
        // the same changes twice and new edits start fresh lists.
        pendingInserted_.clear();
        pendingUpdated_.clear();
        pendingDeleted_.clear();
        fillIDs(changes);
        post(kManagedObjectContextObjectsDidChangeNotification, changes);
    });
}

// Drops every object and unsaved edit without telling the store or parent. Objects still held by
// callers lose their context. A pass that is already queued finds the pending lists empty.
void ManagedObjectContext::reset() {
    access([&] {
        for (auto& [key, o] : objects_) {
            detach(*o);
        }
        for (auto& o : changeList_) {
            detach(*o);
        }
        objects_.clear();
        changeList_.clear();
        pendingInserted_.clear();
        pendingUpdated_.clear();
        pendingDeleted_.clear();
        ObjectChanges changes;
        changes.invalidatedAll = true;
        post(kManagedObjectContextObjectsDidChangeNotification, changes);
    });
}

void ManagedObjectContext::refreshObject(const std::shared_ptr<ManagedObject>& object,
                                         bool mergeChanges) {
    access([&] {
        PF_ASSERT_PARAM(object != nullptr && object->context_ == this);
        // An inserted object has no saved row to go back to, and refreshing a deleted one would
        // lose the pending delete.
        if (object->inserted_ || object->deleted_) {
            return;
        }
        // Merging keeps the attributes edited here and renews the rest. If the row cannot be read,
        // the values stay as they are, but the relationships are still marked for reloading.
        if (mergeChanges && object->hasChanges()) {
            detail::Snapshot s;
            if (parentSnapshot(object->id_, s)) {
                for (size_t i = 0; i < s.values.size(); ++i) {
                    if (!object->changed_[i]) {
                        object->values_[i] = std::move(s.values[i]);
                        // The undecoded bit has to move together with its value. Only this
                        // column's bit is replaced; the bits of edited columns still describe the
                        // values that were kept.
                        detail::LazyColumnMask bit = detail::lazyColumnBit(i);
                        object->undecoded_ = (object->undecoded_ & ~bit) | (s.undecoded & bit);
                    }
                }
            }
            // Only the stored members are dropped. The recorded additions and removals stay, and
            // loadRelationship applies them to the fresh members on the next read.
            for (auto& r : object->relationships_) {
                r.loaded = false;
                r.base.clear();
            }
            return;
        }
        // Without a merge the object goes back to being a fault and its edits are given up; the
        // next use reads it again from below.
        object->fault_ = true;
        object->missing_ = false;
        std::fill(object->values_.begin(), object->values_.end(), Value());
        object->undecoded_ = 0;
        std::fill(object->changed_.begin(), object->changed_.end(), false);
        std::fill(object->relationships_.begin(), object->relationships_.end(),
                  ManagedObject::ToMany());
        // Removed from the change list so that the save does not consider it. An entry in
        // pendingUpdated_ stays, so the next announcement still names the object.
        if (object->inChangeList_) {
            object->inChangeList_ = false;
            std::erase(changeList_, object);
        }
    });
}

// ---- saving --------------------------------------------------------------------------

detail::SaveRequest ManagedObjectContext::collectChanges(ObjectChanges& changes) {
    // Builds two views of changeList_ in one pass: the request to be saved and the object lists
    // for the did-save notification. The deleted test comes first, so a deleted object sends only
    // its ID and its other edits are not written.
    detail::SaveRequest request;
    for (const auto& o : changeList_) {
        if (o->deleted_) {
            request.deletes.push_back(o->id_);
            changes.deleted.push_back(o);
        } else if (o->inserted_) {
            // An insert carries all its values in decoded form. findMergeTargets compares them as
            // unique keys, and insertChildObjects stores them with an empty undecoded mask.
            detail::decodeAll(o->values_, o->undecoded_);
            detail::SaveInsert insert{o->id_, o->values_, {}};
            for (const auto& r : o->relationships_) {
                insert.relationships.push_back(r.current());
            }
            request.inserts.push_back(std::move(insert));
            changes.inserted.push_back(o);
        } else if (o->isUpdated()) {
            detail::SaveUpdate update{o->id_, {}, {}};
            // An update carries only the attributes marked as changed, so the others are not
            // written over at the level below.
            for (size_t i = 0; i < o->changed_.size(); ++i) {
                if (o->changed_[i]) {
                    update.attributes.emplace_back(i, o->slot(i));
                }
            }
            for (size_t i = 0; i < o->relationships_.size(); ++i) {
                const auto& r = o->relationships_[i];
                if (r.hasChanges()) {
                    detail::RelationshipChange change{i, {}, {}};
                    change.added.assign(r.added.begin(), r.added.end());
                    change.removed.assign(r.removed.begin(), r.removed.end());
                    // The sets have no order of their own; sorting by ID makes equal changes give
                    // equal requests.
                    std::sort(change.added.begin(), change.added.end(), idOrder);
                    std::sort(change.removed.begin(), change.removed.end(), idOrder);
                    update.relationships.push_back(std::move(change));
                }
            }
            request.updates.push_back(std::move(update));
            changes.updated.push_back(o);
        }
    }
    fillIDs(changes);
    return request;
}

bool ManagedObjectContext::save(Error* error) {
    return access([&] { return saveLocked(error); });
}

// Saves one level down only: a child's changes land in its parent as unsaved changes and reach the
// store when the root saves. On failure changeList_ and the objects' edits are left as they were,
// so the save can be tried again.
bool ManagedObjectContext::saveLocked(Error* error) {
    // Runs before the change list is read, so whatever observers edit during the announcement goes
    // into this save.
    processPendingChanges();
    bool changed = std::any_of(changeList_.begin(), changeList_.end(),
                               [](const auto& o) { return o->hasChanges(); });
    // A root context also has to write when only the store's metadata changed. A child leaves that
    // to the root.
    if (!changed && (parent_ || !store_->sqliteStore().hasUnsavedMetadata())) {
        return true;
    }
    ObjectChanges changes;
    detail::SaveRequest request = collectChanges(changes);
    detail::SaveOutcome outcome;
    bool ok =
        parent_ ? parent_->access([&] { return parent_->applyChildSave(request, outcome, error); })
                : store_->sqliteStore().save(request, outcome, error);
    if (!ok) {
        return false;
    }
    for (const auto& o : changeList_) {
        o->inChangeList_ = false;
        // The delete has been handed over, so the object leaves the context now; handles still
        // held by callers no longer have one.
        if (o->deleted_) {
            objects_.erase(o->id_.resolved());
            detach(*o);
            continue;
        }
        o->inserted_ = false;
        std::fill(o->changed_.begin(), o->changed_.end(), false);
        for (auto& r : o->relationships_) {
            // The current members must be worked out before the edits are cleared. Stored members
            // 1 and 2 with 3 added and 1 removed become a new base of 2 and 3. A relationship that
            // was not loaded just drops its edits, as the next load reads them from below.
            if (r.loaded) {
                std::vector<ObjectID> now = r.current();
                r.base = std::unordered_set<ObjectID>(now.begin(), now.end());
            }
            r.added.clear();
            r.removed.clear();
        }
    }
    // The list is emptied before posting, so an observer that asks finds no unsaved changes left
    // over from this save. The objects named in the notification are kept alive by changes.
    changeList_.clear();
    adoptMerges(outcome);
    // A save that wrote only metadata has no objects to report and posts nothing.
    if (!changes.isEmpty()) {
        post(kManagedObjectContextDidSaveNotification, changes);
    }
    return true;
}

// Moves this context over to the surviving objects after some of its inserts were merged into
// existing ones during the save.
void ManagedObjectContext::adoptMerges(const detail::SaveOutcome& outcome) {
    if (outcome.merged.empty()) {
        return;
    }
    for (const auto& [from, to] : outcome.merged) {
        // The object was registered under the insert's own impl. The ID may already be forwarded,
        // in which case resolved() would lead to the target instead, so impl() is used for the
        // lookup.
        auto it = objects_.find(from.impl().get());
        if (it == objects_.end()) {
            continue;
        }
        std::shared_ptr<ManagedObject> merged = it->second;
        objects_.erase(it);
        // When both objects are registered, the existing one survives as a fault and the inserted
        // one is detached. When only the insert is here, it lives on under the target's ID, so
        // handles to it keep working.
        if (auto existing = registered(to)) {
            // This context held the stored object too: it reads the merged values afresh.
            existing->fault_ = true;
            std::fill(existing->values_.begin(), existing->values_.end(), Value());
            existing->undecoded_ = 0;
            detach(*merged);
        } else {
            merged->id_ = to;
            objects_[to.resolved()] = merged;
        }
    }
    // Relationship sets may still name the merged inserts by their old IDs: reload them.
    for (auto& [key, o] : objects_) {
        for (auto& r : o->relationships_) {
            if (!r.hasChanges()) {
                r.loaded = false;
                r.base.clear();
            }
        }
    }
}

namespace {

using MergeTargets = std::unordered_map<const detail::ObjectIDImpl*, ObjectID>;

// One lookup is enough because a target is not merged away itself: findMergeTargets lets only
// inserts that do not merge claim a key.
ObjectID translated(const MergeTargets& mergeInto, const ObjectID& id) {
    auto it = mergeInto.find(id.resolved());
    return it == mergeInto.end() ? id : it->second;
}

// The values of one uniqueness constraint of an insert.
std::vector<Value> uniqueKey(const detail::SaveInsert& insert, const std::vector<size_t>& columns) {
    std::vector<Value> key;
    for (size_t index : columns) {
        key.push_back(insert.values[index]);
    }
    return key;
}

}  // namespace

bool ManagedObjectContext::applyChildSave(const detail::SaveRequest& request,
                                          detail::SaveOutcome& outcome, Error* error) {
    // First decide, without changing anything, which inserts merge into existing objects.
    MergeTargets mergeInto;
    // Of the steps here only this one can report failure, and it comes first, so a false result
    // leaves the parent without a half-applied save.
    if (!findMergeTargets(request, mergeInto, error)) {
        return false;
    }
    // Deletes go first, so later links to a deleted object are ignored by relate and updates to it
    // are skipped.
    for (const ObjectID& id : request.deletes) {
        deleteLocked(objectWithIDLocked(id));
    }
    // The inserts must all exist before any are linked, because they may refer to one another.
    // Otherwise objectWithIDLocked would make a bare object for an insert that has not been
    // created yet.
    insertChildObjects(request, mergeInto);
    applyChildInsertContents(request, mergeInto);
    applyChildUpdates(request, mergeInto);
    // IDs are forwarded only after everything is applied. mergeInto is keyed by the impl an
    // insert's ID resolves to, so forwarding earlier would make the lookups in the steps above
    // miss.
    for (const auto& [impl, to] : mergeInto) {
        for (const detail::SaveInsert& insert : request.inserts) {
            if (insert.id.resolved() == impl) {
                detail::forwardObjectID(insert.id, to);
                outcome.merged.emplace_back(insert.id, to);
            }
        }
    }
    // Announces the child's changes in this context as one batch. They stay unsaved here until
    // this context is saved too.
    processPendingChanges();
    return true;
}

// The one string value of a single-attribute constraint; nullptr for other keys.
const std::string* singleStringKey(const detail::SaveInsert& insert,
                                   const std::vector<size_t>& columns) {
    return columns.size() == 1 ? insert.values[columns.front()].string() : nullptr;
}

// Inserts that repeat a unique key this context already holds, or that an earlier insert of
// the same save claims. Keys of one string attribute (the common case) are looked up in view
// once per constraint and claimed through a hash; others one by one.
bool ManagedObjectContext::findMergeTargets(const detail::SaveRequest& request,
                                            MergeTargets& mergeInto, Error* error) {
    using ConstraintOf = std::pair<const EntityDescription*, size_t>;
    using Holders = std::unordered_map<std::string, ObjectID>;
    // Keys are grouped by entity and constraint, so a save with many inserts needs one lookup per
    // group and not one per insert. The lists may hold repeated keys.
    std::map<ConstraintOf, std::vector<std::string>> wanted;
    for (const detail::SaveInsert& insert : request.inserts) {
        const EntityDescription& entity = *insert.id.entity();
        const auto& constraints = entity.uniquenessConstraints();
        for (size_t c = 0; c < constraints.size(); ++c) {
            if (const std::string* key = singleStringKey(insert, constraints[c])) {
                wanted[{&entity, c}].push_back(*key);
            }
        }
    }
    std::map<ConstraintOf, Holders> held;
    for (const auto& [of, keys] : wanted) {
        if (!heldStringKeys(*of.first, of.second, keys, held[of], error)) {
            return false;
        }
    }

    struct Claim {
        const EntityDescription* entity;
        size_t constraint;
        std::vector<Value> key;
        ObjectID id;
    };
    std::vector<Claim> claims;
    std::map<ConstraintOf, Holders> stringClaims;
    // Suppose an object X in view holds key "a" and the inserts carry "a", "b" and "b". The first
    // merges into X, the second finds no holder and claims "b", and the third merges into the
    // second.
    for (const detail::SaveInsert& insert : request.inserts) {
        const EntityDescription& entity = *insert.id.entity();
        const auto& constraints = entity.uniquenessConstraints();
        std::optional<ObjectID> holder;
        // The first constraint that finds a holder decides; later constraints of the same insert
        // are not looked at.
        for (size_t c = 0; c < constraints.size() && !holder; ++c) {
            if (const std::string* key = singleStringKey(insert, constraints[c])) {
                // A key is found in at most one of the two maps: an insert whose key is already
                // held merges and claims nothing.
                for (const auto* holders : {&stringClaims[{&entity, c}], &held[{&entity, c}]}) {
                    auto found = holders->find(*key);
                    if (found != holders->end()) {
                        holder = found->second;
                        break;
                    }
                }
                continue;
            }
            std::vector<Value> key = uniqueKey(insert, constraints[c]);
            if (std::any_of(key.begin(), key.end(), [](const Value& v) { return v.isNull(); })) {
                continue;  // nil never repeats a key
            }
            for (const Claim& claim : claims) {
                if (claim.entity == &entity && claim.constraint == c && claim.key == key) {
                    holder = claim.id;
                    break;
                }
            }
            // The view is searched only if no earlier insert claims the key. A false result means
            // the lookup failed, not that the key is free; in that case holder simply stays empty.
            if (!holder && !heldUniqueKey(insert, c, holder, error)) {
                return false;
            }
        }
        if (holder) {
            mergeInto[insert.id.resolved()] = *holder;
            continue;
        }
        for (size_t c = 0; c < constraints.size(); ++c) {
            if (const std::string* key = singleStringKey(insert, constraints[c])) {
                stringClaims[{&entity, c}].emplace(*key, insert.id);  // the first claim holds
            } else {
                // Keys containing a null are recorded as well but cannot match, because an insert
                // with such a key skips the comparison above.
                claims.push_back(Claim{&entity, c, uniqueKey(insert, constraints[c]), insert.id});
            }
        }
    }
    return true;
}

bool ManagedObjectContext::heldStringKeys(const EntityDescription& entity, size_t constraint,
                                          const std::vector<std::string>& keys,
                                          std::unordered_map<std::string, ObjectID>& holders,
                                          Error* error) {
    const std::vector<size_t>& columns = entity.uniquenessConstraints()[constraint];
    const size_t column = columns.front();
    // The views point into the strings of keys, so keys must stay unchanged while asked is in use.
    std::unordered_set<std::string_view> asked(keys.begin(), keys.end());
    // As a lookup of one key in view would answer: the parent's rows this context did not
    // change, and this context's changed objects, the first in fetch order winning.
    std::unordered_map<std::string, detail::Snapshot> found;
    SnapshotOrder order({}, entity);
    auto offer = [&](const std::string& key, detail::Snapshot&& row) {
        // try_emplace leaves row untouched when the key is already present, so it can still be
        // compared and moved afterwards. Of several holders of one key, the first in fetch order
        // is kept.
        auto [it, added] = found.try_emplace(key, std::move(row));
        if (!added && order(row, it->second)) {
            it->second = std::move(row);
        }
    };
    // No predicate is needed: a constraint covers attributes of the entity itself, so only its
    // directly changed objects can hold a different key than the parent says.
    std::vector<ManagedObject*> dirty = dirtyObjectsFor(FetchRequest(entity.name()), entity);
    std::unordered_set<const detail::ObjectIDImpl*> replaced;
    for (ManagedObject* o : dirty) {
        replaced.insert(o->id_.resolved());
    }
    Value::Array list(keys.begin(), keys.end());
    FetchRequest lookup(entity.name(),
                        Predicate::comparison(Expression::keyPath(entity.attributes()[column].name),
                                              ComparisonOperator::In,
                                              Expression::constant(Value(std::move(list)))));
    std::vector<detail::Snapshot> rows;
    if (!parentSnapshots(lookup, entity, 0, rows, error, &columns)) {
        return false;
    }
    for (detail::Snapshot& row : rows) {
        const std::string* key = row.values[column].string();
        // The parent's row of a changed object may show a key the object has since given up; its
        // current key is offered in the loop below.
        if (key && !replaced.count(row.id.resolved())) {
            offer(*key, std::move(row));
        }
    }
    for (ManagedObject* o : dirty) {
        if (o->deleted_) {
            continue;
        }
        fulfillFault(*o);
        const std::string* key = o->missing_ ? nullptr : o->values_[column].string();
        if (key && asked.count(*key)) {
            // The ID alone is enough: holders keeps nothing else, and an order without sort
            // descriptors has no attribute to read.
            offer(*key, detail::Snapshot{o->id_, {}, 0});
        }
    }
    for (auto& [key, row] : found) {
        holders.emplace(key, row.id);
    }
    return true;
}

// The object in view that holds the insert's values of one constraint.
bool ManagedObjectContext::heldUniqueKey(const detail::SaveInsert& insert, size_t constraint,
                                         std::optional<ObjectID>& holder, Error* error) {
    // Builds one equality term for each column of the constraint. The caller has already ruled out
    // null values. Searching in view means unsaved objects of this context and its ancestors count
    // as holders; one row is enough to settle it, and holder stays unset if there is none.
    const EntityDescription& entity = *insert.id.entity();
    std::vector<PredicatePtr> terms;
    for (size_t index : entity.uniquenessConstraints()[constraint]) {
        terms.push_back(Predicate::comparison(Expression::keyPath(entity.attributes()[index].name),
                                              ComparisonOperator::Equal,
                                              Expression::constant(insert.values[index])));
    }
    FetchRequest lookup(entity.name(), Predicate::andPredicate(terms));
    std::vector<detail::Snapshot> rows;
    if (!snapshotsInView(lookup, entity, 1, rows, error)) {
        return false;
    }
    if (!rows.empty()) {
        holder = rows.front().id;
    }
    return true;
}

void ManagedObjectContext::insertChildObjects(const detail::SaveRequest& request,
                                              const MergeTargets& mergeInto) {
    for (const detail::SaveInsert& insert : request.inserts) {
        // A merged insert gets no object of its own; applyChildInsertContents writes its contents
        // into the target.
        if (mergeInto.count(insert.id.resolved())) {
            continue;
        }
        const EntityDescription& entity = *insert.id.entity();
        auto o = entity.makeObject();
        // The object takes the child's ID, so both contexts know it by the same one and later
        // saves from the child find it here.
        attach(o, entity, insert.id);
        o->fault_ = false;
        o->inserted_ = true;
        o->values_ = insert.values;
        o->undecoded_ = 0;
        for (auto& r : o->relationships_) {
            r.loaded = true;
        }
        // The same bookkeeping as in insertNewObject, but without scheduling a pass, because
        // applyChildSave announces at its end. awakeFromInsert is not called either: the values
        // arrive finished from the child.
        o->inChangeList_ = true;
        changeList_.push_back(o);
        o->pendingChange_ = true;
        pendingInserted_.push_back(o);
    }
}

// An equal value is not marked as changed, so a merge or update that repeats what is here causes
// neither a write nor a notification for that attribute.
void ManagedObjectContext::assignChildValue(ManagedObject& o, size_t index, const Value& value) {
    Value& current = o.slot(index);
    if (current == value) {
        return;
    }
    current = value;
    o.changed_[index] = true;
    noteChange(o, true);
}

// Relationships of every insert, and the values of those merged into existing objects.
void ManagedObjectContext::applyChildInsertContents(const detail::SaveRequest& request,
                                                    const MergeTargets& mergeInto) {
    for (const detail::SaveInsert& insert : request.inserts) {
        auto o = objectWithIDLocked(translated(mergeInto, insert.id));
        bool merged = mergeInto.count(insert.id.resolved()) > 0;
        if (merged) {
            // Every attribute of the insert is taken over, including ones left null or at their
            // default, so the target ends up with the insert's values throughout.
            for (size_t i = 0; i < insert.values.size(); ++i) {
                assignChildValue(*o, i, insert.values[i]);
            }
        }
        for (size_t i = 0; i < insert.relationships.size(); ++i) {
            // IDs are translated first because a linked object may be a merged insert too;
            // comparing untranslated IDs would unlink members that should stay.
            std::unordered_set<ObjectID> wanted;
            for (const ObjectID& t : insert.relationships[i]) {
                wanted.insert(translated(mergeInto, t));
            }
            if (merged) {
                // The insert's relationships replace those of the object it merges into.
                loadRelationship(*o, i);
                // If the target holds members 1 and 2 and the insert names 2 and 3, member 1 is
                // unlinked here, and 2 and 3 are passed to relate below.
                for (const ObjectID& id : o->relationships_[i].current()) {
                    if (!wanted.count(id)) {
                        relate(*o, i, *objectWithIDLocked(id), false);
                    }
                }
            }
            for (const ObjectID& t : insert.relationships[i]) {
                relate(*o, i, *objectWithIDLocked(translated(mergeInto, t)), true);
            }
        }
    }
}

void ManagedObjectContext::applyChildUpdates(const detail::SaveRequest& request,
                                             const MergeTargets& mergeInto) {
    for (const detail::SaveUpdate& update : request.updates) {
        auto o = objectWithIDLocked(translated(mergeInto, update.id));
        // The object may have been deleted in this context while the child was editing it, or by
        // this same save. The delete stands and the child's edits are dropped.
        if (o->deleted_) {
            continue;
        }
        for (const auto& [index, value] : update.attributes) {
            assignChildValue(*o, index, value);
        }
        for (const detail::RelationshipChange& change : update.relationships) {
            // Removals must come before additions. If the child unlinked stored object X and
            // linked an insert that merges into X, both IDs translate to X; this order leaves the
            // link in place, the reverse would lose it.
            for (const ObjectID& t : change.removed) {
                relate(*o, change.relationship, *objectWithIDLocked(translated(mergeInto, t)),
                       false);
            }
            for (const ObjectID& t : change.added) {
                relate(*o, change.relationship, *objectWithIDLocked(translated(mergeInto, t)),
                       true);
            }
        }
    }
}

// The payload is a copy of changes, so a notification stays complete after the caller's lists are
// gone. Its object lists share ownership of the objects they name.
void ManagedObjectContext::post(const char* name, const ObjectChanges& changes) {
    Notification note;
    note.name = name;
    note.sender = this;
    note.payload = changes;
    NotificationCenter::defaultCenter().post(std::move(note));
}

// Gives nullptr if the notification carries some other payload. The result points into the
// notification, so it must not be used after that is destroyed.
const ObjectChanges* ManagedObjectContext::changesOf(const Notification& notification) {
    return std::any_cast<ObjectChanges>(&notification.payload);
}

}  // namespace pf
