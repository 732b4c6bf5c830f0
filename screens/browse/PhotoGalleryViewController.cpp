// The photo gallery: its pages and their photos, the title, appearing, leaving and handing the
// last entry back. Sharing is in PhotoGalleryViewControllerSharing.cpp.
#include "screens/browse/PhotoGalleryViewController.h"

#include <algorithm>
#include <climits>
#include <mutex>
#include <optional>
#include <typeinfo>

#include "VLCore/CoreData/VLEntry.h"
#include "VLCore/Model/VLImageCache.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "VLCore/Model/VLStackController.h"
#include "app/shell/HUDManager.h"
#include "app/shell/SoundsManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"
#include "screens/entry/EntryDisplayManagingController.h"
#include "screens/entry/EntryReaderSeams.h"
#include "widgets/NavButton.h"

using pf::ui::Device;

namespace {

// Null passes through as null, so callers can hand over a cache miss unchecked.
std::shared_ptr<const pf::ui::Image> shown(const std::shared_ptr<pf::Image>& image) {
    return image ? std::make_shared<pf::ui::Image>(image) : nullptr;
}

// Null when there is no app delegate or no journal index yet; callers then show no image.
std::shared_ptr<VLImageCache> galleryImageCache() {
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    auto index = shell ? shell->journalIndex() : nullptr;
    return index ? index->imageCache() : nullptr;
}

// Made once and shared; main thread.
std::string mediumDate(pf::Date date) {
    static std::optional<pf::DateFormatter> formatter;
    if (!formatter) {
        formatter.emplace(pf::DateFormatter::Style::Medium, pf::DateFormatter::Style::None);
    }
    return formatter->string(date);
}

}  // namespace

// If the entries cannot be fetched, the failure is logged and the gallery opens with no pages.
std::shared_ptr<PhotoGalleryViewController> PhotoGalleryViewController::create() {
    std::shared_ptr<PhotoGalleryViewController> gallery(new PhotoGalleryViewController());
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    if (auto index = shell ? shell->journalIndex() : nullptr) {
        pf::Error error;
        auto newestFirst = index->entriesWithPhotos(&error);
        if (!newestFirst) {
            pf::log("Gallery: no photo entries: %s", error.debugDescription().c_str());
        } else {
            // The index returns the newest entry first; reversing it makes page 0 the oldest and
            // puts later entries to the right.
            gallery->photoEntries_.assign(newestFirst->rbegin(), newestFirst->rend());
        }
    }
    gallery->startingIndex_ = gallery->currentIndex_ = 0;
    gallery->stackController_ = std::make_shared<VLStackController>();
    return gallery;
}

// The album, scrubber and action sheet may be held elsewhere and outlive the gallery, so each is
// detached from it here.
PhotoGalleryViewController::~PhotoGalleryViewController() {
    if (PVPhotoAlbumScrollView* album = photoAlbumView()) {
        album->setDataSource(nullptr);
    }
    if (PVPhotoScrubberView* scrubber = photoScrubberView()) {
        scrubber->setDataSource(nullptr);
    }
    if (currentActionSheet_) {
        currentActionSheet_->delegate = nullptr;
    }
}

void PhotoGalleryViewController::setStackController(std::shared_ptr<VLStackController> stack) {
    stackController_ = std::move(stack);
}

// Matches by uuid, since the entry passed in may be a different object from the one fetched in
// create. A null entry, one without a uuid or one not in the gallery leaves the start at page 0.
// Only the index is recorded here; viewWillAppear makes the move.
void PhotoGalleryViewController::setStartingEntry(const std::shared_ptr<VLEntry>& entry) {
    startingIndex_ = 0;
    const auto uuid = entry ? entry->uuid() : std::nullopt;
    if (!uuid) {
        return;
    }
    auto found = std::find_if(photoEntries_.begin(), photoEntries_.end(),
                              [&](const auto& each) { return each->uuid() == uuid; });
    if (found != photoEntries_.end()) {
        startingIndex_ = int(found - photoEntries_.begin());
    }
}

// The range check also covers an empty gallery, where the index is 0 but there is no entry.
std::shared_ptr<VLEntry> PhotoGalleryViewController::currentEntry() const {
    if (currentIndex_ < 0 || size_t(currentIndex_) >= photoEntries_.size()) {
        return nullptr;
    }
    return photoEntries_[size_t(currentIndex_)];
}

// ---- pages ----

int PhotoGalleryViewController::numberOfPagesInPagingScrollView(PVPagingScrollView&) {
    return int(photoEntries_.size());
}

// viewDidLoad makes the gallery the data source of its album view, which is why the downcast
// holds. The album then builds the page itself.
std::shared_ptr<pf::ui::View> PhotoGalleryViewController::pageViewForIndex(PVPagingScrollView& view,
                                                                           int index) {
    return static_cast<PVPhotoAlbumScrollView&>(view).pageViewForIndex(index);
}

// Answers at once with the best image already in memory. A cached original is final; otherwise the
// page gets the thumbnail, or null, is marked as loading, and the original is queued on the stack
// controller to arrive later through didLoadPhoto.
std::shared_ptr<const pf::ui::Image> PhotoGalleryViewController::photoAtIndex(
    PVPhotoAlbumScrollView&, int index, int* photoSize, bool* isLoading,
    pf::Size* originalDimensions) {
    auto cache = galleryImageCache();
    if (!cache || index < 0 || size_t(index) >= photoEntries_.size()) {
        return nullptr;
    }
    const VLEntry& entry = *photoEntries_[size_t(index)];
    const std::string uuid = entry.uuid().value_or("");
    const std::string original(VLImageTypeOriginal), thumb(VLImageTypeThumb);
    if (cache->imageIsCachedInMemory(uuid, original)) {
        // The image can still come back null after the check above, in which case the thumbnail
        // path below takes over.
        if (auto image = cache->imageForEntry(entry, original)) {
            *photoSize = kPVPhotoSizeOriginal;
            *originalDimensions = {double(image->pixelWidth()), double(image->pixelHeight())};
            return shown(image);
        }
    }
    // The thumbnail is also taken only if it is in memory. Without one, the page gets placeholder
    // dimensions and *photoSize is left as the caller set it.
    std::shared_ptr<pf::Image> thumbnail;
    if (cache->imageIsCachedInMemory(uuid, thumb)) {
        thumbnail = cache->imageForEntry(entry, thumb);
    }
    if (thumbnail) {
        *photoSize = kPVPhotoSizeThumbnail;
        *originalDimensions = {double(thumbnail->pixelWidth()), double(thumbnail->pixelHeight())};
    } else {
        *originalDimensions = {kLoadingDimension, kLoadingDimension};
    }
    *isLoading = true;
    if (stackController_) {
        // The queued load holds the gallery weakly, so closing the gallery does not wait for the
        // queue. The block carries the uuid rather than the entry, and shares ownership of the
        // cache so that it lasts until the load is done.
        std::weak_ptr<pf::ui::ViewController> weak = weak_from_this();
        stackController_->addBlock([cache, uuid, original, index, weak] {
            std::shared_ptr<const pf::ui::Image> image =
                shown(cache->imageForIdentifier(uuid, original));
            if (!image) {
                // Gone or unreadable (a sync may have removed it): the page keeps its thumbnail.
                return;
            }
            // Views are updated on the main queue, and the gallery is locked only there: if it has
            // gone by then, the image is dropped.
            pf::DispatchQueue::main()->async([weak, image, index] {
                auto gallery = std::static_pointer_cast<PhotoGalleryViewController>(weak.lock());
                if (gallery && gallery->photoAlbumView()) {
                    gallery->photoAlbumView()->didLoadPhoto(image, index, kPVPhotoSizeOriginal);
                }
            });
        });
    }
    return shown(thumbnail);
}

int PhotoGalleryViewController::numberOfPhotosInScrubberView(PVPhotoScrubberView&) {
    return int(photoEntries_.size());
}

// Unlike photoAtIndex, this asks the cache without first checking that the thumbnail is in memory,
// so the answer is complete and no later delivery is arranged.
std::shared_ptr<const pf::ui::Image> PhotoGalleryViewController::photoScrubberViewThumbnailAtIndex(
    PVPhotoScrubberView&, int index) {
    auto cache = galleryImageCache();
    if (!cache || index < 0 || size_t(index) >= photoEntries_.size()) {
        return nullptr;
    }
    return shown(
        cache->imageForEntry(*photoEntries_[size_t(index)], std::string(VLImageTypeThumb)));
}

// Keeps currentIndex_ in step with the page on screen; currentEntry and handBackLastEntry depend
// on it.
void PhotoGalleryViewController::pagingScrollViewDidChangePages(PVPagingScrollView& view) {
    VLToolbarPhotoViewController::pagingScrollViewDidChangePages(view);
    if (PVPhotoAlbumScrollView* album = photoAlbumView()) {
        currentIndex_ = album->centerPageIndex();
    }
}

void PhotoGalleryViewController::refreshChromeState() {
    refreshNavigationButtons();
    PVPhotoAlbumScrollView* album = photoAlbumView();
    if (!album) {
        return;
    }
    const int center = album->centerPageIndex();
    // The centre index can lie outside the entries, as in an empty gallery. The title then stays
    // as it was, and likewise for an entry without a creation date.
    if (center >= 0 && size_t(center) < photoEntries_.size()) {
        if (auto date = photoEntries_[size_t(center)]->creationDate()) {
            setTitle(mediumDate(*date));
        }
    }
}

// ---- appearing and leaving ----

void PhotoGalleryViewController::viewDidLoad() {
    VLToolbarPhotoViewController::viewDidLoad();
    PVPhotoAlbumScrollView* album = photoAlbumView();
    // The data source must be set before reloadData, which has nothing to ask otherwise; the
    // scrubber's version returns early without one.
    album->setDataSource(this);
    album->setBackgroundColor(pf::ui::Color::black());
    album->setLoadingImage(nullptr);
    if (PVPhotoScrubberView* scrubber = photoScrubberView()) {
        scrubber->setDataSource(this);
    }
    album->reloadData();
    if (PVPhotoScrubberView* scrubber = photoScrubberView()) {
        scrubber->reloadData();
    }

    // The gallery owns the buttons and the buttons own their actions, so a strong reference in an
    // action would form a cycle and keep the gallery alive.
    std::weak_ptr<pf::ui::ViewController> weak = weak_from_this();
    auto self = [weak] {
        return std::static_pointer_cast<PhotoGalleryViewController>(weak.lock());
    };
    pf::ui::NavigationItem& item = navigationItem();
    sendButton_ = NavButton::createNavButtonForLeftNavItem(item);
    sendButton_->setImage(pf::ui::Image::imageNamed(kSendImageName));
    sendButton_->setBtnTarget(this);
    sendButton_->setBtnAction(
        [self] {
            if (auto gallery = self(); gallery && gallery->sendButton_) {
                gallery->sendPicture(*gallery->sendButton_);
            }
        },
        &sendButton_);
    doneButton_ = NavButton::createNavButtonForRightNavItem(item);
    doneButton_->setTitle("Done");
    doneButton_->setBtnTarget(this);
    doneButton_->setBtnAction(
        [self] {
            if (auto gallery = self()) {
                gallery->handleBack();
            }
        },
        &doneButton_);
}

void PhotoGalleryViewController::viewWillAppear(bool animated) {
    VLToolbarPhotoViewController::viewWillAppear(animated);
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    if (shell && shell->hudManager()) {
        shell->hudManager()->hideHudAfterDelay(0);
    }
    // Only the first time: coming back from the mail composer keeps the page the user is on.
    if (!hasAppeared_ && startingIndex_ > 0 && photoAlbumView()) {
        // Page 0 needs no move, since the gallery starts there. The jump is not animated because
        // the screen is only now appearing.
        photoAlbumView()->moveToPageAtIndex(startingIndex_, false);
    }
    hasAppeared_ = true;
}

void PhotoGalleryViewController::viewWillDisappear(bool animated) {
    VLToolbarPhotoViewController::viewWillDisappear(animated);
    if (currentActionSheet_) {
        // Its answer would come for a page no longer shown.
        auto sheet = std::move(currentActionSheet_);
        // LONG_MAX lies far beyond any button's index, so the dismissal selects none of them.
        sheet->dismissWithClickedButtonIndex(LONG_MAX, false);
    }
    handBackLastEntry();
}

// Passes the entry last viewed to the screen underneath so that it shows the same one. Nothing is
// sent if the user ended on the starting page. startingIndex_ does not move, so each later
// disappearance away from it sends the entry again.
void PhotoGalleryViewController::handBackLastEntry() {
    if (currentIndex_ == startingIndex_) {
        return;
    }
    auto entry = currentEntry();
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    if (!entry || !shell) {
        return;
    }
    // On a pad the entry goes to the second pane of the split view, provided that the pane takes
    // the detail role; on other devices the navigation stack is searched for the reader.
    if (Device::isPad()) {
        auto split = shell->splitViewController();
        auto panes = split ? split->viewControllers()
                           : std::vector<std::shared_ptr<pf::ui::ViewController>>{};
        if (panes.size() > 1 && panes[1]) {
            if (auto* pane = ShellScreens::role<ShellDetailPane>(panes[1].get(), "setEntry")) {
                pane->setEntry(entry);
            }
        }
        return;
    }
    auto navigation = shell->navigationController();
    if (!navigation) {
        return;
    }
    // Searches from the bottom of the stack and stops at the first reader, so at most one screen
    // is updated.
    for (const auto& controller : navigation->viewControllers()) {
        if (!controller) {
            continue;
        }
        // Exactly the reader (as the shell names it), not a screen derived from it.
        const pf::ui::ViewController& each = *controller;
        if (typeid(each) == typeid(EntryDisplayManagingController) ||
            shell->screens().isEntryReader(each)) {
            if (auto* reader = ShellScreens::role<ShellEntryReader>(controller.get(),
                                                                    "updateControllerWithEntry")) {
                reader->updateControllerWithEntry(entry);
            }
            return;
        }
    }
}

// Dismisses through the root controller for the device, or through the gallery itself when there
// is none. The last entry is not handed back here; viewWillDisappear does that.
void PhotoGalleryViewController::handleBack() {
    SoundsManager::playBackView();
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    pf::ui::ViewController* presenter = nullptr;
    if (shell) {
        // The cast gives both arms of the conditional the same pointer type.
        presenter = Device::isPad()
                        ? static_cast<pf::ui::ViewController*>(shell->splitViewController().get())
                        : shell->navigationController().get();
    }
    if (presenter) {
        presenter->dismissViewController(true);
    } else {
        dismissViewController(true);
    }
}

unsigned PhotoGalleryViewController::supportedInterfaceOrientations() {
    return Device::isPad() ? pf::ui::kOrientationMaskAll
                           : unsigned(pf::ui::kOrientationMaskPortrait);
}

// Derived from the mask above, so the two orientation answers cannot disagree: on a phone only
// portrait passes.
bool PhotoGalleryViewController::shouldAutorotateToInterfaceOrientation(
    pf::ui::InterfaceOrientation o) {
    return (supportedInterfaceOrientations() & pf::ui::orientationMask(o)) != 0;
}

// Registers a factory through which the entry reader can open the gallery without depending on its
// class. It must run before the reader first asks for a gallery.
void bindPhotoGallery() {
    EntryReaderSeams::shared().photoGallery =
        [](std::shared_ptr<VLEntry> entry) -> std::shared_ptr<pf::ui::ViewController> {
        auto gallery = PhotoGalleryViewController::create();
        // Set before the gallery is returned, because viewWillAppear reads the starting index only
        // on the first appearance.
        gallery->setStartingEntry(entry);
        return gallery;
    };
}
