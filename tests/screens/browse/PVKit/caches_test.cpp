// The linked list and the two memory caches: stable handles, enumeration in batches and its
// mutation check, archives, least-recently-used order, expiry on the manual clock, the pixel
// budget and memory warnings.
#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "screens/browse/PVKit/PVImageMemoryCache.h"
#include "screens/browse/PVKit/PVKit.h"
#include "screens/browse/PVKit/PVLinkedList.h"
#include "screens/browse/PVKit/PVMemoryCache.h"

namespace {

void memoryWarning() {
    pf::NotificationCenter::defaultCenter().post(
        pf::ui::kApplicationDidReceiveMemoryWarningNotification);
}

using List = PVLinkedList<std::shared_ptr<int>>;

std::vector<std::shared_ptr<int>> numbers(int count) {
    std::vector<std::shared_ptr<int>> out;
    for (int i = 0; i < count; ++i)
        out.push_back(std::make_shared<int>(i));
    return out;
}

TEST(PVLinkedList, HandlesStayValidAndRemovalFixesTheEnds) {
    List list;
    EXPECT_EQ(list.addObject(nullptr) != nullptr, true);  // a null pointer is still an element
    list.removeAllObjects();

    auto items = numbers(3);
    List::Location a = list.addObject(items[0]);
    List::Location b = list.addObject(items[1]);
    List::Location c = list.addObject(items[2]);
    EXPECT_EQ(list.count(), 3u);
    EXPECT_EQ(list.locationOfObject(items[1]), b);
    EXPECT_EQ(list.locationOfObject(std::make_shared<int>(1)), nullptr);  // identity, not value
    list.removeObjectAtLocation(b);
    EXPECT_EQ(list.allObjects(), (std::vector{items[0], items[2]}));
    EXPECT_EQ(List::objectAtLocation(c), items[2]);  // others' handles survive
    list.removeObjectAtLocation(nullptr);
    list.removeObjectAtLocation(a);
    EXPECT_EQ(list.head(), c);
    EXPECT_EQ(list.tail(), c);
    // Removing the only element leaves no ends.
    list.removeObjectAtLocation(c);
    EXPECT_EQ(list.head(), nullptr);
    EXPECT_EQ(list.tail(), nullptr);
    EXPECT_EQ(list.count(), 0u);
    EXPECT_EQ(list.firstObject(), nullptr);
    list.removeFirstObject();
    list.removeLastObject();

    List filled(items);
    filled.removeFirstObject();
    filled.removeLastObject();
    EXPECT_EQ(filled.allObjects(), (std::vector{items[1]}));
    EXPECT_TRUE(filled.containsObject(items[1]));
    List copy(filled);
    EXPECT_EQ(copy.allObjects(), filled.allObjects());

    // Described as its array is: one element a line, indented, in list order.
    auto describe = [](const std::shared_ptr<int>& n) { return n ? std::to_string(*n) : "nil"; };
    EXPECT_EQ(List().description(describe), "()");
    EXPECT_EQ(List(items).description(describe), "(\n    0,\n    1,\n    2\n)");
    EXPECT_EQ(*copy.firstObject(), items[1]);  // the same objects, shared
}

TEST(PVLinkedList, SeventeenElementsComeOutWholeThroughASixteenSlotBuffer) {
    auto items = numbers(17);
    List list(items);
    List::EnumerationState state;
    std::vector<std::shared_ptr<int>> buffer(16), seen;
    std::vector<size_t> batches;
    while (size_t n = list.countByEnumerating(state, std::span(buffer))) {
        batches.push_back(n);
        EXPECT_EQ(state.mutations, list.modificationNumber());
        seen.insert(seen.end(), buffer.begin(), buffer.begin() + long(n));
    }
    EXPECT_EQ(batches, (std::vector<size_t>{16, 1}));
    EXPECT_EQ(seen, items);

    // A change during the enumeration shows in the modification number.
    List::EnumerationState second;
    list.countByEnumerating(second, std::span(buffer).first(4));
    list.addObject(std::make_shared<int>(99));
    EXPECT_NE(second.mutations, list.modificationNumber());

    // An enumerator keeps the list alive to its end.
    auto shared = std::make_shared<const List>(numbers(2));
    PVLinkedListEnumerator<std::shared_ptr<int>> enumerator(shared);
    std::weak_ptr<const List> weak = shared;
    shared.reset();
    EXPECT_EQ(*enumerator.nextObject().value(), 0);
    EXPECT_EQ(*enumerator.nextObject().value(), 1);
    EXPECT_FALSE(weak.expired());
    EXPECT_FALSE(enumerator.nextObject());
    EXPECT_TRUE(weak.expired());
}

TEST(PVLinkedListDeathTest, ChangingTheListInsideARangeLoopStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            List list(numbers(3));
            for (const auto& item : list) {
                if (*item == 0)
                    list.addObject(std::make_shared<int>(5));
            }
        },
        "changed while being enumerated");
}

TEST(PVLinkedList, AnArchiveRestoresTheSameObjectsInOrder) {
    PVLinkedList<pf::Value> list(std::vector<pf::Value>{"a", int64_t(2), pf::Value::Array{"x"}});
    auto identity = [](const pf::Value& v) { return v; };
    pf::Value archive = list.archive(identity);
    auto back = PVLinkedList<pf::Value>::unarchive(
        archive, [](const pf::Value& v) { return std::optional<pf::Value>(v); });
    ASSERT_TRUE(back);
    EXPECT_EQ(back->allObjects(), list.allObjects());
    // A count that does not match the elements is no archive of a list.
    pf::Value::Array broken = *archive.array();
    broken[0] = int64_t(5);
    EXPECT_FALSE(PVLinkedList<pf::Value>::unarchive(
        pf::Value(broken), [](const pf::Value& v) { return std::optional<pf::Value>(v); }));
}

class PVMemoryCacheTest : public ::testing::Test {
  protected:
    PVMemoryCacheTest() { pf::Clock::install(clock); }
    ~PVMemoryCacheTest() override { pf::Clock::install(nullptr); }
    pf::Date in(double seconds) { return pf::Date(pf::Clock::now() + seconds); }
    static std::string text(const std::any& object) {
        return object.has_value() ? std::any_cast<std::string>(object) : "<none>";
    }
    std::shared_ptr<pf::ManualClock> clock = std::make_shared<pf::ManualClock>(1000.0);
};

TEST_F(PVMemoryCacheTest, OrderExpiryAndRemoval) {
    PVMemoryCache cache;
    cache.storeObject(std::string("A"), "a");
    clock->advance(1);
    cache.storeObject(std::string("B"), "b", in(10));
    clock->advance(1);
    cache.storeObject(std::string("C"), "c");
    cache.storeObject(std::any(), "d");  // nothing stored
    EXPECT_EQ(cache.count(), 3u);
    EXPECT_EQ(cache.nameOfLeastRecentlyUsedObject(), "a");
    EXPECT_EQ(cache.nameOfMostRecentlyUsedObject(), "c");

    // Reading refreshes; asking does not.
    clock->advance(1);
    EXPECT_EQ(text(cache.objectWithName("a")), "A");
    EXPECT_EQ(cache.nameOfMostRecentlyUsedObject(), "a");
    EXPECT_EQ(cache.dateOfLastAccessWithName("a"), pf::Date(1003));
    EXPECT_TRUE(cache.containsObjectWithName("b"));
    EXPECT_EQ(cache.nameOfLeastRecentlyUsedObject(), "b");

    // The least recently used name after a removal is one still stored.
    cache.removeObjectWithName("b");
    EXPECT_EQ(cache.nameOfLeastRecentlyUsedObject(), "c");
    EXPECT_FALSE(cache.containsObjectWithName("b"));

    // An expiry date of now removes the old entry and stores nothing.
    cache.storeObject(std::string("C2"), "c", pf::Date::now());
    EXPECT_FALSE(cache.containsObjectWithName("c"));
    EXPECT_EQ(cache.count(), 1u);

    // Expired entries go when met, and all at once on a memory warning.
    cache.storeObject(std::string("E"), "e", in(5));
    cache.storeObject(std::string("F"), "f", in(5));
    EXPECT_EQ(cache.nameOfMostRecentlyUsedObject(), "f");
    clock->advance(5);
    EXPECT_EQ(cache.nameOfMostRecentlyUsedObject(), std::nullopt);  // f expired and went
    EXPECT_EQ(text(cache.objectWithName("e")), "<none>");
    cache.storeObject(std::string("G"), "g", in(1));
    clock->advance(2);
    EXPECT_EQ(cache.count(), 2u);  // a and the expired g
    memoryWarning();
    EXPECT_EQ(cache.count(), 1u);
    EXPECT_EQ(cache.nameOfLeastRecentlyUsedObject(), "a");
    cache.removeAllObjects();
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_EQ(cache.nameOfLeastRecentlyUsedObject(), std::nullopt);
}

std::shared_ptr<const pf::ui::Image> image(int width, int height, double scale = 1) {
    auto bitmap = pf::Image::imageWithPixels(width, height, pf::PixelFormat::RGB, [](int, int) {
        return pf::Color{1, 2, 3, 255};
    });
    return std::make_shared<pf::ui::Image>(
        pf::Image::imageWithImage(bitmap, scale, pf::ImageOrientation::Up));
}

TEST_F(PVMemoryCacheTest, ImageBudgetEvictsOldestFirstAndAWholeBudgetImageEmptiesTheCache) {
    PVImageMemoryCache cache;
    EXPECT_EQ(cache.numberOfPixels(), 0u);
    EXPECT_EQ(PVImageMemoryCache::numberOfPixelsUsedByImage(image(20, 10, 2)), 200u);
    cache.storeObject(std::string("not an image"), "text");
    EXPECT_EQ(cache.count(), 0u);

    // No budget: nothing is evicted.
    for (int i = 0; i < 5; ++i)
        cache.storeImage(image(10, 10), "i" + std::to_string(i));
    EXPECT_EQ(cache.numberOfPixels(), 500u);
    EXPECT_EQ(cache.count(), 5u);
    // Storing again under a name replaces its pixels.
    cache.storeImage(image(20, 10), "i0");
    EXPECT_EQ(cache.numberOfPixels(), 600u);
    cache.removeObjectWithName("i1");
    EXPECT_EQ(cache.numberOfPixels(), 500u);
    EXPECT_EQ(cache.nameOfLeastRecentlyUsedObject(), "i2");

    // A budget of 400: the least recently used go first.
    cache.setMaxNumberOfPixels(400);
    EXPECT_NE(cache.imageWithName("i2"), nullptr);  // i2 is now the most recent
    cache.storeImage(image(10, 10), "i5");
    // 600 pixels: i3 then i4 leave (the oldest), then 400 remain.
    EXPECT_FALSE(cache.containsObjectWithName("i3"));
    EXPECT_FALSE(cache.containsObjectWithName("i4"));
    EXPECT_TRUE(cache.containsObjectWithName("i0"));
    EXPECT_TRUE(cache.containsObjectWithName("i2"));
    EXPECT_EQ(cache.numberOfPixels(), 400u);

    // Under stress down to 150, oldest first.
    cache.setMaxNumberOfPixelsUnderStress(150);
    memoryWarning();
    EXPECT_EQ(cache.count(), 1u);
    EXPECT_TRUE(cache.containsObjectWithName("i5"));
    EXPECT_EQ(cache.numberOfPixels(), 100u);

    // An image larger than the whole budget empties the cache, itself included.
    cache.storeImage(image(30, 20), "huge");
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_EQ(cache.numberOfPixels(), 0u);
    EXPECT_EQ(cache.nameOfLeastRecentlyUsedObject(), std::nullopt);

    cache.storeImage(image(10, 10), "again");
    cache.removeAllObjects();
    EXPECT_EQ(cache.numberOfPixels(), 0u);
}

TEST_F(PVMemoryCacheTest, TheSharedCacheAndQueueAreMadeOnceAndReplaceable) {
    auto cache = PVKit::imageMemoryCache();
    EXPECT_EQ(PVKit::imageMemoryCache(), cache);
    auto other = std::make_shared<PVImageMemoryCache>();
    PVKit::setImageMemoryCache(other);
    EXPECT_EQ(PVKit::imageMemoryCache(), other);
    auto queue = PVKit::networkOperationQueue();
    EXPECT_EQ(PVKit::networkOperationQueue(), queue);
    PVKit::setImageMemoryCache(nullptr);
    PVKit::setNetworkOperationQueue(nullptr);
    EXPECT_NE(PVKit::networkOperationQueue(), queue);
}

}  // namespace
