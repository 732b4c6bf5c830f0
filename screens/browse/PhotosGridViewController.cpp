// The photo grid: creation, appearing and leaving, navigation, selection and following the
// reader. Rows, cells and the photo loads are in PhotosGridViewControllerRows.cpp.
#include "screens/browse/PhotosGridViewController.h"

#include "VLCore/CoreData/VLEntry.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "VLCore/Model/VLStackController.h"
#include "app/shell/HUDManager.h"
#include "app/shell/SoundsManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "capture/PhotoPickerManager.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/DelayedPerform.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/Window.h"
#include "screens/browse/PhotoGridCell.h"
#include "widgets/NavButton.h"

using pf::ui::IndexPath;

namespace {

constexpr unsigned kGridFlexibleSize = pf::ui::kFlexibleWidth | pf::ui::kFlexibleHeight;

}  // namespace

// The constructor is private, so make_shared cannot reach it and the grid is built with new.
// Handing it straight to a shared_ptr matters: weak_from_this(), which the observers, the delayed
// scroll and the photo loads rely on, gives an empty pointer for an object no shared_ptr owns.
std::shared_ptr<PhotosGridViewController> PhotosGridViewController::create() {
    std::shared_ptr<PhotosGridViewController> grid(new PhotosGridViewController());
    grid->setTitle(kTitle);
    // loadPictures returns without loading when there is no stack, so one is set before the table
    // can ask for cells.
    grid->stackController_ = std::make_shared<VLStackController>();
    return grid;
}

// Everything that could still reach the grid is cut off here: photo work not yet started, the two
// notification observers, the delayed scroll registered under this, and the table's plain
// pointers. The table is also held by the root view, so it can outlive the grid. It is null when
// the view was never loaded.
PhotosGridViewController::~PhotosGridViewController() {
    dropPhotoWork();
    stopObserving();
    pf::ui::cancelPreviousPerformRequests(this);
    if (tableGrid_) {
        tableGrid_->setDelegate(nullptr);
        tableGrid_->setDataSource(nullptr);
    }
}

void PhotosGridViewController::loadView() {
    pf::Rect frame = pf::ui::Device::applicationFrame();
    auto root = std::make_shared<pf::ui::View>(pf::Rect{0, 0, frame.width, frame.height});
    root->setAutoresizingMask(kGridFlexibleSize);
    root->setAutoresizesSubviews(true);
    // Dark behind the photos: a tile that has not loaded yet leaves no bright hole.
    root->setBackgroundColor(pf::ui::Color::white(0.11));
    tableGrid_ = std::make_shared<pf::ui::TableView>(root->bounds(), pf::ui::TableViewStyle::Plain);
    tableGrid_->setAutoresizingMask(kGridFlexibleSize);
    tableGrid_->separatorColor = std::nullopt;
    // This is the height of a pair's row; heightForRowAtIndexPath answers for each row and gives a
    // starred one 321, twice 160.5, which keeps its lone tile as tall as two rows.
    tableGrid_->rowHeight = kRowHeight;
    tableGrid_->setBackgroundColor(pf::ui::Color::white(0.11));
    tableGrid_->setDataSource(this);
    tableGrid_->setDelegate(this);
    root->addSubview(tableGrid_);
    setView(root);
}

void PhotosGridViewController::viewDidLoad() {
    navigationBarHidden_ = false;
    pf::ui::NavigationItem& item = navigationItem();
    backButton_ = NavButton::createNavButtonForLeftNavItem(item);
    backButton_->setTitle("  Menu");
    backButton_->setIsBack(true);
    backButton_->setBtnTarget(this);
    backButton_->setBtnAction([this] { handleBack(); }, &backButton_);
    cameraButton_ = NavButton::createNavButtonForRightNavItem(item);
    cameraButton_->setImage(pf::ui::Image::imageNamed("nav-bar-icon-camera.png"));
    cameraButton_->setBtnTarget(this);
    cameraButton_->setBtnAction(
        [this] {
            // The button is dereferenced as the sender, so an action that arrives after it was
            // released does nothing.
            if (cameraButton_) {
                createNewEntry(*cameraButton_);
            }
        },
        &cameraButton_);
    createPhotoEntriesArray();
}

void PhotosGridViewController::viewWillAppear(bool animated) {
    if (pf::ui::NavigationController* navigation = navigationController()) {
        navigation->setNavigationBarHidden(navigationBarHidden_, animated);
    }
    // Between viewDidDisappear and this call nothing is observed, so changes to the journal in
    // that time have not reached the rows. They are rebuilt before the reload because the table's
    // counts, heights and cells are read from photoEntries_.
    createPhotoEntriesArray();
    tableGrid_->reloadData();
    startObserving();
}

void PhotosGridViewController::viewWillDisappear(bool) {
    dismissPhotoSheet();
}

// Observation ends here rather than in viewWillDisappear, so changes that arrive during the
// transition still update the rows on screen.
void PhotosGridViewController::viewDidDisappear(bool) {
    stopObserving();
}

bool PhotosGridViewController::shouldAutorotateToInterfaceOrientation(
    pf::ui::InterfaceOrientation o) {
    return pf::ui::Device::isPad() || o == pf::ui::InterfaceOrientation::Portrait;
}

unsigned PhotosGridViewController::supportedInterfaceOrientations() {
    // The containers here turn by this mask, not by the question above: it must say the same.
    return pf::ui::Device::isPad() ? pf::ui::kOrientationMaskAll
                                   : unsigned(pf::ui::kOrientationMaskPortrait);
}

// The sheet is placed from the sender's frame, which a turn can move, so it is taken down before
// the rotation.
void PhotosGridViewController::willRotateToInterfaceOrientation(pf::ui::InterfaceOrientation,
                                                                double) {
    dismissPhotoSheet();
}

void PhotosGridViewController::dismissPhotoSheet() {
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    if (shell && shell->photoManager()) {
        shell->photoManager()->dismissActionSheet();
    }
}

// Each observer is added when its pointer is empty, so a repeated call does not register it twice.
// If the journal index or its context is not there yet, the display observer is still added and
// the next viewWillAppear tries the other again.
void PhotosGridViewController::startObserving() {
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    std::shared_ptr<VLJournalIndex> index = shell ? shell->journalIndex() : nullptr;
    std::weak_ptr<pf::ui::ViewController> weak = weak_from_this();
    // The callbacks hold the grid weakly and lock it for each notification; a strong capture would
    // keep the grid alive through observers it owns itself.
    auto self = [weak] { return std::static_pointer_cast<PhotosGridViewController>(weak.lock()); };
    if (!contextObserver_ && index && index->managedObjectContext()) {
        contextObserver_ = pf::NotificationCenter::defaultCenter().addObserver(
            pf::kManagedObjectContextObjectsDidChangeNotification,
            index->managedObjectContext().get(), nullptr, [self](const pf::Notification&) {
                if (auto grid = self()) {
                    grid->handleUpdate();
                }
            });
    }
    if (!displayObserver_) {
        displayObserver_ = pf::NotificationCenter::defaultCenter().addObserver(
            kEntryDidDisplayiPadNotification, [self](const pf::Notification& note) {
                auto grid = self();
                // The pointer form of any_cast gives null instead of throwing when the payload is
                // not exactly a shared_ptr<VLEntry>, so such a notification is ignored.
                const auto* entry = std::any_cast<std::shared_ptr<VLEntry>>(&note.payload);
                if (grid && entry) {
                    grid->updateToSelectedEntry(*entry);
                }
            });
    }
}

void PhotosGridViewController::stopObserving() {
    for (auto* observer : {&contextObserver_, &displayObserver_}) {
        if (*observer) {
            (*observer)->remove();
            // The empty pointer is what lets startObserving register again, and what isObserving
            // reports for the context observer.
            observer->reset();
        }
    }
}

void PhotosGridViewController::handleUpdate() {
    // A photo replaced meanwhile leaves the image cache: what is kept of it goes too.
    sweepKeptPhotos();
    createPhotoEntriesArray();
    tableGrid_->reloadData();
}

// On the tablet the grid is popped from the navigation controller in the split view's first pane;
// without one, nothing is popped. On the phone the shell's navigation controller comes first and
// the grid's own is the fallback.
void PhotosGridViewController::handleBack() {
    SoundsManager::playBackView();
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    if (pf::ui::Device::isPad()) {
        auto split = shell ? shell->splitViewController() : nullptr;
        auto panes = split ? split->viewControllers()
                           : std::vector<std::shared_ptr<pf::ui::ViewController>>{};
        auto* master =
            panes.empty() ? nullptr : dynamic_cast<pf::ui::NavigationController*>(panes[0].get());
        if (master) {
            master->popViewController(true);
        }
        return;
    }
    auto navigation = shell ? shell->navigationController() : nullptr;
    if (navigation) {
        navigation->popViewController(true);
    } else if (pf::ui::NavigationController* own = navigationController()) {
        own->popViewController(true);
    }
}

void PhotosGridViewController::createNewEntry(pf::ui::View& sender) {
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    if (shell && shell->photoManager()) {
        shell->photoManager()->createNewPhotoEntry(sender, nullptr, std::string(kTitle));
    }
}

void PhotosGridViewController::hideNavigationBar() {
    if (navigationBarHidden_) {
        return;
    }
    // The state is recorded even when there is no navigation controller, and viewWillAppear
    // applies it once there is one. The early return above spares a bar that is already hidden
    // another animation.
    navigationBarHidden_ = true;
    if (pf::ui::NavigationController* navigation = navigationController()) {
        navigation->setNavigationBarHidden(true, true);
    }
}

void PhotosGridViewController::showNavigationBar() {
    if (!navigationBarHidden_) {
        return;
    }
    navigationBarHidden_ = false;
    if (pf::ui::NavigationController* navigation = navigationController()) {
        navigation->setNavigationBarHidden(false, true);
    }
}

void PhotosGridViewController::scrollViewWillBeginDragging(pf::ui::ScrollView& scrollView) {
    // Both offsets start from the same position, so the distance moved counts from zero at each
    // drag.
    startContentOffset_ = lastContentOffset_ = scrollView.contentOffset().y;
}

void PhotosGridViewController::didSelectRowAtIndexPath(pf::ui::TableView& table, IndexPath path) {
    auto cell = std::dynamic_pointer_cast<PhotoGridCell>(table.cellForRowAtIndexPath(path));
    if (!cell || path.row >= photoEntries_.size()) {
        return;
    }
    const Row& row = photoEntries_[path.row];
    const int touched = cell->lastPicTouched();
    // The cell reports which tile was touched, counted from 0. A pair accepts 0 and 1; a lone
    // tile's row has size 1, so a touch reported as 1 opens nothing.
    if (touched < 0 || size_t(touched) >= row.size()) {
        return;
    }
    // The entry is copied out of the row because open may run later, and handleUpdate may have
    // replaced photoEntries_ by then, leaving the row reference dangling.
    std::shared_ptr<VLEntry> entry = row[size_t(touched)];
    SoundsManager::playSelectEntry();
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    std::weak_ptr<pf::ui::ViewController> weak = weak_from_this();
    auto open = [weak, entry] {
        if (auto self = std::static_pointer_cast<PhotosGridViewController>(weak.lock())) {
            self->openEntry(entry);
        }
    };
    // Drawn before the reader is built, without a nested turn of the run loop: a second tap
    // queued meanwhile is dropped rather than opening a second reader.
    if (shell && shell->hudManager() && shell->window()) {
        shell->hudManager()->showThen(shell->window().get(), std::string(), std::string(), open);
    } else {
        open();
    }
}

// The tablet hands the entry to the detail pane that is already there, while the phone builds a
// reader and pushes it.
void PhotosGridViewController::openEntry(const std::shared_ptr<VLEntry>& entry) {
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    if (!shell) {
        return;
    }
    if (pf::ui::Device::isPad()) {
        auto split = shell->splitViewController();
        auto panes = split ? split->viewControllers()
                           : std::vector<std::shared_ptr<pf::ui::ViewController>>{};
        // The first pane is the one handleBack pops; the second shows the entry. A pane that does
        // not take the ShellDetailPane role is left as it is.
        if (panes.size() > 1 && panes[1]) {
            if (auto* pane = ShellScreens::role<ShellDetailPane>(panes[1].get(), "setEntry")) {
                pane->setEntry(entry);
            }
        }
        return;
    }
    auto reader = shell->screens().makeEntryReader(title());
    if (!reader) {
        // Nothing will take the overlay away.
        if (shell->hudManager()) {
            shell->hudManager()->hideHudAfterDelay(0);
        }
        return;
    }
    if (auto* role =
            ShellScreens::role<ShellEntryReader>(reader.get(), "updateControllerWithEntry")) {
        // The reader gets its entry before it is pushed, so it already has it when it comes on
        // screen.
        role->updateControllerWithEntry(entry);
    }
    if (pf::ui::NavigationController* navigation = navigationController()) {
        navigation->pushViewController(reader, true);
    }
}

void PhotosGridViewController::updateToSelectedEntry(std::shared_ptr<VLEntry> entry) {
    if (!entry || !tableGrid_) {
        return;
    }
    // The lookup maps an entry's uuid to its row, not to its place in the journal. With a starred
    // A followed by unstarred B and C, the rows are [A] and [B, C], so both B and C give row 1. An
    // entry that is not among the photo rows is not found and the grid stays where it is.
    auto found = entriesRowLookup_.find(entry->uuid().value_or(std::string()));
    if (found == entriesRowLookup_.end()) {
        return;
    }
    IndexPath path{0, found->second};
    if (pf::ui::Device::isPad()) {
        // Rapid paging in the pane scrolls once, to the last entry shown.
        pf::ui::cancelPreviousPerformRequests(this);
        std::weak_ptr<pf::ui::ViewController> weak = weak_from_this();
        // The request is registered under this, the key by which a newer one, or the destructor,
        // cancels it. Requests at 0, 0.1 and 0.2 seconds give a single scroll, at 0.35.
        pf::ui::performAfterDelay(
            kFollowScrollDelay,
            [weak, path] {
                if (auto self = std::static_pointer_cast<PhotosGridViewController>(weak.lock())) {
                    self->setAndScrollToRow(path);
                }
            },
            this);
        return;
    }
    // The phone scrolls at once and without animation.
    tableGrid_->scrollToRowAtIndexPath(path, pf::ui::TableViewScrollPosition::Middle, false);
}

void PhotosGridViewController::setAndScrollToRow(IndexPath path) {
    // The rows may have been rebuilt during the pause, so the row is checked against the table's
    // present count: a path to row 4 is dropped when 3 rows remain.
    if (path.row >= 1 && path.row < tableGrid_->numberOfRowsInSection(0)) {
        tableGrid_->scrollToRowAtIndexPath(path, pf::ui::TableViewScrollPosition::Middle, true);
    }
}

void bindPhotosGrid(ShellScreens::Bindings& bindings) {
    // Each call makes a new grid; nothing is kept between calls, so the caller owns what it gets.
    bindings.photosGrid = []() -> ShellScreens::Controller {
        return PhotosGridViewController::create();
    };
}
