// What the photo grid tests share: the entry list's scene (the real shell over the
// demonstration journal's index, a recording reader and pane, phone and tablet windows), photo
// entries written through the journal index in the order and with the stars a case names, real
// photographs of several shapes, and the grid made by the shell's factory over a held stack.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "EntriesListScene.h"
#include "VLCore/Model/VLImageCache.h"
#include "VLCore/Model/VLJournalEntryFile.h"
#include "VLCore/Model/VLStackController.h"
#include "app/demo/DemoJournal.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageContext.h"
#include "screens/browse/PhotoGridCell.h"
#include "screens/browse/PhotosGridViewController.h"
#include "tests/support/Gate.h"

namespace photogridtest {

using entrieslisttest::EntriesListTest;
using pf::ui::IndexPath;

// The wallpapers as photographs, reduced, plus portrait and square crops of some, so that the
// tiles show every shape a camera gives.
inline const std::vector<pf::Value::Data>& photographs() {
    static const std::vector<pf::Value::Data> photos = [] {
        pf::Error error;
        auto loaded = vldemo::loadDemoPhotos(vldemo::kDefaultPhotoDirectory, 640, &error);
        EXPECT_TRUE(loaded) << error.localizedDescription << ": " << error.failureReason;
        std::vector<pf::Value::Data> all = loaded.value_or(std::vector<pf::Value::Data>{});
        const size_t originals = all.size();
        for (size_t i = 0; i < originals && i < 6; ++i) {
            auto image = pf::Image::imageWithData(all[i]);
            if (!image) {
                continue;
            }
            const double w = image->pixelWidth(), h = image->pixelHeight();
            // Odd ones portrait (3:4), even ones square, cut from the middle.
            const double side = std::min(w, h);
            const pf::Size cut = i % 2 ? pf::Size{side * 0.75, side} : pf::Size{side, side};
            pf::ui::ImageContext crop(cut, true, 1);
            crop.context().drawBitmap(
                {0, 0, cut.width, cut.height}, *image,
                {(w - cut.width) / 2, (h - cut.height) / 2, cut.width, cut.height});
            if (auto jpeg = crop.image()->JPEGRepresentation(0.85)) {
                all.push_back(std::move(*jpeg));
            }
        }
        return all;
    }();
    return photos;
}

class PhotosGridTest : public EntriesListTest {
  protected:
    PhotosGridTest() {
        shell.screens().bindings().photosGrid = [] { return PhotosGridViewController::create(); };
        pf::ui::Animation::setRecording(true);
    }
    ~PhotosGridTest() override {
        // Transitions a test left running end, and whatever it left held runs now, before
        // the journal goes.
        settle();
        gate.open();
        drainQueue();
        drainQueue();
        pump();
        grid.reset();
        pf::ui::Animation::setRecording(false);
    }

    // Writes one entry per letter, newest first: 'U' an unstarred photo entry, 'S' a starred
    // one, 'T' an entry with text only. Returns their identifiers in that order.
    std::vector<std::string> writeEntries(const std::string& kinds, size_t firstPhoto = 0) {
        std::vector<std::string> ids;
        const auto& photos = photographs();
        pf::Date newest = pf::Date::fromUnixTime(1362096000);
        for (size_t i = 0; i < kinds.size(); ++i) {
            auto file = VLJournalEntryFile::emptyJournalEntry();
            file->setCreationDate(newest.addingTimeInterval(-3600.0 * 29 * double(i)));
            file->setString(kinds[i] == 'T' ? "Words only" : "");
            file->setIsStarred(kinds[i] == 'S');
            if (kinds[i] != 'T' && !photos.empty()) {
                file->setContentOfAttachment(photos[(firstPhoto + i) % photos.size()],
                                             VLEntryFileTypePhoto);
            }
            pf::Error error;
            EXPECT_TRUE(journal.index()->saveEntryFile(*file, &error)) << error.debugDescription();
            ids.push_back(file->uuid());
        }
        journal.waitForIndexing();
        return ids;
    }

    // The grid from the shell's factory, its photos loading on the test's queue.
    std::shared_ptr<PhotosGridViewController> makeGrid() {
        auto made =
            std::dynamic_pointer_cast<PhotosGridViewController>(shell.screens().makePhotosGrid());
        EXPECT_TRUE(made);
        made->setStackController(std::make_shared<VLStackController>(queue));
        return made;
    }
    void phoneWithGrid() {
        grid = makeGrid();
        phone({grid});
    }
    void tabletWithGrid() {
        pf::ui::Device::setUserInterfaceIdiom(pf::ui::UserInterfaceIdiom::Pad);
        grid = makeGrid();
        auto master = pf::ui::NavigationController::withRoot(home);
        master->pushViewController(grid, false);
        showTablet(std::move(master));
    }
    // Runs every load the stack handed to the queue, and their results on the main queue.
    void finishLoads() {
        drainQueue();  // the stack has handed its blocks to the queue
        drainQueue();  // and they have run
        pump();
    }
    // Waits until what the queue holds now has run, turning the main queue meanwhile: a load
    // may ask the main thread for the journal's rows, so blocking it in a sync could deadlock.
    void drainQueue() {
        auto done = std::make_shared<std::atomic<bool>>(false);
        queue->async([done] { *done = true; });
        EXPECT_TRUE(pumpUntilEvent([done] { return done->load(); }));
    }

    pf::ui::TableView& table() { return grid->tableGrid(); }
    std::shared_ptr<PhotoGridCell> cellAt(IndexPath path) {
        table().layoutIfNeeded();
        return std::dynamic_pointer_cast<PhotoGridCell>(table().cellForRowAtIndexPath(path));
    }
    std::vector<std::vector<std::string>> rowIDs() {
        std::vector<std::vector<std::string>> rows;
        for (const auto& row : grid->photoEntries()) {
            rows.emplace_back();
            for (const auto& entry : row) {
                rows.back().push_back(entry->uuid().value_or(""));
            }
        }
        return rows;
    }
    // The bitmap a tile shows, or null.
    static const pf::Image* shown(const PhotoGridCellView& tile) {
        auto image = tile.imageView().image();
        return image ? image->bitmap().get() : nullptr;
    }
    std::shared_ptr<pf::Image> inMemory(const std::string& uuid, std::string_view type) {
        return journal.index()->imageCache()->memCachedImageForIdentifier(uuid, std::string(type));
    }

    // Every visible row shows its own entries' photos (the lone tile "original", a pair's
    // "thumb"), or, while not loaded (`requireLoaded` false), nothing at all.
    ::testing::AssertionResult rowsShowTheirOwnPhotos(bool requireLoaded) {
        table().layoutIfNeeded();
        size_t rows = 0;
        for (const IndexPath& path : table().indexPathsForVisibleRows()) {
            auto cell = cellAt(path);
            const auto& row = grid->photoEntries().at(path.row);
            const std::string_view firstType =
                row.size() == 1 ? VLImageTypeOriginal : VLImageTypeThumb;
            std::vector<std::pair<const PhotoGridCellView*, std::string_view>> tiles{
                {&cell->view1(), firstType}};
            if (row.size() > 1) {
                tiles.push_back({&cell->view2(), VLImageTypeThumb});
            }
            for (size_t i = 0; i < tiles.size(); ++i) {
                const PhotoGridCellView& tile = *tiles[i].first;
                auto own = inMemory(row[i]->uuid().value_or(""), tiles[i].second);
                if (tile.isHidden() && !requireLoaded) {
                    continue;  // not loaded yet
                }
                if (tile.isHidden() || !own || shown(tile) != own.get()) {
                    return ::testing::AssertionFailure()
                           << "row " << path.row << " tile " << i << " does not show its photo";
                }
            }
            if (row.size() == 1 && !cell->view2().isHidden()) {
                return ::testing::AssertionFailure() << "row " << path.row << " shows two tiles";
            }
            ++rows;
        }
        if (rows == 0) {
            return ::testing::AssertionFailure() << "no row is visible";
        }
        return ::testing::AssertionSuccess();
    }
    size_t fades() const {
        size_t n = 0;
        for (const auto& record : pf::ui::Animation::records()) {
            n += record.name == PhotoGridCellView::kFadeInAnimation;
        }
        return n;
    }

    std::shared_ptr<PhotosGridViewController> grid;
    std::shared_ptr<pf::DispatchQueue> queue = pf::DispatchQueue::serial("held photos");
    vltest::Gate gate;
};

}  // namespace photogridtest
