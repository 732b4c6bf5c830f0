// The photo grid's rows: built from the journal's photo entries, their heights, and each
// row's cell filled at once from memory or later from its block on the screen's stack.
#include "VLCore/CoreData/VLEntry.h"
#include "VLCore/Model/VLImageCache.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "VLCore/Model/VLStackController.h"
#include "app/shell/VorlinAppDelegate.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "screens/browse/PhotoGridCell.h"
#include "screens/browse/PhotosGridViewController.h"

using pf::ui::IndexPath;
using pf::ui::TableView;

namespace {

std::string gridEntryUuid(const VLEntry& entry) {
    return entry.uuid().value_or(std::string());
}

}  // namespace

void PhotosGridViewController::createPhotoEntriesArray() {
    std::vector<Row> rows;
    std::map<std::string, size_t> lookup;
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    std::shared_ptr<VLJournalIndex> index = shell ? shell->journalIndex() : nullptr;
    pf::Error error;
    std::optional<std::vector<std::shared_ptr<VLEntry>>> entries;
    if (index) {
        entries = index->entriesWithPhotos(&error);
        if (!entries) {
            pf::log("ERROR: %s", error.debugDescription().c_str());
        }
    }
    const std::vector<std::shared_ptr<VLEntry>> none;
    const auto& all = entries ? *entries : none;
    // A starred entry stands alone; two unstarred neighbours share a row.
    for (size_t i = 0; i < all.size(); ++i) {
        const bool pair =
            !all[i]->starredValue() && i + 1 < all.size() && !all[i + 1]->starredValue();
        Row row(all.begin() + std::ptrdiff_t(i), all.begin() + std::ptrdiff_t(i + (pair ? 2 : 1)));
        for (const auto& entry : row) {
            lookup[gridEntryUuid(*entry)] = rows.size();
        }
        i += row.size() - 1;
        rows.push_back(std::move(row));
    }
    photoEntries_ = std::move(rows);
    entriesRowLookup_ = std::move(lookup);
}

size_t PhotosGridViewController::numberOfRowsInSection(TableView&, size_t) {
    return photoEntries_.size();
}

double PhotosGridViewController::heightForRowAtIndexPath(TableView&, IndexPath path) {
    if (path.row < photoEntries_.size() && !photoEntries_[path.row].empty() &&
        photoEntries_[path.row].front()->starredValue()) {
        return kStarredRowHeight;
    }
    return kRowHeight;
}

std::shared_ptr<pf::ui::TableViewCell> PhotosGridViewController::cellForRowAtIndexPath(
    TableView& table, IndexPath path) {
    auto cell = std::dynamic_pointer_cast<PhotoGridCell>(
        table.dequeueReusableCellWithIdentifier(PhotoGridCell::kReuseIdentifier));
    if (!cell) {
        cell = std::make_shared<PhotoGridCell>(pf::ui::TableViewCellStyle::Default,
                                               PhotoGridCell::kReuseIdentifier);
        std::weak_ptr<pf::ui::ViewController> weakGrid = weak_from_this();
        std::weak_ptr<PhotoGridCell> weakCell = cell;
        auto wantsScaling = [weakGrid, weakCell] {
            auto grid = std::static_pointer_cast<PhotosGridViewController>(weakGrid.lock());
            if (auto held = weakCell.lock(); grid && held) {
                grid->scaleTiles(*held);
            }
        };
        cell->view1().setWantsScaledImageHandler(wantsScaling);
        cell->view2().setWantsScaledImageHandler(wantsScaling);
    }
    fillCell(*cell, path);
    return cell;
}

void PhotosGridViewController::fillCell(PhotoGridCell& cell, IndexPath path) {
    cell.resetPictures();
    if (path.row >= photoEntries_.size() || photoEntries_[path.row].empty()) {
        return;
    }
    const Row& row = photoEntries_[path.row];
    const std::string first = gridEntryUuid(*row[0]);
    const bool starred = row[0]->starredValue();
    // A lone tile is shown large: the full photo; a pair's tiles the small thumbnail.
    const std::string firstType(row.size() == 1 ? VLImageTypeOriginal : VLImageTypeThumb);
    const std::string secondType(VLImageTypeThumb);
    cell.setImageAssociation(path);

    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    std::shared_ptr<VLJournalIndex> index = shell ? shell->journalIndex() : nullptr;
    std::shared_ptr<VLImageCache> cache = index ? index->imageCache() : nullptr;
    if (!cache) {
        return;
    }
    if (cache->imageIsCachedInMemory(first, firstType) &&
        (row.size() < 2 || cache->imageIsCachedInMemory(gridEntryUuid(*row[1]), secondType))) {
        // Scrolling back over rows seen before shows them in the same pass, without a flash.
        auto image1 = cache->memCachedImageForIdentifier(first, firstType);
        std::shared_ptr<pf::Image> image2;
        if (row.size() > 1) {
            image2 = cache->memCachedImageForIdentifier(gridEntryUuid(*row[1]), secondType);
        }
        // Evicted between the question and the fetch: load it as a miss.
        if (image1 && (row.size() < 2 || image2)) {
            cell.setPicture(shownPhoto(image1), row[0]->creationDate(), shownPhoto(image2),
                            row.size() > 1 ? row[1]->creationDate() : std::nullopt, starred, false);
            return;
        }
    }
    cell.setAwaitingPair(row.size() > 1);
    loadPictures(std::static_pointer_cast<PhotoGridCell>(cell.shared_from_this()), path, row,
                 firstType, cache);
}

void PhotosGridViewController::loadPictures(const std::shared_ptr<PhotoGridCell>& cell,
                                            IndexPath path, const Row& row,
                                            const std::string& firstType,
                                            const std::shared_ptr<VLImageCache>& cache) {
    if (!stackController_) {
        return;
    }
    // Only plain values cross to the stack's thread; the rows stay on the main thread.
    struct Tile {
        std::string uuid;
        std::string type;
        std::optional<pf::Date> date;
    };
    std::vector<Tile> tiles{{gridEntryUuid(*row[0]), firstType, row[0]->creationDate()}};
    if (row.size() > 1) {
        tiles.push_back(
            {gridEntryUuid(*row[1]), std::string(VLImageTypeThumb), row[1]->creationDate()});
    }
    const bool starred = row[0]->starredValue();
    // Each photo is also scaled here, once, to the device pixels of its tile, so that drawing
    // it is a copy; rows scrolled past keep theirs for when they come back.
    const pf::Size tile = tileSizeForRow(row);
    const double scale = pf::ui::Device::screenScale();
    std::weak_ptr<pf::ui::ViewController> weakGrid = weak_from_this();
    std::weak_ptr<PhotoGridCell> weakCell = cell;
    addPhotoWork([cache, weakGrid, weakCell, path, tiles, starred, tile, scale] {
        if (weakGrid.expired()) {
            return;  // the screen has gone
        }
        std::vector<std::shared_ptr<pf::Image>> images;
        std::vector<PhotoGridTilePhoto> ready;
        for (const Tile& each : tiles) {
            images.push_back(cache->imageForIdentifier(each.uuid, each.type));
            ready.push_back(PhotoGridImageView::prepare(images.back(), tile, scale));
        }
        pf::DispatchQueue::main()->async(
            [weakGrid, weakCell, path, tiles, images, ready, starred, tile, scale] {
                auto grid = std::static_pointer_cast<PhotosGridViewController>(weakGrid.lock());
                if (!grid) {
                    return;
                }
                for (size_t i = 0; i < images.size(); ++i) {
                    grid->keepPhoto(images[i], tiles[i].uuid, tiles[i].type, tile, scale, ready[i]);
                }
                auto cell = weakCell.lock();
                if (!cell || cell->imageAssociation() != path) {
                    return;  // reused for another row meanwhile: its own load fills it
                }
                // The rows were rebuilt meanwhile and this place holds other entries now.
                const auto& rows = grid->photoEntries();
                if (path.row >= rows.size() || rows[path.row].size() != tiles.size() ||
                    gridEntryUuid(*rows[path.row][0]) != tiles[0].uuid ||
                    (tiles.size() > 1 && gridEntryUuid(*rows[path.row][1]) != tiles[1].uuid)) {
                    return;
                }
                cell->setPicture(ready[0].shown, tiles[0].date,
                                 tiles.size() > 1 ? ready[1].shown : nullptr,
                                 tiles.size() > 1 ? tiles[1].date : std::nullopt, starred, true);
                PhotoGridCellView* views[] = {&cell->view1(), &cell->view2()};
                for (size_t i = 0; i < images.size(); ++i) {
                    if (ready[i].scaled) {
                        views[i]->imageView().setScaledImage(ready[i].scaled, tile, scale);
                    }
                }
            });
    });
}
