/*
 * Checks the kit's own hash table and array, both built by hand and as the JSON decoder returns
 * them. The dictionary tests look beneath the interface, at capacity, slots and the mutation
 * count, because the probing rules show up there first. Copies are told apart by identity: equal
 * contents with the same identity mean a shared object. The death tests at the end pin the
 * messages with which misuse stops the program.
 */
#include <gtest/gtest.h>

#include <set>

#include "libBetaKit/BetaKitJKArray.h"
#include "libBetaKit/BetaKitJKDictionary.h"
#include "libBetaKit/BetaKitJSONDecoder.h"

namespace {

BKValue parsed(const char* json) {
    return BetaKitJSONDecoder().objectWithString(json);
}

// Number keys hash to their value, so keys k, k + capacity, ... share one home slot.
BKValue key(int64_t n) {
    return BKValue::ofLongLong(n);
}

}  // namespace

TEST(BetaKitJKDictionary, CapacityTable) {
    struct Case {
        size_t count, capacity;
    };
    // Capacity is a step function of the count: 3 entries still fit in 3 slots, while a fourth
    // moves the table to 7, the size the collision test below relies on.
    const Case cases[] = {{0, 0}, {1, 3},   {2, 3},     {3, 3},      {4, 7},
                          {6, 7}, {10, 13}, {100, 191}, {1000, 1723}};
    for (const Case& c : cases) {
        EXPECT_EQ(BetaKitJKDictionary::capacityForCount(c.count), c.capacity) << c.count;
    }
}

TEST(BetaKitJKDictionary, RemovalInsideACollidingRunKeepsTheRestFindable) {
    // Four keys with one home slot form a run; removing its second member must not hide the
    // members probed past it.
    std::vector<BKValue> colliding;
    for (int64_t i = 0; i < 4; ++i) {
        // Gives the keys 5, 12, 19 and 26. Each leaves remainder 5 when divided by 7, so in a
        // table of 7 slots they compete for slot 5.
        colliding.push_back(key(5 + i * 7));
    }
    auto table = BetaKitJKDictionary::mutableDictionary();
    for (const BKValue& k : colliding) {
        table->setObject(k, k);
    }
    // The keys collide only at this capacity; with another one the rest of the test would prove
    // nothing, so it stops here.
    ASSERT_EQ(table->capacity(), 7u);
    for (size_t slot : {5u, 6u, 0u, 1u}) {
        ASSERT_TRUE(table->slots()[slot].key) << slot;  // one run, wrapping round the end
    }
    // A lookup that probes from slot 5 ends at the first empty slot. A plain hole left here would
    // cut off the members stored after it, so removal has to close the run up again.
    table->removeObjectForKey(colliding[1]);
    EXPECT_EQ(table->count(), 3u);
    EXPECT_FALSE(table->objectForKey(colliding[1]));
    for (size_t i : {0u, 2u, 3u}) {
        EXPECT_EQ(table->objectForKey(colliding[i]), colliding[i]) << i;
    }
    size_t mutations = table->mutations();
    table->removeObjectForKey(colliding[1]);  // absent: no change counted
    EXPECT_EQ(table->mutations(), mutations);
}

TEST(BetaKitJKDictionary, ReplaceGrowEnumerateAndCopy) {
    auto d = BetaKitJKDictionary::mutableDictionary();
    for (int i = 0; i < 100; ++i) {
        d->setObject(BKValue::ofInt(i), "k" + std::to_string(i));
    }
    // Setting an existing key replaces its value: "k7" goes from 7 to -1 and the count stays at
    // 100.
    d->setObject(BKValue::ofInt(-1), "k7");
    EXPECT_EQ(d->count(), 100u);
    EXPECT_EQ(d->objectForKey("k7").number()->i, -1);
    // Growing one insertion at a time ends at the same capacity the table gives for 100 entries.
    EXPECT_EQ(d->capacity(), 191u);

    BetaKitJKDictionaryEnumerator keys(d);
    std::vector<BKValue> all = keys.allObjects();
    EXPECT_EQ(all.size(), 100u);
    // Enumeration follows the slots, not the order of insertion, so the expected list is read from
    // the slots themselves.
    std::vector<BKValue> slotOrder;
    for (const auto& e : d->slots()) {
        if (e.key) {
            slotOrder.push_back(e.key);
        }
    }
    EXPECT_EQ(all, slotOrder);

    BKValue frozen = d->copy();
    EXPECT_FALSE(frozen.dictionary()->isMutable());
    EXPECT_TRUE(frozen == BKValue(d));
    // Copying an immutable dictionary hands back the same object, while a mutable copy is
    // separate: removing "k1" from it leaves the frozen one at 100.
    EXPECT_EQ(frozen.dictionary()->copy().identity(), frozen.identity());
    BKValue thawed = frozen.dictionary()->mutableCopy();
    thawed.dictionary()->removeObjectForKey(BKValue::string("k1"));
    EXPECT_EQ(frozen.dictionary()->count(), 100u);
    EXPECT_EQ(thawed.dictionary()->count(), 99u);
}

TEST(BetaKitJKArray, MutableGrowsBySixteenAndCopies) {
    BKValue mutableArray = BetaKitJSONDecoder().mutableObjectWithUTF8String("[1,2,3]", 7);
    BetaKitJKArray* a = mutableArray.array();
    EXPECT_EQ(a->capacity(), 3u);
    a->insertObject(BKValue::ofInt(0), 0);
    // The decoder sized the array exactly for its 3 elements, so the fourth needs room and adds
    // 16: 3 + 16 = 19.
    EXPECT_EQ(a->capacity(), 19u);
    a->replaceObjectAtIndex(3, BKValue::string("three"));
    // The contents go from (0, 1, 2, 3) to (0, 1, 2, three), and then lose index 1.
    a->removeObjectAtIndex(1);
    EXPECT_EQ(a->description(), "(0, 2, three)");
    BKValue frozen = a->copy();
    EXPECT_FALSE(frozen.array()->isMutable());
    EXPECT_NE(frozen.identity(), mutableArray.identity());
    BKValue immutable = parsed("[1]");
    EXPECT_EQ(immutable.array()->copy().identity(), immutable.identity());
    BKValue out[2];
    // The arguments are a start and a length: index 1 for 2 elements copies 2 and "three".
    a->getObjects(out, 1, 2);
    EXPECT_EQ(*out[1].string(), "three");
}

TEST(BetaKitJKCollectionsDeathTest, MisuseStopsWithThePlatformMessage) {
    BKValue immutableArray = parsed("[1]");
    BKValue immutableDict = parsed("{\"a\":1}");
    BKValue mutableArray(BetaKitJKArray::mutableArray());
    auto mutableDict = BetaKitJKDictionary::mutableDictionary();
    // EXPECT_DEATH runs its statement in a child process, so the collections here stay as they
    // were for the checks that follow. The patterns are regular expressions, which is why brackets
    // and asterisks are escaped.
    EXPECT_DEATH(immutableArray.array()->insertObject(BKValue::null(), 0),
                 "NSInternalInconsistencyException.*\\*\\*\\* -\\[BetaKitJKArray "
                 "insertObject:atIndex:\\]: mutating method sent to immutable object");
    EXPECT_DEATH(immutableDict.dictionary()->setObject(BKValue::null(), "b"),
                 "mutating method sent to immutable object");
    EXPECT_DEATH(mutableArray.array()->insertObject(BKValue(), 0), "attempt to insert nil");
    // Inserting allows an index equal to the count, so the bound printed for an empty array is 1.
    // Reading does not: the next check prints the plain count of a one-element array, also 1.
    EXPECT_DEATH(mutableArray.array()->insertObject(BKValue::null(), 1),
                 "NSRangeException.*index \\(1\\) beyond bounds \\(1\\)");
    EXPECT_DEATH(immutableArray.array()->objectAtIndex(5), "index \\(5\\) beyond bounds \\(1\\)");
    EXPECT_DEATH(immutableArray.array()->getObjects(nullptr, 0, 1),
                 "pointer to objects array is NULL but range length is 1");
    EXPECT_DEATH(mutableDict->setObject(BKValue(), "k"),
                 "attempt to insert nil value \\(key: k\\)");
    EXPECT_DEATH(mutableDict->setObject(BKValue::null(), BKValue()), "attempt to insert nil key");
    EXPECT_DEATH(mutableDict->removeObjectForKey(BKValue()), "attempt to remove nil key");
}
