// The analytics file cache and image cache, in a temporary container.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "kits/analytics/TallyFileCache.h"
#include "kits/analytics/TallyImageCache.h"
#include "platform/foundation/FileManager.h"
#include "tests/support/TempContainer.h"

namespace {

// A stand-in image: a few bytes that archive themselves.
class TestImage : public pf::Coding {
  public:
    // The static constant and the virtual archiveClassName share one value, so the name written
    // for an instance can't drift from the name the type is known by.
    static constexpr std::string_view kArchiveClassName = "TestImage";
    explicit TestImage(std::string pixels) : pixels(std::move(pixels)) {}
    std::string_view archiveClassName() const override { return kArchiveClassName; }
    void encodeWithCoder(pf::KeyedArchiver& coder) const override {
        coder.encodeObject(pf::Value(pixels), "pixels");
    }
    // A missing "pixels" entry, or one that isn't a string, gives a null pointer instead of an
    // image with empty content, so a failed decode is visible to the caller.
    static std::shared_ptr<TestImage> initWithCoder(pf::KeyedUnarchiver& coder) {
        std::optional<std::string> pixels = coder.decodeString("pixels");
        return pixels ? std::make_shared<TestImage>(*pixels) : nullptr;
    }
    std::string pixels;
};

class TallyCachesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The shared cache outlives a single test, and a create call keeps a cache that already
        // exists. It has to be dropped first, or this test would go on with an earlier test's
        // instance.
        TallyFileCache::removeSharedInstance();
        files = TallyFileCache::createInstanceWithApiKey("KEY123", "89");
    }
    void TearDown() override { TallyFileCache::removeSharedInstance(); }

    std::string tallyFolder() const { return container->cachesPath() + "/Tally"; }

    // The container is declared first, so it exists before SetUp creates the file cache and is
    // destroyed only after the files pointer is released.
    vltest::TempContainer container;
    std::shared_ptr<TallyFileCache> files;
};

TEST_F(TallyCachesTest, FileNamesCarryNameKeyAndVersion) {
    TallyImageCache images(files);
    TestImage image("pixels");
    images.save(&image, 7);
    // Images are saved without the agent version. The version part of the name is then empty but
    // its separator stays, which is why the name ends in "KEY123_".
    EXPECT_TRUE(
        pf::FileManager::fileExists(tallyFolder() + "/tallyCache_tallyImage7_KEY123_.archive"));
    EXPECT_EQ(files->createFilePath("sessions", true),
              tallyFolder() + "/tallyCache_sessions_KEY123_89.archive");
}

TEST_F(TallyCachesTest, FileCacheStoresReadsAndRemoves) {
    TestImage image("abc");
    std::optional<std::string> path = files->save(image, "thing");
    ASSERT_TRUE(path);
    // Neither save nor this get passes the version flag, so both use the default, and that default
    // is the file with the version in its name.
    auto back = files->get<TestImage>("thing");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixels, "abc");
    EXPECT_FALSE(files->get<TestImage>("thing", false));  // the version-free file is another one
    EXPECT_FALSE(files->get<TallyImageCache>("thing"));   // another class reads as nothing

    // The result tells whether a file was really removed: the first call finds one, the second
    // finds nothing left.
    EXPECT_TRUE(files->remove("thing"));
    EXPECT_FALSE(files->remove("thing"));
    EXPECT_FALSE(files->get<TestImage>("thing"));

    files->save(image, "other");
    EXPECT_TRUE(files->removeCache());
    EXPECT_FALSE(pf::FileManager::fileExists(tallyFolder()));
}

TEST_F(TallyCachesTest, UnreadableFilesGiveNothing) {
    // The name is spelled out by hand and must equal the path for "junk" with the version. With
    // any other name the read would give nothing because the file is absent, and the garbage would
    // not be tested. The content starts with the signature of a binary property list, so a look at
    // the first eight bytes isn't enough to reject it.
    container.writeFile("Library/Caches/Tally/tallyCache_junk_KEY123_89.archive",
                        "bplist00garbage");
    EXPECT_FALSE(files->get<TestImage>("junk"));

    // A folder where the file should go: the save fails and says so.
    pf::FileManager::createDirectory(files->createFilePath("blocked", true), true);
    TestImage image("x");
    EXPECT_FALSE(files->save(image, "blocked"));
}

TEST_F(TallyCachesTest, SecondCreateKeepsTheFirstCache) {
    auto again = TallyFileCache::createInstanceWithApiKey("OTHER", "90");
    EXPECT_EQ(again, files);
    EXPECT_EQ(again->apiKey(), "KEY123");
    EXPECT_EQ(again->agentVersion(), "89");
    EXPECT_EQ(TallyFileCache::instance(), files);
}

TEST_F(TallyCachesTest, EvictsTheLeastRecentlyUsedAtCapacity) {
    TallyImageCache images(files);
    TestImage image("p");
    // This fills the cache exactly to its capacity of 400 without evicting. Saving in rising order
    // makes 1 the oldest entry.
    for (int64_t id = 1; id <= 400; ++id) {
        images.save(&image, id);
    }
    ASSERT_EQ(images.index().size(), 400u);

    // Saving a stored identifier again evicts nothing and makes it the most recent.
    images.save(&image, 1);
    EXPECT_EQ(images.index().size(), 400u);
    // The order runs from the least recently used at the front to the most recent at the back.
    // Saving 1 again turns 1, 2, ..., 400 into 2, ..., 400, 1, so 2 is the next to go.
    EXPECT_EQ(images.lru().back(), 1);
    EXPECT_EQ(images.lru().front(), 2);

    // A new identifier in a full cache pushes out the front entry: 2 goes, 401 is appended, and
    // the size stays at 400. The order is then 3, ..., 400, 1, 401.
    images.save(&image, 401);
    EXPECT_EQ(images.index().size(), 400u);
    EXPECT_FALSE(images.index().contains(2));
    // Eviction has to delete the image file along with the index entry. The path is built with
    // false because images are stored without the version.
    EXPECT_FALSE(pf::FileManager::fileExists(files->createFilePath("tallyImage2", false)));
    EXPECT_EQ(images.lru().front(), 3);
    EXPECT_EQ(images.lru().back(), 401);
}

TEST_F(TallyCachesTest, GetMovesToTheEndAndForgetsLostFiles) {
    TallyImageCache images(files);
    TestImage a("a");
    TestImage b("b");
    images.save(&a, 10);
    images.save(&b, 20);
    // Reading counts as use, so the order changes from 10, 20 to 20, 10.
    auto got = images.get<TestImage>(10);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->pixels, "a");
    EXPECT_EQ(images.lru(), (std::vector<int64_t>{20, 10}));
    EXPECT_FALSE(images.get<TestImage>(30));
    EXPECT_FALSE(images.get<TestImage>(std::nullopt));

    // The file is deleted without telling the image cache, whose index still lists 20. The next
    // get finds no file and drops 20 from both the index and the order, leaving 10.
    pf::FileManager::removeItem(files->createFilePath("tallyImage20", false));
    EXPECT_FALSE(images.get<TestImage>(20));
    EXPECT_EQ(images.storedIds(), (std::vector<int64_t>{10}));
    EXPECT_EQ(images.lru(), (std::vector<int64_t>{10}));

    EXPECT_FALSE(images.remove(99));
    EXPECT_TRUE(images.remove(10));
    EXPECT_TRUE(images.storedIds().empty());
    // A null image or an absent identifier stores nothing and leaves no index entry behind.
    images.save(nullptr, 5);
    images.save(&a, std::nullopt);
    EXPECT_TRUE(images.storedIds().empty());
}

TEST_F(TallyCachesTest, ArchivedImageCacheRestoresCapacityOrderAndTimestamp) {
    TallyImageCache images(files);
    TestImage image("p");
    for (int64_t id : {5, 3, 9}) {
        images.save(&image, id);
    }
    // This use changes the order from 5, 3, 9 to 3, 9, 5. That is neither the order of saving nor
    // numeric order, so the restored cache can match it only if the archive carries the order of
    // use.
    images.get<TestImage>(5);
    images.setCacheUpdateTimestamp(1365000000123);
    // The archive must be on disk before the shared instance is created, because creation restores
    // from it. It is saved without the version, and the removal further down needs the same flag
    // to hit the same file.
    ASSERT_TRUE(files->save(images, TallyImageCache::kArchiveName, false));

    auto shared = TallyImageCache::createInstanceWithFileCache(files);
    EXPECT_EQ(shared->fileCache(), files);
    EXPECT_EQ(shared->maxImageCached(), 400);
    EXPECT_EQ(shared->lru(), (std::vector<int64_t>{3, 9, 5}));
    EXPECT_EQ(shared->index(), images.index());
    EXPECT_EQ(shared->cacheUpdateTimestamp(), 1365000000123);
    EXPECT_EQ(TallyImageCache::instance(), shared);
    EXPECT_EQ(TallyImageCache::createInstanceWithFileCache(files), shared);

    // Without an archive a new empty cache is made.
    files->remove(TallyImageCache::kArchiveName, false);
    // Creating again would hand back the existing shared cache, as checked above, so recreating is
    // needed to see what happens once the archive is gone.
    auto fresh = TallyImageCache::recreateInstanceWithFileCache(files);
    EXPECT_NE(fresh, shared);
    EXPECT_TRUE(fresh->storedIds().empty());
    EXPECT_EQ(fresh->cacheUpdateTimestamp(), 0);
}

}  // namespace

namespace {

TEST(TallyImageCacheArchive, ReadsAnArchiveOfAnotherWriter) {
    // Without VL_SOURCE_DIR the path is relative to the current directory, so the test then has to
    // run from the source root.
    std::string path = std::string(getenv("VL_SOURCE_DIR") ? getenv("VL_SOURCE_DIR") : ".") +
                       "/tests/fuzz/corpus/keyed_unarchiver_fuzz/image_cache";
    auto cache = pf::KeyedUnarchiver::unarchiveObjectWithFile<TallyImageCache>(path);
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->maxImageCached(), 400);
    EXPECT_EQ(cache->lru(), (std::vector<int64_t>{9, 7}));
    EXPECT_EQ(cache->index().at(7), "tallyImage7");
    EXPECT_EQ(cache->cacheUpdateTimestamp(), 1365000000123);
    // The file cache isn't part of the archive. A cache that is only unarchived has none, while
    // createInstanceWithFileCache attaches the one it is given.
    EXPECT_FALSE(cache->fileCache());
}

}  // namespace
