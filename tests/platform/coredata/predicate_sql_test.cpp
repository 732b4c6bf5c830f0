// Every predicate form selects the same objects when the store runs it as SQL and when a
// context evaluates it in memory over its pending changes.
#include <gtest/gtest.h>

#include "tests/platform/coredata/TestModel.h"

namespace pftest {
namespace {

// Holds seven notes chosen to tell the predicate forms apart: text differing in case or accents,
// quotes and wildcard characters, negative and very large numbers, dates with fractions of a
// second, and missing values. c has nothing but its text and e has no text, so nil handling shows
// up as c or e in the expected lists. A changed or added row affects the expectations of many
// cases.
class PredicateSQL : public StoreFixture {
  protected:
    void SetUp() override {
        store_ = open();
        auto seed = ManagedObjectContext::make(ConcurrencyType::Confinement, store_);
        struct Row {
            const char* key;
            Value text;
            Value year;
            Value score;
            Value flagged;
            Value created;
            std::vector<const char*> labels;
        };
        const Row rows[] = {
            {"a",
             Value("Travel"),
             Value(2012),
             Value(1.5),
             Value(true),
             Value(Date(100)),
             {"Travel", "food"}},
            {"b",
             Value("travel"),
             Value(2013),
             Value(-2.0),
             Value(false),
             Value(Date(200.25)),
             {"travel"}},
            {"c", Value("Café"), Value(), Value(), Value(), Value(), {}},
            {"d",
             Value("cafe"),
             Value(2013),
             Value(0.0),
             Value(true),
             Value(Date(200.5)),
             {"Food"}},
            {"e", Value(), Value(2014), Value(1e300), Value(false), Value(Date(-5)), {"Travel"}},
            {"f",
             Value("it's \"x\" 100%_"),
             Value(2012),
             Value(3),
             Value(true),
             Value(Date(86400)),
             {}},
            {"g",
             Value("STRASSE straße"),
             Value(-1),
             Value(2.5),
             Value(false),
             Value(Date(200.25)),
             {"ünïcode"}},
        };
        // Keyed by the exact name, so "Travel" and "travel" become two labels, as do "food" and
        // "Food". Cases on labels.name tell them apart, while those on labels.normalized treat
        // them as equal.
        std::map<std::string, std::shared_ptr<ManagedObject>> labels;
        for (const Row& r : rows) {
            auto n = note(seed, r.key);
            n->setValue(r.text, "text");
            n->setValue(r.year, "year");
            n->setValue(r.score, "score");
            n->setValue(r.flagged, "flagged");
            n->setValue(r.created, "created");
            for (const char* name : r.labels) {
                // operator[] adds a null entry on first use. As l is a reference, the new label is
                // stored in the map and shared by the later notes that name it.
                auto& l = labels[name];
                if (!l) {
                    l = label(seed, name);
                }
                // ANY asks for at least one fitting label. For name != 'Travel', a fits through
                // "food", e has only "Travel" and drops out, and c and f have no label that could
                // fit.
                n->addObject(l, "labels");
            }
        }
        ASSERT_TRUE(seed->save());
    }

    std::shared_ptr<PersistentStoreCoordinator> store_;
};

TEST_F(PredicateSQL, SameRowsInSQLAndInMemory) {
    using A = Value::Array;
    // expected lists the keys in ascending order, and the comparisons below rely on that.
    struct Case {
        const char* format;
        std::vector<Value> arguments;
        std::vector<std::string> expected;
    };
    // Lists long enough to be tested row by row rather than looked up.
    auto padded = [](A items, auto pad) {
        // Fills the list up to 80 entries. The current size goes into each padding value, so they
        // differ: two items are followed by "pad 2" to "pad 79".
        while (items.size() < 80) {
            items.push_back(pad(items.size()));
        }
        return Value(std::move(items));
    };
    auto text = [](size_t i) { return Value("pad " + std::to_string(i)); };
    // Starts at a million, above the seeded years and, apart from 1e300, the scores, so the
    // padding matches no note.
    auto number = [](size_t i) { return Value(1e6 + static_cast<double>(i)); };
    // A nil attribute fails ordering, IN and text matches, and NOT then simply turns the result
    // around. So c, which has no year, is the one note selected by NOT (year >= 2013) AND NOT
    // (year <= 2012). In plain SQL a comparison with NULL stays NULL under NOT and would drop c,
    // so the store's query has to allow for it. With != a nil attribute counts as different: text
    // != 'travel' includes e.
    const Case cases[] = {
        {"text IN %@", {padded({Value("cafe"), Value("Travel")}, text)}, {"a", "d"}},
        {"NOT (text IN %@)",
         {padded({Value("cafe"), Value("Travel")}, text)},
         {"b", "c", "e", "f", "g"}},
        // Long string lists are tested against a hash set: nil in the list matches nothing,
        // bytes must match exactly (no folding, no prefix).
        {"text IN %@", {padded({Value("Caf\u00e9"), Value(), Value("travel")}, text)}, {"b", "c"}},
        {"NOT (text IN %@)",
         {padded({Value(), Value("cafe")}, text)},
         {"a", "b", "c", "e", "f", "g"}},
        {"text IN %@", {padded({Value("Trave"), Value("TRAVEL"), Value("")}, text)}, {}},
        {"year IN %@", {padded({Value(2012), Value(2014)}, number)}, {"a", "e", "f"}},
        {"NOT (score IN %@)",
         {padded({Value(1.5), Value(2.5)}, number)},
         {"b", "c", "d", "e", "f"}},
        {"text == 'travel'", {}, {"b"}},
        {"text != 'travel'", {}, {"a", "c", "d", "e", "f", "g"}},  // nil differs too
        {"text == nil", {}, {"e"}},
        {"text != nil", {}, {"a", "b", "c", "d", "f", "g"}},
        {"text ==[c] 'TRAVEL'", {}, {"a", "b"}},
        {"text !=[c] 'TRAVEL'", {}, {"c", "d", "e", "f", "g"}},
        {"text ==[d] 'cafe'", {}, {"d"}},  // Café keeps its capital
        {"text ==[cd] 'CAFE'", {}, {"c", "d"}},
        {"text < 'a'", {}, {"a", "c", "g"}},  // upper case sorts first, nil never matches
        {"text >=[c] 'T'", {}, {"a", "b"}},
        {"text BEGINSWITH 'tr'", {}, {"b"}},
        {"text BEGINSWITH[c] 'TR'", {}, {"a", "b"}},
        {"text ENDSWITH 'é'", {}, {"c"}},
        {"text ENDSWITH[d] 'e'", {}, {"c", "d", "g"}},
        {"text CONTAINS[c] 'strasse'", {}, {"g"}},
        {"text CONTAINS '100%_'", {}, {"f"}},  // no SQL wildcards leak through
        {"text LIKE '*ave?'", {}, {"a", "b"}},
        {"text LIKE 't*'", {}, {"b"}},
        {"text LIKE[c] '*AVE?'", {}, {"a", "b"}},
        {"text LIKE 'it\\'s*'", {}, {"f"}},
        {"text LIKE %@", {Value("it's \"x\" *")}, {"f"}},
        {"text IN %@", {Value(A{Value("cafe"), Value("Travel"), Value()})}, {"a", "d"}},
        {"text IN[c] %@", {Value(A{Value("TRAVEL")})}, {"a", "b"}},
        {"NOT (text IN %@)", {Value(A{Value("cafe")})}, {"a", "b", "c", "e", "f", "g"}},
        {"text IN %@", {Value(A{})}, {}},
        {"text IN %@", {Value(A{Value("cafe"), Value("Travel")})}, {"a", "d"}},
        {"NOT (text IN %@)", {Value(A{Value("cafe"), Value("Travel")})}, {"b", "c", "e", "f", "g"}},
        {"NOT (text IN %@)", {Value(A{Value("cafe"), Value()})}, {"a", "b", "c", "e", "f", "g"}},
        {"NOT (text < 'a')", {}, {"b", "d", "e", "f"}},  // nil stays on the NOT side
        {"year == 2013", {}, {"b", "d"}},
        {"year == %@", {Value(2013.0)}, {"b", "d"}},
        {"year != 2013", {}, {"a", "c", "e", "f", "g"}},
        {"year < 2013", {}, {"a", "f", "g"}},
        {"year >= 2013", {}, {"b", "d", "e"}},
        {"year > %@ AND year <= %@", {Value(2012), Value(2014)}, {"b", "d", "e"}},
        {"year == nil OR year == -1", {}, {"c", "g"}},
        {"NOT (year == nil)", {}, {"a", "b", "d", "e", "f", "g"}},
        {"year IN %@", {Value(A{Value(2012), Value(2014)})}, {"a", "e", "f"}},
        {"NOT (year IN %@)", {Value(A{Value(2012), Value(2014)})}, {"b", "c", "d", "g"}},
        {"NOT (year >= 2013) AND NOT (year <= 2012)", {}, {"c"}},
        {"NOT (score IN %@)", {Value(A{Value(1.5), Value(2.5)})}, {"b", "c", "d", "e", "f"}},
        {"NOT (created > %@)", {Value(Date(100))}, {"a", "c", "e"}},
        {"score > 1", {}, {"a", "e", "f", "g"}},
        {"score < 0", {}, {"b"}},
        {"score == 3", {}, {"f"}},
        {"score IN %@", {Value(A{Value(1.5), Value(2.5)})}, {"a", "g"}},
        {"flagged == YES", {}, {"a", "d", "f"}},
        {"flagged == NO", {}, {"b", "e", "g"}},
        {"flagged != YES", {}, {"b", "c", "e", "g"}},
        {"flagged = 1", {}, {"a", "d", "f"}},
        {"created >= %@ AND created < %@", {Value(Date(200)), Value(Date(86400))}, {"b", "d", "g"}},
        {"created == %@", {Value(Date(200.25))}, {"b", "g"}},
        {"created < %@", {Value(Date(0))}, {"e"}},
        {"created IN %@", {Value(A{Value(Date(100)), Value(Date(200.5))})}, {"a", "d"}},
        {"%@ == year", {Value(2014)}, {"e"}},
        {"%@ < year", {Value(2013)}, {"e"}},
        {"ANY labels.name == 'Travel'", {}, {"a", "e"}},
        {"ANY labels.normalized == 'travel'", {}, {"a", "b", "e"}},
        {"labels.normalized == 'food'", {}, {"a", "d"}},  // ANY is implied
        {"ANY labels.name BEGINSWITH[c] 'f'", {}, {"a", "d"}},
        {"NOT (ANY labels.normalized == 'travel')", {}, {"c", "d", "f", "g"}},
        {"ANY labels.name != 'Travel'", {}, {"a", "b", "d", "g"}},
        {"ANY labels.notes.key == 'b'", {}, {"b"}},
        {"ANY labels.name ==[cd] 'UNICODE'", {}, {"g"}},
        {"(year == 2012 OR year == 2013) AND NOT (flagged == YES)", {}, {"b"}},
        {"year == 2012 || text == nil && score > 0", {}, {"a", "e", "f"}},
        {"TRUEPREDICATE", {}, {"a", "b", "c", "d", "e", "f", "g"}},
        {"FALSEPREDICATE", {}, {}},
        {"meta == nil", {}, {"a", "b", "c", "d", "e", "f", "g"}},
    };
    // Nothing is changed in this context, so its fetches are answered by the store.
    auto sqlContext = ManagedObjectContext::make(ConcurrencyType::Confinement, store_);
    // Fetched once without a predicate and used below to evaluate each predicate directly, object
    // by object.
    auto all = *sqlContext->executeFetchRequest(FetchRequest("Note"));
    // A child whose every object is changed evaluates every predicate in memory.
    auto memoryContext = ManagedObjectContext::make(ConcurrencyType::Confinement, sqlContext);
    auto changed = memoryContext->executeFetchRequest(FetchRequest("Note"));
    ASSERT_TRUE(changed);
    for (const auto& n : *changed) {
        // No case reads words, so setting it marks each note as changed without altering what the
        // predicates should select. The context is not saved, so sqlContext does not see the
        // change.
        n->setValue(Value(1), "words");
    }
    for (const Case& c : cases) {
        Error error;
        PredicatePtr p = Predicate::parse(c.format, c.arguments, &error);
        // A format that does not parse ends the whole test, since the checks below need the
        // predicate.
        ASSERT_TRUE(p) << c.format << ": " << error.debugDescription();
        // Each case is checked along five paths against one list: a fetch in both contexts,
        // evaluate() on single objects, and a count in both contexts. The message names the path
        // that disagrees.
        EXPECT_EQ(keys(sqlContext, p), c.expected) << "SQL: " << c.format;
        EXPECT_EQ(keys(memoryContext, p), c.expected) << "memory: " << c.format;
        std::vector<std::string> evaluated;
        for (const auto& n : all) {
            if (p->evaluate(*n)) {
                evaluated.push_back(*n->valueForKey("key").string());
            }
        }
        // The notes in all come from a fetch without a sort order, so the keys are sorted before
        // comparing.
        std::sort(evaluated.begin(), evaluated.end());
        EXPECT_EQ(evaluated, c.expected) << "evaluate: " << c.format;
        // Counting is a request of its own and has to agree with the number of rows fetched.
        EXPECT_EQ(*sqlContext->countForFetchRequest(FetchRequest("Note", p)), c.expected.size())
            << c.format;
        EXPECT_EQ(*memoryContext->countForFetchRequest(FetchRequest("Note", p)), c.expected.size())
            << c.format;
    }
}

TEST_F(PredicateSQL, SortOrdersAgree) {
    auto sqlContext = ManagedObjectContext::make(ConcurrencyType::Confinement, store_);
    auto memoryContext = ManagedObjectContext::make(ConcurrencyType::Confinement, sqlContext);
    auto changed = memoryContext->executeFetchRequest(FetchRequest("Note"));
    ASSERT_TRUE(changed);
    for (const auto& n : *changed) {
        // As no sort below uses words, the notes count as changed but keep the same sort keys.
        n->setValue(Value(1), "words");
    }
    // The sorts also need agreement on the place of nil and on ties. c has no year, score, created
    // or flagged and e has no text; b and g share the same created and flagged values, so both
    // contexts must break that tie alike.
    const std::vector<std::vector<SortDescriptor>> sorts = {
        {{"text", true}},
        {{"text", false}},
        {{"year", true}, {"key", false}},
        {{"score", false}},
        {{"created", true}},
        {{"flagged", true}, {"created", false}},
        {{"year", false}, {"key", true}},  // the model's ordered index
    };
    for (const auto& sort : sorts) {
        // Returns the keys in the order fetched and leaves them unsorted, since the order is what
        // is tested.
        auto order = [&](const std::shared_ptr<ManagedObjectContext>& context) {
            std::vector<std::string> out;
            auto rows = context->executeFetchRequest(FetchRequest("Note", nullptr, sort));
            for (const auto& n : rows.value()) {
                out.push_back(*n->valueForKey("key").string());
            }
            return out;
        };
        // There is no literal order to compare with: the test only requires that both contexts
        // agree.
        EXPECT_EQ(order(sqlContext), order(memoryContext)) << sort.front().key;
        // ID fetches under a list long enough to be tested row by row sort after the scan.
        Value::Array keys;
        // All seven keys go into the list, so the predicate excludes no note and the result can be
        // compared with the unfiltered fetch.
        for (const auto& n : *changed) {
            keys.push_back(n->valueForKey("key"));
        }
        // The padding matches no key and only makes the list long, running from "pad 7" to "pad
        // 79".
        while (keys.size() < 80) {
            keys.push_back(Value("pad " + std::to_string(keys.size())));
        }
        FetchRequest listed("Note", Predicate::parse("key IN %@", {Value(keys)}), sort);
        for (const auto& context : {sqlContext, memoryContext}) {
            std::vector<std::string> ids;
            auto rows = context->fetchObjectIDs(listed);
            ASSERT_TRUE(rows);
            for (const auto& row : *rows) {
                // The object is looked up by its ID, so the check covers the IDs themselves and
                // not just values returned with them.
                ids.push_back(*context->objectWithID(row.objectID)->valueForKey("key").string());
            }
            // Compared with a plain fetch in the same context, so a failure here points to the ID
            // fetch and not to a difference between the contexts.
            EXPECT_EQ(ids, order(context)) << sort.front().key;
        }
        for (bool distinct : {false, true}) {
            // Only the first descriptor is kept. It sorts by the very property being fetched, so
            // tied rows give equal values and their order does not matter. With the seeded years,
            // 2012 and 2013 occur twice each, which gives the distinct run something to merge.
            FetchRequest values("Note", nullptr, {sort.front()});
            values.propertyToFetch = sort.front().key;
            values.returnsDistinctResults = distinct;
            EXPECT_EQ(*sqlContext->fetchValues(values), *memoryContext->fetchValues(values))
                << sort.front().key;
        }
    }
}

}  // namespace
}  // namespace pftest
