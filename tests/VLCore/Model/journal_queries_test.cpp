/*
 * Checks what a journal index answers about its entries: counts, lists, tags, neighbours,
 * fetched-results controllers and the identifiers it reads from URLs. Tests that need entries call
 * makeFixture first; it saves eight of them through the index and leaves their identifiers in e1
 * to e8, and the expected results are written in those names. The calendar settings are shared by
 * the dates the tests build and by the day, week and month limits the index works out, so both
 * sides must see the same ones. Queries return optionals, which keeps a failure apart from an
 * empty answer. The last test works from outside, changing files in the package and waiting until
 * the change reaches a controller's delegate.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "platform/coredata/FetchedResultsController.h"
#include "platform/foundation/Calendar.h"
#include "sqldb/src/SQLDatabase.h"
#include "tests/VLCore/Model/JournalIndexFixture.h"

namespace vltest {
namespace {

using Names = std::vector<std::string>;

// A small journal in Los Angeles time, Sunday-first unless a test says otherwise:
//   e1 Sun 10 Mar 2013 00:00:00  Travel, starred, photo
//   e2 Sun 10 Mar 2013 12:00:00  travel
//   e3 Mon 11 Mar 2013 00:00:00  Travel, Trains
//   e4 and e5 Sat 16 Mar 2013 09:30:00 (the same second)
//   e7 Sun 17 Mar 2013 10:00:00  photo
//   e6 Mon 31 Dec 2012 23:59:59  Work, starred
//   e8 Wed  1 Jun 2011 08:00:00  marked deleted
class JournalQueries : public JournalIndexFixture {
  protected:
    // The time zone and first weekday must be fixed before the base fixture sets itself up,
    // because dates, day limits and month names depend on them. The last argument is the first
    // weekday, counted from 1 for Sunday to 7 for Saturday.
    void SetUp() override {
        settings_ = std::make_unique<pf::ScopedCalendarSettings>("en_US", "America/Los_Angeles", 1);
        JournalIndexFixture::SetUp();
    }
    // The reverse of SetUp: the base fixture is taken down while the calendar settings still hold,
    // and only then are they released.
    void TearDown() override {
        JournalIndexFixture::TearDown();
        settings_.reset();
    }

    // Turns wall-clock parts into a moment using the calendar current at the time of the call.
    // Parts left out are zero, so local(2013, 3, 10) is midnight at the start of that day.
    static pf::Date local(int year, int month, int day, int hour = 0, int minute = 0,
                          int second = 0) {
        return pf::Calendar::current().date({year, month, day, hour, minute, second});
    }

    // Saves an entry through the index and returns the identifier by which the tests refer to it
    // from then on. The check is an EXPECT because ASSERT cannot be used in a function that
    // returns a value; after a failure the identifier still comes back.
    std::string save(const Entry& plan) {
        auto file = entryFile(plan);
        pf::Error error;
        EXPECT_TRUE(index_->saveEntryFile(*file, &error)) << error.debugDescription();
        return file->uuid();
    }

    // The saving order is not the date order: e7 goes in before e6, and the two oldest entries
    // come last. A list returned in order of insertion, or in its reverse, would not match the
    // newest-first lists expected by the tests.
    void makeFixture() {
        // After the text and tags come the starred flag, the photo flag and the creation date: e1
        // has both flags, e6 only the first and e7 only the second.
        e1 = save({"one", {"Travel"}, true, true, local(2013, 3, 10)});
        e2 = save({"two", {"travel"}, false, false, local(2013, 3, 10, 12)});
        e3 = save({"three", {"Travel", "Trains"}, false, false, local(2013, 3, 11)});
        e4 = save({"four", {}, false, false, local(2013, 3, 16, 9, 30)});
        e5 = save({"five", {}, false, false, local(2013, 3, 16, 9, 30)});
        e7 = save({"seven", {}, false, true, local(2013, 3, 17, 10)});
        e6 = save({"six", {"Work"}, true, false, local(2012, 12, 31, 23, 59, 59)});
        e8 = save({"eight", {}, false, false, local(2011, 6, 1, 8)});
        ASSERT_TRUE(mainContext()->save());
        // The entry's files are still in place, so deleteEntry keeps the row and marks it. The row
        // therefore still shows up in the timeline controller and among the neighbours, but not in
        // the counts.
        index_->deleteEntry(row(e8));
        ASSERT_TRUE(mainContext()->save());
        // Same second: the larger identifier comes first.
        later = std::max(e4, e5);
        earlier = std::min(e4, e5);
    }

    // Reads the identifiers in the order of the rows, so that comparing the result checks the
    // order as well as the content.
    template <class Rows>
    static Names uuids(const Rows& rows) {
        Names out;
        for (const auto& r : rows) {
            out.push_back(text(*r, "uuid"));
        }
        return out;
    }
    template <class Rows>
    static Names names(const Rows& rows) {
        Names out;
        for (const auto& r : rows) {
            out.push_back(text(*r, "name"));
        }
        return out;
    }

    std::unique_ptr<pf::ScopedCalendarSettings> settings_;
    // later and earlier are e4 and e5 arranged by identifier. Which of the two is which can differ
    // from run to run, so expectations that depend on their order use these names.
    std::string e1, e2, e3, e4, e5, e6, e7, e8, later, earlier;
};

TEST_F(JournalQueries, AnswerEachQueryOnTheFixture) {
    makeFixture();
    // A failed query becomes -1, which no case expects, so it cannot pass for a count of zero.
    auto count = [](std::optional<size_t> n) { return n ? static_cast<long>(*n) : -1L; };
    struct CountCase {
        const char* name;
        std::function<std::optional<size_t>()> query;
        long expected;
    };
    // Sunday 10 March 2013 is the day the clocks go forward in Los Angeles and has only 23 hours.
    // Its midnight plus 24 hours would be 01:00 on Monday and would take in e3, giving 3, so the
    // expected 2 holds the index to calendar days. The Sunday-first week runs from 10 to 16 March:
    // e1 to e5, without e7 on the 17th. The distinct days are 10, 11, 16 and 17 March and 31
    // December. e8 counts nowhere in this table.
    std::vector<CountCase> counts = {
        {"all years", [&] { return index_->entryCountForYear(std::nullopt, false); }, 7},
        {"2013", [&] { return index_->entryCountForYear(2013, false); }, 6},
        {"2013 starred", [&] { return index_->entryCountForYear(2013, true); }, 1},
        {"all starred", [&] { return index_->entryCountForYear(std::nullopt, true); }, 2},
        {"2011 (only a deleted row)", [&] { return index_->entryCountForYear(2011, false); }, 0},
        {"photos", [&] { return index_->entryCountForPhotos(); }, 2},
        {"day from its midnight, without the next midnight",
         [&] { return index_->entryCountForDate(local(2013, 3, 10, 15)); }, 2},
        {"the next day", [&] { return index_->entryCountForDate(local(2013, 3, 11, 23, 59)); }, 1},
        {"a day without entries", [&] { return index_->entryCountForDate(local(2013, 3, 12)); }, 0},
        {"Sunday-first week of a Wednesday",
         [&] { return index_->entryCountForWeekWithDate(local(2013, 3, 13, 18)); }, 5},
        {"Sunday-first week of its Sunday",
         [&] { return index_->entryCountForWeekWithDate(local(2013, 3, 10, 0)); }, 5},
        {"Sunday-first week of its Saturday",
         [&] { return index_->entryCountForWeekWithDate(local(2013, 3, 16, 23)); }, 5},
        {"distinct days", [&] { return index_->daysWithEntriesCount(); }, 5},
        {"canonical tags", [&] { return index_->allTagsCount(); }, 3},
    };
    for (const auto& c : counts) {
        EXPECT_EQ(count(c.query()), c.expected) << c.name;
    }

    struct ListCase {
        const char* name;
        std::function<std::optional<Names>()> query;
        Names expected;
    };
    // A failed query stays nullopt instead of turning into an empty list. The case for % needs
    // this: it expects a query that succeeds and finds nothing.
    auto rowsOf = [](const auto& rows) -> std::optional<Names> {
        return rows ? std::optional<Names>(uuids(*rows)) : std::nullopt;
    };
    auto tagsOf = [](const auto& rows) -> std::optional<Names> {
        return rows ? std::optional<Names>(names(*rows)) : std::nullopt;
    };
    // Travel leads by frequency with e1, e2 and e3, since Travel and travel are one tag; Trains
    // and Work have one entry each and follow by name. Prefixes match whatever their case. The %
    // is an ordinary character here: as a wildcard it would bring back all three tags where none
    // is expected.
    std::vector<ListCase> lists = {
        {"all entries, newest first, ties by identifier",
         [&] { return rowsOf(index_->allEntries()); },
         {e7, later, earlier, e3, e2, e1, e6}},
        {"2012", [&] { return rowsOf(index_->entriesForYear(2012, false)); }, {e6}},
        {"starred", [&] { return rowsOf(index_->entriesForYear(std::nullopt, true)); }, {e1, e6}},
        {"with photos", [&] { return rowsOf(index_->entriesWithPhotos()); }, {e7, e1}},
        {"deleted since iCloud",
         [&] { return rowsOf(index_->entriesDeletedSinceInitialiCloudLaunch()); },
         {e8}},
        {"tags by frequency",
         [&] { return tagsOf(index_->tagsWithEntriesSortedByFrequency(true)); },
         {"Travel", "Trains", "Work"}},
        {"tags by name",
         [&] { return tagsOf(index_->tagsWithEntriesSortedByFrequency(false)); },
         {"Trains", "Travel", "Work"}},
        {"tags beginning with TR",
         [&] { return tagsOf(index_->tagsBeginningWithString("TR")); },
         {"Trains", "Travel"}},
        {"tags beginning with trav",
         [&] { return tagsOf(index_->tagsBeginningWithString("trav")); },
         {"Travel"}},
        {"tags beginning with %", [&] { return tagsOf(index_->tagsBeginningWithString("%")); }, {}},
    };
    for (const auto& c : lists) {
        EXPECT_EQ(c.query(), std::optional<Names>(c.expected)) << c.name;
    }
    // A year is listed even when its only row is marked deleted: 2011 appears here although its
    // entry count above is 0. The years ascend, while the entries run from newest to oldest.
    EXPECT_EQ(index_->yearsWithEntries(), (std::vector<int>{2011, 2012, 2013}));
}

TEST_F(JournalQueries, TheWeekFollowsTheCalendarsFirstWeekday) {
    makeFixture();
    // Sunday is the telling day. With weeks starting on Sunday, 17 March opens a new week that
    // holds e7 alone; with weeks starting on Monday it closes the one begun on the 11th. In the
    // same way 10 March, Monday-first, ends the week of 4 March, so only e1 and e2 count. The
    // Saturday case asks at 09:00 and still gets the entries of 09:30, because the whole week
    // counts and not just the part before the given moment.
    struct Case {
        int firstWeekday;
        pf::Date date;
        size_t expected;
    };
    // Monday-first: Mon 11 - Sun 17 March holds e3, e4, e5, e7; Saturday-first: Sat 16 -
    // Fri 22 holds e4, e5, e7.
    for (const Case& c : std::vector<Case>{{1, local(2013, 3, 17, 10), 1},
                                           {2, local(2013, 3, 13, 18), 4},
                                           {2, local(2013, 3, 17, 10), 4},
                                           {2, local(2013, 3, 11), 4},
                                           {2, local(2013, 3, 10, 23), 2},
                                           {7, local(2013, 3, 16, 9), 3}}) {
        // The dates in the table were built before this override, under the fixture's settings.
        // The time zone is the same in both, so only the start of the week differs. The override
        // lasts for one pass of the loop.
        pf::ScopedCalendarSettings week("en_US", "America/Los_Angeles", c.firstWeekday);
        EXPECT_EQ(index_->entryCountForWeekWithDate(c.date), c.expected)
            << "first weekday " << c.firstWeekday << " date " << c.date.iso8601();
    }
}

TEST_F(JournalQueries, AnEmptyIndexHasNoYearsAndZeroCounts) {
    // An empty index still answers: the list of years is present but empty, and the counts are 0,
    // where nullopt would mean that the query failed.
    EXPECT_EQ(index_->yearsWithEntries(), std::vector<int>{});
    EXPECT_EQ(index_->entryCountForYear(std::nullopt, false), 0u);
    EXPECT_EQ(index_->daysWithEntriesCount(), 0u);
    // The fallback vector holds one null entry, so its size is 1. Should allEntries() fail, the
    // comparison with 0 fails too, and the error is not mistaken for an empty list.
    EXPECT_EQ(index_->allEntries().value_or(std::vector<VLJournalIndex::EntryPtr>{1}).size(), 0u);
}

TEST_F(JournalQueries, AFailedCountIsAnErrorNotANumber) {
    makeFixture();
    // Take the table away behind the store's back.
    SQLDatabase db(store_->path());
    ASSERT_TRUE(db.open());
    // The rename goes through a separate connection, so the index is not told of it and meets the
    // missing table only when it runs its next query.
    ASSERT_TRUE(db.executeUpdate("ALTER TABLE JournalEntry RENAME TO Gone;"));
    db.close();
    pf::Error error;
    // This call passes an error object to be filled in. The calls below leave it out and must
    // still report the failure, through nullopt alone.
    EXPECT_EQ(index_->entryCountForYear(std::nullopt, false, &error), std::nullopt);
    EXPECT_FALSE(error.domain.empty());
    EXPECT_EQ(index_->entryCountForDate(local(2013, 3, 10)), std::nullopt);
    EXPECT_EQ(index_->entryCountForPhotos(), std::nullopt);
    EXPECT_EQ(index_->daysWithEntriesCount(), std::nullopt);
    EXPECT_EQ(index_->allEntries(), std::nullopt);
    EXPECT_EQ(index_->yearsWithEntries(), std::nullopt);
}

TEST_F(JournalQueries, ControllersFilterSectionAndNameTheirCache) {
    makeFixture();
    // Flattens a controller's sections into pairs of name and identifiers, so that one comparison
    // covers the section names, their order and the order of the rows inside them.
    auto layout = [](const pf::FetchedResultsController& c) {
        std::vector<std::pair<std::string, Names>> out;
        for (const auto& s : c.sections()) {
            out.emplace_back(s.name(), uuids(s.objects()));
        }
        return out;
    };
    // The first two arguments are the year and the tag, with nullopt for no limit; the third keeps
    // only starred entries.
    auto all =
        index_->fetchedResultsControllerWithEntriesForYear(std::nullopt, std::nullopt, false, true);
    EXPECT_EQ(all->cacheName(), "EntriesForYear(null)");
    EXPECT_EQ(all->sectionNameKeyPath(), "monthSection");
    EXPECT_TRUE(all->fetchedObjects().empty());  // not fetched yet
    ASSERT_TRUE(all->performFetch());
    // Rows marked deleted stay in the timeline controller.
    EXPECT_EQ(layout(*all), (std::vector<std::pair<std::string, Names>>{
                                {"March 2013", {e7, later, earlier, e3, e2, e1}},
                                {"December 2012", {e6}},
                                {"June 2011", {e8}}}));

    // The tag filter takes every spelling.
    auto travel = index_->fetchedResultsControllerWithEntriesForYear(2013, std::string("Travel"),
                                                                     false, true);
    // The tag enters the cache name in lower case, after the year. Travel and travel select the
    // same rows, e2 with its lower-case tag included, so they can share one cache.
    EXPECT_EQ(travel->cacheName(), "EntriesForYear2013travel");
    ASSERT_TRUE(travel->performFetch());
    EXPECT_EQ(travel->fetchedObjects().size(), 3u);
    EXPECT_EQ(uuids(travel->fetchedObjects()), (Names{e3, e2, e1}));

    auto starred = index_->fetchedResultsControllerWithEntriesForYear(std::nullopt, std::string(""),
                                                                      true, false);
    EXPECT_EQ(starred->cacheName(), "");
    ASSERT_TRUE(starred->performFetch());
    EXPECT_EQ(uuids(starred->fetchedObjects()), (Names{e1, e6}));
    // Starred at the front keeps this name apart from that of the full list for the same year and
    // tag, whose rows differ. The name is there before any fetch.
    EXPECT_EQ(
        index_->fetchedResultsControllerWithEntriesForYear(2012, std::string("WORK"), true, true)
            ->cacheName(),
        "StarredEntriesForYear2012work");
}

TEST_F(JournalQueries, NeighboursAreNilAtBothEndsAndFollowChanges) {
    makeFixture();
    // Neighbours come from a list that includes rows marked deleted, so e8 is the older neighbour
    // of e6 and forms the old end. Of the two entries in one second, the larger identifier counts
    // as the newer.
    struct Case {
        std::string entry;
        bool inFuture;
        std::optional<std::string> expected;
    };
    for (const Case& c : std::vector<Case>{{e7, true, std::nullopt},
                                           {e8, false, std::nullopt},
                                           {e7, false, later},
                                           {earlier, true, later},
                                           {e3, false, e2},
                                           {e6, false, e8}}) {
        auto neighbour = index_->entryAdjacentTo(row(c.entry), c.inFuture);
        EXPECT_EQ(neighbour ? std::optional<std::string>(text(*neighbour, "uuid")) : std::nullopt,
                  c.expected)
            << c.entry << (c.inFuture ? " newer" : " older");
    }
    // A new newest entry becomes e7's newer neighbour.
    std::string e9 = save({"nine", {}, false, false, local(2013, 4, 1)});
    // Pending changes are processed here before the neighbour is asked for. The next test leaves
    // this call out and expects the answers to be current all the same.
    mainContext()->processPendingChanges();
    auto newer = index_->entryAdjacentTo(row(e7), true);
    ASSERT_TRUE(newer);
    EXPECT_EQ(text(*newer, "uuid"), e9);
    // A row of another context is not in the list.
    auto other = pf::ManagedObjectContext::make(pf::ConcurrencyType::Confinement, store_);
    auto foreign = index_->entryWithUuid(e3, other);
    // In the main context e3 has a newer neighbour, so the null expected below comes from the
    // row's context and not from e3 standing at an end of the list.
    ASSERT_TRUE(foreign);
    EXPECT_EQ(index_->entryAdjacentTo(foreign, true), nullptr);
}

// The neighbours are those of the main context as it stands when asked: a row saved a moment
// before, one of the same second, a deletion and a new date count at once, before the context
// has told anyone of them. A row marked deleted stays in the list.
TEST_F(JournalQueries, NeighboursFollowTheMainContextAtOnce) {
    makeFixture();
    const std::string none = "(none)";
    auto uuidOf = [&](const VLJournalIndex::EntryPtr& entry) {
        return entry ? text(*entry, "uuid") : none;
    };
    // Each entry's (older, newer) neighbours, asked right after a change.
    using Expected = std::vector<std::tuple<std::string, std::string, std::string>>;
    // Looks up each row anew, since the step before may have changed it, and asks for both of its
    // neighbours. The steps build on one another: each expectation holds only after all the
    // changes above it.
    auto check = [&](const char* step, const Expected& expected) {
        for (const auto& [entry, older, newer] : expected) {
            auto shown = row(entry);
            ASSERT_TRUE(shown) << step << ": " << entry;
            EXPECT_EQ(uuidOf(index_->entryAdjacentTo(shown, false)), older)
                << step << ": older of " << entry;
            EXPECT_EQ(uuidOf(index_->entryAdjacentTo(shown, true)), newer)
                << step << ": newer of " << entry;
        }
    };
    // Newest first: e7, later, earlier, e3, e2, e1, e6, e8.
    check("as written", {{e3, e2, earlier}, {e7, later, none}, {e8, none, e6}});

    // 14 March lies between e3 on the 11th and the pair on the 16th, so the neighbours change on
    // both sides: e3 gets e9 as newer and earlier gets it as older.
    std::string e9 = save({"nine", {}, false, false, local(2013, 3, 14)});
    check("a row saved a moment before", {{e9, e3, earlier}, {earlier, e9, later}, {e3, e2, e9}});

    // A third entry of the 09:30:00 second takes its place by identifier.
    std::string e10 = save({"ten", {}, false, false, local(2013, 3, 16, 9, 30)});
    std::vector<std::string> second = {e4, e5, e10};
    // Sorting through reverse iterators puts the largest identifier first, which is the
    // newest-first order within one second. With identifiers A < B < C, second becomes {C, B, A}:
    // C has B as older and e7 as newer, while A has e9 as older.
    std::sort(second.rbegin(), second.rend());
    check("a row of the same second", {{second[0], second[1], e7},
                                       {second[1], second[2], second[0]},
                                       {second[2], e9, second[1]},
                                       {e9, e3, second[2]}});

    // Its files gone, the row goes from the context at once.
    pf::Error error;
    // The files have to go first: deleteEntry then removes the row altogether. For e2 at the end
    // of this test the files remain, and the same call leaves its row in the list.
    ASSERT_TRUE(VLJournalEntryFile::removeEntry(e3, package_, &error)) << error.debugDescription();
    ASSERT_TRUE(index_->deleteEntry(row(e3), &error)) << error.debugDescription();
    ASSERT_FALSE(row(e3));
    check("a row deleted", {{e9, e2, second[2]}, {e2, e1, e9}});

    auto moved = index_->fileForUuid(e1, &error);
    ASSERT_TRUE(moved) << error.debugDescription();
    // The move from 10 March 2013 to 1 January 2014 changes both ends of the list: e2 now has e6
    // as its older neighbour, and e7 is no longer the newest.
    moved->setCreationDate(local(2014, 1, 1));
    ASSERT_TRUE(index_->saveEntryFile(*moved, &error)) << error.debugDescription();
    check("a row given a new date", {{e1, e7, none}, {e7, second[0], e1}, {e2, e6, e9}});

    // The mark leaves the date alone, so e2 keeps its place between e6 and e9.
    index_->deleteEntry(row(e2));
    check("a row marked deleted", {{e2, e6, e9}, {e6, e8, e2}});
}

// A package whose path holds the characters that pattern matching treats specially: URLs
// are matched against it literally.
TEST_F(JournalQueries, AnIdentifierIsMatchedFromAURLLiterally) {
    std::string documents = container_.rootPath() + "/Documents";
    std::string packagePath = documents + "/My*Jo?ur%na_l.vorlin";
    pf::Error error;
    auto package =
        VLJournalPackageFile::initWithURL(pf::URL::fileURL(packagePath, true), true, &error);
    ASSERT_TRUE(package) << error.debugDescription();
    // This index has a store file of its own beside the fixture's, because the package to match
    // against is given when an index is created.
    auto store = VLJournalIndex::prepareStoreAtURL(
        pf::URL::fileURL(container_.rootPath() + "/Other.sqlite"), &error);
    ASSERT_TRUE(store) << error.debugDescription();
    auto index =
        VLJournalIndex::initWithPersistentStoreCoordinator(store, package, nullptr, nullptr);
    const std::string id = "0123456789ABCDEF0123456789ABCDEF";
    struct Case {
        std::string path;
        std::optional<std::string> expected;
    };
    // The two lookalike folders would match if a special character acted as a wildcard: in
    // MyAnyJoYur100naZl the * would take Any, the ? Y, the % 100 and the _ Z. The last path begins
    // with the whole package path but goes on with an X, so comparing prefixes is not enough; the
    // package name must end at a slash. security.plist lies inside the package but belongs to no
    // entry.
    for (const Case& c : std::vector<Case>{
             {packagePath + "/entries/" + id + ".vlentry", id},
             {packagePath + "/photos/" + id + ".jpg", id},
             {packagePath + "/security.plist", std::nullopt},
             {documents + "/MyXJoXurXnaXl.vorlin/entries/" + id + ".vlentry", std::nullopt},
             {documents + "/MyAnyJoYur100naZl.vorlin/photos/" + id + ".jpg", std::nullopt},
             {documents + "/My*Jo?ur%na_l.vorlinX/entries/" + id + ".vlentry", std::nullopt}}) {
        EXPECT_EQ(index->associatedEntryIDForURL(pf::URL::fileURL(c.path)), c.expected) << c.path;
    }
    // The thread is fetched first because the index cannot be asked for it after the reset.
    // Nothing waits in between, so destroying the index must itself see the thread to its end.
    auto thread = index->refreshThread();
    index.reset();
    EXPECT_TRUE(thread->isFinished());
}

// Records the controller's changes by entry identifier.
class ChangeLog : public pf::FetchedResultsControllerDelegate {
  public:
    // Writes lines such as "+s April 2013". Every type other than Insert is logged as a removal.
    void controllerDidChangeSection(pf::FetchedResultsController&,
                                    const pf::FetchedResultsSectionInfo& section, size_t,
                                    pf::FetchedResultsChangeType type) override {
        lines.push_back((type == pf::FetchedResultsChangeType::Insert ? "+s " : "-s ") +
                        section.name());
    }
    // Writes a sign for the kind of change, the identifier and, if there is a new position, the
    // section and row: an insert at the very top ends in "@0.0". The tests look for deletions
    // without a position.
    void controllerDidChangeObject(pf::FetchedResultsController&,
                                   const std::shared_ptr<pf::ManagedObject>& object,
                                   std::optional<pf::IndexPath>, pf::FetchedResultsChangeType type,
                                   std::optional<pf::IndexPath> to) override {
        pf::Value uuid = object->valueForKey("uuid");
        std::string line = type == pf::FetchedResultsChangeType::Insert   ? "+ "
                           : type == pf::FetchedResultsChangeType::Delete ? "- "
                           : type == pf::FetchedResultsChangeType::Move   ? "> "
                                                                          : "* ";
        // string() gives a null pointer when the value holds no text; a question mark is logged
        // then.
        line += uuid.string() ? *uuid.string() : "?";
        if (to) {
            line += " @" + std::to_string(to->section) + "." + std::to_string(to->row);
        }
        lines.push_back(line);
    }
    // Compares whole lines, so a row reported at another position than the expected one is not
    // found.
    bool has(const std::string& line) const {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    std::vector<std::string> lines;
};

TEST_F(JournalQueries, AMonthControllerFollowsTheIndexingThread) {
    makeFixture();
    auto controller =
        index_->fetchedResultsControllerWithEntriesForYear(std::nullopt, std::nullopt, false, true);
    ASSERT_TRUE(controller->performFetch());
    ChangeLog log;
    // The delegate is set after the first fetch, so the log starts empty and holds only the
    // changes that follow.
    controller->setDelegate(&log);

    // A file arriving in the package (as a sync would write it) reaches the list through the
    // watcher and the indexing thread.
    auto aprilFile = entryFile({"april", {}, false, false, local(2013, 4, 2, 9)});
    pf::Error error;
    // Saving straight into the package, without saveEntryFile, leaves it to the index to discover
    // the file by itself.
    ASSERT_TRUE(aprilFile->saveToJournal(package_, &error)) << error.debugDescription();
    std::string april = aprilFile->uuid();
    // 2 April is newer than every fixture entry, so the row must appear as row 0 of section 0. The
    // new section is checked without waiting again and so has to be reported by the time the row
    // is seen.
    ASSERT_TRUE(pumpUntil([&] { return log.has("+ " + april + " @0.0"); }));
    EXPECT_TRUE(log.has("+s April 2013"));
    EXPECT_EQ(controller->sections().front().name(), "April 2013");
    // Lets the work on the new file finish before the log is emptied, so that the lines read next
    // belong to the deletion.
    waitForIndexing();

    // Its files deleted under coordination: the row goes, and its month with it.
    log.lines.clear();
    ASSERT_TRUE(VLJournalEntryFile::removeEntry(april, package_, &error))
        << error.debugDescription();
    ASSERT_TRUE(pumpUntil([&] { return log.has("- " + april); }));
    EXPECT_TRUE(log.has("-s April 2013"));
    EXPECT_EQ(controller->sections().front().name(), "March 2013");

    // An asynchronous removal through the index.
    log.lines.clear();
    auto file = index_->fileForUuid(e2, &error);
    ASSERT_TRUE(file) << error.debugDescription();
    ASSERT_TRUE(index_->deleteEntryFile(*file, &error)) << error.debugDescription();
    ASSERT_TRUE(pumpUntil([&] { return log.has("- " + e2); }));
    // Without e2, March still has five entries, so its section stays in front and the others keep
    // their order.
    EXPECT_EQ(uuids(controller->sections().front().objects()), (Names{e7, later, earlier, e3, e1}));
    // log was declared after controller and is destroyed before it, so the controller must let go
    // of it here.
    controller->setDelegate(nullptr);
}

}  // namespace
}  // namespace vltest
