/*
 * Checks that a fetched results controller keeps its sections and rows in step with a context, and
 * that the changes it reports are enough to turn the old layout into the new one. The fixture
 * saves five notes and opens a main-queue context on the same store. Tests then edit that context,
 * have the changes processed, and compare the controller's layout with literal layouts, with a
 * fresh fetch, or with a copy kept by the recording delegate. That copy is patched from the
 * reports alone, so it has to be taken from the controller before the first report arrives.
 */
#include "platform/coredata/FetchedResultsController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>

#include "platform/dispatch/DispatchQueue.h"
#include "tests/platform/coredata/TestModel.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/TestSeed.h"

namespace pftest {
namespace {

using Layout = std::vector<std::pair<std::string, std::vector<std::string>>>;

// The string is tested before it is dereferenced, so an object without a string key shows up as
// "(nil)" in a failed comparison.
std::string keyOf(const ManagedObject& o) {
    Value key = o.valueForKey("key");
    return key.string() ? *key.string() : "(nil)";
}

// Reduces the controller to section names and note keys, both in the controller's order. Comparing
// two layouts with == therefore checks the order of sections and rows as well as their content,
// but not which object instances are shown.
Layout layoutOf(const FetchedResultsController& c) {
    Layout out;
    for (const auto& s : c.sections()) {
        std::vector<std::string> keys;
        for (const auto& o : s.objects()) {
            keys.push_back(keyOf(*o));
        }
        out.emplace_back(s.name(), keys);
    }
    return out;
}

// Replays the reported changes on a copy of the old layout the way a table view applies a
// batch: deletes at old paths (descending), then inserts at new paths (ascending). The result
// must be the controller's new layout, and updates must point at rows that stay put.
class Replica : public FetchedResultsControllerDelegate {
  public:
    // Needs a controller that has fetched. Afterwards each batch patches the layout in place, so
    // the state carries over from one batch to the next.
    void reset(const FetchedResultsController& c) { layout = layoutOf(c); }

    // Only the lists of the current batch are emptied. The layout and the log outlive a batch, and
    // a test that wants the log of one change clears it itself.
    void controllerWillChangeContent(FetchedResultsController&) override {
        ++batches;
        sectionDeletes.clear();
        sectionInserts.clear();
        rowDeletes.clear();
        rowInserts.clear();
        updates.clear();
    }
    void controllerDidChangeSection(FetchedResultsController&, const FetchedResultsSectionInfo& s,
                                    size_t index, FetchedResultsChangeType type) override {
        if (type == FetchedResultsChangeType::Delete) {
            sectionDeletes.push_back(index);
        } else {
            // Sections are only opened or closed. A failed ASSERT returns from this callback
            // alone, so a change of another type is left out of the log while the test goes on.
            ASSERT_EQ(type, FetchedResultsChangeType::Insert);
            sectionInserts.emplace_back(index, s.name());
        }
        log.push_back(std::string(type == FetchedResultsChangeType::Delete ? "-s " : "+s ") +
                      s.name());
    }
    void controllerDidChangeObject(FetchedResultsController& c,
                                   const std::shared_ptr<ManagedObject>& object,
                                   std::optional<IndexPath> from, FetchedResultsChangeType type,
                                   std::optional<IndexPath> to) override {
        std::string key = keyOf(*object);
        switch (type) {
            case FetchedResultsChangeType::Delete:
                // The optional paths must fit the type: a delete has only an old path, an insert
                // only a new one, a move or an update both.
                ASSERT_TRUE(from && !to);
                rowDeletes.push_back(*from);
                log.push_back("- " + key);
                break;
            case FetchedResultsChangeType::Insert:
                ASSERT_TRUE(!from && to);
                rowInserts.emplace_back(*to, key);
                log.push_back("+ " + key);
                break;
            case FetchedResultsChangeType::Move:
                ASSERT_TRUE(from && to);
                // A move is replayed as a delete plus an insert, so it is ordered together with
                // the other rows. When "c" goes from the end of 2012 to the head of 2013 in {2014:
                // g}, {2013: d e f}, {2012: b bb c}, it is erased at section 2, row 2 and inserted
                // at section 1, row 0.
                rowDeletes.push_back(*from);
                rowInserts.emplace_back(*to, key);
                log.push_back("> " + key);
                break;
            case FetchedResultsChangeType::Update:
                ASSERT_TRUE(from && to);
                updates.emplace_back(*from, *to, key);
                // The controller must already answer with its new layout while it is still
                // reporting.
                EXPECT_EQ(c.indexPathForObject(*object), to);
                log.push_back("* " + key);
                break;
        }
    }
    void controllerDidChangeContent(FetchedResultsController& c) override {
        // Sorting through reverse iterators gives descending order, so an erase does not shift the
        // rows still to be erased. Deleting rows 0 and 1 of {a, b, c} takes 1, then 0 and leaves
        // c; in ascending order the second erase would hit c instead of b.
        std::sort(rowDeletes.rbegin(), rowDeletes.rend());
        for (const IndexPath& p : rowDeletes) {
            // A failed ASSERT here leaves the layout half replayed, so failures in later batches
            // may only be the result of the first one.
            ASSERT_LT(p.section, layout.size());
            auto& rows = layout[p.section].second;
            ASSERT_LT(p.row, rows.size());
            rows.erase(rows.begin() + static_cast<long>(p.row));
        }
        // Sections go after the row deletes, because the old row paths count the old sections.
        std::sort(sectionDeletes.rbegin(), sectionDeletes.rend());
        for (size_t s : sectionDeletes) {
            ASSERT_LT(s, layout.size());
            // Closing a section does not stand in for its rows: the controller has to report each
            // of them as deleted or moved, or some would be left here.
            EXPECT_TRUE(layout[s].second.empty()) << "rows left in deleted section " << s;
            layout.erase(layout.begin() + static_cast<long>(s));
        }
        // Insert indexes are positions in the finished layout, so the lower ones must be filled
        // first. Sections come before rows because a new row may belong to a section opened in the
        // same batch.
        std::sort(sectionInserts.begin(), sectionInserts.end());
        for (const auto& [s, name] : sectionInserts) {
            // An index equal to the size is valid and appends, hence LE here and LT for the
            // deletes.
            ASSERT_LE(s, layout.size());
            layout.insert(layout.begin() + static_cast<long>(s), {name, {}});
        }
        std::sort(rowInserts.begin(), rowInserts.end());
        for (const auto& [p, key] : rowInserts) {
            ASSERT_LT(p.section, layout.size());
            auto& rows = layout[p.section].second;
            ASSERT_LE(p.row, rows.size());
            rows.insert(rows.begin() + static_cast<long>(p.row), key);
        }
        // Compared at the end of each batch, so a wrong report fails in the batch that made it.
        EXPECT_EQ(layout, layoutOf(c));
        // An updated row is neither deleted nor inserted: it must already sit at its new path.
        for (const auto& [from, to, key] : updates) {
            ASSERT_LT(to.section, layout.size());
            ASSERT_LT(to.row, layout[to.section].second.size());
            EXPECT_EQ(layout[to.section].second[to.row], key);
        }
    }

    Layout layout;
    int batches = 0;
    // One entry per report in the order received: "-s" and "+s" with a section name, and "-", "+",
    // ">" and "*" with a key for a deleted, inserted, moved and updated row.
    std::vector<std::string> log;

  private:
    std::vector<size_t> sectionDeletes;
    std::vector<std::pair<size_t, std::string>> sectionInserts;
    // These are paths in the old layout, while the paths in rowInserts belong to the new one.
    std::vector<IndexPath> rowDeletes;
    std::vector<std::pair<IndexPath, std::string>> rowInserts;
    std::vector<std::tuple<IndexPath, IndexPath, std::string>> updates;
};

class FetchedResults : public StoreFixture {
  protected:
    void SetUp() override {
        // The notes are saved through a context of their own, so main_ starts without pending
        // changes and reads them from the store.
        store_ = open();
        auto seed = ManagedObjectContext::make(ConcurrencyType::Confinement, store_);
        auto travel = label(seed, "Travel");
        // year 2012: a b c; 2013: d e
        for (const char* key : {"a", "b", "c", "d", "e"}) {
            auto n = note(seed, key);
            n->setValue(Value(key[0] <= 'c' ? 2012 : 2013), "year");
            // One note of each year gets the label, which gives the relationship test a match in
            // both sections.
            if (key[0] == 'a' || key[0] == 'd') {
                n->addObject(travel, "labels");
            }
        }
        ASSERT_TRUE(seed->save());
        main_ = ManagedObjectContext::make(ConcurrencyType::MainQueue, store_);
    }

    // Year is both the section key and the first sort key, which keeps the notes of a section
    // together; key then orders the rows within it. The descending year puts 2013 before 2012.
    std::unique_ptr<FetchedResultsController> byYear(PredicatePtr predicate = nullptr) {
        FetchRequest request("Note", std::move(predicate), {{"year", false}, {"key", true}});
        auto c = std::make_unique<FetchedResultsController>(request, main_, "year");
        Error error;
        EXPECT_TRUE(c->performFetch(&error)) << error.debugDescription();
        // The copy is taken before the delegate is set, so the first reported batch applies to
        // exactly this layout. replica_ belongs to the fixture and outlives the controllers local
        // to a test body.
        replica_.reset(*c);
        c->setDelegate(&replica_);
        return c;
    }

    // Fetches through main_, so unsaved edits count: "bb" is found by its new key before any save.
    // The result is null when no note matches, and callers use it unchecked, so they must name a
    // note that exists.
    std::shared_ptr<ManagedObject> mainNote(const std::string& key) {
        auto rows = main_->executeFetchRequest(
            FetchRequest("Note", Predicate::parse("key == %@", {Value(key)})));
        return rows && !rows->empty() ? rows->front() : nullptr;
    }

    // What a fresh fetch of the same request gives, for comparison with a tracking controller.
    Layout fresh(const FetchedResultsController& c) {
        // Uses the same context, and with it the same pending changes, but has no delegate and so
        // adds nothing to the replica's log.
        FetchedResultsController again(c.fetchRequest(), main_, c.sectionNameKeyPath());
        EXPECT_TRUE(again.performFetch());
        return layoutOf(again);
    }

    std::shared_ptr<PersistentStoreCoordinator> store_;
    std::shared_ptr<ManagedObjectContext> main_;
    Replica replica_;
};

TEST_F(FetchedResults, SectionsFollowTheSortAndIndexPathsRoundTrip) {
    auto c = byYear();
    EXPECT_EQ(layoutOf(*c), (Layout{{"2013", {"d", "e"}}, {"2012", {"a", "b", "c"}}}));
    EXPECT_EQ(c->fetchedObjects().size(), 5u);
    for (size_t s = 0; s < c->sections().size(); ++s) {
        for (size_t r = 0; r < c->sections()[s].numberOfObjects(); ++r) {
            auto o = c->objectAtIndexPath({s, r});
            EXPECT_EQ(c->indexPathForObject(*o), (IndexPath{s, r}));
        }
    }
    // Without a section key path all rows fall into one section with an empty name.
    FetchedResultsController flat(FetchRequest("Note", nullptr, {{"key", false}}), main_);
    ASSERT_TRUE(flat.performFetch());
    ASSERT_EQ(flat.sections().size(), 1u);
    EXPECT_EQ(flat.sections()[0].name(), "");
    EXPECT_EQ(flat.sections()[0].numberOfObjects(), 5u);

    c->setDelegate(nullptr);
    // A label is not a Note, so the controller has no path for it and must say so with nullopt.
    auto other = label(main_, "z");
    EXPECT_EQ(c->indexPathForObject(*other), std::nullopt);

    // With a section key path and no matching rows there are no sections at all, not one empty
    // section.
    FetchedResultsController none(FetchRequest("Note", Predicate::parse("year == 1999")), main_,
                                  "year");
    ASSERT_TRUE(none.performFetch());
    EXPECT_TRUE(none.sections().empty());
}

TEST_F(FetchedResults, ABadRequestFailsWithAnError) {
    FetchedResultsController c(FetchRequest("Note", Predicate::parse("meta == 'x'")), main_);
    Error error;
    // The request is refused when it is fetched, not when the controller is built. The failure
    // must show in the return value and in the error, and leave no objects behind.
    EXPECT_FALSE(c.performFetch(&error));
    EXPECT_FALSE(error.localizedDescription.empty());
    EXPECT_TRUE(c.fetchedObjects().empty());
}

TEST_F(FetchedResults, ReportsEachKindOfChangeOfTheMainContext) {
    // The seeded notes do not set flagged, yet the expected layouts contain all of them, so an
    // unset flag has to count as NO.
    auto c = byYear(Predicate::parse("flagged == NO"));
    struct Case {
        const char* name;
        std::function<void()> change;
        std::vector<std::string> log;
        Layout after;
    };
    // The cases share one context and run in order, each starting from the layout the previous one
    // left. Adding, removing or reordering one changes the expected layouts of those after it.
    std::vector<Case> cases = {
        {"insert into an existing section",
         [&] { note(main_, "f")->setValue(Value(2013), "year"); },
         {"+ f"},
         {{"2013", {"d", "e", "f"}}, {"2012", {"a", "b", "c"}}}},
        {"insert opening a section",
         [&] { note(main_, "g")->setValue(Value(2014), "year"); },
         {"+s 2014", "+ g"},
         {{"2014", {"g"}}, {"2013", {"d", "e", "f"}}, {"2012", {"a", "b", "c"}}}},
        {"update in place",
         [&] { mainNote("b")->setValue(Value("new text"), "text"); },
         {"* b"},
         {{"2014", {"g"}}, {"2013", {"d", "e", "f"}}, {"2012", {"a", "b", "c"}}}},
        {"update of a sort key within the section",
         [&] { mainNote("a")->setValue(Value("bb"), "key"); },
         {"> bb"},
         {{"2014", {"g"}}, {"2013", {"d", "e", "f"}}, {"2012", {"b", "bb", "c"}}}},
        {"move to another section",
         [&] { mainNote("c")->setValue(Value(2013), "year"); },
         {"> c"},
         {{"2014", {"g"}}, {"2013", {"c", "d", "e", "f"}}, {"2012", {"b", "bb"}}}},
        {"update leaving the predicate",
         [&] { mainNote("e")->setValue(Value(true), "flagged"); },
         {"- e"},
         {{"2014", {"g"}}, {"2013", {"c", "d", "f"}}, {"2012", {"b", "bb"}}}},
        {"update entering the predicate",
         [&] { mainNote("e")->setValue(Value(false), "flagged"); },
         {"+ e"},
         {{"2014", {"g"}}, {"2013", {"c", "d", "e", "f"}}, {"2012", {"b", "bb"}}}},
        {"delete closing a section",
         [&] { main_->deleteObject(mainNote("g")); },
         {"-s 2014", "- g"},
         {{"2013", {"c", "d", "e", "f"}}, {"2012", {"b", "bb"}}}},
        {"last rows leave a section, one moves out",
         [&] {
             // 2012 holds b and bb at this point. Deleting b and moving bb to 2011 empties it, so
             // one batch closes 2012 and opens 2011, with the section entries logged ahead of the
             // rows.
             main_->deleteObject(mainNote("b"));
             mainNote("bb")->setValue(Value(2011), "year");
         },
         {"-s 2012", "+s 2011", "- b", "> bb"},
         {{"2013", {"c", "d", "e", "f"}}, {"2011", {"bb"}}}},
        {"a change of another entity reports nothing",
         [&] { label(main_, "Food"); },
         {},
         {{"2013", {"c", "d", "e", "f"}}, {"2011", {"bb"}}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        replica_.log.clear();
        k.change();
        // Has the pending edits reported now, so the log can be compared on the next line.
        main_->processPendingChanges();
        EXPECT_EQ(replica_.log, k.log);
        EXPECT_EQ(layoutOf(*c), k.after);
        // The literal layout above catches a mistake that the tracking controller and a fresh one
        // would share.
        EXPECT_EQ(layoutOf(*c), fresh(*c));
    }
    // Saving changes nothing the controller shows.
    int batches = replica_.batches;
    ASSERT_TRUE(main_->save());
    // Runs whatever the save left on the main queue, so that a late batch would be counted too.
    vltest::pumpMainQueue();
    EXPECT_EQ(replica_.batches, batches);
    EXPECT_EQ(layoutOf(*c), fresh(*c));
}

// A new entry edited again before the main context saves.
TEST_F(FetchedResults, FollowsChangesOfAnUnsavedInsert) {
    auto c = byYear();
    auto f = note(main_, "f");
    f->setValue(Value(2013), "year");
    main_->processPendingChanges();
    replica_.log.clear();
    // f has been reported but not saved. Its second edit must come as a move from 2013 to 2012,
    // not as another insert.
    f->setValue(Value(2012), "year");
    main_->processPendingChanges();
    EXPECT_EQ(replica_.log, std::vector<std::string>{"> f"});
    EXPECT_EQ(layoutOf(*c), fresh(*c));
}

TEST_F(FetchedResults, FollowsRelationshipPredicates) {
    auto c = byYear(Predicate::parse("ANY labels.normalized == 'travel'"));
    EXPECT_EQ(layoutOf(*c), (Layout{{"2013", {"d"}}, {"2012", {"a"}}}));
    // Reached through main_'s own note, so the label belongs to the context in which it is added
    // and removed.
    auto travel = mainNote("a")->objectsForKey("labels").front();
    mainNote("b")->addObject(travel, "labels");
    // d was the only match in 2013, so losing the label closes that section. Only the relationship
    // is edited here; no attribute of either note is set.
    mainNote("d")->removeObject(travel, "labels");
    main_->processPendingChanges();
    EXPECT_EQ(layoutOf(*c), (Layout{{"2012", {"a", "b"}}}));
    EXPECT_EQ(layoutOf(*c), fresh(*c));
}

TEST_F(FetchedResults, FollowsPushesFromAChildContextOnAnotherThread) {
    auto c = byYear();
    // The parent is main_, so the child's save hands its changes to main_. They reach the store
    // only with main_->save() further down.
    auto child = ManagedObjectContext::make(ConcurrencyType::PrivateQueue, main_);
    // Written on the child's queue and read on the main thread, hence atomic.
    std::atomic<bool> saved{false};
    child->perform([&] {
        auto n = note(child, "f");
        n->setValue(Value(2012), "year");
        auto rows = child->executeFetchRequest(
            FetchRequest("Note", Predicate::parse("key IN %@", {Value(Value::Array{"d", "e"})})));
        for (const auto& row : *rows) {
            child->deleteObject(row);
        }
        EXPECT_TRUE(child->save());
        saved = true;
    });
    // Two things are awaited: the child's save has returned, and main_'s controller has reported.
    // The main thread has to pump meanwhile, since it must be free to run the main queue's work.
    ASSERT_TRUE(vltest::pumpUntil([&] { return saved && replica_.batches > 0; }));
    vltest::pumpMainQueue();
    EXPECT_EQ(layoutOf(*c), (Layout{{"2012", {"a", "b", "c", "f"}}}));
    std::vector<std::string> log = replica_.log;
    // Only the set of reports is checked, not their order. Sorting puts "+" before "-", and "- d"
    // before "-s 2013" because a space sorts before "s".
    std::sort(log.begin(), log.end());
    EXPECT_EQ(log, (std::vector<std::string>{"+ f", "- d", "- e", "-s 2013"}));
    ASSERT_TRUE(main_->save());
    EXPECT_EQ(layoutOf(*c), fresh(*c));
}

TEST_F(FetchedResults, AResetContextIsFetchedAfresh) {
    auto c = byYear();
    note(main_, "f")->setValue(Value(2012), "year");
    main_->processPendingChanges();
    main_->reset();  // drops the unsaved "f"
    // No new performFetch() is made here: the controller has to fetch again by itself after the
    // reset.
    EXPECT_EQ(layoutOf(*c), (Layout{{"2013", {"d", "e"}}, {"2012", {"a", "b", "c"}}}));
    for (const auto& o : c->fetchedObjects()) {
        EXPECT_EQ(o->managedObjectContext(), main_.get());
    }
}

// A delegate that edits the context in the middle of a report: the second change is reported
// as a batch of its own, after the first.
TEST_F(FetchedResults, ChangesMadeByTheDelegateFollowAsTheirOwnBatch) {
    struct Editing : Replica {
        std::function<void()> edit;
        void controllerDidChangeObject(FetchedResultsController& c,
                                       const std::shared_ptr<ManagedObject>& object,
                                       std::optional<IndexPath> from, FetchedResultsChangeType type,
                                       std::optional<IndexPath> to) override {
            Replica::controllerDidChangeObject(c, object, from, type, to);
            // The callback is emptied before it runs. Otherwise the report of the delete it makes
            // would call it again.
            if (auto e = std::exchange(edit, nullptr)) {
                e();
            }
        }
    } editing;
    // editing is declared before the controller that points to it, so it is destroyed after it.
    FetchRequest request("Note", nullptr, {{"year", false}, {"key", true}});
    FetchedResultsController c(request, main_, "year");
    ASSERT_TRUE(c.performFetch());
    editing.reset(c);
    c.setDelegate(&editing);
    // Processing here happens inside the first batch's report. Were the delete delivered at once,
    // the start of its batch would clear the lists of the first, and the replay would fail.
    editing.edit = [&] {
        main_->deleteObject(mainNote("d"));
        main_->processPendingChanges();
    };
    note(main_, "f")->setValue(Value(2014), "year");
    main_->processPendingChanges();
    EXPECT_EQ(editing.batches, 2);
    EXPECT_EQ(editing.log, (std::vector<std::string>{"+s 2014", "+ f", "- d"}));
    EXPECT_EQ(layoutOf(c), (Layout{{"2014", {"f"}}, {"2013", {"e"}}, {"2012", {"a", "b", "c"}}}));
    EXPECT_EQ(layoutOf(c), fresh(c));
}

// Random edits, checked after each batch against a fresh fetch and the replayed change stream.
TEST_F(FetchedResults, RandomEditsKeepTheResultsAndTheReportedChangesRight) {
    auto c = byYear(Predicate::parse("flagged == NO"));
    // The generator's output for a given seed is fixed by the standard, and the draws use %
    // instead of a distribution, whose results differ between libraries.
    std::mt19937 random(vltest::testSeed(7));
    // Numbered keys stay unique, which makes the order by year and key total, so layouts can be
    // compared exactly.
    int next = 0;
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        int edits = 1 + static_cast<int>(random() % 6);
        for (int e = 0; e < edits; ++e) {
            // Fetched again before each edit, so notes inserted or deleted earlier in the same
            // batch are taken into account. There is no predicate, so flagged notes can be picked
            // and come back into the results.
            auto rows = main_->executeFetchRequest(FetchRequest("Note"));
            ASSERT_TRUE(rows);
            int action = static_cast<int>(random() % 5);
            // Inserting when no note is left also keeps the modulo below from dividing by zero.
            if (action == 0 || rows->empty()) {
                auto n = note(main_, "n" + std::to_string(next++));
                // Only four years are used, so notes often share a section and sections open and
                // close.
                n->setValue(Value(2010 + static_cast<int>(random() % 4)), "year");
                continue;
            }
            auto row = (*rows)[random() % rows->size()];
            switch (action) {
                case 1:
                    main_->deleteObject(row);
                    break;
                case 2:
                    row->setValue(Value(2010 + static_cast<int>(random() % 4)), "year");
                    break;
                case 3:
                    row->setValue(Value(random() % 3 == 0), "flagged");
                    break;
                default:
                    // text is neither a sort key nor part of the predicate, so this edit alone
                    // must not move a row.
                    row->setValue(Value("t" + std::to_string(random())), "text");
                    break;
            }
        }
        main_->processPendingChanges();
        // Saves after rounds 4, 9 and so on up to 59, so batches start both from saved and from
        // unsaved changes.
        if (round % 5 == 4) {
            ASSERT_TRUE(main_->save());
        }
        EXPECT_EQ(layoutOf(*c), fresh(*c));
        // The replica has been patched by all batches so far and was not reset in between.
        EXPECT_EQ(replica_.layout, layoutOf(*c));
    }
}

}  // namespace
}  // namespace pftest
