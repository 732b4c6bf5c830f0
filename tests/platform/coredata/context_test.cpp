/*
 * Checks how managed object contexts stack on one another and on a store, using five notes that
 * are saved afresh for each test. Edits go into a main-queue context or into a child made on top
 * of it. Saving the child moves its changes one level up, and only the save of the main context
 * writes them to the store. Contexts opened directly on the store serve as readers that show what
 * has been persisted at a given point. Other tests record the posted change notifications, or run
 * two kinds of fetch over the same pending changes and compare the results.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/coredata/CoreDataErrors.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/platform/coredata/TestModel.h"
#include "tests/support/RunLoopPump.h"

namespace pftest {
namespace {

// Collects the context notifications of one context.
class Recorder {
  public:
    // The handler captures this, so a Recorder has to stay at one address while its context can
    // still post. The ASSERT_TRUE inside the lambda leaves only the lambda: a notification without
    // changes marks the test as failed, but the test body runs on.
    Recorder(const char* name, const std::shared_ptr<ManagedObjectContext>& context)
        : observer_(NotificationCenter::defaultCenter().addObserver(
              name, context.get(), nullptr, [this](const Notification& n) {
                  const ObjectChanges* changes = ManagedObjectContext::changesOf(n);
                  ASSERT_TRUE(changes);
                  seen.push_back(*changes);
              })) {}

    // One entry per notification, in order of arrival. It is declared before observer_, so it is
    // destroyed after it and the handler's target outlives the observer handle.
    std::vector<ObjectChanges> seen;

  private:
    std::shared_ptr<NotificationObserver> observer_;
};

// Every object passed in needs a string under "key", since the result is dereferenced unchecked.
// Because the keys are sorted, comparisons made through this helper test membership and
// duplicates, not the order of a fetch.
std::vector<std::string> keysOf(const std::vector<std::shared_ptr<ManagedObject>>& objects) {
    std::vector<std::string> out;
    for (const auto& o : objects) {
        out.push_back(*o->valueForKey("key").string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The store is declared before the context that sits on it, so main_ is released first at
// teardown.
class Contexts : public StoreFixture {
  protected:
    // The seed context saves before main_ exists, so main_ starts with no pending changes and
    // finds the notes in the store. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        store_ = open();
        auto seed = ManagedObjectContext::make(ConcurrencyType::Confinement, store_);
        auto travel = label(seed, "Travel");
        // The tests rely on these values: words runs from 0 for a to 4 for e, and the text is
        // "text a" and so on.
        for (const char* key : {"a", "b", "c", "d", "e"}) {
            auto n = note(seed, key, std::string("text ") + key);
            n->setValue(Value(static_cast<int64_t>(key[0] - 'a')), "words");
            // Years alternate by letter: a, c and e get 2012, b and d get 2013. For d, 'd' - 'a'
            // is 3, 3 % 2 is 1, so the year is 2013.
            n->setValue(Value(2012 + (key[0] - 'a') % 2), "year");
            // Only a and b carry the Travel label, which gives that label two notes on its inverse
            // side.
            if (key[0] <= 'b') {
                n->addObject(travel, "labels");
            }
        }
        ASSERT_TRUE(seed->save());
        main_ = ManagedObjectContext::make(ConcurrencyType::MainQueue, store_);
    }

    // Looks the note up by its current key in main_ on every call, pending changes included. A
    // note that was deleted or given another key is therefore no longer found under the old one;
    // the expectation then fails and the result is null, which callers dereference directly.
    std::shared_ptr<ManagedObject> mainNote(const std::string& key) {
        auto rows = main_->executeFetchRequest(
            FetchRequest("Note", Predicate::parse("key == %@", {Value(key)})));
        EXPECT_TRUE(rows && rows->size() == 1) << key;
        return rows && !rows->empty() ? rows->front() : nullptr;
    }

    std::shared_ptr<PersistentStoreCoordinator> store_;
    std::shared_ptr<ManagedObjectContext> main_;
};

// The parent saves nothing here, so every difference from the seeded rows that the child reports
// must come from the parent's pending changes.
TEST_F(Contexts, AChildSeesItsParentsUnsavedInsertsUpdatesAndDeletes) {
    note(main_, "f", "new");
    mainNote("b")->setValue(Value("changed"), "text");
    mainNote("b")->setValue(Value(2020), "year");
    // The ID is taken before the delete, because afterwards mainNote("c") would find nothing.
    ObjectID c = mainNote("c")->objectID();
    main_->deleteObject(mainNote("c"));
    auto food = label(main_, "Food");
    mainNote("e")->addObject(food, "labels");
    // Removes the Travel label, the only one a has, so that b is the single match left for
    // 'travel' below.
    mainNote("a")->removeObject(mainNote("a")->objectsForKey("labels").front(), "labels");

    auto child = ManagedObjectContext::make(ConcurrencyType::PrivateQueue, main_);
    child->performAndWait([&] {
        EXPECT_EQ(keys(child), (std::vector<std::string>{"a", "b", "d", "e", "f"}));
        EXPECT_EQ(keys(child, Predicate::parse("text == 'changed'")),
                  std::vector<std::string>{"b"});
        EXPECT_EQ(keys(child, Predicate::parse("ANY labels.normalized == 'travel'")),
                  std::vector<std::string>{"b"});
        EXPECT_EQ(keys(child, Predicate::parse("ANY labels.normalized == 'food'")),
                  std::vector<std::string>{"e"});
        EXPECT_EQ(*child->countForFetchRequest(FetchRequest("Note")), 5u);
        EXPECT_EQ(
            *child->countForFetchRequest(FetchRequest("Note", Predicate::parse("year == 2012"))),
            2u);  // a and e; c is gone and b moved to 2020
        // The new note f has no year, which accounts for the leading empty value. The others are
        // 2012 from a and e, 2013 from d and 2020 from b.
        FetchRequest years("Note", nullptr, {{"year", true}});
        years.propertyToFetch = "year";
        years.returnsDistinctResults = true;
        EXPECT_EQ(*child->fetchValues(years),
                  (std::vector<Value>{Value(), Value(2012), Value(2013), Value(2020)}));

        // Limits and sort orders hold across the parent's changes.
        FetchRequest firstTwo("Note", nullptr, {{"key", false}});
        firstTwo.fetchLimit = 2;
        EXPECT_EQ(keysOf(*child->executeFetchRequest(firstTwo)),
                  (std::vector<std::string>{"e", "f"}));
        // The years left are b 2020, d 2013, and a and e with 2012, so descending order with a
        // limit of 2 gives b, then d. In the store b still has 2013 and would tie with d.
        FetchRequest byYear("Note", Predicate::parse("year != nil"),
                            {{"year", false}, {"key", true}});
        byYear.fetchLimit = 2;
        auto rows = *child->executeFetchRequest(byYear);
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0]->valueForKey("key"), Value("b"));
        EXPECT_EQ(rows[1]->valueForKey("key"), Value("d"));

        // Faults and relationships read through the parent too.
        auto b = child->existingObjectWithID(mainNote("b")->objectID());
        ASSERT_TRUE(b);
        EXPECT_EQ(b->valueForKey("text"), Value("changed"));
        EXPECT_EQ(b->objectsForKey("labels").size(), 1u);
        // The parent's delete hides the object from the child.
        Error error;
        EXPECT_FALSE(child->existingObjectWithID(c, &error));
        EXPECT_TRUE(error.is(kCocoaErrorDomain, kCoreDataError));
    });
}

// Follows one set of changes through both saves: an insert with a new label, an edit of a and a
// delete of b.
TEST_F(Contexts, AChildSavePushesIntoItsParentAndTheParentSavePersists) {
    Recorder didSave(kManagedObjectContextDidSaveNotification, main_);
    Recorder mainChanges(kManagedObjectContextObjectsDidChangeNotification, main_);
    auto child = ManagedObjectContext::make(ConcurrencyType::PrivateQueue, main_);
    // Declared outside the block so that the same two ID values can be checked again after each
    // save. They are assigned once and later stop being temporary without being reassigned.
    ObjectID inserted, labelID;
    child->performAndWait([&] {
        auto f = note(child, "f", "from the child");
        auto l = label(child, "Child");
        f->addObject(l, "labels");
        inserted = f->objectID();
        labelID = l->objectID();
        EXPECT_TRUE(inserted.isTemporaryID());
        // The sort makes the indexes below dependable: rows[0] is a and rows[1] is b.
        auto rows = *child->executeFetchRequest(FetchRequest(
            "Note", Predicate::parse("key IN %@", {Value(Value::Array{Value("a"), Value("b")})}),
            {{"key", true}}));
        rows[0]->setValue(Value("edited in the child"), "text");
        child->deleteObject(rows[1]);
        Error error;
        ASSERT_TRUE(child->save(&error)) << error.debugDescription();
    });
    // The parent has the changes, unsaved; the store does not.
    EXPECT_TRUE(main_->hasChanges());
    EXPECT_EQ(keys(main_), (std::vector<std::string>{"a", "c", "d", "e", "f"}));
    EXPECT_EQ(mainNote("a")->valueForKey("text"), Value("edited in the child"));
    // Looked up with the child's still temporary ID: the parent's copy of the inserted note is
    // registered under the same identity.
    auto f = main_->objectRegisteredForID(inserted);
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->isInserted());
    EXPECT_EQ(keysOf({f}), std::vector<std::string>{"f"});
    EXPECT_EQ(f->objectsForKey("labels").size(), 1u);
    ASSERT_EQ(mainChanges.seen.size(), 1u);  // the push posted in the parent
    // The two inserts are the note f and the label Child; the one delete is b.
    EXPECT_EQ(mainChanges.seen[0].inserted.size(), 2u);
    EXPECT_EQ(mainChanges.seen[0].deleted.size(), 1u);
    EXPECT_FALSE(mainChanges.seen[0].updated.empty());

    // This reader goes around main_ and still lists b but not f, which shows that the child's save
    // stopped at the parent. It is kept and asked again after the parent's save.
    auto reader = ManagedObjectContext::make(ConcurrencyType::Confinement, store_);
    EXPECT_EQ(keys(reader), (std::vector<std::string>{"a", "b", "c", "d", "e"}));

    Error error;
    ASSERT_TRUE(main_->save(&error)) << error.debugDescription();
    ASSERT_EQ(didSave.seen.size(), 1u);
    EXPECT_EQ(didSave.seen[0].insertedIDs.size(), 2u);
    EXPECT_EQ(didSave.seen[0].deletedIDs.size(), 1u);
    // The child's ID became permanent with the parent's save: the same ID value everywhere.
    EXPECT_FALSE(inserted.isTemporaryID());
    // The note was created before its label, and the test expects the saved IDs in that order.
    EXPECT_EQ(didSave.seen[0].insertedIDs[0], inserted);
    EXPECT_EQ(keys(reader), (std::vector<std::string>{"a", "c", "d", "e", "f"}));
    auto fromReader = reader->existingObjectWithID(inserted);
    ASSERT_TRUE(fromReader);
    EXPECT_EQ(fromReader->valueForKey("text"), Value("from the child"));
    // The label's ID was handed out in the child as well, and it too must match what a context on
    // the store reads back.
    EXPECT_EQ(fromReader->objectIDsForKey("labels"), std::vector<ObjectID>{labelID});
}

TEST_F(Contexts, AReadContextSeesOnlySavedState) {
    auto reader = ManagedObjectContext::make(ConcurrencyType::PrivateQueue, store_);
    // Fetched before main_ changes anything, so the reader holds its own object for a across both
    // the unsaved edit and the save.
    auto stale = reader->existingObjectWithID(mainNote("a")->objectID());
    mainNote("a")->setValue(Value("unsaved"), "text");
    note(main_, "z");
    reader->performAndWait([&] {
        EXPECT_EQ(keys(reader), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
        EXPECT_EQ(stale->valueForKey("text"), Value("text a"));
        EXPECT_EQ(*reader->countForFetchRequest(
                      FetchRequest("Note", Predicate::parse("text == 'unsaved'"))),
                  0u);
    });
    ASSERT_TRUE(main_->save());
    reader->performAndWait([&] {
        // A fetch brings unchanged objects up to date.
        EXPECT_EQ(keys(reader, Predicate::parse("text == 'unsaved'")),
                  std::vector<std::string>{"a"});
        EXPECT_EQ(stale->valueForKey("text"), Value("unsaved"));
    });
}

// Covers both directions of the relationship: deleting a note updates its label, and deleting the
// label updates the note that remains.
TEST_F(Contexts, DeletingNullifiesTheInverseRelationship) {
    auto a = mainNote("a");
    auto travel = a->objectsForKey("labels").front();
    EXPECT_EQ(travel->objectsForKey("notes").size(), 2u);
    main_->deleteObject(a);
    EXPECT_TRUE(a->isDeleted());
    // The inverse side drops a at once, before any save, and the predicate fetch below agrees with
    // it.
    EXPECT_EQ(keysOf(travel->objectsForKey("notes")), std::vector<std::string>{"b"});
    EXPECT_EQ(keys(main_, Predicate::parse("ANY labels.name == 'Travel'")),
              std::vector<std::string>{"b"});
    ASSERT_TRUE(main_->save());
    // Once the delete is saved, the object no longer belongs to a context, although the test still
    // holds a pointer to it.
    EXPECT_EQ(a->managedObjectContext(), nullptr);
    main_->deleteObject(travel);
    ASSERT_TRUE(main_->save());

    auto reader = ManagedObjectContext::make(ConcurrencyType::Confinement, store_);
    auto rows = *reader->executeFetchRequest(FetchRequest("Note", nullptr, {{"key", true}}));
    ASSERT_EQ(keysOf(rows), (std::vector<std::string>{"b", "c", "d", "e"}));
    // With a gone, the first row by key is b, the last note that carried Travel. Its label list
    // must be empty after the label's own delete.
    EXPECT_TRUE(rows[0]->objectsForKey("labels").empty());
    EXPECT_EQ(*reader->countForFetchRequest(FetchRequest("Label")), 0u);

    // Inserted and deleted before any save: nothing reaches the store.
    auto temp = note(main_, "temp");
    main_->deleteObject(temp);
    EXPECT_FALSE(main_->hasChanges());
}

// The two keys lie in different places: k exists only as an unsaved insert in the parent, while a
// is a stored row. Both have to be found when the child's save is pushed, or the parent would end
// up with two notes under one key.
TEST_F(Contexts, APushedInsertOfAKeyTheParentHoldsUpdatesIt) {
    auto unsaved = note(main_, "k", "parent's");
    auto child = ManagedObjectContext::make(ConcurrencyType::Confinement, main_);
    // The child asked before the parent inserted: it inserts the same key itself.
    auto mine = note(child, "k", "child's");
    auto again = note(child, "a", "child's a");  // a stored key
    auto l = label(child, "L");
    mine->addObject(l, "labels");
    Error error;
    ASSERT_TRUE(child->save(&error)) << error.debugDescription();
    // The child's object takes over the ID of the parent's object during the save. The values go
    // the other way: the child's text and label land on the parent's note.
    EXPECT_EQ(mine->objectID(), unsaved->objectID());
    EXPECT_EQ(again->objectID(), mainNote("a")->objectID());
    EXPECT_EQ(*main_->countForFetchRequest(FetchRequest("Note", Predicate::parse("key == 'k'"))),
              1u);
    EXPECT_EQ(unsaved->valueForKey("text"), Value("child's"));
    EXPECT_EQ(unsaved->objectsForKey("labels").size(), 1u);
    EXPECT_EQ(mainNote("a")->valueForKey("text"), Value("child's a"));
    // The child keeps working with the object under its new identity.
    mine->setValue(Value("again"), "text");
    // This second save has to travel as an update through the ID taken over above, so the parent's
    // k changes again rather than gaining a twin.
    ASSERT_TRUE(child->save(&error)) << error.debugDescription();
    EXPECT_EQ(unsaved->valueForKey("text"), Value("again"));
    ASSERT_TRUE(main_->save(&error)) << error.debugDescription();
    auto reader = ManagedObjectContext::make(ConcurrencyType::Confinement, store_);
    EXPECT_EQ(keys(reader), (std::vector<std::string>{"a", "b", "c", "d", "e", "k"}));
}

// Which object a pushed insert merges into follows the parent's view at the push: its unsaved
// deletes and key changes count, and an earlier insert of the same push holds its key too.
TEST_F(Contexts, APushedInsertMergesIntoWhatTheParentShowsNow) {
    // After these edits the parent shows no a and no b, but it does show bb, which is the stored b
    // under a new key. The store itself still has a and b, so matching against stored keys would
    // choose the wrong objects.
    main_->deleteObject(mainNote("a"));
    auto renamed = mainNote("b");
    renamed->setValue(Value("bb"), "key");
    auto child = ManagedObjectContext::make(ConcurrencyType::Confinement, main_);
    // The outcomes differ by key: a and b become new notes, bb merges into the renamed note, c
    // merges into the stored one, and the second n merges into the first.
    auto a = note(child, "a", "new a");
    auto b = note(child, "b", "new b");
    auto bb = note(child, "bb", "into the renamed b");
    auto c = note(child, "c", "into c");
    auto firstN = note(child, "n", "first n");
    auto secondN = note(child, "n", "second n");
    // Enough new keys that the parent's rows are tested one by one rather than looked up.
    std::vector<std::string> expected = {"a", "b", "bb", "c", "d", "e", "n"};
    // Adds m100 to m179. They are appended after "n", hence the sort that follows.
    for (int i = 0; i < 80; ++i) {
        expected.push_back("m" + std::to_string(100 + i));
        note(child, expected.back(), "m");
    }
    std::sort(expected.begin(), expected.end());
    Error error;
    ASSERT_TRUE(child->save(&error)) << error.debugDescription();
    EXPECT_EQ(bb->objectID(), renamed->objectID());
    EXPECT_EQ(c->objectID(), mainNote("c")->objectID());
    EXPECT_EQ(secondN->objectID(), firstN->objectID());
    // The new b must not be joined to the note that used to have that key, even though the stored
    // row still says b at this point.
    EXPECT_NE(b->objectID(), renamed->objectID());
    EXPECT_EQ(keys(main_), expected);
    ASSERT_TRUE(main_->save(&error)) << error.debugDescription();
    auto reader = ManagedObjectContext::make(ConcurrencyType::Confinement, store_);
    EXPECT_EQ(keys(reader), expected);
    // The saved texts tell merged notes from lost ones: n keeps the later insert's text, and a has
    // the new text although the old a is deleted in the same save.
    const std::vector<std::pair<std::string, std::string>> texts = {{"a", "new a"},
                                                                    {"b", "new b"},
                                                                    {"bb", "into the renamed b"},
                                                                    {"c", "into c"},
                                                                    {"n", "second n"}};
    for (const auto& [key, text] : texts) {
        auto rows = reader->executeFetchRequest(
            FetchRequest("Note", Predicate::parse("key == %@", {Value(key)})));
        ASSERT_TRUE(rows && rows->size() == 1) << key;
        EXPECT_EQ(rows->front()->valueForKey("text"), Value(text)) << key;
    }
}

// Announcements are batched: several edits in one turn arrive as a single notification, and what
// an object counts as depends on what was announced earlier.
TEST_F(Contexts, ChangesArePostedOnTheContextsQueue) {
    Recorder changes(kManagedObjectContextObjectsDidChangeNotification, main_);
    auto n = note(main_, "x");
    mainNote("a")->setValue(Value("edit"), "text");
    EXPECT_TRUE(changes.seen.empty());  // processed at the end of the main queue's turn
    ASSERT_TRUE(vltest::pumpUntil([&] { return !changes.seen.empty(); }));
    ASSERT_EQ(changes.seen.size(), 1u);
    EXPECT_EQ(changes.seen[0].inserted, std::vector<std::shared_ptr<ManagedObject>>{n});
    EXPECT_EQ(keysOf(changes.seen[0].updated), std::vector<std::string>{"a"});

    // An insert announced before is announced as updated when it changes again unsaved.
    n->setValue(Value("again"), "text");
    // Posts what is pending right away instead of waiting for the run loop, so the count can be
    // checked on the next line.
    main_->processPendingChanges();
    ASSERT_EQ(changes.seen.size(), 2u);
    EXPECT_TRUE(changes.seen[1].inserted.empty());
    EXPECT_EQ(changes.seen[1].updated, std::vector<std::shared_ptr<ManagedObject>>{n});
    // Inserted, announced and deleted before a save: announced as deleted, never updated.
    auto gone = note(main_, "gone");
    // The insert has to be announced before the delete, since this case is about an object that
    // observers already know.
    main_->processPendingChanges();
    gone->setValue(Value("x"), "text");
    main_->deleteObject(gone);
    main_->processPendingChanges();
    EXPECT_TRUE(changes.seen.back().updated.empty());
    EXPECT_EQ(changes.seen.back().deleted, std::vector<std::shared_ptr<ManagedObject>>{gone});

    // A private context processes at the end of each performed block, on its queue.
    auto background = ManagedObjectContext::make(ConcurrencyType::PrivateQueue, store_);
    Recorder backgroundChanges(kManagedObjectContextObjectsDidChangeNotification, background);
    std::atomic<bool> done{false};
    background->perform([&] {
        note(background, "y");
        done = true;
    });
    // The block uses locals by reference, so the test must not leave this scope before the block
    // has run. The flag is atomic because it is set on the context's queue and read here.
    ASSERT_TRUE(vltest::pumpUntil([&] { return done.load(); }));
    // The flag is set inside the block, before the context processes its changes at the block's
    // end. Reading through the queue waits for that step and keeps the read of seen on the queue
    // that writes it.
    background->performAndWait([&] { EXPECT_EQ(backgroundChanges.seen.size(), 1u); });

    // Resetting invalidates everything.
    main_->reset();
    ASSERT_FALSE(changes.seen.empty());
    EXPECT_TRUE(changes.seen.back().invalidatedAll);
    EXPECT_EQ(n->managedObjectContext(), nullptr);
    EXPECT_FALSE(main_->hasChanges());
}

// Both contexts change words, but only the other one changes year and only main_ changes text, so
// each kind of merge can be told apart.
TEST_F(Contexts, RefreshingTurnsAnObjectBackIntoAFault) {
    auto a = mainNote("a");
    a->setValue(Value("mine"), "text");
    a->setValue(Value(99), "words");
    auto other = ManagedObjectContext::make(ConcurrencyType::Confinement, store_);
    auto theirs = other->existingObjectWithID(a->objectID());
    theirs->setValue(Value(7), "words");
    theirs->setValue(Value(2030), "year");
    ASSERT_TRUE(other->save());

    main_->refreshObject(a, true);  // keeps the unsaved changes, reads the rest
    EXPECT_EQ(a->valueForKey("text"), Value("mine"));
    // The store now has 7, but the unsaved 99 wins while changes are kept.
    EXPECT_EQ(a->valueForKey("words"), Value(99));
    EXPECT_EQ(a->valueForKey("year"), Value(2030));
    // Drops the unsaved edits. The fault check comes before any value is read, since reading loads
    // the row again; then words is the other context's 7 and text is the seeded one.
    main_->refreshObject(a, false);
    EXPECT_TRUE(a->isFault());
    EXPECT_FALSE(main_->hasChanges());
    EXPECT_EQ(a->valueForKey("words"), Value(7));
    EXPECT_EQ(a->valueForKey("text"), Value("text a"));
}

// The object fetch serves as the reference: for each request, fetchObjectIDs must return the same
// IDs and values without going through the objects.
TEST_F(Contexts, IDFetchesMatchFullFetchesOverUnsavedChanges) {
    // A stored transformable value, read back through the ID fetch's decoding.
    auto seed = ManagedObjectContext::make(ConcurrencyType::Confinement, store_);
    auto d = *seed->executeFetchRequest(FetchRequest("Note", Predicate::parse("key == 'd'")));
    d.front()->setValue(Value(Value::Dictionary{{"k", Value("v")}}), "meta");
    d.front()->setValue(Value(Date(1000.0)), "created");
    ASSERT_TRUE(seed->save());

    // Pending changes in the parent and, on top, in a child.
    note(main_, "f", "new")->setValue(Value(2013), "year");
    mainNote("b")->setValue(Value("changed"), "text");
    mainNote("b")->setValue(Value(2020), "year");
    mainNote("a")->setValue(Value(Date(500.0)), "created");
    main_->deleteObject(mainNote("c"));
    mainNote("e")->addObject(label(main_, "Food"), "labels");
    // The child adds a layer of its own: it inserts g, moves d to 2020, gives the parent's unsaved
    // f a meta value and deletes e. It then shows a, b, d, f and g, while the parent shows a, b,
    // d, e and f.
    auto child = ManagedObjectContext::make(ConcurrencyType::Confinement, main_);
    auto childNote = [&](const char* key) {
        return child
            ->executeFetchRequest(FetchRequest("Note", Predicate::parse("key == %@", {Value(key)})))
            ->front();
    };
    note(child, "g", "child")->setValue(Value(2012), "year");
    childNote("d")->setValue(Value(2020), "year");
    childNote("f")->setValue(Value(Value::Dictionary{{"k", Value("w")}}), "meta");
    child->deleteObject(childNote("e"));

    // The arguments come last with a default, so rows whose predicate has no %@ can leave them
    // out.
    struct Case {
        const char* predicate;  // nullptr: every note
        std::vector<SortDescriptor> sort;
        size_t limit;
        std::vector<std::string> properties;
        std::vector<Value> arguments = {};
    };
    // A list long enough, and covering enough of the table, to be tested row by row.
    Value::Array manyKeys = {Value("a"), Value("b"), Value("d"), Value("f"), Value("g")};
    for (int i = 0; i < 70; ++i) {
        manyKeys.push_back(Value("x" + std::to_string(i)));
    }
    // Sorting by year alone with a limit of 3 cuts through a tie: in the parent a and e have 2012,
    // d and f have 2013, so both fetches must pick the same one of d and f. Naming "key" twice
    // must yield the value twice, and an empty property list must yield IDs with no values.
    const Case cases[] = {
        {nullptr, {}, 0, {}},
        {nullptr, {{"key", true}}, 0, {"key", "year", "meta", "created"}},
        {nullptr, {{"year", false}, {"key", true}}, 0, {"text"}},
        {nullptr, {{"year", true}}, 3, {"year"}},
        {"year == 2012", {{"key", false}}, 0, {"key"}},
        {"text BEGINSWITH 'text'", {{"created", true}}, 2, {"created", "key"}},
        {"ANY labels.normalized == 'travel'", {{"key", true}}, 0, {"key"}},
        {"ANY labels.normalized == 'food'", {}, 0, {"words"}},
        {"key IN {'a', 'c', 'e', 'g'}", {{"words", false}}, 0, {"meta"}},
        {"key IN %@", {{"year", false}, {"key", true}}, 0, {"key", "year"}, {Value(manyKeys)}},
        {"key IN %@", {{"created", true}}, 2, {}, {Value(manyKeys)}},
        {"key IN %@", {{"year", false}, {"key", true}}, 0, {"key", "key"}, {Value(manyKeys)}},
    };
    // A root context without changes reads the rows straight from the store.
    auto clean = ManagedObjectContext::make(ConcurrencyType::Confinement,
                                            main_->persistentStoreCoordinator());
    for (const auto& context : {clean, main_, child}) {
        for (const Case& c : cases) {
            FetchRequest request(
                "Note", c.predicate ? Predicate::parse(c.predicate, c.arguments) : nullptr, c.sort);
            request.fetchLimit = c.limit;
            request.propertiesToFetch = c.properties;
            // Each entry pairs an ID with its values in the order the properties were asked for,
            // so a swapped column shows up as a difference.
            std::vector<std::pair<ObjectID, std::vector<Value>>> expected, actual;
            auto objects = context->executeFetchRequest(request);
            ASSERT_TRUE(objects);
            for (const auto& o : *objects) {
                std::vector<Value> values;
                for (const auto& p : c.properties) {
                    values.push_back(o->valueForKey(p));
                }
                expected.emplace_back(o->objectID(), values);
            }
            auto rows = context->fetchObjectIDs(request);
            ASSERT_TRUE(rows);
            for (const auto& row : *rows) {
                actual.emplace_back(row.objectID, row.values);
            }
            std::string where = std::string(c.predicate ? c.predicate : "all") + " in " +
                                (context == clean   ? "clean"
                                 : context == main_ ? "parent"
                                                    : "child");
            // Unsorted fetches have no defined order.
            if (c.sort.empty()) {
                // The sizes are compared first for a readable message; is_permutation would only
                // report false.
                EXPECT_EQ(actual.size(), expected.size()) << where;
                EXPECT_TRUE(std::is_permutation(actual.begin(), actual.end(), expected.begin(),
                                                expected.end()))
                    << where;
            } else {
                EXPECT_EQ(actual, expected) << where;
            }
        }
    }
}

// The predicates parse, and the failure comes when they are checked against the model: unknown
// names, values or operators that do not suit a property's type, a property compared with another
// property, and sorting by meta or by a relationship. The caller gets an empty result and an
// error.
TEST_F(Contexts, BadFetchRequestsFailWithAnError) {
    const FetchRequest bad[] = {
        FetchRequest("Nope"),
        FetchRequest("Note", Predicate::parse("nope == 1")),
        FetchRequest("Note", Predicate::parse("key == 3")),
        FetchRequest("Note", Predicate::parse("created == 'today'")),
        FetchRequest("Note", Predicate::parse("words BEGINSWITH 'x'")),
        FetchRequest("Note", Predicate::parse("meta == 'x'")),
        FetchRequest("Note", Predicate::parse("key IN 'abc'")),
        FetchRequest("Note", Predicate::parse("labels.nope == 'x'")),
        FetchRequest("Note", Predicate::parse("SELF == 'x'")),
        FetchRequest("Note", Predicate::parse("key == text")),
        FetchRequest("Note", Predicate::parse("words ==[c] 1")),
        FetchRequest("Note", nullptr, {{"meta", true}}),
        FetchRequest("Note", nullptr, {{"labels", true}}),
    };
    for (const FetchRequest& request : bad) {
        Error error;
        EXPECT_FALSE(main_->executeFetchRequest(request, &error))
            << (request.predicate ? request.predicate->format() : request.entityName);
        EXPECT_TRUE(error.is(kCocoaErrorDomain, kCoreDataError)) << error.debugDescription();
        // Counting must refuse the same requests, here without an error argument.
        EXPECT_FALSE(main_->countForFetchRequest(request));
    }
    // Distinct years cannot be sorted by key: 2012 belongs to a, c and e, so that one value has no
    // single key to sort by.
    FetchRequest distinct("Note", nullptr, {{"key", true}});
    distinct.propertyToFetch = "year";
    distinct.returnsDistinctResults = true;
    EXPECT_FALSE(main_->fetchValues(distinct));
    EXPECT_FALSE(main_->fetchValues(FetchRequest("Note")));  // no property
    FetchRequest unknown("Note");
    // One unknown name fails the whole request, even next to a valid one.
    unknown.propertiesToFetch = {"key", "nope"};
    EXPECT_FALSE(main_->fetchObjectIDs(unknown));
    EXPECT_FALSE(main_->fetchObjectIDs(FetchRequest("Note", nullptr, {{"meta", true}})));
}

}  // namespace
}  // namespace pftest
