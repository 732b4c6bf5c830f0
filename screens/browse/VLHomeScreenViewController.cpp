// The home screen: its views (what its nib held), loading, appearing, events and the reload.
// The menu is in VLHomeScreenViewControllerMenu.cpp, the header and the sync bar in
// VLHomeScreenViewControllerHeader.cpp.
#include "screens/browse/VLHomeScreenViewController.h"

#include <algorithm>

#include "VLCore/Model/VLBlockThrottle.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "VLCore/Sync/VLSync.h"
#include "app/shell/VorlinAppDelegate.h"
#include "capture/PhotoPickerManager.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "screens/browse/WritingGraph.h"
#include "widgets/VLNavigationController.h"

using pf::ui::Image;
using pf::ui::ImageView;

namespace {

// Builds the home screen's view tree, fills the menu and headline figures from the journal index,
// and ties its observers to being on screen. loadView makes the views, viewDidLoad adds images,
// the logo and the throttle, and viewWillAppear reads the counts at once and subscribes;
// viewDidDisappear unsubscribes. Between those two, a save goes through reloadData and the
// throttle to doReloadData, while a sync notification goes straight to updateLoadingBar.
constexpr unsigned kHomeFlexibleSize = pf::ui::kFlexibleWidth | pf::ui::kFlexibleHeight;

// A name with no image is skipped, so the result can be shorter than the list but holds no null
// frame.
std::vector<std::shared_ptr<const Image>> homeFrames(std::initializer_list<const char*> names) {
    std::vector<std::shared_ptr<const Image>> images;
    for (const char* name : names) {
        if (auto image = Image::imageNamed(name)) {
            images.push_back(std::move(image));
        }
    }
    return images;
}

std::string homeCount(size_t count) {
    return std::to_string(count);
}

}  // namespace

// RowCount fixes the array's size: a new Row without a title here would leave a null pointer at
// the end, from which doReloadData would build a std::string.
const std::array<const char*, VLHomeScreenViewController::RowCount>
    VLHomeScreenViewController::kTitles = {"Timeline", "Photos", "Tags",    "Calendar",
                                           "Starred",  "Years",  "Settings"};

// The constructor is private, which rules out make_shared. The screen has to live in a shared_ptr
// because its callbacks take weak_from_this.
std::shared_ptr<VLHomeScreenViewController> VLHomeScreenViewController::init() {
    return std::shared_ptr<VLHomeScreenViewController>(new VLHomeScreenViewController());
}

// The table and the touch view are shared objects and may outlive the screen, so their pointers
// back to it are cleared here. Either may still be null if loadView never ran.
VLHomeScreenViewController::~VLHomeScreenViewController() {
    disableEvents();
    if (tableView_) {
        tableView_->setDelegate(nullptr);
        tableView_->setDataSource(nullptr);
    }
    if (touchView_) {
        touchView_->setDelegate(nullptr);
    }
}

// The order counts: buildHeader and buildLoadingBar must run before their views are attached, and
// the bar joins the root after the table so that it slides in above the menu. The header becomes
// the table's own header view and therefore scrolls with the rows.
void VLHomeScreenViewController::loadView() {
    pf::Rect frame = pf::ui::Device::applicationFrame();
    auto root = std::make_shared<pf::ui::View>(pf::Rect{0, 0, frame.width, frame.height});
    root->setAutoresizingMask(kHomeFlexibleSize);
    root->setAutoresizesSubviews(true);
    setView(root);
    const double width = frame.width;

    tableView_ = std::make_shared<pf::ui::TableView>(root->bounds(), pf::ui::TableViewStyle::Plain);
    tableView_->setAutoresizingMask(kHomeFlexibleSize);
    tableView_->setDelegate(this);
    tableView_->setDataSource(this);
    root->addSubview(tableView_);
    buildHeader(width);
    tableView_->setTableHeaderView(headerView_);
    buildLoadingBar(width);
    root->addSubview(loadingBarView_);
}

void VLHomeScreenViewController::viewDidLoad() {
    // 1. The menu.
    tableView_->setBackgroundView(nullptr);
    tableView_->setBackgroundColor(pf::ui::Color::clear());
    tableView_->separatorColor = std::nullopt;
    tableView_->rowHeight = kRowHeight;
    view().setBackgroundColor(ColorAdditions::menuBackgroundColor());

    // 2. The sync bar's animations.
    loadingBarBg_->setAnimationImages(
        homeFrames({"loading-bar-bg-07.png", "loading-bar-bg-06.png", "loading-bar-bg-05.png",
                    "loading-bar-bg-04.png", "loading-bar-bg-03.png", "loading-bar-bg-02.png",
                    "loading-bar-bg-01.png"}));
    loadingBarBg_->setAnimationDuration(0.15);
    loadingBarBg_->setImage(Image::imageNamed("loading-bar-bg-01.png"));
    // The resting arrow is listed three times and the shifted one once, so the arrow rests for
    // three frames out of four.
    uploadingArrowView_->setAnimationImages(
        homeFrames({"loading-bar-arrow-up-01.png", "loading-bar-arrow-up-01.png",
                    "loading-bar-arrow-up-01.png", "loading-bar-arrow-up-02.png"}));
    uploadingArrowView_->setAnimationDuration(0.35);
    downloadingArrowView_->setAnimationImages(
        homeFrames({"loading-bar-arrow-down-01.png", "loading-bar-arrow-down-01.png",
                    "loading-bar-arrow-down-01.png", "loading-bar-arrow-down-02.png"}));
    downloadingArrowView_->setAnimationDuration(0.35);

    // 3. The logo strip below the menu, inside the table.
    std::shared_ptr<Image> logo = Image::imageNamed(
        pf::ui::Device::isPad() ? "vorlin-logo-ipad.png" : "vorlin-logo-mainmenu.png");
    // Without a logo image the size is zero, and the strip keeps just the 20 points of padding; an
    // image 40 high gives a strip of 60.
    const pf::Size logoSize = logo ? logo->size() : pf::Size{0, 0};
    logoHeight_ = logoSize.height + 20;
    logoView_ = std::make_shared<pf::ui::View>(pf::Rect{0, 0, view().bounds().width, logoHeight_});
    logoView_->setAutoresizingMask(pf::ui::kFlexibleWidth);
    auto logoImage = std::make_shared<ImageView>(logo);
    logoImage->setContentMode(pf::ui::ContentMode::Center);
    logoImage->setAutoresizingMask(pf::ui::kFlexibleLeftMargin | pf::ui::kFlexibleRightMargin);
    logoImage->setFrame(
        {logoView_->bounds().width / 2 - logoSize.width / 2, 0, logoSize.width, logoHeight_});
    logoView_->addSubview(logoImage);
    tableView_->addSubview(logoView_);
    // Stays hidden until viewDidAppear has worked out its place from the table's content height.
    logoView_->setHidden(true);

    // 4.
    touchView_->setDelegate(this);

    // 5. Reloads after saves: at most one per interval, on the main queue.
    std::weak_ptr<pf::ui::ViewController> weak = weak_from_this();
    // The screen owns the throttle, so a strong reference in its block would keep both alive for
    // good.
    blockThrottle_ =
        std::make_unique<VLBlockThrottle>(pf::DispatchQueue::main(), kReloadInterval, [weak] {
            if (auto self = std::static_pointer_cast<VLHomeScreenViewController>(weak.lock())) {
                self->doReloadData();
            }
        });
}

// The reload comes before the visible rows are asked for, because menuItems_ is empty until the
// first one and the table would have no rows. It also catches up on saves made while the screen
// was away and not observing.
void VLHomeScreenViewController::viewWillAppear(bool animated) {
    if (auto selected = tableView_->indexPathForSelectedRow()) {
        tableView_->deselectRowAtIndexPath(*selected, false);
    }
    if (pf::ui::NavigationController* navigation = navigationController()) {
        navigation->setNavigationBarHidden(true, animated);
    }
    doReloadData();
    enableEvents();
    std::vector<pf::ui::IndexPath> visible = tableView_->indexPathsForVisibleRows();
    if (!visible.empty()) {
        // Brings a last row that is partly cut off fully into view. The icons are placed after
        // this, since the scroll can change the offset they depend on.
        tableView_->scrollToRowAtIndexPath(visible.back(), pf::ui::TableViewScrollPosition::Bottom,
                                           false);
    }
    positionBtns(*tableView_);
    updateLoadingBar();
}

void VLHomeScreenViewController::viewDidAppear(bool) {
    const double content = tableView_->contentSize().height;
    const double frameHeight = tableView_->frame().height;
    if (pf::ui::Device::isPad()) {
        // Centres the logo in the space under the rows: content 460 high in a frame of 960, with a
        // strip of 60, gives 460 + 250 - 30 = 680.
        logoStartY_ = content + (frameHeight - content) * 0.5 - logoView_->frame().height * 0.5;
    } else {
        // On the phone the logo rests at the lower of the content's end and the frame's bottom.
        // Content 460 in a frame of 500 gives 500, just out of sight until the menu is pulled up.
        logoStartY_ = std::max(content, frameHeight);
    }
    pf::Rect frame = logoView_->frame();
    frame.y = logoStartY_;
    logoView_->setFrame(frame);
    logoView_->setHidden(false);
}

void VLHomeScreenViewController::viewDidDisappear(bool) {
    disableEvents();
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    if (shell && shell->photoManager()) {
        shell->photoManager()->dismissActionSheet();
    }
}

void VLHomeScreenViewController::willAnimateRotationToInterfaceOrientation(
    pf::ui::InterfaceOrientation, double) {
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    if (shell && shell->photoManager()) {
        shell->photoManager()->dismissActionSheet();
    }
    // Rotation changes the table's size without necessarily scrolling it, so the layout otherwise
    // done in scrollViewDidScroll is run by hand.
    positionBtns(*tableView_);
    positionLogo(*tableView_);
}

// While transitioning_ is set, portrait is the only orientation offered.
// shouldAutorotateToInterfaceOrientation answers the same question for a single orientation and
// has to agree with this mask.
unsigned VLHomeScreenViewController::supportedInterfaceOrientations() {
    return transitioning_ ? pf::ui::kOrientationMaskPortrait : pf::ui::kOrientationMaskAll;
}

bool VLHomeScreenViewController::shouldAutorotateToInterfaceOrientation(
    pf::ui::InterfaceOrientation o) {
    return !transitioning_ || o == pf::ui::InterfaceOrientation::Portrait;
}

// Can be called repeatedly: an observer that already exists is kept, so a notification is not
// handled twice. If there is no journal index yet, the save observer is left out and a later call
// tries again.
void VLHomeScreenViewController::enableEvents() {
    pf::NotificationCenter& center = pf::NotificationCenter::defaultCenter();
    std::weak_ptr<pf::ui::ViewController> weak = weak_from_this();
    // Shared by both handlers; it yields null once the screen is gone, and they then do nothing.
    auto self = [weak] {
        return std::static_pointer_cast<VLHomeScreenViewController>(weak.lock());
    };
    if (!syncObserver_) {
        syncObserver_ =
            center.addObserver(VLSyncUpdatedNotification, [self](const pf::Notification&) {
                if (auto screen = self()) {
                    screen->updateLoadingBar();
                }
            });
    }
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    std::shared_ptr<VLJournalIndex> index = shell ? shell->journalIndex() : nullptr;
    if (!saveObserver_ && index) {
        // Passing the index's own context limits this to saves of that context.
        saveObserver_ = center.addObserver(pf::kManagedObjectContextDidSaveNotification,
                                           index->managedObjectContext().get(), nullptr,
                                           [self](const pf::Notification&) {
                                               if (auto screen = self()) {
                                                   screen->reloadData();
                                               }
                                           });
    }
}

// Resetting each pointer after the removal is what lets enableEvents register again; a second call
// finds both null and does nothing.
void VLHomeScreenViewController::disableEvents() {
    for (auto* observer : {&syncObserver_, &saveObserver_}) {
        if (*observer) {
            (*observer)->remove();
            observer->reset();
        }
    }
}

// The throttle exists only from viewDidLoad on. A request before that is dropped, which loses
// nothing because viewWillAppear reads the counts itself.
void VLHomeScreenViewController::reloadData() {
    if (blockThrottle_) {
        blockThrottle_->scheduleWork();
    }
}

// With no index, or where a count comes back empty, the figure is 0. The menu items and counts are
// stored before the table reloads, because the table asks this object for its rows.
void VLHomeScreenViewController::doReloadData() {
    ++reloadCount_;
    menuItems_.assign(kTitles.begin(), kTitles.end());
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    std::shared_ptr<VLJournalIndex> index = shell ? shell->journalIndex() : nullptr;
    size_t all = 0, starred = 0, photos = 0, tags = 0, days = 0, week = 0, today = 0;
    if (index) {
        // Taken once, so that the week and the day are counted from the same moment even around
        // midnight.
        const pf::Date now(pf::Clock::now());
        all = index->entryCountForYear(std::nullopt, false).value_or(0);
        starred = index->entryCountForYear(std::nullopt, true).value_or(0);
        photos = index->entryCountForPhotos().value_or(0);
        tags = index->allTagsCount().value_or(0);
        days = index->daysWithEntriesCount().value_or(0);
        week = index->entryCountForWeekWithDate(now).value_or(0);
        today = index->entryCountForDate(now).value_or(0);
    }
    allCount_ = int(all);
    starCount_ = int(starred);
    photoCount_ = int(photos);
    tagsCount_ = int(tags);
    entriesCount_->setText(homeCount(all));
    daysCount_->setText(homeCount(days));
    thisWeekCount_->setText(homeCount(week));
    todayCount_->setText(homeCount(today));
    tableView_->reloadData();
}

// Each call of the bound function makes a new screen.
void bindHomeScreen(ShellScreens::Bindings& bindings) {
    bindings.homeScreen = []() -> ShellScreens::Controller {
        return VLHomeScreenViewController::init();
    };
}
