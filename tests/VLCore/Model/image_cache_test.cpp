/*
 * Drives a photo cache's memory level, disk level and background populates against real files. A
 * lookup tries what its options allow: memory, then disk, then producing, for which the delegate
 * names the photo, the cache links it as "original" and the data source makes the "thumb".
 * setImageFile reports a new or removed photo and queues a populate or an eviction, so tests wait
 * for those operations before they look at the disk. Two data source subclasses, one that blocks
 * and one that counts, make the order and number of these steps visible.
 */
#include "VLCore/Model/VLImageCache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <random>
#include <thread>
#include <vector>

#include "platform/coredata/ManagedObject.h"
#include "platform/dispatch/Operation.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/MemoryPressure.h"
#include "tests/VLCore/Model/image_cache_fixture.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/TestSeed.h"

namespace {

namespace FileManager = pf::FileManager;
using pf::Size;

// Holds each "thumb" produce of a populate until the test lets it go.
struct GatedDatasource : ImageCacheDatasource {
    using ImageCacheDatasource::imageCache;
    // Only "thumb" is gated, and the lock ends with the if block, so the base class makes the
    // image outside the mutex. The using line keeps the other imageCache overloads visible, which
    // this override would otherwise hide.
    std::shared_ptr<pf::Image> imageCache(VLImageCache& cache, const std::string& identifier,
                                          const std::string& type) override {
        if (type == "thumb") {
            std::unique_lock lock(mutex);
            ++entered;
            ++inside;
            maxInside = std::max(maxInside, inside);
            // The test in waitForEntered and the gated producers share this condition variable, so
            // waking a single waiter could wake the wrong one.
            changed.notify_all();
            // Both counters are running totals: the first thumb makes entered 1 and waits until
            // released is 1, the second makes it 2 and needs a second release. The wait gives up
            // the mutex, so an overlapping call could get in and push maxInside to 2.
            changed.wait(lock, [&] { return released >= entered; });
            --inside;
        }
        return ImageCacheDatasource::imageCache(cache, identifier, type);
    }
    // Counts from the creation of the source, so the second populate is awaited with 2, not with
    // another 1.
    void waitForEntered(int count) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return entered >= count; });
    }
    // Lets one more thumb through. A release that comes early is not lost: with released already
    // 1, the first thumb passes without waiting.
    void release() {
        std::lock_guard lock(mutex);
        ++released;
        changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
    int entered = 0, released = 0, inside = 0, maxInside = 0;
};

class ImageCache : public vltest::ImageCacheFixture {
  protected:
    // A populate of a new photo of "e1", held in its first "thumb" by a gated data source.
    std::shared_ptr<GatedDatasource> holdAPopulate() {
        auto gated = std::make_shared<GatedDatasource>();
        // The gated source must be in place before setImageFile queues the populate, or the
        // populate could ask the previous source.
        cache->setDatasource(gated);
        writePhoto("e1", 300, 200);
        cache->setImageFile(delegate.files["e1"], "e1");
        // On return the populate is certain to be at the gate. The caller has to release it once
        // before waiting for the operations, or that wait never ends.
        gated->waitForEntered(1);
        return gated;
    }
    // A path without attributes gives 0, so two equal results mean one shared file only when at
    // least one of the paths exists.
    uint64_t inode(const std::string& path) {
        auto attributes = FileManager::attributesOfItem(path);
        return attributes ? attributes->fileNumber : 0;
    }
    bool exists(const std::string& path) { return FileManager::attributesOfItem(path).has_value(); }
};

TEST_F(ImageCache, RoundedThumbOnAnEmptyCacheLinksTheOriginalAndStoresOnlyTheThumb) {
    std::string photo = writePhoto("e1", 1600, 1200);
    auto rounded = lookUp("e1", VLImageTypeRoundedThumb);
    ASSERT_TRUE(rounded);
    EXPECT_EQ(rounded->size(), (Size{142, 142}));

    EXPECT_EQ(inode(cacheFile("original", "e1")), inode(photo));  // a hard link, not a copy
    auto thumb = pf::Image::imageWithContentsOfFile(cacheFile("thumb", "e1"));
    ASSERT_TRUE(thumb);
    // The short side becomes 319 and the long side follows: 1600 * 319 / 1200 = 425.33, which ends
    // up as 426.
    EXPECT_EQ(thumb->size(), (Size{426, 319}));
    // Rounded types live in memory only; not even a folder is made for them.
    EXPECT_FALSE(exists(cacheDir + "/roundedThumb"));
    EXPECT_FALSE(exists(cacheDir + "/wideRoundedThumb"));

    EXPECT_TRUE(cache->imageIsCachedInMemory("e1", "roundedThumb"));
    EXPECT_FALSE(cache->imageIsCachedInMemory("e1", "thumb"));  // sources are not kept
    // Compares pointers, so this must be the very object of the first lookup and not an equal
    // image made again. The delegate count staying at 1 confirms it.
    EXPECT_EQ(lookUp("e1", VLImageTypeRoundedThumb), rounded);  // now from memory
    EXPECT_EQ(delegate.questions, 1);
    EXPECT_FALSE(cache->currentOperationForIdentifier("e1"));
}

TEST_F(ImageCache, OptionsDecideWhereToLookAndWhatToKeep) {
    writePhoto("e1", 400, 300);
    // Without the produce option a miss ends the lookup, so the delegate is not asked and nothing
    // is linked.
    EXPECT_FALSE(lookUp("e1", VLImageTypeThumb, VLImageCacheOptionMemory | VLImageCacheOptionDisk));
    EXPECT_EQ(delegate.questions, 0);
    EXPECT_FALSE(exists(cacheDir + "/original"));

    auto original =
        lookUp("e1", VLImageTypeOriginal, VLImageCacheOptionDisk | VLImageCacheOptionProduce);
    ASSERT_TRUE(original);
    EXPECT_EQ(original->size(), (Size{400, 300}));
    // The lookup above lacked the store option: the image is returned but not kept.
    EXPECT_FALSE(cache->imageIsCachedInMemory("e1", "original"));
    // The populate made the thumb on disk; a disk-only lookup finds it and may keep it.
    auto thumb =
        lookUp("e1", VLImageTypeThumb, VLImageCacheOptionDisk | VLImageCacheOptionStoreInMemory);
    ASSERT_TRUE(thumb);
    EXPECT_TRUE(cache->imageIsCachedInMemory("e1", "thumb"));
    EXPECT_EQ(cache->memCachedImageForIdentifier("e1", "thumb"), thumb);
    EXPECT_EQ(VLImageCache::memCacheKeyForIdentifier("e1", "thumb"), "e1-thumb");
    // Rounded types never come from disk.
    EXPECT_FALSE(lookUp("e1", VLImageTypeRoundedThumb, VLImageCacheOptionDisk));
    EXPECT_TRUE(cache->imageTypeIsDiskCacheEligible("original"));
    EXPECT_TRUE(cache->imageTypeIsDiskCacheEligible("thumb"));
    EXPECT_FALSE(cache->imageTypeIsDiskCacheEligible("roundedThumb"));
}

TEST_F(ImageCache, ChangedPhotoRepopulates) {
    writePhoto("e1", 400, 300, 0);
    auto before = lookUp("e1", VLImageTypeThumb);
    ASSERT_TRUE(before);
    // The last argument of writePhoto shows up as the blue channel. JPEG is lossy, so the test
    // allows a margin: below 20 for 0 here, above 235 for 255 further down.
    EXPECT_LT(before->pixelAt(200, 150).blue, 20);

    // A new photo replaces the file (new inode), and the index tells the cache.
    std::string photo = writePhoto("e1", 400, 300, 255);
    cache->setImageFile(delegate.files["e1"], "e1");
    // The populate runs in the background; without this wait the link could still be the old one
    // when its inode is compared.
    cache->waitOnCurrentOperationForIdentifier("e1");
    EXPECT_FALSE(cache->imageIsCachedInMemory("e1", "thumb"));
    // A hard link keeps the old file's data alive after the photo is replaced, so an "original"
    // that was not linked anew would go on serving the old picture.
    EXPECT_EQ(inode(cacheFile("original", "e1")), inode(photo));
    auto after = lookUp("e1", VLImageTypeThumb);
    ASSERT_TRUE(after);
    EXPECT_GT(after->pixelAt(200, 150).blue, 235);
}

TEST_F(ImageCache, RemovedPhotoEvicts) {
    std::string photo = writePhoto("e1", 400, 300);
    ASSERT_TRUE(lookUp("e1", VLImageTypeWideRoundedThumb));
    ASSERT_TRUE(lookUp("e1", VLImageTypeThumb));
    // No URL means the photo is gone. Memory is emptied before the call returns, while the files
    // go in a queued operation, hence the wait before the disk checks.
    cache->setImageFile(std::nullopt, "e1");
    EXPECT_FALSE(cache->imageIsCachedInMemory("e1", "thumb"));  // at once
    EXPECT_FALSE(cache->imageIsCachedInMemory("e1", "wideRoundedThumb"));
    cache->waitUntilAllOperationsAreFinished();
    EXPECT_FALSE(exists(cacheFile("original", "e1")));
    EXPECT_FALSE(exists(cacheFile("thumb", "e1")));
    EXPECT_TRUE(exists(photo));  // the user's photo stays

    // Until here the delegate still knew the photo, and a lookup could have produced everything
    // again.
    delegate.files.erase("e1");
    EXPECT_FALSE(lookUp("e1", VLImageTypeThumb));
}

TEST_F(ImageCache, MemoryWarningEmptiesTheMemoryCache) {
    writePhoto("a", 300, 300);
    writePhoto("b", 300, 200);
    for (const char* id : {"a", "b"}) {
        for (auto type : {VLImageTypeThumb, VLImageTypeRoundedThumb, VLImageTypeWideRoundedThumb}) {
            ASSERT_TRUE(lookUp(id, type));
            EXPECT_TRUE(cache->imageIsCachedInMemory(id, std::string(type)));
        }
    }
    // The checks follow with no wait, so the cache has to drop its images before post returns.
    pf::NotificationCenter::defaultCenter().post(
        pf::ui::kApplicationDidReceiveMemoryWarningNotification);
    for (const char* id : {"a", "b"}) {
        for (auto type : {VLImageTypeOriginal, VLImageTypeThumb, VLImageTypeRoundedThumb,
                          VLImageTypeWideRoundedThumb}) {
            EXPECT_FALSE(cache->imageIsCachedInMemory(id, std::string(type)));
        }
    }
    EXPECT_TRUE(exists(cacheFile("thumb", "a")));  // the disk level stays
}

TEST_F(ImageCache, AMemoryPressureEpisodeEmptiesTheMemoryCacheOnce) {
    writePhoto("a", 300, 300);
    ASSERT_TRUE(lookUp("a", VLImageTypeThumb));
    int warnings = 0;
    auto counted = pf::NotificationCenter::defaultCenter().addObserver(
        pf::ui::kApplicationDidReceiveMemoryWarningNotification,
        [&](const pf::Notification&) { ++warnings; });
    // Shared between test and monitor: the test sets the stall, the monitor reads it.
    auto pressure = std::make_shared<pf::ui::ManualMemoryPressure>();
    pf::ui::MemoryPressureMonitor monitor(pressure, 10, 0.01);
    pressure->setStallPercent(60);
    // Pumps the main queue until the warning has been delivered; the same notification is what
    // empties the cache.
    ASSERT_TRUE(vltest::pumpUntil([&] { return warnings == 1; }));
    EXPECT_FALSE(cache->imageIsCachedInMemory("a", std::string(VLImageTypeThumb)));
    // Cached again while the same episode goes on, it stays.
    ASSERT_TRUE(lookUp("a", VLImageTypeThumb));
    // Counting from the present reading proves that the monitor looked again during the episode:
    // from 3, say, the test goes on at 8.
    unsigned long from = monitor.readings();
    ASSERT_TRUE(vltest::pumpUntil([&] { return monitor.readings() >= from + 5; }));
    // Delivers anything the last readings may have queued, so a second warning would be counted
    // before the check.
    vltest::pumpMainQueue();
    EXPECT_EQ(warnings, 1);
    EXPECT_TRUE(cache->imageIsCachedInMemory("a", std::string(VLImageTypeThumb)));
}

TEST_F(ImageCache, HoldsItsDelegateWeaklyAndRemovesOnlyThatOne) {
    auto other = std::make_shared<vltest::MainQueuePhotoDelegate>();
    cache->setDelegate(other);
    // The test's own pointer is the only strong one, so setDelegate took no share in the
    // ownership.
    EXPECT_EQ(other.use_count(), 1);
    // Removal goes by identity: an object that is not the current delegate changes nothing, so a
    // late removal by an old delegate cannot unset its successor.
    cache->removeDelegate(&delegate);  // not the delegate: stays
    EXPECT_EQ(cache->delegate(), other);
    other.reset();
    EXPECT_EQ(cache->delegate(), nullptr);

    cache->setDelegate(delegateOwner);
    cache->removeDelegate(&delegate);
    EXPECT_EQ(cache->delegate(), nullptr);
}

TEST_F(ImageCache, WithoutDelegateOrPhotoLookupsGiveNil) {
    writePhoto("e1", 300, 300);
    cache->setDelegate({});
    EXPECT_FALSE(lookUp("e1", VLImageTypeThumb));
    // With no delegate there is no photo to link, so the folder is not created either.
    EXPECT_FALSE(exists(cacheDir + "/original"));

    cache->setDelegate(delegateOwner);
    ASSERT_TRUE(lookUp("e1", VLImageTypeThumb));
    // The entry lost its photo and the original link went: the delegate answers nil, which
    // evicts what is left of the identifier.
    delegate.files.erase("e1");
    // With the link gone the cache cannot answer from disk and has to ask the delegate. The thumb
    // is left in place on purpose, to show that the nil answer removes it too.
    FileManager::removeItem(cacheFile("original", "e1"));
    EXPECT_TRUE(exists(cacheFile("thumb", "e1")));
    EXPECT_FALSE(lookUp("e1", VLImageTypeOriginal));
    EXPECT_FALSE(exists(cacheFile("thumb", "e1")));
}

// An identifier becomes a file name such as thumb/e1.jpg. With "../e1" that path would leave the
// type's folder, and "a/b" would need a folder of its own.
TEST_F(ImageCache, IdentifiersThatCannotNameAFileFindNothing) {
    for (const char* id : {"", ".", "..", "../e1", "a/b"}) {
        SCOPED_TRACE(id);
        // The delegate has a good photo for each of these, so a nil result can only come from the
        // identifier.
        delegate.files[id] = pf::URL::fileURL(writePhoto("e1", 50, 50));
        EXPECT_FALSE(lookUp(id, VLImageTypeThumb));
        // The second way in, a change told by the index, has to refuse them as well.
        cache->setImageFile(delegate.files[id], id);
    }
    cache->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(delegate.questions, 0);
    EXPECT_FALSE(exists(cacheDir + "/original"));
}

TEST_F(ImageCache, PhotosThatDoNotDecodeGiveNilAndTheCacheGoesOn) {
    auto good = *vltest::gradientPhoto(800, 600)->JPEGRepresentation(0.9);
    // The first half still begins like a proper JPEG, so the fault shows only while the picture
    // data is decoded.
    pf::Value::Data truncated(good.begin(), good.begin() + long(good.size() / 2));
    std::string text = "not a photo at all";
    struct Case {
        const char* name;
        pf::Value::Data bytes;
    } cases[] = {{"zero bytes", {}},
                 {"not a JPEG", pf::Value::Data(text.begin(), text.end())},
                 {"truncated", truncated}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The distance from the start of the array is the index, which gives "bad-0" to "bad-2"
        // and keeps the cases from sharing cache entries.
        std::string id = std::string("bad-") + std::to_string(&c - cases);
        writePhotoBytes(id, c.bytes);
        for (auto type : {VLImageTypeRoundedThumb, VLImageTypeWideRoundedThumb, VLImageTypeThumb,
                          VLImageTypeOriginal}) {
            EXPECT_FALSE(lookUp(id, type)) << type;
        }
        EXPECT_FALSE(exists(cacheFile("thumb", id)));
        EXPECT_FALSE(cache->currentOperationForIdentifier(id));

        // The same lookup from another thread, while the main thread answers the delegate.
        std::atomic<bool> done = false;
        std::shared_ptr<pf::Image> result;
        std::thread worker([&] {
            result = lookUp(id, VLImageTypeRoundedThumb);
            done = true;
        });
        // Pump first, join after: a worker whose question goes to the main queue would never
        // finish if the main thread were blocked in join.
        EXPECT_TRUE(vltest::pumpUntil([&] { return done.load(); }));
        worker.join();
        EXPECT_FALSE(result);

        // Fixed: the next change of the photo makes thumbnails again.
        writePhotoBytes(id, good);
        // The cache remembers that the earlier bytes failed; this call makes it look at the new
        // ones.
        cache->setImageFile(delegate.files[id], id);
        auto fixed = lookUp(id, VLImageTypeRoundedThumb);
        ASSERT_TRUE(fixed);
        EXPECT_EQ(fixed->size(), (Size{142, 142}));
    }
    // An unrelated photo must still work after the failures, so none of them blocked the queue.
    writePhoto("next", 300, 200);
    EXPECT_TRUE(lookUp("next", VLImageTypeThumb));
}

// The real data source, counting how often it reads an original (each read decodes it).
struct CountingDatasource : ImageCacheDatasource {
    using ImageCacheDatasource::imageCache;
    std::shared_ptr<pf::Image> imageCache(VLImageCache& cache, const pf::URL& url) override {
        // Thumbs are read through this same overload, so the folder in the path tells the
        // originals apart.
        if (url.path().find("/original/") != std::string::npos) {
            ++originalReads;
        }
        return ImageCacheDatasource::imageCache(cache, url);
    }
    // Atomic because populates read on other threads while the test reads and resets it.
    std::atomic<int> originalReads{0};
};

TEST_F(ImageCache, APhotoThatDoesNotDecodeIsNotDecodedAgainUntilItChanges) {
    auto counting = std::make_shared<CountingDatasource>();
    cache->setDatasource(counting);
    std::mt19937 random(vltest::testSeed(7));
    pf::Value::Data noise(256 * 1024);
    for (auto& byte : noise) {
        byte = static_cast<uint8_t>(random());
    }
    noise[0] = 0xFF;
    noise[1] = 0xD8;  // starts like a JPEG
    const std::string photo = writePhotoBytes("noise", noise);
    EXPECT_FALSE(lookUp("noise", VLImageTypeRoundedThumb));
    // Proves that the counter sees the first attempt; otherwise the zero expected below would mean
    // nothing.
    EXPECT_GT(counting->originalReads.load(), 0);

    counting->originalReads = 0;
    // Twelve lookups and one repeated setImageFile follow, and none of them may add a question or
    // a read.
    const int questions = delegate.questions.load();
    for (int i = 0; i < 3; ++i) {
        for (auto type : {VLImageTypeRoundedThumb, VLImageTypeWideRoundedThumb, VLImageTypeThumb,
                          VLImageTypeOriginal}) {
            EXPECT_FALSE(lookUp("noise", type)) << type;
        }
    }
    // The file is unchanged, so being told of it again must not clear the remembered failure. The
    // new file written further down does clear it.
    cache->setImageFile(delegate.files["noise"], "noise");  // the same photo told again
    cache->waitUntilAllOperationsAreFinished();
    EXPECT_FALSE(lookUp("noise", VLImageTypeThumb));
    EXPECT_EQ(counting->originalReads.load(), 0);
    EXPECT_EQ(delegate.questions.load(), questions);

    // A new photo in its place is read at once.
    writePhoto("noise", 300, 200);
    cache->setImageFile(delegate.files["noise"], "noise");
    auto thumb = lookUp("noise", VLImageTypeRoundedThumb);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->size(), (Size{142, 142}));
    cache->setDatasource(datasource);
}

TEST_F(ImageCache, APhotoThatLinksOutOfThePackageIsNeverRead) {
    // A valid JPEG, so nil can only come from where the link leads and not from decoding.
    auto jpeg = *vltest::gradientPhoto(200, 100)->JPEGRepresentation(0.9);
    std::string outside = container.writeFile(
        "private.jpg", std::string(reinterpret_cast<const char*>(jpeg.data()), jpeg.size()));
    std::string link = photosDir + "/linked.jpg";
    ASSERT_TRUE(FileManager::createSymbolicLink(link, outside));
    delegate.files["linked"] = pf::URL::fileURL(link);
    for (auto type : {VLImageTypeRoundedThumb, VLImageTypeThumb, VLImageTypeOriginal}) {
        EXPECT_FALSE(lookUp("linked", type)) << type;
    }
    // The same link through the other way in, where a populate and not a lookup would do the
    // linking.
    cache->setImageFile(pf::URL::fileURL(link), "linked");
    cache->waitUntilAllOperationsAreFinished();
    EXPECT_FALSE(exists(cacheFile("original", "linked")));
    EXPECT_FALSE(exists(cacheFile("thumb", "linked")));
}

TEST_F(ImageCache, WhenTheHardLinkFailsASymbolicLinkStandsIn) {
    // A photo that is gone by the time the cache links it.
    std::string photo = writePhoto("gone", 100, 100);
    FileManager::removeItem(photo);
    EXPECT_FALSE(lookUp("gone", VLImageTypeThumb));
    // The symbolic link is made although its target is missing; it then leads nowhere, so no thumb
    // can be made.
    EXPECT_EQ(FileManager::destinationOfSymbolicLink(cacheFile("original", "gone")), photo);
    EXPECT_FALSE(exists(cacheFile("thumb", "gone")));

    // Across file systems (when this machine has a second one): the link is symbolic and the
    // thumbnails are still made from it.
    struct stat here {
    }, there{};
    // Hard links cannot cross file systems, so this part needs a writable /dev/shm on another
    // device. Without one the test ends here with the first half checked.
    if (::stat(cacheDir.c_str(), &here) != 0 || ::stat("/dev/shm", &there) != 0 ||
        here.st_dev == there.st_dev || ::access("/dev/shm", W_OK) != 0) {
        return;
    }
    // The process id keeps test runs that go on side by side from using the same file.
    std::string elsewhere =
        "/dev/shm/vorlin-image-cache-test-" + std::to_string(::getpid()) + ".jpg";
    auto jpeg = *vltest::gradientPhoto(200, 100)->JPEGRepresentation(0.9);
    ASSERT_TRUE(FileManager::writeFile(
        elsewhere, std::string_view(reinterpret_cast<const char*>(jpeg.data()), jpeg.size())));
    delegate.files["far"] = pf::URL::fileURL(elsewhere);
    auto thumb = lookUp("far", VLImageTypeRoundedThumb);
    // EXPECT and not ASSERT: a failed ASSERT would leave the test before the file is removed, and
    // it lies outside the temporary container.
    EXPECT_TRUE(thumb);
    EXPECT_EQ(FileManager::destinationOfSymbolicLink(cacheFile("original", "far")), elsewhere);
    FileManager::removeItem(elsewhere);
}

TEST_F(ImageCache, NothingIsEverWrittenThroughTheLinkToTheUsersPhoto) {
    // A data source that also lists "original" among its disk types.
    struct Greedy : ImageCacheDatasource {
        using ImageCacheDatasource::imageCache;
        // "original" is a hard link, so saving an image into it in place would change the user's
        // own bytes.
        std::vector<std::string> imageCacheDiskCachedImageTypes(VLImageCache&) override {
            return {"original", "thumb"};
        }
    };
    auto greedy = std::make_shared<Greedy>();
    cache->setDatasource(greedy);
    std::string photo = writePhoto("e1", 300, 200);
    auto before = FileManager::contentsOfFile(photo);
    ASSERT_TRUE(lookUp("e1", VLImageTypeThumb));
    cache->waitUntilAllOperationsAreFinished();
    // Equal bytes rule out a write through the link; the equal inode below rules out that the link
    // was swapped for a file written by the cache.
    EXPECT_EQ(FileManager::contentsOfFile(photo), before);
    EXPECT_EQ(inode(cacheFile("original", "e1")), inode(photo));
    cache->setDatasource(datasource);
}

TEST_F(ImageCache, ASupersededPopulateLeavesTheNewerOneTracked) {
    auto gated = std::make_shared<GatedDatasource>();
    cache->setDatasource(gated);
    writePhoto("e1", 300, 200, 0);
    cache->setImageFile(delegate.files["e1"], "e1");
    // The populate cannot finish while the gate is shut, so it is sure to be tracked still.
    auto first = cache->currentOperationForIdentifier("e1");
    ASSERT_TRUE(first);
    gated->waitForEntered(1);

    std::string photo = writePhoto("e1", 300, 200, 255);
    cache->setImageFile(delegate.files["e1"], "e1");
    auto second = cache->currentOperationForIdentifier("e1");
    ASSERT_TRUE(second);
    EXPECT_NE(first, second);

    // One release frees only the first populate: released 1 meets entered 1. The second will raise
    // entered to 2 and be held in its turn.
    gated->release();
    first->waitUntilFinished();
    // A finishing populate may clear the tracked operation only if that is still itself; otherwise
    // waiters would miss the newer one.
    EXPECT_EQ(cache->currentOperationForIdentifier("e1"), second);

    // A waiter now waits for the newer populate.
    gated->waitForEntered(2);
    std::atomic<bool> waited = false;
    std::thread waiter([&] {
        cache->waitOnCurrentOperationForIdentifier("e1");
        waited = true;
    });
    gated->release();
    waiter.join();
    EXPECT_TRUE(waited);
    EXPECT_TRUE(second->isFinished());
    EXPECT_FALSE(cache->currentOperationForIdentifier("e1"));
    EXPECT_EQ(gated->maxInside, 1);  // populates of one identifier never overlap
    EXPECT_EQ(inode(cacheFile("original", "e1")), inode(photo));
    auto thumb = pf::Image::imageWithContentsOfFile(cacheFile("thumb", "e1"));
    ASSERT_TRUE(thumb);
    // Blue near 255 shows that the thumb comes from the second photo and not from the superseded
    // populate.
    EXPECT_GT(thumb->pixelAt(100, 100).blue, 235);
    cache->setDatasource(datasource);
}

TEST_F(ImageCache, EvictionQueuedDuringAPopulateRunsAfterIt) {
    auto gated = holdAPopulate();
    // Queued while the populate is held at the gate. Were it to run first, the populate would
    // write its thumb afterwards and leave it behind.
    cache->setImageFile(std::nullopt, "e1");
    gated->release();
    cache->waitUntilAllOperationsAreFinished();
    EXPECT_FALSE(exists(cacheFile("original", "e1")));
    EXPECT_FALSE(exists(cacheFile("thumb", "e1")));
    cache->setDatasource(datasource);
}

TEST_F(ImageCache, ADataSourceLetGoWhileItIsAskedAnswersFirst) {
    auto gated = holdAPopulate();
    std::weak_ptr<GatedDatasource> watched = gated;
    // A plain pointer, so the test can open the gate later without keeping the source alive
    // itself.
    GatedDatasource* asked = gated.get();
    cache->setDatasource(datasource);
    // Cache and test have both let go by now; what remains is the reference held by the populate
    // that is asking.
    gated.reset();
    EXPECT_FALSE(watched.expired()) << "kept while it answers";
    asked->release();
    cache->waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(watched.expired()) << "let go once answered";
    // The replaced source still finished its answer, and the thumb was stored.
    EXPECT_TRUE(exists(cacheFile("thumb", "e1")));
}

// An index row with the two attributes the cache reads.
class Row : public pf::ManagedObject {
  public:
    Row(pf::Value uuid, pf::Value photoModified)
        : uuid_(std::move(uuid)), photoModified_(std::move(photoModified)) {}
    pf::Value valueForKey(std::string_view key) const override {
        // A key other than these two gives an empty value.
        return key == "uuid" ? uuid_ : key == "photoModified" ? photoModified_ : pf::Value();
    }

  private:
    pf::Value uuid_, photoModified_;
};

TEST_F(ImageCache, ImageForEntryNeedsAPhotoDate) {
    writePhoto("e1", 300, 300);
    // An empty date stands for an entry without a photo, so the lookup stops before the delegate
    // is asked.
    EXPECT_FALSE(cache->imageForEntry(Row("e1", pf::Value()), "thumb"));
    EXPECT_EQ(delegate.questions, 0);
    EXPECT_FALSE(exists(cacheDir + "/original"));

    auto image = cache->imageForEntry(Row("e1", pf::Date(400000000)), "thumb");
    ASSERT_TRUE(image);
    // The 300 x 300 photo is smaller than a thumb and is enlarged to 319.
    EXPECT_EQ(image->size(), (Size{319, 319}));
}

TEST_F(ImageCache, ManyThreadsLookUpManyPhotosAtOnce) {
    const int photos = 8;
    for (int i = 0; i < photos; ++i) {
        writePhoto("p" + std::to_string(i), 320 + 40 * i, 240);
    }
    std::atomic<int> finished = 0;
    std::atomic<int> failures = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int n = 0; n < photos; ++n) {
                // Each thread visits all eight photos from a different start: p0, p3, p6 and, as 9
                // % 8 = 1, p1. They meet on the same identifiers at different moments.
                std::string id = "p" + std::to_string((n + t * 3) % photos);
                for (auto type :
                     {VLImageTypeRoundedThumb, VLImageTypeThumb, VLImageTypeWideRoundedThumb}) {
                    if (!lookUp(id, type)) {
                        ++failures;
                    }
                }
            }
            ++finished;
        });
    }
    // The main queue has to run until all four are done, since lookups may wait there for the
    // delegate's answer; joining first could block for good.
    EXPECT_TRUE(vltest::pumpUntil([&] { return finished == 4; }));
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, 0);
    for (int i = 0; i < photos; ++i) {
        EXPECT_TRUE(exists(cacheFile("thumb", "p" + std::to_string(i))));
    }
}

TEST(ImageCacheLifetime, QueuedWorkKeepsTheCacheAlive) {
    vltest::TempContainer container;
    // Declared outside the inner block so that it outlives the test's pointer to the cache.
    auto datasource = std::make_shared<ImageCacheDatasource>();
    std::string photo = container.writeFile("p.jpg", "");
    auto jpeg = *vltest::gradientPhoto(200, 200)->JPEGRepresentation(0.9);
    pf::FileManager::writeFile(photo, std::string(jpeg.begin(), jpeg.end()));
    std::shared_ptr<pf::Operation> operation;
    {
        auto cache = std::make_shared<VLImageCache>(
            pf::URL::fileURL(container.container()->cachesPath() + "/Images", true));
        cache->setDatasource(datasource);
        cache->setImageFile(pf::URL::fileURL(photo), "e1");
        // Taken before the cache pointer goes away, as there is no way to ask afterwards. It is
        // null if the populate has already finished.
        operation = cache->currentOperationForIdentifier("e1");
    }
    if (operation) {
        operation->waitUntilFinished();
    }
    // The thumb exists although the test dropped its cache right after queueing, so the queued
    // work itself kept the cache alive.
    EXPECT_TRUE(
        pf::FileManager::fileExists(container.container()->cachesPath() + "/Images/thumb/e1.jpg"));
}

}  // namespace
