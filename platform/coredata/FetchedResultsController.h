// pf::FetchedResultsController: the results of one fetch request on a context, grouped into
// sections by a key path, kept in step with the context as it changes (its own edits, pushes
// from child contexts, deletes) and reporting each change to a delegate, so that a list on
// screen can update row by row.
//
// Use it on its context's queue (the main queue for the screens' context). Sections are the
// runs of equal section names in the sorted results, so sort by what the sections group.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/coredata/FetchRequest.h"
#include "platform/coredata/FetchedResultsSection.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/foundation/Error.h"

namespace pf {

class FetchedResultsController;
class NotificationObserver;

// Told of the changes of a controller's results, all between one willChange and one didChange
// call: section deletes and inserts, then object deletes, inserts, moves and updates. During
// the calls the controller already shows the new state; `indexPath` is an object's place
// before the change, `newIndexPath` its place after (a move may keep its place when only its
// sort values changed).
class FetchedResultsControllerDelegate {
  public:
    virtual ~FetchedResultsControllerDelegate() = default;
    virtual void controllerWillChangeContent(FetchedResultsController& /*controller*/) {}
    virtual void controllerDidChangeSection(FetchedResultsController& /*controller*/,
                                            const FetchedResultsSectionInfo& /*section*/,
                                            size_t /*sectionIndex*/,
                                            FetchedResultsChangeType /*type*/) {}
    virtual void controllerDidChangeObject(FetchedResultsController& /*controller*/,
                                           const std::shared_ptr<ManagedObject>& /*object*/,
                                           std::optional<IndexPath> /*indexPath*/,
                                           FetchedResultsChangeType /*type*/,
                                           std::optional<IndexPath> /*newIndexPath*/) {}
    virtual void controllerDidChangeContent(FetchedResultsController& /*controller*/) {}
};

class FetchedResultsController {
  public:
    // `request` needs an entity; `sectionNameKeyPath` empty gives one section named "".
    FetchedResultsController(FetchRequest request, std::shared_ptr<ManagedObjectContext> context,
                             std::string sectionNameKeyPath = {}, std::string cacheName = {});
    ~FetchedResultsController();
    FetchedResultsController(const FetchedResultsController&) = delete;
    FetchedResultsController& operator=(const FetchedResultsController&) = delete;

    const FetchRequest& fetchRequest() const { return request_; }
    const std::shared_ptr<ManagedObjectContext>& managedObjectContext() const { return context_; }
    const std::string& sectionNameKeyPath() const { return sectionNameKeyPath_; }
    const std::string& cacheName() const { return cacheName_; }

    // Not owned; clear it before the delegate goes.
    void setDelegate(FetchedResultsControllerDelegate* delegate) { delegate_ = delegate; }
    FetchedResultsControllerDelegate* delegate() const { return delegate_; }

    // Fetches (again) and follows the context's changes from then on. Calls no delegate.
    bool performFetch(Error* error = nullptr);

    // Empty before the first successful fetch.
    const std::vector<std::shared_ptr<ManagedObject>>& fetchedObjects() const { return objects_; }
    const std::vector<FetchedResultsSectionInfo>& sections() const { return sections_; }
    // The index path must lie inside the results.
    std::shared_ptr<ManagedObject> objectAtIndexPath(IndexPath indexPath) const;
    std::optional<IndexPath> indexPathForObject(const ManagedObject& object) const;

  private:
    struct Item {
        std::shared_ptr<ManagedObject> object;
        std::vector<Value> keys;  // the sort descriptors' values
        std::string section;
    };
    struct Layout;
    struct Change;

    Item makeItem(const std::shared_ptr<ManagedObject>& object) const;
    std::string sectionNameOf(const ManagedObject& object) const;
    bool itemLess(const Item& a, const Item& b) const;
    bool matches(const ManagedObject& object) const;

    void install(std::vector<Item> items);
    void observe();
    void contextDidChange(const ObjectChanges& changes);
    void applyChanges(const ObjectChanges& changes);
    void refetchAndReport();
    using Marks = std::unordered_map<const ManagedObject*, int>;
    // Sorts posted changes of our entity into rows that leave, rows that arrive and marks
    // (updated or moved) on rows that stay.
    void classifyChanges(const ObjectChanges& changes,
                         std::unordered_set<const ManagedObject*>& removed,
                         std::vector<Item>& added, Marks& marks) const;
    // Installs `items` and reports the difference to the previous results.
    void apply(std::vector<Item> items, const Marks& marks);
    void matchSections(const Layout& old, Change& change) const;
    void diffObjects(const Layout& old, const Marks& marks, Change& change) const;
    void report(const Layout& old, const Change& change);

    const FetchRequest request_;
    const std::shared_ptr<ManagedObjectContext> context_;
    const std::string sectionNameKeyPath_;
    const std::vector<std::string> sectionPath_;
    const std::string cacheName_;
    const EntityDescription* entity_ = nullptr;
    FetchedResultsControllerDelegate* delegate_ = nullptr;

    bool fetched_ = false;
    // Changes posted while the delegate is being told of earlier ones wait their turn.
    bool reporting_ = false;
    std::vector<ObjectChanges> deferred_;
    std::vector<Item> items_;
    std::vector<std::shared_ptr<ManagedObject>> objects_;
    std::unordered_map<const ManagedObject*, size_t> positions_;
    std::vector<FetchedResultsSectionInfo> sections_;
    std::vector<size_t> sectionStarts_;
    std::shared_ptr<NotificationObserver> observer_;
};

}  // namespace pf
