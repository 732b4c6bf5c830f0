// The demonstration journal for screen tests: a journal index over a fresh package, store,
// full-text index and image cache in the test's temporary container, filled through the index
// from the test's seed (VL_TEST_SEED replays it). Header-only: the programs that use it link
// the demo and model libraries themselves.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "VLCore/Model/ImageCacheDatasource.h"
#include "VLCore/Model/VLImageCache.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "VLCore/Model/VLJournalPackageFile.h"
#include "VLCore/Model/VLSearchIndex.h"
#include "VLCore/Model/VLSearchIndexQueue.h"
#include "app/demo/DemoJournal.h"
#include "platform/coredata/PersistentStoreCoordinator.h"
#include "platform/dispatch/Thread.h"
#include "platform/foundation/URL.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/TempContainer.h"
#include "tests/support/TestSeed.h"

namespace vltest {

// The demonstration photographs at `side` pixels, decoded and encoded once per test program:
// every case writes a journal of its own from the same photographs. Null (with the error
// filled) when they cannot be read; a failure is not kept, so every case reports it.
inline std::shared_ptr<const std::vector<pf::Value::Data>> demoPhotos(int side,
                                                                      pf::Error* error = nullptr) {
    static std::mutex mutex;
    static std::map<int, std::shared_ptr<const std::vector<pf::Value::Data>>> loaded;
    std::lock_guard lock(mutex);
    auto& photos = loaded[side];
    if (!photos) {
        if (auto read = vldemo::loadDemoPhotos(vldemo::kDefaultPhotoDirectory, side, error)) {
            photos = std::make_shared<const std::vector<pf::Value::Data>>(std::move(*read));
        }
    }
    return photos;
}

class DemoJournalIndex {
  public:
    // Opens the index in `container`; the journal is written by write().
    explicit DemoJournalIndex(const TempContainer& container) {
        const std::string root = container.rootPath();
        pf::Error error;
        package_ = VLJournalPackageFile::initWithURL(
            pf::URL::fileURL(root + "/Documents/Journal.vorlin", true), true, &error);
        EXPECT_TRUE(package_) << error.debugDescription();
        store_ = VLJournalIndex::prepareStoreAtURL(
            pf::URL::fileURL(root + "/Documents/Journal.sqlite"), &error);
        EXPECT_TRUE(store_) << error.debugDescription();
        pf::URL fts = pf::URL::fileURL(root + "/Library/Application Support/indexes/fts.db");
        EXPECT_TRUE(VLSearchIndex::prepareIndexAtFileURL(fts, false, &error))
            << error.debugDescription();
        searchQueue_ = VLSearchIndexQueue::initWithIndexFileURL(fts);
        imageCache_ =
            std::make_shared<VLImageCache>(pf::URL::fileURL(root + "/Library/Caches/Images", true));
        imageCache_->setDatasource(datasource_);
        if (package_ && store_ && searchQueue_) {
            index_ = VLJournalIndex::initWithPersistentStoreCoordinator(store_, package_,
                                                                        imageCache_, searchQueue_);
        }
    }

    // Lets the index go (which ends and joins its thread) and everything with it.
    ~DemoJournalIndex() {
        if (!index_) {
            return;
        }
        std::weak_ptr<VLJournalIndex> weak = index_;
        auto thread = index_->refreshThread();
        index_.reset();
        EXPECT_TRUE(pumpUntil([&] { return weak.expired() && thread->isFinished(); }))
            << "something still holds the index";
        imageCache_->waitUntilAllOperationsAreFinished();
        imageCache_->setDatasource({});
    }
    DemoJournalIndex(const DemoJournalIndex&) = delete;
    DemoJournalIndex& operator=(const DemoJournalIndex&) = delete;

    // Writes the demonstration journal from the test's seed; fails the test (naming the missing
    // photographs) when it cannot.
    const vldemo::DemoJournal& write(size_t entryCount = 300, uint32_t fallbackSeed = 20130301) {
        vldemo::DemoJournalOptions options;
        options.entryCount = entryCount;
        options.seed = testSeed(fallbackSeed);
        pf::Error error;
        options.photos = demoPhotos(options.photoSide, &error);
        std::optional<vldemo::DemoJournal> journal;
        if (options.photos) {
            journal = vldemo::writeDemoJournal(*index_, options, &error);
        }
        EXPECT_TRUE(journal) << error.localizedDescription << ": " << error.failureReason;
        if (journal) {
            journal_ = std::move(*journal);
        }
        return journal_;
    }

    // Waits until the indexing thread has nothing left and the main context saved.
    void waitForIndexing() {
        EXPECT_TRUE(pumpUntil([&] { return index_->isIdle(); }));
        pumpMainQueue();
    }

    const std::shared_ptr<VLJournalIndex>& index() const { return index_; }
    const std::shared_ptr<VLJournalPackageFile>& package() const { return package_; }
    const vldemo::DemoJournal& journal() const { return journal_; }

  private:
    std::shared_ptr<ImageCacheDatasource> datasource_ = std::make_shared<ImageCacheDatasource>();
    std::shared_ptr<VLJournalPackageFile> package_;
    std::shared_ptr<pf::PersistentStoreCoordinator> store_;
    std::shared_ptr<VLSearchIndexQueue> searchQueue_;
    std::shared_ptr<VLImageCache> imageCache_;
    std::shared_ptr<VLJournalIndex> index_;
    vldemo::DemoJournal journal_;
};

}  // namespace vltest
