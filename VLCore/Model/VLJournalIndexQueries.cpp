// The journal index's queries: counts, lists, years, days, neighbours and tags, on the main
// context.
#include <algorithm>
#include <optional>
#include <vector>

#include "VLCore/CoreData/VLEntry.h"
#include "VLCore/CoreData/VLTag.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "platform/coredata/FetchRequest.h"
#include "platform/coredata/FetchedResultsController.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/UTF16.h"

namespace {

using Entry = VLEntryAttributes;
using Tag = VLTagAttributes;

// Rows marked deleted after this moment were deleted once the journal could live in iCloud.
constexpr pf::Date kInitialiCloudLaunch = pf::Date::fromUnixTime(1326092400);

// A failed fetch gives nullopt, while a fetch that matches nothing gives an empty vector, so
// callers can tell the two apart. Rows that are not of class T are left out without an error. The
// fetch runs directly on the given context, so the caller has to be on that context's queue
// already.
template <class T>
std::optional<std::vector<std::shared_ptr<T>>> fetchAs(
    const std::shared_ptr<pf::ManagedObjectContext>& context, const pf::FetchRequest& request,
    pf::Error* error) {
    auto rows = context->executeFetchRequest(request, error);
    if (!rows) {
        return std::nullopt;
    }
    std::vector<std::shared_ptr<T>> out;
    out.reserve(rows->size());
    for (const auto& row : *rows) {
        if (auto typed = std::dynamic_pointer_cast<T>(row)) {
            out.push_back(std::move(typed));
        }
    }
    return out;
}

// Values go in as arguments for %@ and are never pasted into the format, so quotes or operators in
// a tag name cannot change the meaning of a predicate. The formats are literals of this program,
// hence one that does not parse is caught by an assertion and not reported as an error.
pf::PredicatePtr parse(const char* format, std::vector<pf::Value> arguments = {}) {
    pf::PredicatePtr predicate = pf::Predicate::parse(format, std::move(arguments));
    PF_ASSERT_PARAM(predicate != nullptr);
    return predicate;
}

// Each filter adds a term only when it is asked for: without a year, entries of all years match.
// For year 2013 and starredOnly the result is isEntryDeleted == NO AND starred == YES AND
// creationYear == 2013. The count and the list for a year both use it, which keeps them in
// agreement.
pf::PredicatePtr yearPredicate(std::optional<int> year, bool starredOnly) {
    std::vector<pf::PredicatePtr> terms = {parse("isEntryDeleted == NO")};
    if (starredOnly) {
        terms.push_back(parse("starred == YES"));
    }
    if (year) {
        terms.push_back(parse("creationYear == %@", {pf::Value(*year)}));
    }
    return pf::Predicate::andPredicate(terms);
}

// The range includes its start and leaves out its end, so an entry written exactly at midnight
// counts for the day that begins there and not for the one before as well.
pf::PredicatePtr dateRangePredicate(pf::Date from, pf::Date to) {
    return parse("(isEntryDeleted == NO) AND (creationDate >= %@) AND (creationDate < %@)",
                 {pf::Value(from), pf::Value(to)});
}

// Shared by the tag list and the tag count, so that both speak of the same rows.
pf::FetchRequest canonicalTagsRequest() {
    return pf::FetchRequest(VLTag::entityName(), parse("isCanonical = YES"));
}

}  // namespace

// Newest first, with the identifier settling equal creation dates, so the order is total and
// stable between fetches. entryAdjacentTo builds its predicates on exactly these two keys; a
// change of the sort order here has to be made there too. The request has no predicate yet, and
// callers set their own.
pf::FetchRequest VLJournalIndex::baseFetchRequestInContext(const ContextPtr& context) const {
    PF_ASSERT_PARAM(context != nullptr);
    return pf::FetchRequest(VLEntry::entityName(), nullptr,
                            {{Entry::creationDate, false}, {Entry::uuid, false}});
}

std::shared_ptr<pf::FetchedResultsController>
VLJournalIndex::fetchedResultsControllerWithEntriesForYear(
    std::optional<int> year, const std::optional<std::string>& tagName, bool starredOnly,
    bool useCache) {
    std::shared_ptr<pf::FetchedResultsController> controller;
    managedObjectContext_->performAndWait([&] {
        pf::FetchRequest request = baseFetchRequestInContext(managedObjectContext_);
        std::optional<std::string> normalizedTag;
        // An empty tag name means no tag filter, the same as none at all. Any other is lowercased
        // first, because it is compared with normalizedName.
        if (tagName && !tagName->empty()) {
            normalizedTag = pf::UTF16::lowercase(*tagName);
        }
        std::vector<pf::PredicatePtr> terms;
        if (starredOnly) {
            terms.push_back(parse("starred == YES"));
        }
        if (year) {
            terms.push_back(parse("creationYear == %@", {pf::Value(*year)}));
        }
        if (normalizedTag) {
            terms.push_back(parse("ANY tags.normalizedName == %@", {pf::Value(*normalizedTag)}));
        }
        request.predicate = pf::Predicate::andPredicate(terms);
        std::string cacheName;
        if (useCache) {
            // A section cache is only valid for the predicate it was made with, so the name
            // carries every filter: starred entries of 2013 tagged "Travel" give
            // "StarredEntriesForYear2013travel", and no filter at all gives
            // "EntriesForYear(null)". A new filter must become part of the name too. Without
            // useCache the name stays empty.
            cacheName = std::string(starredOnly ? "Starred" : "") + "EntriesForYear" +
                        (year ? std::to_string(*year) : "(null)") + normalizedTag.value_or("");
        }
        // A fetched results controller needs the rows of one section next to each other, so the
        // sections by monthSection depend on the sort order of the base request.
        controller = std::make_shared<pf::FetchedResultsController>(
            std::move(request), managedObjectContext_, Entry::monthSection, std::move(cacheName));
    });
    return controller;
}

std::optional<size_t> VLJournalIndex::entryCountForYear(std::optional<int> year, bool starredOnly,
                                                        pf::Error* error) {
    std::optional<size_t> count;
    // The block has run to its end before performAndWait returns, which is why it may write to
    // count and error of this call by reference.
    managedObjectContext_->performAndWait([&] {
        count = managedObjectContext_->countForFetchRequest(
            pf::FetchRequest(VLEntry::entityName(), yearPredicate(year, starredOnly)), error);
    });
    return count;
}

std::optional<std::vector<VLJournalIndex::EntryPtr>> VLJournalIndex::entriesForYear(
    std::optional<int> year, bool starredOnly, pf::Error* error) {
    // Nothing here switches to the main context's queue, unlike in entryCountForYear, so the
    // caller must already be on it; the returned rows belong to that context as well.
    pf::FetchRequest request = baseFetchRequestInContext(managedObjectContext_);
    request.predicate = yearPredicate(year, starredOnly);
    return fetchAs<VLEntry>(managedObjectContext_, request, error);
}

std::optional<std::vector<VLJournalIndex::EntryPtr>> VLJournalIndex::allEntries(pf::Error* error) {
    pf::FetchRequest request = baseFetchRequestInContext(managedObjectContext_);
    request.predicate = parse("isEntryDeleted == NO");
    return fetchAs<VLEntry>(managedObjectContext_, request, error);
}

std::optional<std::vector<VLJournalIndex::EntryPtr>> VLJournalIndex::entriesWithPhotos(
    pf::Error* error) {
    pf::FetchRequest request = baseFetchRequestInContext(managedObjectContext_);
    // photoModified doubles as the mark that an entry has a photo: refreshEntry stores the photo
    // file's date in it, or null when there is no photo file.
    request.predicate = parse("photoModified != nil");
    return fetchAs<VLEntry>(managedObjectContext_, request, error);
}

std::optional<size_t> VLJournalIndex::entryCountForPhotos(pf::Error* error) {
    return managedObjectContext_->countForFetchRequest(
        pf::FetchRequest(VLEntry::entityName(), parse("photoModified != nil")), error);
}

std::optional<size_t> VLJournalIndex::entryCountForDate(pf::Date date, pf::Error* error) {
    pf::Calendar calendar = pf::Calendar::current();
    pf::Date start = calendar.startOfDay(date);
    // One calendar day is added, not 86400 seconds, so a day with a clock change still ends where
    // the next one starts. For 10 March, 15:00, the range runs from 10 March, 00:00 up to but not
    // including 11 March, 00:00.
    pf::Date end = calendar.startOfDay(calendar.addingDays(1, date));
    return managedObjectContext_->countForFetchRequest(
        pf::FetchRequest(VLEntry::entityName(), dateRangePredicate(start, end)), error);
}

std::optional<size_t> VLJournalIndex::entryCountForWeekWithDate(pf::Date date, pf::Error* error) {
    // The seven days from the calendar's first weekday on or before the date, whatever day
    // the week starts on.
    pf::Calendar calendar = pf::Calendar::current();
    pf::Date start = calendar.startOfWeek(date);
    // Seven calendar days again, not 7 times 24 hours, so a clock change within the week does not
    // shift its end.
    pf::Date end = calendar.startOfDay(calendar.addingDays(7, start));
    return managedObjectContext_->countForFetchRequest(
        pf::FetchRequest(VLEntry::entityName(), dateRangePredicate(start, end)), error);
}

std::optional<size_t> VLJournalIndex::daysWithEntriesCount(pf::Error* error) {
    pf::FetchRequest request(VLEntry::entityName(), parse("isEntryDeleted == NO"));
    request.propertyToFetch = Entry::creationDate;
    request.returnsDistinctResults = false;  // sorted and walked below, cheaper than DISTINCT
    auto dates = managedObjectContext_->fetchValues(request, error);
    if (!dates) {
        return std::nullopt;
    }
    std::vector<double> stamps;
    stamps.reserve(dates->size());
    for (const pf::Value& value : *dates) {
        // Rows without a creation date belong to no day and are left out of the count.
        if (auto date = value.date()) {
            stamps.push_back(date->timeIntervalSinceReferenceDate());
        }
    }
    // In date order, a calendar day is asked of the calendar only for the first date that
    // falls past the day counted last: its bounds are the calendar's own, so days of 23 or
    // 25 hours count as they should, at a fraction of one calendar question per entry.
    std::sort(stamps.begin(), stamps.end());
    pf::Calendar calendar = pf::Calendar::current();
    size_t days = 0;
    std::optional<double> dayEnd;
    for (double stamp : stamps) {
        // Entries on Monday at 9:00 and 18:00 and on Wednesday at 8:00: the first sets dayEnd to
        // the start of Tuesday and counts 1, the second lies before dayEnd and is skipped, the
        // third lies past it and makes 2. This holds only because the stamps are sorted.
        if (dayEnd && stamp < *dayEnd) {
            continue;
        }
        pf::Date start = calendar.startOfDay(pf::Date(stamp));
        dayEnd =
            calendar.startOfDay(calendar.addingDays(1, start)).timeIntervalSinceReferenceDate();
        ++days;
    }
    return days;
}

std::optional<std::vector<int>> VLJournalIndex::yearsWithEntries(pf::Error* error) {
    pf::FetchRequest request(VLEntry::entityName(), nullptr, {{Entry::creationYear, true}});
    // The store removes duplicates and sorts: entries from 2014, 2012 and 2012 give 2012, 2014.
    // Values that are not integers, such as a missing year, are skipped below.
    request.propertyToFetch = Entry::creationYear;
    request.returnsDistinctResults = true;
    auto values = managedObjectContext_->fetchValues(request, error);
    if (!values) {
        return std::nullopt;
    }
    std::vector<int> years;
    for (const pf::Value& value : *values) {
        if (auto year = value.integer()) {
            years.push_back(static_cast<int>(*year));
        }
    }
    return years;
}

std::optional<std::vector<VLJournalIndex::EntryPtr>>
VLJournalIndex::entriesDeletedSinceInitialiCloudLaunch(pf::Error* error) {
    pf::FetchRequest request = baseFetchRequestInContext(managedObjectContext_);
    // The comparison is on modified, with the launch moment itself included. Only rows marked as
    // deleted can appear here, since those removed by deleteEntryFromIndex no longer exist.
    request.predicate =
        parse("isEntryDeleted == YES && modified >= %@", {pf::Value(kInitialiCloudLaunch)});
    return fetchAs<VLEntry>(managedObjectContext_, request, error);
}

VLJournalIndex::EntryPtr VLJournalIndex::entryAdjacentTo(const EntryPtr& entry, bool inFuture) {
    PF_ASSERT_PARAM(entry != nullptr);
    // Only the main context's rows are in its list; a deleted one has left it.
    if (entry->managedObjectContext() != managedObjectContext_.get() || entry->isDeleted()) {
        return nullptr;
    }
    std::optional<pf::Date> date = entry->creationDate();
    std::optional<std::string> uuid = entry->uuid();
    // Both sort keys are needed to place the entry in the order; without one of them it has no
    // defined neighbour.
    if (!date || !uuid) {
        return nullptr;
    }
    // The one row next to it in the list's order (creation date, then identifier), fetched
    // from the context as it stands now, with the rows saved, deleted or moved a moment ago:
    // a list that follows the context's change notices would not have them yet. The leading
    // date bound lets the store seek in its index on (creationDate, uuid).
    pf::FetchRequest request = baseFetchRequestInContext(managedObjectContext_);
    if (inFuture) {
        // With A at 10:00 and uuid "a", B at 10:00 and uuid "b", and C at 11:00, the next after A
        // is B: same date, greater uuid. From B only C is left. Comparing dates alone would skip B
        // altogether.
        request.predicate = parse("creationDate >= %@ AND (creationDate > %@ OR uuid > %@)",
                                  {pf::Value(*date), pf::Value(*date), pf::Value(*uuid)});
        // The base order is newest first; unless it is turned round here, the limit of one row
        // would give the newest entry of the journal and not the nearest later one.
        for (pf::SortDescriptor& sort : request.sortDescriptors) {
            sort.ascending = true;
        }
    } else {
        // The mirror image for earlier entries. The base order already puts the nearest of them
        // first, so the sort stays as it is.
        request.predicate = parse("creationDate <= %@ AND (creationDate < %@ OR uuid < %@)",
                                  {pf::Value(*date), pf::Value(*date), pf::Value(*uuid)});
    }
    request.fetchLimit = 1;
    auto rows = fetchAs<VLEntry>(managedObjectContext_, request, nullptr);
    // A failed fetch looks the same to the caller as the end of the list: nullptr.
    return rows && !rows->empty() ? rows->front() : nullptr;
}

std::optional<std::vector<VLJournalIndex::TagPtr>> VLJournalIndex::tagsWithEntriesSortedByFrequency(
    bool sortedByFrequency, pf::Error* error) {
    pf::FetchRequest request = canonicalTagsRequest();
    if (sortedByFrequency) {
        // Most used first; tags with equal counts follow in the order of their normalized names,
        // so the list does not jump between fetches.
        request.sortDescriptors = {{Tag::normalizedEntryCount, false}, {Tag::normalizedName, true}};
    } else {
        request.sortDescriptors = {{Tag::normalizedName, true}};
    }
    return fetchAs<VLTag>(managedObjectContext_, request, error);
}

std::optional<size_t> VLJournalIndex::allTagsCount(pf::Error* error) {
    return managedObjectContext_->countForFetchRequest(canonicalTagsRequest(), error);
}

std::optional<std::vector<VLJournalIndex::TagPtr>> VLJournalIndex::tagsBeginningWithString(
    const std::string& prefix, pf::Error* error) {
    pf::FetchRequest request(VLTag::entityName(),
                             parse("isCanonical = YES AND normalizedName BEGINSWITH %@",
                                   {pf::Value(pf::UTF16::lowercase(prefix))}),
                             {{Tag::name, true}});
    return fetchAs<VLTag>(managedObjectContext_, request, error);
}
