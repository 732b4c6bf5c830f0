// Row thumbnails: misses load on the list's stack, held here behind a gate while the rows are
// scrolled past and their cells reused; once released, every row shows its own picture (or
// none). Memory hits are shown at once, without the stack.
#include <gtest/gtest.h>

#include <set>

#include "EntriesListScene.h"
#include "VLCore/Model/VLImageCache.h"
#include "VLCore/Model/VLStackController.h"
#include "platform/dispatch/DispatchQueue.h"
#include "tests/support/Gate.h"

namespace {

using entrieslisttest::EntriesListTest;
using pf::ui::IndexPath;

class EntriesListThumbnails : public EntriesListTest {
  protected:
    void SetUp() override {
        ids = journal.write(60).entryIDs;
        journal.waitForIndexing();
        cache = journal.index()->imageCache();
        cache->clearMemCache();
    }
    void TearDown() override {
        // Whatever a test left held runs now, before the journal goes.
        gate.open();
        queue->sync([] {});
        queue->sync([] {});
        pump();
    }
    static std::string typeFor(const VLEntry& entry) {
        auto text = entry.entryText();
        return text && !text->empty() ? "roundedThumb" : "wideRoundedThumb";
    }
    // Every visible row shows the thumbnail of its own entry, or, without a photo, no entry's.
    ::testing::AssertionResult rowsShowTheirOwnPictures(bool requireLoaded) {
        std::set<const pf::Image*> thumbnails;
        for (const std::string& id : ids) {
            for (const char* type : {"roundedThumb", "wideRoundedThumb"}) {
                if (auto image = cache->memCachedImageForIdentifier(id, type)) {
                    thumbnails.insert(image.get());
                }
            }
        }
        size_t withPhotos = 0;
        table().layoutIfNeeded();
        for (const IndexPath& path : table().indexPathsForVisibleRows()) {
            auto cell = cellAt(path);
            auto entry = frcEntry(path);
            auto shown = cell->pic().image();
            const pf::Image* bitmap = shown ? shown->bitmap().get() : nullptr;
            const std::string uuid = entry->uuid().value_or("");
            if (entry->photoModified()) {
                ++withPhotos;
                auto own = cache->memCachedImageForIdentifier(uuid, typeFor(*entry));
                if (own && bitmap == own.get()) {
                    continue;
                }
                if (!requireLoaded && !thumbnails.count(bitmap)) {
                    continue;  // still the placeholder
                }
                return ::testing::AssertionFailure()
                       << "row " << path.description() << " does not show its own photo";
            }
            if (thumbnails.count(bitmap)) {
                return ::testing::AssertionFailure()
                       << "row " << path.description() << " has no photo but shows one";
            }
        }
        if (withPhotos == 0) {
            return ::testing::AssertionFailure() << "no visible row has a photo";
        }
        return ::testing::AssertionSuccess();
    }

    std::vector<std::string> ids;
    std::shared_ptr<VLImageCache> cache;
    std::shared_ptr<pf::DispatchQueue> queue = pf::DispatchQueue::serial("held thumbnails");
    vltest::Gate gate;
};

TEST_F(EntriesListThumbnails, ALateThumbnailNeverLandsInAnotherRow) {
    queue->async([this] { gate.pass(); });
    list = makeList();
    list->setStackController(std::make_shared<VLStackController>(queue));
    phone({list});
    // Down the whole list a screen at a time and back to the top: every cell is reused for
    // other rows while the loads of its earlier rows wait.
    const double screen = table().bounds().height;
    const double end = table().contentSize().height - screen;
    for (double y = 0; y < end; y += screen / 2) {
        table().setContentOffset({0, y});
        table().layoutIfNeeded();
    }
    for (double y : {end, end / 2, 0.0}) {
        table().setContentOffset({0, y});
        table().layoutIfNeeded();
    }
    EXPECT_TRUE(rowsShowTheirOwnPictures(false)) << "nothing loaded yet";

    gate.open();
    queue->sync([] {});  // the stack has handed all its blocks to the queue
    queue->sync([] {});  // and they have run
    pump();
    EXPECT_TRUE(rowsShowTheirOwnPictures(true));
    picture(*window, "thumbnails-after-reuse");
}

TEST_F(EntriesListThumbnails, MemoryHitsShowAtOnceWithoutTheStack) {
    // A first list loads the thumbnails of the top rows into memory.
    phoneWithList(makeList());
    ASSERT_TRUE(pumpUntilEvent([&] { return bool(rowsShowTheirOwnPictures(true)); }));
    // A second one whose stack never runs shows them all the same.
    queue->async([this] { gate.pass(); });
    list = makeList();
    list->setStackController(std::make_shared<VLStackController>(queue));
    phone({list});
    EXPECT_TRUE(rowsShowTheirOwnPictures(true));
}

}  // namespace
