/*
 * Exercises a full-text search operation against a real journal store and index file. A test saves
 * entries through the fixture, takes the filter, sort order and section key path from a list
 * controller, and runs the operation on a background queue. It then compares the object IDs,
 * sections and index paths with the list's order. Entry files reach the index at once, but rows
 * count only after the main context is saved, so the order of those two steps matters. A shared
 * recorder collects the completion callbacks, which arrive on a worker thread.
 */
#include "VLCore/Model/VLSearchOperation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/coredata/FetchedResultsController.h"
#include "platform/dispatch/OperationQueue.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/Log.h"
#include "tests/VLCore/Model/JournalIndexFixture.h"

namespace vltest {
namespace {

using Names = std::vector<std::string>;

using Sections = std::vector<std::pair<std::string, Names>>;

// Counts and identifies completion callbacks. The callback runs on the queue's thread while the
// test thread reads, so the vectors are guarded by the mutex. Operations are kept as raw pointers
// for identity checks; the recorder does not own them.
class Recorder : public VLSearchOperationDelegate {
  public:
    void searchOperationDidComplete(VLSearchOperation& operation) override {
        std::lock_guard lock(mutex);
        completed.push_back(&operation);
        threads.push_back(std::this_thread::get_id());
    }
    size_t calls() {
        std::lock_guard lock(mutex);
        return completed.size();
    }
    std::mutex mutex;
    std::vector<const VLSearchOperation*> completed;
    std::vector<std::thread::id> threads;
};

// Fixture that adds a fixed locale and time zone, a queue and a recorder to the journal index.
// Each test gets a fresh instance, so the recorder starts with no calls.
class SearchOperation : public JournalIndexFixture {
  protected:
    void SetUp() override {
        // Installed before the base fixture so that everything created there already sees this
        // locale and zone. Section titles such as "March 2013" are compared literally and depend
        // on it.
        settings_ = std::make_unique<pf::ScopedCalendarSettings>("en_US", "Europe/Lisbon");
        JournalIndexFixture::SetUp();
    }
    void TearDown() override {
        // Operations hold the index, so the queue has to drain before the base fixture takes the
        // store down. The calendar settings go last, mirroring SetUp.
        queue_.waitUntilAllOperationsAreFinished();
        JournalIndexFixture::TearDown();
        settings_.reset();
    }

    // Builds the date with the current calendar, so it is meaningful only after SetUp has
    // installed the settings. Without an hour it gives noon, which puts two entries of the same
    // day in the same second.
    static pf::Date local(int year, int month, int day, int hour = 12) {
        return pf::Calendar::current().date({year, month, day, hour});
    }
    // Must name the file that index_ writes to; the searches open it separately through this URL.
    pf::URL ftsURL() const {
        return pf::URL::fileURL(container_.rootPath() +
                                "/Library/Application Support/indexes/fts.db");
    }

    // Writes the entry through the index and returns its uuid. It does not save the main context,
    // so callers do that themselves when the row has to be found. A failed save is recorded, but
    // the test goes on.
    std::string save(const Entry& plan) {
        auto file = entryFile(plan);
        pf::Error error;
        EXPECT_TRUE(index_->saveEntryFile(*file, &error)) << error.debugDescription();
        return file->uuid();
    }

    // Set up as the entry list does: order, filter and sections copied from its controller.
    std::shared_ptr<VLSearchOperation> makeSearch(const std::string& text,
                                                  const pf::FetchedResultsController& list) {
        auto op = VLSearchOperation::initWithSearchText(
            text, VLSearchIndex::initWithIndexFileURL(ftsURL()), index_);
        op->setResultSortDescriptors(list.fetchRequest().sortDescriptors);
        // The list contributes just its request and section key path; its own fetched rows are not
        // consulted. Tests that need another filter or key path override these setters before
        // run().
        op->setFilterPredicate(list.fetchRequest().predicate);
        op->setSectionNameKeyPath(list.sectionNameKeyPath());
        op->setDelegate(recorder_);
        return op;
    }
    std::shared_ptr<pf::FetchedResultsController> timeline(
        std::optional<std::string> tag = std::nullopt, bool starred = false) {
        return index_->fetchedResultsControllerWithEntriesForYear(std::nullopt, tag, starred, true);
    }
    // Queues the operation and blocks until it finishes, then hands it back so that calls can be
    // chained. Anything to be configured or cancelled must be done before this.
    std::shared_ptr<VLSearchOperation> run(std::shared_ptr<VLSearchOperation> op) {
        queue_.addOperation(op);
        op->waitUntilFinished();
        return op;
    }

    std::string uuidOf(const pf::ObjectID& id) {
        auto object = mainContext()->existingObjectWithID(id);
        // A missing row becomes "(none)", so a wrong ID shows up as a readable mismatch instead of
        // a null dereference.
        return object ? text(*object, "uuid") : "(none)";
    }
    Names uuids(const std::vector<pf::ObjectID>& ids) {
        Names out;
        for (const auto& id : ids) {
            out.push_back(uuidOf(id));
        }
        return out;
    }
    // Flattens sections into name and uuid pairs for comparison. It dereferences op.sections(), so
    // use it only when a section key path was set.
    Sections sections(const VLSearchOperation& op) {
        Sections out;
        for (const auto& s : *op.sections()) {
            out.emplace_back(s.name(), uuids(s.objects()));
            EXPECT_EQ(s.numberOfObjects(), s.objects().size());
        }
        return out;
    }

    // Harbour entries in March 2013 (two in the same second) and December 2012, one starred
    // and tagged; others without the word.
    void makeFixture() {
        m10 = save({"A walk by the harbour", {"Travel"}, true, false, local(2013, 3, 10)});
        m11 = save({"harbour lights", {"travel"}, false, false, local(2013, 3, 11)});
        s1 = save({"harbour again", {}, false, false, local(2013, 3, 16)});
        s2 = save({"the harbour, once more", {}, false, false, local(2013, 3, 16)});
        d31 = save({"Harbour at new year", {}, false, false, local(2012, 12, 31)});
        save({"nothing to see", {}, false, false, local(2013, 3, 12)});
        hardly = save({"hardly anything", {}, false, false, local(2013, 2, 1)});
        // A failed ASSERT here returns from makeFixture() only; the calling test would still
        // continue.
        ASSERT_TRUE(mainContext()->save());
        // s1 and s2 share a date, so the list's order falls back to the uuid, larger first. The
        // uuids are not known in advance, hence the comparison here.
        later = std::max(s1, s2);
        earlier = std::min(s1, s2);
    }

    std::unique_ptr<pf::ScopedCalendarSettings> settings_;
    std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
    pf::OperationQueue queue_{"search", 1};
    std::string m10, m11, s1, s2, d31, hardly, later, earlier;
};

TEST_F(SearchOperation, ReturnsIDsInTheListsOrderWithItsSections) {
    makeFixture();
    auto list = timeline();
    struct Case {
        const char* query;
        Sections expected;
    };
    for (const Case& c : std::vector<Case>{
             {"harbour", {{"March 2013", {later, earlier, m11, m10}}, {"December 2012", {d31}}}},
             {"harb*", {{"March 2013", {later, earlier, m11, m10}}, {"December 2012", {d31}}}},
             {"ha*",
              {{"March 2013", {later, earlier, m11, m10}},
               {"February 2013", {hardly}},
               {"December 2012", {d31}}}}}) {
        SCOPED_TRACE(c.query);
        auto op = run(makeSearch(c.query, *list));
        // Joining the expected sections gives the expected flat list, so the IDs and the sections
        // are held to one order.
        Names all;
        for (const auto& [name, ids] : c.expected) {
            all.insert(all.end(), ids.begin(), ids.end());
        }
        EXPECT_EQ(uuids(*op->fetchedObjectIDs()), all);
        EXPECT_EQ(sections(*op), c.expected);
        ASSERT_EQ(recorder_->calls(), 1u);
        EXPECT_NE(recorder_->threads.front(), std::this_thread::get_id());
        // Emptied so that the next query again expects exactly one call.
        recorder_->completed.clear();
        recorder_->threads.clear();
        EXPECT_EQ(op->delegate(), nullptr);  // released at the end
    }

    auto op = run(makeSearch("harbour", *list));
    const auto& ids = *op->fetchedObjectIDs();
    // Section 0 holds four hits, so flat position 4 is the first row of section 1, and row 2 of
    // section 0 is flat position 2.
    EXPECT_EQ(op->objectIDAtIndexPath({1, 0}), ids[4]);
    EXPECT_EQ(op->objectIDAtIndexPath({0, 2}), ids[2]);
    EXPECT_EQ(op->indexPathForObjectID(ids[3]), (pf::IndexPath{0, 3}));
    EXPECT_EQ(op->indexPathForObjectID(ids[4]), (pf::IndexPath{1, 0}));
    auto rows = index_->allEntries();
    ASSERT_TRUE(rows);
    // Goes through all rows, hits or not: an index path must exist for exactly those in the
    // result.
    for (const auto& row : *rows) {
        std::string uuid = text(*row, "uuid");
        bool hit = std::find(ids.begin(), ids.end(), row->objectID()) != ids.end();
        EXPECT_EQ(op->indexPathForObjectID(row->objectID()).has_value(), hit) << uuid;
    }
}

TEST_F(SearchOperation, TakesTheListsFilter) {
    makeFixture();
    EXPECT_EQ(
        uuids(*run(makeSearch("harbour", *timeline(std::string("TRAVEL"))))->fetchedObjectIDs()),
        (Names{m11, m10}));
    EXPECT_EQ(uuids(*run(makeSearch("harbour", *timeline(std::nullopt, true)))->fetchedObjectIDs()),
              (Names{m10}));
}

TEST_F(SearchOperation, LeavesOutHitsWithoutARow) {
    makeFixture();
    // A full-text row whose entry has no row yet, and an entry saved only in the main context.
    searchQueue_->inSearchIndex([](VLSearchIndex& index) {
        EXPECT_TRUE(index.updateEntryWithID("0123456789ABCDEF0123456789ABCDEF", "harbour ghost",
                                            std::nullopt, nullptr));
    });
    // Deliberately not followed by a main context save. With one, this entry of 20 March would be
    // the newest hit and head the list.
    save({"harbour, unsaved row", {}, false, false, local(2013, 3, 20)});
    auto op = run(makeSearch("harbour", *timeline()));
    EXPECT_EQ(uuids(*op->fetchedObjectIDs()), (Names{later, earlier, m11, m10, d31}));
}

TEST_F(SearchOperation, NoHitStillReportsAndEmptySectionsStayEmpty) {
    makeFixture();
    auto op = run(makeSearch("zebra", *timeline()));
    EXPECT_EQ(recorder_->calls(), 1u);
    // No hits gives an empty list, not a null one, and likewise for the sections below.
    EXPECT_TRUE(op->fetchedObjectIDs()->empty());
    ASSERT_TRUE(op->sections());
    EXPECT_TRUE(op->sections()->empty());
    EXPECT_EQ(op->indexPathForObjectID(pf::ObjectID()), std::nullopt);

    // Without a section key path there are no sections at all.
    auto flat = makeSearch("harbour", *timeline());
    flat->setSectionNameKeyPath(std::nullopt);
    run(flat);
    EXPECT_EQ(flat->fetchedObjectIDs()->size(), 5u);
    EXPECT_EQ(flat->sections(), nullptr);
}

TEST_F(SearchOperation, SectionsAreRunsAndNilValuesBelongToNone) {
    std::string a = save({"harbour a", {"Travel"}, false, false, local(2013, 3, 3)});
    std::string b = save({"harbour b", {}, false, false, local(2013, 3, 2)});
    std::string c = save({"harbour c", {"Travel"}, false, false, local(2013, 3, 1)});
    ASSERT_TRUE(mainContext()->save());
    // Newest first gives a, b, c. The untagged b stays in the IDs but in no section, and it splits
    // the two "Travel" entries into separate sections of the same name.
    auto op = makeSearch("harbour", *timeline());
    op->setSectionNameKeyPath("tags.name");  // nil for an entry without tags
    run(op);
    EXPECT_EQ(uuids(*op->fetchedObjectIDs()), (Names{a, b, c}));
    EXPECT_EQ(sections(*op), (Sections{{"Travel", {a}}, {"Travel", {c}}}));
}

TEST_F(SearchOperation, IDsAndSectionsEqualThoseOfAFullFetch) {
    makeFixture();
    // Entries over many months and years, some starred, some without the word: hits enough
    // for the long-list lookup.
    std::vector<std::string> hits = {m10, m11, s1, s2, d31};
    // Eight of the 90 texts (i = 5, 16, ... 82) lack the word, leaving 82 hits plus the five of
    // the fixture. Year and month both follow from i % 12, so the dates fall into twelve different
    // months, four of which hold the starred entries.
    for (int i = 0; i < 90; ++i) {
        bool word = i % 11 != 5;
        std::string uuid = save({word ? "harbour " + std::to_string(i) : "quiet",
                                 {},
                                 i % 3 == 0,
                                 false,
                                 local(2010 + i % 4, 1 + i * 5 % 12, 1 + i % 27, i % 24)});
        if (word) {
            hits.push_back(uuid);
        }
    }
    ASSERT_TRUE(mainContext()->save());
    pf::Value::Array hitValues(hits.begin(), hits.end());
    ASSERT_GE(hitValues.size(), 70u);
    // Takes the first match without checking, so the uuid must belong to a row that still exists.
    auto entryWith = [&](const std::string& uuid) {
        return mainContext()
            ->executeFetchRequest(pf::FetchRequest(
                "JournalEntry", pf::Predicate::parse("uuid == %@", {pf::Value(uuid)})))
            ->front();
    };

    // Again after rows changed between searches: one hit deleted, one moved to another month
    // onto the second of two others.
    for (bool changed : {false, true}) {
        if (changed) {
            mainContext()->deleteObject(entryWith(m11));
            // hits[10] is the entry made with i = 6, because i = 5 has no hit. It moves from July
            // 2012 to the very second of s1 and s2, so three rows are now ordered by uuid alone.
            entryWith(hits[10])->setValue(pf::Value(local(2013, 3, 16)), "creationDate");
            ASSERT_TRUE(mainContext()->save());
        }
        // Covers a text key, no sections, numbers or flags, and a path through a relationship that
        // may be empty.
        const std::optional<std::string> keyPaths[] = {
            std::string("monthSection"), std::nullopt, std::string("creationYear"),
            std::string("starred"), std::string("tags.name")};
        for (bool starredOnly : {false, true}) {
            auto list = timeline(std::nullopt, starredOnly);
            for (const auto& keyPath : keyPaths) {
                SCOPED_TRACE(keyPath.value_or("no sections") + (starredOnly ? ", starred" : "") +
                             (changed ? ", after changes" : ""));
                auto op = makeSearch("harbour", *list);
                op->setSectionNameKeyPath(keyPath);
                run(op);

                // The same rows as full objects, sectioned by their own values.
                pf::FetchRequest request(
                    "JournalEntry",
                    pf::Predicate::andPredicate(
                        {pf::Predicate::parse("uuid IN %@", {pf::Value(hitValues)}),
                         list->fetchRequest().predicate}),
                    list->fetchRequest().sortDescriptors);
                auto rows = mainContext()->executeFetchRequest(request);
                ASSERT_TRUE(rows);
                std::vector<pf::ObjectID> ids;
                std::vector<std::pair<std::string, std::vector<pf::ObjectID>>> expected;
                std::optional<std::string> current;
                for (const auto& row : *rows) {
                    ids.push_back(row->objectID());
                    if (!keyPath) {
                        continue;
                    }
                    pf::Value v;
                    if (keyPath->find('.') == std::string::npos) {
                        v = row->valueForKey(*keyPath);
                    } else {
                        std::vector<pf::Value> values;
                        row->valuesForKeyPath({"tags", "name"}, values);
                        // With several values the first one names the section, and with none the
                        // row has no section.
                        v = values.empty() ? pf::Value() : values.front();
                    }
                    std::optional<std::string> name;
                    if (v.string()) {
                        name = *v.string();
                    } else if (!v.isNull()) {
                        name = v.integer() ? std::to_string(*v.integer()) : v.debugDescription();
                    }
                    // A section grows only while neighbouring rows have the same name; a name seen
                    // earlier but interrupted starts a new section.
                    if (name && current && *name == *current) {
                        expected.back().second.push_back(row->objectID());
                    } else if (name) {
                        expected.emplace_back(*name, std::vector<pf::ObjectID>{row->objectID()});
                    }
                    // Also set when the name is missing, so a row without a value ends the current
                    // run.
                    current = name;
                }
                EXPECT_EQ(*op->fetchedObjectIDs(), ids);
                if (!keyPath) {
                    EXPECT_EQ(op->sections(), nullptr);
                    continue;
                }
                ASSERT_TRUE(op->sections());
                std::vector<std::pair<std::string, std::vector<pf::ObjectID>>> actual;
                for (const auto& section : *op->sections()) {
                    actual.emplace_back(section.name(), section.objects());
                }
                EXPECT_EQ(actual, expected);
                if (*keyPath == "monthSection") {
                    // Guards against a comparison that passes on too little data: the entries span
                    // 14 months, or five when only starred ones are listed.
                    EXPECT_GT(actual.size(), starredOnly ? 2u : 10u);
                }
            }
        }
    }
}

TEST_F(SearchOperation, ACancelledSearchCallsNoDelegate) {
    makeFixture();
    auto op = makeSearch("harbour", *timeline());
    // Cancelled before it is queued, yet it must still finish, or the wait in run() would never
    // return.
    op->cancel();
    run(op);
    EXPECT_EQ(recorder_->calls(), 0u);
    EXPECT_TRUE(op->fetchedObjectIDs()->empty());
}

TEST_F(SearchOperation, SurvivesBeingCancelledByTheNextKeystroke) {
    makeFixture();
    // These match the early prefixes such as "h*", giving those searches many rows, but not the
    // final query.
    for (int i = 0; i < 300; ++i) {
        save({"harbour filler " + std::to_string(i),
              {},
              false,
              {},
              local(2010, 1 + i % 12, 1 + i % 28)});
    }
    ASSERT_TRUE(mainContext()->save());
    auto list = timeline();
    std::string typed;
    std::vector<std::shared_ptr<VLSearchOperation>> ops;
    for (char ch : std::string("harbour again")) {
        typed += ch;
        // Cancels the earlier searches before the new one is added, so the last one is never
        // cancelled.
        queue_.cancelAllOperations();
        std::string query = VLSearchIndex::stringByAppendingPrefixCharToCurrentTokenInSearchString(
            typed, typed.size());
        // Kept alive here so that the recorder's raw pointers can still be compared at the end.
        ops.push_back(makeSearch(query, *list));
        queue_.addOperation(ops.back());
    }
    queue_.waitUntilAllOperationsAreFinished();
    ASSERT_FALSE(ops.back()->isCancelled());
    // The last query, "harbour again*", finds only the entry that says so.
    EXPECT_EQ(uuids(*ops.back()->fetchedObjectIDs()), (Names{s1}));
    // Held to the end of the test, so read the vector directly below: calls() would lock the same
    // non-recursive mutex and deadlock.
    std::lock_guard lock(recorder_->mutex);
    // How many earlier searches finish before their cancellation depends on timing, so only an
    // upper bound is certain. The last callback must come from the last search.
    EXPECT_LE(recorder_->completed.size(), ops.size());
    EXPECT_EQ(recorder_->completed.back(), ops.back().get());
}

TEST_F(SearchOperation, FailuresEndWithoutACallback) {
    makeFixture();
    // Starts after the fixture is built, so the messages checked below come from the two failing
    // searches.
    pf::LogCapture log;
    // An index that cannot be opened: its folder is a file.
    writeFile(container_.rootPath() + "/blocked", "x");
    auto broken = VLSearchOperation::initWithSearchText(
        "harbour",
        VLSearchIndex::initWithIndexFileURL(
            pf::URL::fileURL(container_.rootPath() + "/blocked/fts.db")),
        index_);
    broken->setDelegate(recorder_);
    run(broken);
    EXPECT_TRUE(log.contains("Failed to open search index"));
    EXPECT_EQ(broken->delegate(), recorder_);  // kept: nothing was searched

    // A fetch the store refuses.
    auto refused = makeSearch("harbour", *timeline());
    refused->setFilterPredicate(pf::Predicate::parse("location == 'somewhere'"));
    run(refused);
    EXPECT_TRUE(log.contains("Search query error"));
    // Unlike the unopened index above, this search got as far as the fetch, so the delegate is
    // released, though it was never called.
    EXPECT_EQ(refused->delegate(), nullptr);
    EXPECT_EQ(recorder_->calls(), 0u);
}

}  // namespace
}  // namespace vltest
