// VLSearchOperation: one full-text search over the journal, run on an operation queue for each
// change of the search text (the previous one cancelled). It asks the full-text index for the
// matching entries, loads their rows in the entry list's own order and filter, groups them
// into the list's sections and tells its delegate, on the operation's thread.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "VLCore/Model/VLSearchResultsSectionInfo.h"
#include "platform/coredata/FetchRequest.h"
#include "platform/coredata/FetchedResultsSection.h"
#include "platform/coredata/ObjectID.h"
#include "platform/coredata/Predicate.h"
#include "platform/dispatch/Operation.h"

class VLJournalIndex;
class VLSearchIndex;
class VLSearchOperation;

class VLSearchOperationDelegate {
  public:
    virtual ~VLSearchOperationDelegate() = default;
    // A search ended without being cancelled. Called on the operation's thread: move to the
    // main queue before touching a screen.
    virtual void searchOperationDidComplete(VLSearchOperation& /*operation*/) {}
};

class VLSearchOperation : public pf::Operation {
  public:
    // `searchText` is an FTS query, already rewritten for prefixes by the caller. The
    // operation opens `searchIndex` (an index on a file of its own) and leaves it open, so
    // that the list can ask it for snippets afterwards.
    static std::shared_ptr<VLSearchOperation> initWithSearchText(
        std::string searchText, std::shared_ptr<VLSearchIndex> searchIndex,
        std::shared_ptr<VLJournalIndex> journalIndex);
    VLSearchOperation(std::string searchText, std::shared_ptr<VLSearchIndex> searchIndex,
                      std::shared_ptr<VLJournalIndex> journalIndex);

    const std::string& searchText() const { return searchText_; }
    const std::shared_ptr<VLSearchIndex>& searchIndex() const { return searchIndex_; }
    const std::shared_ptr<VLJournalIndex>& journalIndex() const { return journalIndex_; }

    // Kept until the search ends (released then, except after an index that failed to open).
    void setDelegate(std::shared_ptr<VLSearchOperationDelegate> delegate);
    std::shared_ptr<VLSearchOperationDelegate> delegate() const;

    // Set before the operation starts; the list copies them from its fetched-results
    // controller. No section key path: no sections.
    void setResultSortDescriptors(std::vector<pf::SortDescriptor> sortDescriptors);
    std::vector<pf::SortDescriptor> resultSortDescriptors() const;
    void setSectionNameKeyPath(std::optional<std::string> keyPath);
    std::optional<std::string> sectionNameKeyPath() const;
    void setFilterPredicate(pf::PredicatePtr predicate);
    pf::PredicatePtr filterPredicate() const;

    // Results, readable from any thread once the delegate was called. Rows whose section
    // value is nil are in fetchedObjectIDs but in no section; sections is null without a key
    // path.
    std::shared_ptr<const std::vector<pf::ObjectID>> fetchedObjectIDs() const;
    std::shared_ptr<const std::vector<VLSearchResultsSectionInfo>> sections() const;
    // The ID at (section, row) of sections; the index path must lie inside them.
    pf::ObjectID objectIDAtIndexPath(pf::IndexPath indexPath) const;
    // The first (section, row) holding the ID, or nullopt.
    std::optional<pf::IndexPath> indexPathForObjectID(const pf::ObjectID& objectID) const;

    void main() override;

  private:
    // The fetch of the hits, in the result order and filter.
    pf::FetchRequest hitsRequest(std::vector<std::string> identifiers) const;
    // Fetches IDs (and the section's column) only; false when the fetch failed.
    bool fetchIDs(pf::ManagedObjectContext& context, pf::FetchRequest request,
                  const std::optional<std::string>& keyPath, pf::Error* error);
    // Fetches objects, for section key paths that need them; false when the fetch failed.
    bool fetchObjects(pf::ManagedObjectContext& context, const pf::FetchRequest& request,
                      const std::string& keyPath, pf::Error* error);
    // `names` holds each row's section name (nullopt: none); null without a key path.
    void processRows(std::vector<pf::ObjectID> rows,
                     const std::vector<std::optional<std::string>>* names);

    const std::string searchText_;
    const std::shared_ptr<VLSearchIndex> searchIndex_;
    const std::shared_ptr<VLJournalIndex> journalIndex_;

    mutable std::mutex mutex_;
    std::shared_ptr<VLSearchOperationDelegate> delegate_;
    std::vector<pf::SortDescriptor> resultSortDescriptors_;
    std::optional<std::string> sectionNameKeyPath_;
    pf::PredicatePtr filterPredicate_;
    std::shared_ptr<const std::vector<pf::ObjectID>> fetchedObjectIDs_;
    std::shared_ptr<const std::vector<VLSearchResultsSectionInfo>> sections_;
};
