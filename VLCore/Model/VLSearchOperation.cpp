/*
 * Runs one full-text search of the journal and turns the hits into object IDs, optionally grouped
 * into named sections. main drives it: the index yields identifiers for the search text,
 * hitsRequest combines them with the filter and sort order, fetchIDs or fetchObjects reads the
 * rows, and processRows publishes the outcome before the delegate is told. Settings and results
 * are shared under mutex_, which the accessors hold just long enough to copy or replace a value.
 * main reads the settings as it goes, so set them before it starts. Sections are cut from
 * consecutive rows, so the sort descriptors must bring rows of one section together.
 */
#include "VLCore/Model/VLSearchOperation.h"

#include <algorithm>
#include <iterator>

#include "VLCore/CoreData/ManagedValues.h"
#include "VLCore/CoreData/VLEntry.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "VLCore/Model/VLSearchIndex.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/foundation/Log.h"

namespace {

// Splits at every dot and keeps empty parts, so the result has at least one element. For
// "tag.name" the first dot is at 3, giving "tag"; start becomes 4, no further dot is found, and
// the rest, "name", ends the loop.
std::vector<std::string> splitKeyPath(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t dot = path.find('.', start);
        parts.push_back(path.substr(start, dot == std::string::npos ? dot : dot - start));
        if (dot == std::string::npos) {
            return parts;
        }
        start = dot + 1;
    }
}

// A section value's name; nullopt for nil, which belongs to no section.
std::optional<std::string> sectionNameOf(const pf::Value& value) {
    if (const std::string* s = value.string()) {
        return *s;
    }
    if (value.isNull()) {
        return std::nullopt;
    }
    if (auto i = value.integer()) {
        return std::to_string(*i);
    }
    // Values of any other kind are grouped by the equality of their debug text.
    return value.debugDescription();
}

// A single key is read directly. A longer path can reach several values, of which the first alone
// decides the section.
std::optional<std::string> sectionNameOf(const pf::ManagedObject& row,
                                         const std::vector<std::string>& path) {
    pf::Value value;
    if (path.size() == 1) {
        value = row.valueForKey(path.front());
    } else {
        std::vector<pf::Value> values;
        row.valuesForKeyPath(path, values);
        if (!values.empty()) {
            value = std::move(values.front());
        }
    }
    return sectionNameOf(value);
}

}  // namespace

std::shared_ptr<VLSearchOperation> VLSearchOperation::initWithSearchText(
    std::string searchText, std::shared_ptr<VLSearchIndex> searchIndex,
    std::shared_ptr<VLJournalIndex> journalIndex) {
    return std::make_shared<VLSearchOperation>(std::move(searchText), std::move(searchIndex),
                                               std::move(journalIndex));
}

// Before a search has finished, fetchedObjectIDs() gives an empty list rather than null, whereas
// sections() gives null.
VLSearchOperation::VLSearchOperation(std::string searchText,
                                     std::shared_ptr<VLSearchIndex> searchIndex,
                                     std::shared_ptr<VLJournalIndex> journalIndex)
    : searchText_(std::move(searchText)),
      searchIndex_(std::move(searchIndex)),
      journalIndex_(std::move(journalIndex)),
      fetchedObjectIDs_(std::make_shared<const std::vector<pf::ObjectID>>()) {
    // The checks look at the members because the parameters have already been moved from.
    PF_ASSERT_PARAM(searchIndex_ != nullptr);
    PF_ASSERT_PARAM(journalIndex_ != nullptr);
}

void VLSearchOperation::setDelegate(std::shared_ptr<VLSearchOperationDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<VLSearchOperationDelegate> VLSearchOperation::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_;
}

void VLSearchOperation::setResultSortDescriptors(std::vector<pf::SortDescriptor> sortDescriptors) {
    std::lock_guard lock(mutex_);
    resultSortDescriptors_ = std::move(sortDescriptors);
}

std::vector<pf::SortDescriptor> VLSearchOperation::resultSortDescriptors() const {
    std::lock_guard lock(mutex_);
    return resultSortDescriptors_;
}

void VLSearchOperation::setSectionNameKeyPath(std::optional<std::string> keyPath) {
    std::lock_guard lock(mutex_);
    sectionNameKeyPath_ = std::move(keyPath);
}

std::optional<std::string> VLSearchOperation::sectionNameKeyPath() const {
    std::lock_guard lock(mutex_);
    return sectionNameKeyPath_;
}

void VLSearchOperation::setFilterPredicate(pf::PredicatePtr predicate) {
    std::lock_guard lock(mutex_);
    filterPredicate_ = std::move(predicate);
}

pf::PredicatePtr VLSearchOperation::filterPredicate() const {
    std::lock_guard lock(mutex_);
    return filterPredicate_;
}

// The caller gets a snapshot it can read without the lock: processRows swaps in a new vector and
// leaves the old one unchanged.
std::shared_ptr<const std::vector<pf::ObjectID>> VLSearchOperation::fetchedObjectIDs() const {
    std::lock_guard lock(mutex_);
    return fetchedObjectIDs_;
}

std::shared_ptr<const std::vector<VLSearchResultsSectionInfo>> VLSearchOperation::sections() const {
    std::lock_guard lock(mutex_);
    return sections_;
}

// The bounds check and the lookup use the same snapshot, so results published in between cannot
// invalidate a checked index path.
pf::ObjectID VLSearchOperation::objectIDAtIndexPath(pf::IndexPath indexPath) const {
    auto all = sections();
    PF_ASSERT_PARAM(all && indexPath.section < all->size() &&
                    indexPath.row < (*all)[indexPath.section].numberOfObjects());
    return (*all)[indexPath.section].objects()[indexPath.row];
}

// Searches the sections linearly. An object can be in fetchedObjectIDs() and still give nullopt
// here, either because the search had no section key path or because its section value was nil.
std::optional<pf::IndexPath> VLSearchOperation::indexPathForObjectID(
    const pf::ObjectID& objectID) const {
    auto all = sections();
    if (!all) {
        return std::nullopt;
    }
    for (size_t s = 0; s < all->size(); ++s) {
        const auto& ids = (*all)[s].objects();
        auto it = std::find(ids.begin(), ids.end(), objectID);
        if (it != ids.end()) {
            return pf::IndexPath{s, static_cast<size_t>(it - ids.begin())};
        }
    }
    return std::nullopt;
}

// The delegate hears only of a fetch that succeeded and was not cancelled; failures are just
// logged. Every exit after the index has opened drops the delegate.
void VLSearchOperation::main() {
    pf::Error error;
    if (!searchIndex_->openAndReturnError(&error)) {
        // The delegate stays: nothing was searched.
        pf::log("Failed to open search index %s - %s", searchIndex_->description().c_str(),
                error.debugDescription().c_str());
        return;
    }
    std::vector<std::string> identifiers = searchIndex_->uuidsForSearchString(searchText_);
    if (isCancelled()) {
        setDelegate(nullptr);
        return;
    }
    // A context of its own on the store: only saved rows, read on this thread.
    auto context = pf::ManagedObjectContext::make(
        pf::ConcurrencyType::Confinement,
        journalIndex_->managedObjectContext()->persistentStoreCoordinator());
    pf::FetchRequest request = hitsRequest(std::move(identifiers));
    std::optional<std::string> keyPath = sectionNameKeyPath();
    const pf::EntityDescription* entity =
        context->persistentStoreCoordinator()->model()->entity(VLEntry::entityName());
    // Only IDs and the section's value are needed: objects are made only for key paths that
    // need them (through relationships or other derived keys).
    bool byIDs = !keyPath || *keyPath == VLEntryAttributes::monthSection ||
                 (keyPath->find('.') == std::string::npos && entity &&
                  entity->attribute(*keyPath) != nullptr);
    // byIDs is true whenever keyPath is empty, so dereferencing it in the other branch is valid. A
    // dotted path such as "a.b" takes that branch.
    bool fetched = byIDs ? fetchIDs(*context, std::move(request), keyPath, &error)
                         : fetchObjects(*context, request, *keyPath, &error);
    if (!fetched) {
        pf::log("Search query error - %s", error.debugDescription().c_str());
    } else if (!isCancelled()) {
        // The local reference keeps the receiver alive if the delegate is replaced meanwhile.
        // mutex_ is not held during the callback, so the receiver can call the accessors.
        std::shared_ptr<VLSearchOperationDelegate> receiver = delegate();
        if (!isCancelled() && receiver) {
            receiver->searchOperationDidComplete(*this);
        }
    }
    setDelegate(nullptr);
}

// The identifiers only select rows; their index order is lost in the IN test, and the sort
// descriptors alone order the result.
pf::FetchRequest VLSearchOperation::hitsRequest(std::vector<std::string> identifiers) const {
    // "uuid IN %@", built directly so that thousands of identifiers are not copied again.
    pf::Value::Array ids(std::make_move_iterator(identifiers.begin()),
                         std::make_move_iterator(identifiers.end()));
    pf::PredicatePtr hits = pf::Predicate::comparison(
        pf::Expression::keyPath(VLEntryAttributes::uuid), pf::ComparisonOperator::In,
        pf::Expression::constant(pf::Value(std::move(ids))));
    return pf::FetchRequest(VLEntry::entityName(),
                            pf::Predicate::andPredicate({hits, filterPredicate()}),
                            resultSortDescriptors());
}

bool VLSearchOperation::fetchIDs(pf::ManagedObjectContext& context, pf::FetchRequest request,
                                 const std::optional<std::string>& keyPath, pf::Error* error) {
    // The month section is not requested from the store: creation dates are fetched instead and
    // turned into names below.
    bool byMonth = keyPath == std::string(VLEntryAttributes::monthSection);
    if (keyPath) {
        request.propertiesToFetch = {byMonth ? VLEntryAttributes::creationDate : *keyPath};
    }
    auto rows = context.fetchObjectIDs(request, error);
    // Cancellation after a successful fetch returns true, so main does not log it as an error;
    // nothing is published.
    if (!rows || isCancelled()) {
        return rows.has_value();
    }
    std::vector<pf::ObjectID> ids;
    std::vector<std::optional<std::string>> names;
    std::vector<std::optional<pf::Date>> dates;
    ids.reserve(rows->size());
    if (byMonth) {
        dates.reserve(rows->size());
    } else if (keyPath) {
        names.reserve(rows->size());
    }
    for (auto& row : *rows) {
        if (byMonth) {
            // The request named exactly one property, so front() is its value. Without a key path
            // no property was requested and values is not touched.
            dates.push_back(vlcoredata::dateOf(row.values.front()));
        } else if (keyPath) {
            names.push_back(sectionNameOf(row.values.front()));
        }
        ids.push_back(std::move(row.objectID));
    }
    if (byMonth) {
        // processRows pairs names with rows by index, so this must yield one entry per date, in
        // the same order.
        names = VLEntry::monthSectionsForDates(dates);
    }
    // Null means "no sections wanted" and leaves sections() null; an empty list of names would
    // give an empty section list.
    processRows(std::move(ids), keyPath ? &names : nullptr);
    return true;
}

bool VLSearchOperation::fetchObjects(pf::ManagedObjectContext& context,
                                     const pf::FetchRequest& request, const std::string& keyPath,
                                     pf::Error* error) {
    auto rows = context.executeFetchRequest(request, error);
    if (!rows) {
        return false;
    }
    if (!isCancelled()) {
        std::vector<std::string> path = splitKeyPath(keyPath);
        std::vector<pf::ObjectID> ids;
        std::vector<std::optional<std::string>> names;
        for (const auto& row : *rows) {
            ids.push_back(row->objectID());
            names.push_back(sectionNameOf(*row, path));
        }
        processRows(std::move(ids), &names);
    }
    return true;
}

// Starts a new section wherever the name changes. Names A, A, nil, B give sections A with two rows
// and B with one, while all four IDs stay in the fetched list. Names A, B, A give three sections,
// two of them called A.
void VLSearchOperation::processRows(std::vector<pf::ObjectID> rows,
                                    const std::vector<std::optional<std::string>>* names) {
    std::shared_ptr<std::vector<VLSearchResultsSectionInfo>> sections;
    if (names) {
        sections = std::make_shared<std::vector<VLSearchResultsSectionInfo>>();
        std::optional<std::string> currentName;
        std::vector<pf::ObjectID> currentIDs;
        auto closeSection = [&] {
            // Rows with a nil section value belong to no section.
            if (currentName) {
                // currentName still counts as set after this move, so each call must be followed
                // by a new assignment or be the last one.
                sections->emplace_back(std::move(*currentName), std::move(currentIDs));
            }
            currentIDs.clear();
        };
        for (size_t i = 0; i < rows.size(); ++i) {
            const std::optional<std::string>& name = (*names)[i];
            // The !currentName test covers the first row and a row that follows a nil one.
            if (!name || !currentName || *name != *currentName) {
                closeSection();
                currentName = name;
            }
            // Copied, not moved, because the complete list is published as well.
            currentIDs.push_back(rows[i]);
        }
        closeSection();
    }
    auto ids = std::make_shared<std::vector<pf::ObjectID>>(std::move(rows));
    // Locked only once everything is built, so no accessor waits for the grouping or sees a
    // partial result.
    std::lock_guard lock(mutex_);
    fetchedObjectIDs_ = std::move(ids);
    sections_ = std::move(sections);
}
