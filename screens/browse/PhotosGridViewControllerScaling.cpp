// The photo grid's scaled copies: each photo scaled once, on the screen's stack, to the device
// pixels of its tile, kept by photo for as long as the image cache keeps the photo, and handed
// to tiles that would otherwise scale the photo on every frame.
#include <sched.h>

#include <algorithm>
#include <array>
#include <mutex>

#include "VLCore/CoreData/VLEntry.h"
#include "VLCore/Model/VLImageCache.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "VLCore/Model/VLStackController.h"
#include "app/shell/VorlinAppDelegate.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/ui/Device.h"
#include "screens/browse/PhotoGridCell.h"
#include "screens/browse/PhotosGridViewController.h"

namespace {

// Copies whose photo is gone are dropped after this many new ones.
constexpr size_t kSweepEvery = 64;

bool sameTile(pf::Size a, pf::Size b) {
    return std::abs(a.width - b.width) < 1e-6 && std::abs(a.height - b.height) < 1e-6;
}

}  // namespace

// The photos waiting to load or scale, and the few runners that take them newest first.
struct PhotosGridViewController::PhotoWork {
    std::mutex lock;
    std::vector<std::function<void()>> waiting;  // the newest last
    size_t running = 0;
    const size_t mostRunning = photoRunners();

    // One core stays with the main thread: decoding on every core at once starves the frames
    // and finishes the rows in view no sooner.
    static size_t photoRunners() {
        cpu_set_t cores;
        CPU_ZERO(&cores);
        const int usable =
            ::sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 2;
        return size_t(std::max(1, usable - 1));
    }

    // Takes the newest work until none waits. With the lock held: true when a new runner
    // should start.
    bool wantsRunnerLocked() {
        if (waiting.empty() || running >= mostRunning) {
            return false;
        }
        ++running;
        return true;
    }
    static void run(const std::shared_ptr<PhotoWork>& self) {
        for (;;) {
            std::function<void()> newest;
            {
                std::lock_guard guard(self->lock);
                if (self->waiting.empty()) {
                    --self->running;
                    return;
                }
                newest = std::move(self->waiting.back());
                self->waiting.pop_back();
            }
            newest();
        }
    }
};

void PhotosGridViewController::setStackController(std::shared_ptr<VLStackController> stack) {
    stackController_ = std::move(stack);
    if (!photoWork_) {
        return;
    }
    // The old stack's runners may never run: the work waiting moves to runners of the new one.
    auto moved = std::make_shared<PhotoWork>();
    {
        std::lock_guard guard(photoWork_->lock);
        moved->waiting.swap(photoWork_->waiting);
    }
    photoWork_ = std::move(moved);
    startPhotoRunners();
}

void PhotosGridViewController::addPhotoWork(std::function<void()> work) {
    if (!stackController_) {
        return;
    }
    if (!photoWork_) {
        photoWork_ = std::make_shared<PhotoWork>();
    }
    {
        std::lock_guard guard(photoWork_->lock);
        photoWork_->waiting.push_back(std::move(work));
    }
    startPhotoRunners();
}

void PhotosGridViewController::dropPhotoWork() {
    if (!photoWork_) {
        return;
    }
    std::vector<std::function<void()>> dropped;
    std::lock_guard guard(photoWork_->lock);
    dropped.swap(photoWork_->waiting);
}

void PhotosGridViewController::startPhotoRunners() {
    if (!stackController_ || !photoWork_) {
        return;
    }
    for (;;) {
        {
            std::lock_guard guard(photoWork_->lock);
            if (!photoWork_->wantsRunnerLocked()) {
                return;
            }
        }
        stackController_->addBlock([pending = photoWork_] { PhotoWork::run(pending); });
    }
}

pf::Size PhotosGridViewController::tileSizeForRow(const Row& row) const {
    const bool starred = !row.empty() && row[0]->starredValue();
    const double width = tableGrid_ ? tableGrid_->bounds().width : 0;
    return PhotoGridCell::tileSize(starred, row.size() > 1, width,
                                   starred ? kStarredRowHeight : kRowHeight);
}

std::shared_ptr<const pf::ui::Image> PhotosGridViewController::shownPhoto(
    const std::shared_ptr<pf::Image>& photo) const {
    if (!photo) {
        return nullptr;
    }
    auto found = keptPhotos_.find(photo.get());
    if (found != keptPhotos_.end() && found->second.shown &&
        found->second.shown->bitmap() == photo) {
        return found->second.shown;
    }
    return std::make_shared<const pf::ui::Image>(photo);
}

std::shared_ptr<const pf::ui::Image> PhotosGridViewController::keptScaledCopy(
    const std::shared_ptr<const pf::Image>& photo, pf::Size tile, double scale) const {
    auto found = photo ? keptPhotos_.find(photo.get()) : keptPhotos_.end();
    if (found == keptPhotos_.end() || !found->second.scaled ||
        found->second.photo.lock() != photo || found->second.scale != scale ||
        !sameTile(found->second.tile, tile)) {
        return nullptr;
    }
    return found->second.scaled;
}

void PhotosGridViewController::keepPhoto(const std::shared_ptr<const pf::Image>& photo,
                                         const std::string& uuid, const std::string& type,
                                         pf::Size tile, double scale,
                                         const PhotoGridTilePhoto& ready) {
    if (!photo || (!ready.shown && !ready.scaled)) {
        return;
    }
    if (++keptSinceSweep_ >= kSweepEvery) {
        keptSinceSweep_ = 0;
        std::erase_if(keptPhotos_, [](const auto& kept) { return kept.second.photo.expired(); });
    }
    KeptPhoto& kept = keptPhotos_[photo.get()];
    if (kept.photo.lock() != photo) {
        kept = KeptPhoto{photo, uuid, type, {}, 0, nullptr, nullptr};
    }
    if (ready.scaled) {
        // The copy is what is drawn: the photo itself is not held here for it.
        kept.tile = tile;
        kept.scale = scale;
        kept.scaled = ready.scaled;
    } else if (ready.shown) {
        kept.shown = ready.shown;
    }
}

void PhotosGridViewController::sweepKeptPhotos() {
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    std::shared_ptr<VLJournalIndex> index = shell ? shell->journalIndex() : nullptr;
    std::shared_ptr<VLImageCache> cache = index ? index->imageCache() : nullptr;
    std::erase_if(keptPhotos_, [&](const auto& kept) {
        auto photo = kept.second.photo.lock();
        return !photo || !cache ||
               cache->memCachedImageForIdentifier(kept.second.uuid, kept.second.type) != photo;
    });
    keptSinceSweep_ = 0;
}

void PhotosGridViewController::didReceiveMemoryWarning() {
    keptPhotos_.clear();
    keptSinceSweep_ = 0;
}

void PhotosGridViewController::scaleTiles(PhotoGridCell& cell) {
    const double scale = pf::ui::Device::screenScale();
    struct Job {
        size_t tile;
        std::shared_ptr<const pf::Image> photo;
        pf::Size size;
        std::string uuid, type;
    };
    std::vector<Job> jobs;
    // The entry and image type each tile shows, for the sweep after the journal changes.
    const Row* row = nullptr;
    if (cell.imageAssociation() && cell.imageAssociation()->row < photoEntries_.size()) {
        row = &photoEntries_[cell.imageAssociation()->row];
    }
    auto tileUuid = [&](size_t tile) {
        return row && tile < row->size() ? (*row)[tile]->uuid().value_or("") : std::string();
    };
    auto tileType = [&](size_t tile) {
        return std::string(row && row->size() == 1 && tile == 0 ? VLImageTypeOriginal
                                                                : VLImageTypeThumb);
    };
    const std::array<PhotoGridCellView*, 2> views{&cell.view1(), &cell.view2()};
    for (size_t i = 0; i < views.size(); ++i) {
        PhotoGridImageView& view = views[i]->imageView();
        if (views[i]->isHidden() || !view.wantsScaledImage(scale)) {
            continue;
        }
        const pf::Size size{view.bounds().width, view.bounds().height};
        std::shared_ptr<const pf::Image> photo = view.image()->bitmap();
        if (auto kept = keptScaledCopy(photo, size, scale)) {
            view.setScaledImage(std::move(kept), size, scale);
            continue;
        }
        view.setScaledImageRequested(scale);
        jobs.push_back({i, std::move(photo), size, tileUuid(i), tileType(i)});
    }
    if (jobs.empty() || !stackController_ || !cell.imageAssociation()) {
        return;
    }
    // The photo is shown meanwhile, drawn scaled; its copy replaces it unseen.
    std::weak_ptr<pf::ui::ViewController> weakGrid = weak_from_this();
    std::weak_ptr<PhotoGridCell> weakCell =
        std::static_pointer_cast<PhotoGridCell>(cell.shared_from_this());
    const pf::ui::IndexPath path = *cell.imageAssociation();
    addPhotoWork([weakGrid, weakCell, path, jobs, scale] {
        std::vector<std::shared_ptr<const pf::ui::Image>> scaled;
        for (const Job& job : jobs) {
            scaled.push_back(PhotoGridImageView::prepare(job.photo, job.size, scale).scaled);
        }
        pf::DispatchQueue::main()->async([weakGrid, weakCell, path, jobs, scaled, scale] {
            auto grid = std::static_pointer_cast<PhotosGridViewController>(weakGrid.lock());
            if (!grid) {
                return;
            }
            for (size_t i = 0; i < jobs.size(); ++i) {
                grid->keepPhoto(jobs[i].photo, jobs[i].uuid, jobs[i].type, jobs[i].size, scale,
                                {nullptr, scaled[i]});
            }
            auto cell = weakCell.lock();
            if (!cell || cell->imageAssociation() != path) {
                return;
            }
            for (size_t i = 0; i < jobs.size(); ++i) {
                PhotoGridImageView& view =
                    (jobs[i].tile == 0 ? cell->view1() : cell->view2()).imageView();
                // Only onto the same photo: the tile may show another one by now.
                if (scaled[i] && view.image() && view.image()->bitmap() == jobs[i].photo) {
                    view.setScaledImage(scaled[i], jobs[i].size, scale);
                }
            }
        });
    });
}
