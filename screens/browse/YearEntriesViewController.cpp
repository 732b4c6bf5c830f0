/*
 * Lists the years that the journal index reports. loadData copies them into menuItems_, sorts them
 * and reloads the table, and the row methods then look the year up by row number in that array,
 * while the entry counts are asked of the index as each cell is made. Appearing starts following
 * the index, with loadData run on each change, and disappearing or destruction stops it. The table
 * is made in build, which init runs before handing the screen out, so loadData can count on it.
 */
#include "screens/browse/YearEntriesViewController.h"

#include <algorithm>
#include <functional>

#include "VLCore/Model/VLJournalIndex.h"
#include "app/shell/HUDManager.h"
#include "app/shell/SoundsManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "widgets/NavButton.h"
#include "widgets/RootMenuCell.h"
#include "widgets/VLNavigationController.h"

using pf::ui::Image;
using pf::ui::IndexPath;
using pf::ui::TableView;

namespace {

constexpr unsigned kYearsFlexibleSize = pf::ui::kFlexibleWidth | pf::ui::kFlexibleHeight;

// Null when there is no app delegate or it has no index; loadData and the cells then treat the
// journal as having no entries.
VLJournalIndex* yearsJournalIndex() {
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    return shell ? shell->journalIndex().get() : nullptr;
}

std::shared_ptr<pf::ui::ImageView> yearsImageView(const char* name) {
    return std::make_shared<pf::ui::ImageView>(Image::imageNamed(name));
}

}  // namespace

std::shared_ptr<YearEntriesViewController> YearEntriesViewController::init() {
    // Uses new because std::make_shared cannot reach the private constructor.
    std::shared_ptr<YearEntriesViewController> screen(new YearEntriesViewController());
    screen->build();
    return screen;
}

void YearEntriesViewController::build() {
    setTitle("Years");
    // The first touch of the view loads it: the navigation buttons exist from here on.
    pf::ui::View& root = view();
    auto background =
        yearsImageView(pf::ui::Device::isPad() ? "background-ipad.png" : "background.png");
    background->setFrame(root.bounds());
    background->setContentMode(pf::ui::ContentMode::Top);
    background->setAutoresizingMask(kYearsFlexibleSize);
    background->setClipsToBounds(true);
    // Put at the bottom of the stack, so that the table added later lies over it.
    root.insertSubview(background, 0);

    yearsTableView_ = std::make_shared<TableView>(root.bounds(), pf::ui::TableViewStyle::Plain);
    TableView& table = *yearsTableView_;
    table.setAutoresizingMask(kYearsFlexibleSize);
    table.setContentInset({0, 0, 0, 0});
    table.rowHeight = kRowHeight;
    table.setDelegate(this);
    table.setDataSource(this);
    table.separatorColor = std::nullopt;
    table.setBackgroundColor(ColorAdditions::VLTableBackgroundColor());
    auto footer = yearsImageView("list-footer-year.png");
    footer->setContentMode(pf::ui::ContentMode::Center);
    table.setTableFooterView(footer);
    root.addSubview(yearsTableView_);

    // Shows above the first row when the list is pulled down.
    if (auto header = Image::imageNamed("list-header.png")) {
        auto picture = std::make_shared<pf::ui::ImageView>(header);
        pf::Size size = header->size();
        // A negative y puts the picture just above the content, out of sight at rest. In a table
        // 320 wide, a picture of 200 by 60 goes to x 60, y -60.
        picture->setFrame(
            {table.bounds().width / 2 - size.width / 2, -size.height, size.width, size.height});
        // Both side margins give way equally, which keeps the picture centred when the table
        // changes width.
        picture->setAutoresizingMask(pf::ui::kFlexibleLeftMargin | pf::ui::kFlexibleRightMargin);
        table.insertSubview(picture, 0);
    }
}

// The table is held by shared pointers and may outlive this screen, so it must not keep pointing
// at it as delegate and data source.
YearEntriesViewController::~YearEntriesViewController() {
    disableEvents();
    if (yearsTableView_) {
        yearsTableView_->setDelegate(nullptr);
        yearsTableView_->setDataSource(nullptr);
    }
}

// Runs inside build, at its first call of view(), when yearsTableView_ is still null; nothing here
// may use the table.
void YearEntriesViewController::viewDidLoad() {
    backButton_ = NavButton::createNavButtonForLeftNavItem(navigationItem());
    backButton_->setTitle("  Menu");
    backButton_->setIsBack(true);
    backButton_->setBtnTarget(this);
    backButton_->setBtnAction([this] { handleBack(); }, &backButton_);
    addButton_ = NavButton::createNavButtonForRightNavItem(navigationItem());
    addButton_->setImage(Image::imageNamed("nav-bar-icon-plus.png"));
    addButton_->setBtnTarget(this);
    addButton_->setBtnAction([this] { addEntry(); }, &addButton_);
}

void YearEntriesViewController::viewWillAppear(bool animated) {
    if (pf::ui::NavigationController* navigation = navigationController()) {
        navigation->setNavigationBarHidden(false, animated);
    }
    // Changes were not followed while the list was off screen, so it is read afresh at every
    // appearance.
    enableEvents();
    loadData();
}

void YearEntriesViewController::viewDidDisappear(bool) {
    disableEvents();
}

void YearEntriesViewController::enableEvents() {
    // Held weakly, so that following the index does not keep the screen alive and a late notice
    // finds nothing to call.
    std::weak_ptr<pf::ui::ViewController> weak = weak_from_this();
    changes_.follow(yearsJournalIndex(), [weak] {
        if (auto self = std::static_pointer_cast<YearEntriesViewController>(weak.lock())) {
            self->loadData();
        }
    });
}

void YearEntriesViewController::disableEvents() {
    changes_.stop();
}

void YearEntriesViewController::loadData() {
    // Emptied first, so that a missing index or a failed query shows an empty list and not the
    // years of the last load; a failure is logged as well.
    menuItems_.clear();
    if (VLJournalIndex* index = yearsJournalIndex()) {
        pf::Error error;
        if (auto years = index->yearsWithEntries(&error)) {
            menuItems_ = std::move(*years);
        } else {
            pf::log("Years: %s", error.debugDescription().c_str());
        }
    }
    // Descending: 2019, 2021, 2020 becomes 2021, 2020, 2019. The reload has to come last, as the
    // table then asks for the row count and cells from this array.
    std::sort(menuItems_.begin(), menuItems_.end(), std::greater<>());
    yearsTableView_->reloadData();
}

std::shared_ptr<pf::ui::TableViewCell> YearEntriesViewController::cellForRowAtIndexPath(
    TableView& table, IndexPath path) {
    // A cell of another type under this identifier casts to null and is replaced by a new one. A
    // reused cell still shows its former row, so both backgrounds and both texts are set every
    // time.
    auto cell = std::dynamic_pointer_cast<RootMenuCell>(
        table.dequeueReusableCellWithIdentifier(kCellIdentifier));
    if (!cell) {
        cell = std::make_shared<RootMenuCell>(pf::ui::TableViewCellStyle::Default, kCellIdentifier);
    }
    cell->setBackgroundView(yearsImageView("list-cell-short-standard.png"));
    cell->setSelectedBackgroundView(yearsImageView("list-cell-short-selected.png"));
    // A row beyond the array yields year 0 instead of a read past its end.
    const int year = path.row < menuItems_.size() ? menuItems_[path.row] : 0;
    cell->label().setText(std::to_string(year));
    size_t count = 0;
    if (VLJournalIndex* index = yearsJournalIndex()) {
        // A count that cannot be had is shown as 0.
        count = index->entryCountForYear(year, false).value_or(0);
    }
    cell->count().setText(std::to_string(count));
    return cell;
}

// A row no longer in the array is ignored, and so is a list that could not be made.
void YearEntriesViewController::didSelectRowAtIndexPath(TableView&, IndexPath path) {
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    pf::ui::NavigationController* navigation = navigationController();
    if (!shell || !navigation || path.row >= menuItems_.size()) {
        return;
    }
    if (auto list = shell->screens().makeEntriesList(menuItems_[path.row], std::nullopt, false)) {
        navigation->pushViewController(list, true);
    }
}

void YearEntriesViewController::addEntry() {
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    if (!shell) {
        return;
    }
    // Captures nothing and looks the app delegate up again, because it may run later, when this
    // screen could already be gone.
    auto open = [] {
        if (VorlinAppDelegate* app = VorlinAppDelegate::shared()) {
            app->addEntry(std::string(kBackText));
        }
    };
    // Drawn before the editor is built, without a nested turn of the run loop: a second "+"
    // queued meanwhile is dropped rather than acted on.
    if (shell->hudManager() && shell->window()) {
        shell->hudManager()->showThen(shell->window().get(), std::string(), std::string(), open);
    } else {
        // With no overlay or no window to show it in, the editor is opened directly.
        open();
    }
}

void YearEntriesViewController::handleBack() {
    SoundsManager::playBackView();
    if (pf::ui::NavigationController* navigation = navigationController()) {
        navigation->popViewController(true);
    }
}
