// Every predicate and sort the journal index, its queries, the tag rules and the search
// operation use selects the same rows from the store (SQL) and from pending changes (memory).
#include <gtest/gtest.h>

#include "platform/coredata/ManagedObjectContext.h"
#include "platform/foundation/Calendar.h"
#include "tests/VLCore/CoreData/JournalFixture.h"

namespace {

using pf::ConcurrencyType;
using pf::FetchRequest;
using pf::ManagedObjectContext;
using pf::Predicate;
using pf::PredicatePtr;
using pf::Value;
using Array = Value::Array;

// Holds two views of one seeded store. sql_ sits directly on the coordinator and has no changes of
// its own, while memory_ is its child with every row modified. A test puts the same request to
// both and expects the same answer, so a rule that differs between the SQL translation and the
// in-memory evaluation shows up as a mismatch.
class JournalPredicates : public vltest::JournalFixture {
  protected:
    // The settings are made with the fixture, before SetUp runs, because the seeded dates and the
    // years derived from them depend on the time zone. They stay in force until the fixture is
    // destroyed.
    JournalPredicates() : settings_("en_US", "Europe/Berlin") {}

    // Reads the parts as wall-clock time in the current calendar, which is Berlin time here, so
    // day and year boundaries fall where the queries expect them.
    pf::Date local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) const {
        return pf::Calendar::current().date({y, mo, d, h, mi, s});
    }

    // Seeds through a separate context and saves it, so that sql_ and memory_ begin with rows that
    // are already in the store.
    void SetUp() override {
        store_ = openStore();
        auto seed = ManagedObjectContext::make(ConcurrencyType::Confinement, store_);
        // "Travel" and "travel" share the normalized name "travel" and the count 3, and differ in
        // spelling and in isCanonical. A query by name, by normalized name or by the canonical
        // flag therefore gives a different set for each.
        auto travel = makeTag(seed, "Travel", true, 3);
        auto travelLower = makeTag(seed, "travel", false, 3);
        auto food = makeTag(seed, "Food", true, 2);
        // No entry uses this tag, yet the canonical and prefix queries must still return it.
        makeTag(seed, "Trip", true, 0);
        struct Row {
            const char* uuid;
            std::optional<pf::Date> created;
            bool starred, deleted;
            std::optional<pf::Date> modified, photo;
            std::vector<std::shared_ptr<VLTag>> tags;
        };
        // The limit of the "modified >= %@" case. E4 lies exactly on it and must match, E3 is one
        // second earlier and must not, and E1 is a day later but not deleted, so the other half of
        // the condition drops it.
        const pf::Date iCloudStart = pf::Date::fromUnixTime(1326092400);
        // The dates sit on the edges of 15 March 2013: E2 at its first second, E4 at its last and
        // E3 at the first second of the next day. E5 and E6 share noon, which makes a tie for the
        // sort test.
        const Row rows[] = {
            {"E1",
             local(2012, 3, 5, 10),
             true,
             false,
             iCloudStart.addingTimeInterval(86400),
             local(2012, 3, 5, 11),
             {travel}},
            {"E2",
             local(2013, 3, 15),
             false,
             false,
             std::nullopt,
             std::nullopt,
             {travelLower, food}},
            {"E3",
             local(2013, 3, 16),
             true,
             true,
             iCloudStart.addingTimeInterval(-1),
             std::nullopt,
             {travel}},
            {"E4",
             local(2013, 3, 15, 23, 59, 59),
             false,
             true,
             iCloudStart,
             local(2013, 3, 16),
             {}},
            {"E5", local(2013, 3, 15, 12), true, false, std::nullopt, std::nullopt, {food}},
            {"E6", local(2013, 3, 15, 12), false, false, std::nullopt, std::nullopt, {}},
        };
        for (const Row& r : rows) {
            auto e = VLEntry::insertInManagedObjectContext(seed);
            e->setUuid(std::string(r.uuid));
            e->setCreationDate(r.created);
            e->setStarredValue(r.starred);
            e->setIsEntryDeletedValue(r.deleted);
            e->setModified(r.modified);
            e->setPhotoModified(r.photo);
            e->setTags(r.tags);
        }
        // A row with nothing set at all.
        auto bare = seed->insertNewObject("JournalEntry");
        // Null is written over the values an insert may have filled in, so E7 shows how SQL NULL
        // and an absent value in memory compare. The primitive setter writes the attribute alone,
        // without the rule that derives the year from the date.
        for (const char* key :
             {"uuid", "creationDate", "creationYear", "starred", "isEntryDeleted", "entryText"}) {
            bare->setPrimitiveValue(Value(), key);
        }
        // The uuid comes back because the tests name rows by it; the other cleared attributes stay
        // null.
        bare->setPrimitiveValue(Value("E7"), "uuid");
        pf::Error error;
        ASSERT_TRUE(seed->save(&error)) << error.debugDescription();

        sql_ = ManagedObjectContext::make(ConcurrencyType::Confinement, store_);
        // A child in which every row has a pending change: it answers from memory.
        memory_ = ManagedObjectContext::make(ConcurrencyType::Confinement, sql_);
        // Writing to an attribute of each fetched object is what makes it a pending change in
        // memory_. For entries this is entryText, which no predicate or sort here reads, so the
        // marker can stay.
        for (const char* entity : {"JournalEntry", "Tag"}) {
            auto all = memory_->executeFetchRequest(FetchRequest(entity));
            ASSERT_TRUE(all);
            for (const auto& o : *all) {
                o->setValue(Value(std::string("touched")),
                            entity == std::string("Tag") ? "name" : "entryText");
                // A tag's name is both its key in the results and a query attribute, so the stored
                // name is read from the parent context and put back. Left as "touched", all tags
                // would look alike.
                if (entity == std::string("Tag")) {
                    o->setValue(sql_->existingObjectWithID(o->objectID())->valueForKey("name"),
                                "name");
                }
            }
        }
    }

    // The key ("uuid" or "name") of each row the context returns, in fetch order.
    static std::vector<std::string> keys(const std::shared_ptr<ManagedObjectContext>& context,
                                         const FetchRequest& request) {
        std::vector<std::string> out;
        pf::Error error;
        auto rows = context->executeFetchRequest(request, &error);
        EXPECT_TRUE(rows) << error.debugDescription();
        // A failed fetch has been reported above; going on with an empty list avoids dereferencing
        // a missing result.
        for (const auto& row : rows.value_or(std::vector<std::shared_ptr<pf::ManagedObject>>{})) {
            Value key = row->valueForKey(request.entityName == "Tag" ? "name" : "uuid");
            // A row without a key stays visible as "(nil)" instead of being dropped, so the number
            // of keys equals the number of rows.
            out.push_back(key.string() ? *key.string() : "(nil)");
        }
        return out;
    }

    pf::ScopedCalendarSettings settings_;
    std::shared_ptr<pf::PersistentStoreCoordinator> store_;
    std::shared_ptr<ManagedObjectContext> sql_, memory_;
};

// Each case is checked five ways against one expected list: fetched and counted through both
// contexts, then evaluated object by object. To add a case, give the expected keys in byte order,
// since only the actual results are sorted before comparing.
TEST_F(JournalPredicates, EveryPredicateOfTheIndexSelectsTheSameRowsFromSQLAndMemory) {
    const pf::Date dayStart = local(2013, 3, 15), nextDay = local(2013, 3, 16);
    const pf::Date iCloudStart = pf::Date::fromUnixTime(1326092400);
    struct Case {
        const char* entity;
        PredicatePtr predicate;
        std::vector<std::string> expected;  // sorted by key
    };
    // Reports a format that does not parse together with the parser's message, but still returns
    // the null predicate. The loop below stops on it.
    auto p = [](const char* format, std::vector<Value> arguments = {}) {
        pf::Error error;
        PredicatePtr predicate = Predicate::parse(format, std::move(arguments), &error);
        EXPECT_TRUE(predicate) << format << ": " << error.debugDescription();
        return predicate;
    };
    // E7 has null in most attributes, so it fails "isEntryDeleted == NO" just as it fails "==
    // YES": null equals neither. It does match "NOT (uuid IN ...)", because its uuid is set and
    // not in the list. The day query is half-open: E2 at 00:00 on the 15th is in, and a row at
    // 00:00 on the 16th would be out. An empty IN list matches nothing.
    const Case cases[] = {
        // Journal index: lookups, full refresh, search results.
        {"JournalEntry", p("uuid == %@", {Value("E2")}), {"E2"}},
        {"JournalEntry",
         p("NOT (uuid IN %@)", {Value(Array{Value("E1"), Value("E2"), Value("Z")})}),
         {"E3", "E4", "E5", "E6", "E7"}},
        {"JournalEntry",
         p("uuid IN %@", {Value(Array{Value("E1"), Value("E4"), Value("nope")})}),
         {"E1", "E4"}},
        {"JournalEntry", p("uuid IN %@", {Value(Array{})}), {}},
        {"JournalEntry",
         Predicate::andPredicate(
             {p("uuid IN %@", {Value(Array{Value("E1"), Value("E2"), Value("E3")})}),
              p("starred == YES")}),
         {"E1", "E3"}},
        // Entry lists (fetched-results controllers): each filter and all three together.
        {"JournalEntry", p("starred == YES"), {"E1", "E3", "E5"}},
        {"JournalEntry", p("creationYear == %@", {Value(2013)}), {"E2", "E3", "E4", "E5", "E6"}},
        {"JournalEntry", p("ANY tags.normalizedName == %@", {Value("travel")}), {"E1", "E2", "E3"}},
        {"JournalEntry",
         Predicate::andPredicate({p("starred == YES"), p("creationYear == %@", {Value(2013)}),
                                  p("ANY tags.normalizedName == %@", {Value("travel")})}),
         {"E3"}},
        // Counts and lists.
        {"JournalEntry", p("isEntryDeleted == NO"), {"E1", "E2", "E5", "E6"}},
        {"JournalEntry", p("isEntryDeleted == NO AND starred == YES"), {"E1", "E5"}},
        {"JournalEntry",
         p("isEntryDeleted == NO AND starred == YES AND creationYear == %@", {Value(2013)}),
         {"E5"}},
        {"JournalEntry", p("isEntryDeleted == NO AND creationYear == %@", {Value(2012)}), {"E1"}},
        {"JournalEntry", p("photoModified != nil"), {"E1", "E4"}},
        {"JournalEntry",
         p("(isEntryDeleted == NO) AND (creationDate >= %@) AND (creationDate < %@)",
           {Value(dayStart), Value(nextDay)}),
         {"E2", "E5", "E6"}},
        {"JournalEntry",
         p("(isEntryDeleted == NO) AND (creationDate >= %@) AND (creationDate < %@)",
           {Value(local(2013, 3, 10)), Value(local(2013, 3, 17))}),
         {"E2", "E5", "E6"}},
        {"JournalEntry",
         p("isEntryDeleted == YES && modified >= %@", {Value(iCloudStart)}),
         {"E4"}},
        // Tags.
        {"Tag", p("isCanonical = YES"), {"Food", "Travel", "Trip"}},
        {"Tag",
         p("isCanonical = YES AND normalizedName BEGINSWITH %@", {Value("tr")}),
         {"Travel", "Trip"}},
        {"Tag", p("normalizedName == %@ AND isCanonical == YES", {Value("travel")}), {"Travel"}},
        {"Tag", p("normalizedName == %@", {Value("travel")}), {"Travel", "travel"}},
        {"Tag", p("name == %@", {Value("travel")}), {"travel"}},
    };
    for (const Case& c : cases) {
        // Ends the test on a null predicate, because the messages below call format() on it.
        ASSERT_TRUE(c.predicate);
        FetchRequest request(c.entity, c.predicate);
        // The requests carry no sort, so the order of their rows is not defined and must not
        // decide the comparison.
        auto sorted = [](std::vector<std::string> v) {
            std::sort(v.begin(), v.end());
            return v;
        };
        EXPECT_EQ(sorted(keys(sql_, request)), c.expected) << "SQL: " << c.predicate->format();
        EXPECT_EQ(sorted(keys(memory_, request)), c.expected)
            << "memory: " << c.predicate->format();
        // Counts are asked for as requests of their own, so one that disagrees with the fetched
        // rows fails even when the fetch is right.
        EXPECT_EQ(*sql_->countForFetchRequest(request), c.expected.size()) << c.predicate->format();
        EXPECT_EQ(*memory_->countForFetchRequest(request), c.expected.size())
            << c.predicate->format();
        // The last check runs the predicate on each object of an unfiltered fetch, with no request
        // in between. This tells a wrong evaluation apart from a wrong merge of stored and pending
        // rows.
        std::vector<std::string> evaluated;
        auto all = sql_->executeFetchRequest(FetchRequest(c.entity));
        for (const auto& o : all.value()) {
            if (c.predicate->evaluate(*o)) {
                // The string can be dereferenced because every seeded row has its key, E7
                // included.
                evaluated.push_back(
                    *o->valueForKey(c.entity == std::string("Tag") ? "name" : "uuid").string());
            }
        }
        EXPECT_EQ(sorted(evaluated), c.expected) << "evaluate: " << c.predicate->format();
    }
}

// Covers what the sets above cannot show: the order of rows, the cut made by a limit, and the
// distinct values of a single attribute.
TEST_F(JournalPredicates, SortsAndDistinctValuesAgree) {
    // Newest first; the identifier breaks ties within a second; no date comes last.
    FetchRequest base("JournalEntry", nullptr, {{"creationDate", false}, {"uuid", false}});
    // E3 is at 00:00 on the 16th and E4 one second before it. E6 and E5 tie at noon, and the
    // descending uuid puts E6 first. Then come E2 at 00:00 on the 15th, E1 from 2012, and E7
    // without a date.
    const std::vector<std::string> newestFirst{"E3", "E4", "E6", "E5", "E2", "E1", "E7"};
    EXPECT_EQ(keys(sql_, base), newestFirst);
    EXPECT_EQ(keys(memory_, base), newestFirst);
    // The limit must apply to the sorted result, pending changes included, so the answer is the
    // first three keys of the list above.
    base.fetchLimit = 3;
    EXPECT_EQ(keys(memory_, base), (std::vector<std::string>{"E3", "E4", "E6"}));

    // The counts 3, 2 and 0 give Travel, Food, Trip. The lower-case "travel" also has 3 but is not
    // canonical, so the predicate removes it.
    FetchRequest byFrequency("Tag", Predicate::parse("isCanonical = YES"),
                             {{"normalizedEntryCount", false}, {"normalizedName", true}});
    EXPECT_EQ(keys(sql_, byFrequency), (std::vector<std::string>{"Travel", "Food", "Trip"}));
    EXPECT_EQ(keys(memory_, byFrequency), (std::vector<std::string>{"Travel", "Food", "Trip"}));
    // Names compare by character code, not by alphabet: capitals come before small letters, which
    // puts "travel" after "Trip".
    FetchRequest byName("Tag", nullptr, {{"name", true}});
    EXPECT_EQ(keys(sql_, byName), (std::vector<std::string>{"Food", "Travel", "Trip", "travel"}));
    EXPECT_EQ(keys(memory_, byName), keys(sql_, byName));

    // Five entries fall in 2013, one in 2012, and E7 has no year. Distinct leaves one of each;
    // null counts as a value and comes first in ascending order.
    FetchRequest years("JournalEntry", nullptr, {{"creationYear", true}});
    years.propertyToFetch = "creationYear";
    years.returnsDistinctResults = true;
    const std::vector<Value> expectedYears{Value(), Value(2012), Value(2013)};
    EXPECT_EQ(*sql_->fetchValues(years), expectedYears);
    EXPECT_EQ(*memory_->fetchValues(years), expectedYears);

    // E1, E2, E5 and E6 are not deleted. E7 is left out because its flag is null, so no null date
    // reaches the comparison below.
    FetchRequest days("JournalEntry", Predicate::parse("isEntryDeleted == NO"));
    days.propertyToFetch = "creationDate";
    days.returnsDistinctResults = true;
    auto sqlDays = *sql_->fetchValues(days);
    auto memoryDays = *memory_->fetchValues(days);
    // This request has no sort either, so both lists are put in date order before they are
    // compared.
    auto order = [](std::vector<Value> v) {
        std::sort(v.begin(), v.end(),
                  [](const Value& a, const Value& b) { return a.date() < b.date(); });
        return v;
    };
    EXPECT_EQ(order(sqlDays), order(memoryDays));
    EXPECT_EQ(sqlDays.size(), 3u);  // E5 and E6 share a second
}

}  // namespace
