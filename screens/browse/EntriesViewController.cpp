// The entry list: creation, appearing and leaving, navigation, selection and following the
// reader. Rows, headers and change tracking are in EntriesViewControllerRows.cpp.
#include "screens/browse/EntriesViewController.h"

#include "VLCore/CoreData/VLEntry.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "VLCore/Model/VLSearchOperation.h"
#include "VLCore/Model/VLStackController.h"
#include "app/shell/HUDManager.h"
#include "app/shell/SoundsManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "platform/dispatch/OperationQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/DelayedPerform.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/Window.h"
#include "screens/browse/DetailViewController.h"
#include "screens/browse/EntriesTableView.h"
#include "screens/browse/EntryCellView.h"
#include "screens/browse/PullToSyncHeader.h"
#include "screens/browse/SearchBarWithActivity.h"
#include "widgets/NavButton.h"
#include "widgets/VLNavigationController.h"

using pf::ui::Image;
using pf::ui::IndexPath;
using pf::ui::View;

namespace {

constexpr unsigned kFlexibleSize = pf::ui::kFlexibleWidth | pf::ui::kFlexibleHeight;

}  // namespace

// The list is set up after a shared pointer owns it, because initWith calls weak_from_this(),
// which would give an empty pointer inside the constructor.
std::shared_ptr<EntriesViewController> EntriesViewController::initWithYear(
    std::optional<int> year, std::optional<std::string> tagName, bool starredOnly) {
    std::shared_ptr<EntriesViewController> list(new EntriesViewController());
    list->initWith(year, std::move(tagName), starredOnly);
    return list;
}

void EntriesViewController::initWith(std::optional<int> year, std::optional<std::string> tagName,
                                     bool starredOnly) {
    // 1. The filter, before anything touches the view.
    loadedFromEntry_ = false;
    auto monthBackground = Image::imageNamed("list-month-bg.png");
    // Without the picture the headers get a height of zero.
    headerHeight_ = monthBackground ? monthBackground->size().height : 0;
    showStarred_ = starredOnly;
    // Zero stands for "no year" from here on; listTitle, viewDidLoad and viewWillAppear all test
    // for it.
    entriesYear_ = year.value_or(0);
    entriesTagName_ = std::move(tagName);
    initialised_ = true;

    // 2. The background; this first touch loads the view and fetches.
    View& root = view();
    auto background = std::make_shared<pf::ui::ImageView>(
        Image::imageNamed(pf::ui::Device::isPad() ? "background-ipad.png" : "background.png"));
    background->setFrame(root.bounds());
    background->setContentMode(pf::ui::ContentMode::Top);
    background->setAutoresizingMask(kFlexibleSize);
    background->setClipsToBounds(true);
    root.addSubview(background);

    // 3. The table.
    entryTable_ = std::make_shared<EntriesTableView>(root.bounds());
    entryTable_->setAutoresizingMask(kFlexibleSize);
    entryTable_->setContentInset({0, 0, 0, 0});
    // The list is delegate and data source of this table and of the search results table alike, so
    // callbacks must look at the table they are given to know which rows are meant.
    entryTable_->setDelegate(this);
    entryTable_->setDataSource(this);
    entryTable_->sectionHeaderHeight = headerHeight_;
    entryTable_->rowHeight = kRowHeight;
    entryTable_->separatorColor = std::nullopt;
    entryTable_->setBackgroundColor(ColorAdditions::VLTableBackgroundColor());
    root.addSubview(entryTable_);

    // 4. The pull-to-sync header, above the first row.
    refreshHeader_ = PullToSyncHeader::make(*entryTable_);
    // Captures a bare `this`: the list holds the header and the callback has no liveness test, so
    // the header must not be used after the list has gone.
    refreshHeader_->closeRevealedCell = [this] { setCurrentlyRevealedCell(nullptr); };
    entryTable_->addSubview(refreshHeader_->view());

    // 5. The search bar and its display controller; the bar heads the table.
    searchBar_ = std::make_shared<SearchBarWithActivity>(
        pf::Rect{0, 0, root.bounds().width, pf::ui::SearchBar::kHeight});
    searchBar_->setDelegate(this);
    searchDisplay_ = std::make_unique<pf::ui::SearchDisplayController>(searchBar_, this);
    searchDisplay_->setDelegate(this);
    searchDisplay_->setSearchResultsDataSource(this);
    searchDisplay_->setSearchResultsDelegate(this);
    entryTable_->setTableHeaderView(searchBar_);

    // 6. The picture a pull reveals above the first row.
    if (auto header = Image::imageNamed("list-header.png")) {
        auto picture = std::make_shared<pf::ui::ImageView>(header);
        pf::Size size = header->size();
        // The negative top puts the picture just above the content, out of sight until the table
        // is pulled down. A table 320 wide and a picture 300 wide give a left edge of 10, which
        // centres it.
        picture->setFrame({(entryTable_->bounds().width - size.width) / 2, -size.height, size.width,
                           size.height});
        // Both side margins stretch, so the picture stays centred when the table changes width.
        picture->setAutoresizingMask(pf::ui::kFlexibleLeftMargin | pf::ui::kFlexibleRightMargin);
        entryTable_->insertSubview(picture, 0);
    }

    // 7. Searches run on the list's own queue, of the default width.
    searchQueue_ = std::make_shared<pf::OperationQueue>("EntriesViewController.search");
    root.setAutoresizesSubviews(true);

    // 8. The entry the tablet's reader shows.
    std::weak_ptr<pf::ui::ViewController> weak = weak_from_this();
    displayObserver_ = pf::NotificationCenter::defaultCenter().addObserver(
        kEntryDidDisplayiPadNotification, [weak](const pf::Notification& note) {
            auto self = std::static_pointer_cast<EntriesViewController>(weak.lock());
            if (!self) {
                return;
            }
            // The pointer form of any_cast yields null for a payload of another type, and such a
            // notification is ignored instead of throwing.
            if (const auto* entry = std::any_cast<std::shared_ptr<VLEntry>>(&note.payload)) {
                self->entryDidDisplay(*entry);
            }
        });

    // 9.
    stackController_ = std::make_shared<VLStackController>();
}

// Unhooks the list from what may outlive it or still call it: the notifications, the delayed
// scroll, the results controller, an open sheet, the tables' callbacks and a running search.
EntriesViewController::~EntriesViewController() {
    if (displayObserver_) {
        displayObserver_->remove();
    }
    // Drops the scroll that scrollToRowLater may still have waiting; it was registered under this
    // same pointer.
    pf::ui::cancelPreviousPerformRequests(this);
    if (fetchedResultsController_) {
        fetchedResultsController_->setDelegate(nullptr);
    }
    if (currentActionSheet_) {
        currentActionSheet_->delegate = nullptr;
    }
    if (entryTable_) {
        entryTable_->setDelegate(nullptr);
        entryTable_->setDataSource(nullptr);
    }
    if (searchBar_) {
        searchBar_->setDelegate(nullptr);
    }
    if (searchContextObserver_) {
        searchContextObserver_->remove();
    }
    // A search still queued or running reports to nobody.
    if (currentSearchOperation_) {
        currentSearchOperation_->cancel();
        currentSearchOperation_->setDelegate(nullptr);
    }
}

void EntriesViewController::setStackController(std::shared_ptr<VLStackController> stack) {
    stackController_ = std::move(stack);
}

void EntriesViewController::setCompletedSearch(std::shared_ptr<VLSearchOperation> operation) {
    completedSearch_ = std::move(operation);
}

// Starred comes before the year and the year before the tag, the same order in which viewDidLoad
// picks its filter, so the title names what was fetched. A list with both year 2012 and a tag is
// titled "2012".
std::string EntriesViewController::listTitle() const {
    if (showStarred_) {
        return "Starred";
    }
    if (entriesYear_ != 0) {
        return std::to_string(entriesYear_);
    }
    if (entriesTagName_) {
        return *entriesTagName_;
    }
    return "Timeline";
}

// Runs inside initWith, at its first call of view(). The filter is stored by then, but the table,
// the search bar and the pull header do not exist yet and must not be used here.
void EntriesViewController::viewDidLoad() {
    navigationBarHidden_ = false;
    pf::ui::NavigationItem& item = navigationItem();
    backButton_ = NavButton::createNavButtonForLeftNavItem(item);
    backButton_->setTitle(entriesYear_ != 0 ? "  Years" : entriesTagName_ ? "  Tags" : "  Menu");
    backButton_->setIsBack(true);
    backButton_->setBtnTarget(this);
    backButton_->setBtnAction([this] { handleBack(); }, &backButton_);
    addButton_ = NavButton::createNavButtonForRightNavItem(item);
    addButton_->setImage(Image::imageNamed("nav-bar-icon-plus.png"));
    addButton_->setBtnTarget(this);
    addButton_->setBtnAction([this] { addEntry(); }, &addButton_);

    // The filter is set: the creation stores it before the view is first touched.
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    std::shared_ptr<VLJournalIndex> index = shell ? shell->journalIndex() : nullptr;
    // With no index the results controller stays null, which is why later methods test it before
    // use.
    if (!index) {
        pf::log("ERROR: %s", "the journal is closed");
        return;
    }
    std::optional<int> year;
    std::optional<std::string> tag;
    // A starred list passes neither year nor tag; the starred flag in the call below is its whole
    // filter.
    if (showStarred_) {
    } else if (entriesYear_ != 0) {
        year = entriesYear_;
    } else if (entriesTagName_) {
        tag = entriesTagName_;
    }
    fetchedResultsController_ =
        index->fetchedResultsControllerWithEntriesForYear(year, tag, showStarred_, true);
    // Set before the fetch, so that the list is already listening when the first rows are in.
    fetchedResultsController_->setDelegate(this);
    pf::Error error;
    if (!fetchedResultsController_->performFetch(&error)) {
        pf::log("ERROR: %s", error.debugDescription().c_str());
    }
}

void EntriesViewController::viewWillAppear(bool animated) {
    pf::ui::NavigationController* navigation = navigationController();
    // While a search is active the bar is left as the search display has it, unless the list
    // itself has hidden it.
    if (navigation && (navigationBarHidden_ || !searchDisplay_->isActive())) {
        navigation->setNavigationBarHidden(navigationBarHidden_, animated);
    }
    setTitle(listTitle());
    loadedFromEntry_ = false;
    // Only a list filtered by tag alone can count as opened from an entry; for the other lists the
    // flag stays false.
    if (navigation && entriesTagName_ && !showStarred_ && entriesYear_ == 0) {
        const auto& stack = navigation->viewControllers();
        VorlinAppDelegate* shell = VorlinAppDelegate::shared();
        // Starts at 1 because the test concerns the controller below this one. In a stack of menu,
        // reader and this list, the list is found at 2 with the reader at 1, so the back button
        // reads "Entry".
        for (size_t i = 1; shell && i < stack.size(); ++i) {
            if (stack[i].get() != this) {
                continue;
            }
            const pf::ui::ViewController& below = *stack[i - 1];
            if (shell->screens().isEntryReader(below) || shell->screens().isEntryEditor(below)) {
                loadedFromEntry_ = true;
                backButton_->setTitle("  Entry");
            }
        }
    }
    refreshHeader_->setUpForSyncInUse();
    if (pf::ui::Device::isPad()) {
        markPaneEntry();
    }
}

// Selects the row of the entry that the tablet's second pane is showing. It does nothing when
// there is no such pane, and it clears an old selection when this list does not hold the entry.
void EntriesViewController::markPaneEntry() {
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    auto split = shell ? shell->splitViewController() : nullptr;
    auto panes =
        split ? split->viewControllers() : std::vector<std::shared_ptr<pf::ui::ViewController>>{};
    auto* pane = panes.size() > 1 ? dynamic_cast<DetailViewController*>(panes[1].get()) : nullptr;
    if (!pane) {
        return;
    }
    // A list opened now has heard none of the pane's announcements: it asks. Marked in place,
    // as the pane's own announcement would, but without scrolling the list just opened.
    paneEntry_ = pane->shownEntry();
    // During a search the results cover the list, so the mark goes there. The last argument is
    // false to keep the results from scrolling.
    if (searchDisplay_->isActive()) {
        followInResults(paneEntry_.get(), true, false);
        return;
    }
    if (!fetchedResultsController_) {
        return;
    }
    entryTable_->layoutIfNeeded();  // its rows, before the first drawing would load them
    std::optional<pf::IndexPath> found =
        paneEntry_ ? fetchedResultsController_->indexPathForObject(*paneEntry_) : std::nullopt;
    if (!found) {
        if (auto selected = entryTable_->indexPathForSelectedRow()) {
            entryTable_->deselectRowAtIndexPath(*selected, false);
        }
        return;
    }
    // The results controller and the table use different index path types, so section and row are
    // copied over.
    entryTable_->selectRowAtIndexPath(IndexPath{found->section, found->row}, false,
                                      pf::ui::TableViewScrollPosition::None);
}

void EntriesViewController::viewWillDisappear(bool) {
    // The sheet is shown in the window, not in the list's view, so it would not leave the screen
    // along with the list.
    dismissActionSheet();
}

void EntriesViewController::viewDidDisappear(bool) {
    setCurrentlyRevealedCell(nullptr);
}

void EntriesViewController::willAnimateRotationToInterfaceOrientation(pf::ui::InterfaceOrientation,
                                                                      double) {
    dismissActionSheet();
}

// The member is emptied before the sheet is dismissed, so a call that comes back here during the
// dismissal finds nothing to do. The local pointer keeps the sheet alive until it is finished.
void EntriesViewController::dismissActionSheet() {
    if (!currentActionSheet_) {
        return;
    }
    // Dismissed as by no button: the row does nothing.
    std::shared_ptr<pf::ui::ActionSheet> sheet = std::move(currentActionSheet_);
    currentActionSheet_.reset();
    sheet->dismissWithClickedButtonIndex(kDismissedIndex, false);
}

// Turns a tag list opened from an entry into one that looks opened from the tags screen, by
// rewriting the navigation stack beneath it. Both opening a row and adding an entry call this
// first. Lists opened in another way are left alone.
void EntriesViewController::handleViewControllerPushed() {
    if (!loadedFromEntry_) {
        return;
    }
    pf::ui::NavigationController* navigation = navigationController();
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    if (!navigation || !shell) {
        return;
    }
    std::vector<std::shared_ptr<pf::ui::ViewController>> stack = navigation->viewControllers();
    // For example menu, reader, editor, list: the reader is dropped, the editor too if its entry
    // is written, and menu and list remain. The tags list then goes in at index 1, giving menu,
    // tags, list.
    if (stack.size() > 2) {
        // An editor under the list goes only with what it holds written: one whose entry cannot
        // be written, or that waits for the person, stays (the next editor opened is that one,
        // brought back with its text, and its save tells why).
        std::vector<std::shared_ptr<pf::ui::ViewController>> kept{stack.front()};
        // The first and the last controller are outside the loop, since both are kept in any case.
        for (size_t i = 1; i + 1 < stack.size(); ++i) {
            if (!stack[i] || !shell->screens().isEntryEditor(*stack[i])) {
                continue;
            }
            if (auto* editor = dynamic_cast<ShellEntryEditor*>(stack[i].get())) {
                pf::Error error;
                // The attempt to write comes first; an editor stays if that fails, or if it still
                // has an entry waiting after a successful write.
                if (!editor->writeHeldEntry(&error) || editor->waitingEntry()) {
                    pf::log("Entries: the editor under the list stays, its entry unwritten: %s",
                            error.debugDescription().c_str());
                    kept.push_back(stack[i]);
                }
            }
        }
        kept.push_back(stack.back());
        stack = std::move(kept);
    }
    if (auto tags = shell->screens().makeTagsList()) {
        // The minimum keeps the position within bounds: index 1 normally, 0 if the stack were
        // empty.
        stack.insert(stack.begin() + std::min<size_t>(1, stack.size()), tags);
    }
    navigation->setViewControllers(std::move(stack), false);
    backButton_->setTitle("  Tags");
    // The stack is rewritten once; with the flag cleared, further calls return at the top until
    // the list appears again.
    loadedFromEntry_ = false;
}

void EntriesViewController::addEntry() {
    handleViewControllerPushed();
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    if (!shell) {
        return;
    }
    // Copied now, so that the delayed step needs nothing from the list, which may be gone by then.
    // For the same reason that step asks for the shell again.
    std::string back = title();
    auto open = [back] {
        if (VorlinAppDelegate* app = VorlinAppDelegate::shared()) {
            app->addEntry(back);
        }
    };
    // Drawn before the editor is built, without a nested turn of the run loop; the input
    // queued meanwhile (a second "+", a row tap) is dropped rather than acted on.
    if (shell->hudManager() && shell->window()) {
        shell->hudManager()->showThen(shell->window().get(), std::string(), std::string(), open);
    } else {
        open();
    }
}

void EntriesViewController::handleBack() {
    SoundsManager::playBackView();
    if (pf::ui::NavigationController* navigation = navigationController()) {
        navigation->popViewController(true);
    }
}

// The table is reloaded even after a failed fetch, so it shows whatever rows the controller now
// reports.
void EntriesViewController::refreshResultsControllerData() {
    if (!fetchedResultsController_) {
        return;
    }
    pf::Error error;
    if (!fetchedResultsController_->performFetch(&error)) {
        pf::log("Error refreshing results controller: %s", error.debugDescription().c_str());
    }
    entryTable_->reloadData();
}

void EntriesViewController::hideNavigationBar() {
    if (navigationBarHidden_) {
        return;
    }
    // viewWillAppear applies this flag again, so a hidden bar stays hidden when the person comes
    // back to the list.
    navigationBarHidden_ = true;
    if (pf::ui::NavigationController* navigation = navigationController()) {
        navigation->setNavigationBarHidden(true, true);
    }
}

void EntriesViewController::showNavigationBar() {
    if (!navigationBarHidden_) {
        return;
    }
    navigationBarHidden_ = false;
    if (pf::ui::NavigationController* navigation = navigationController()) {
        navigation->setNavigationBarHidden(false, true);
    }
}

// Keeps at most one row open. The new cell is stored before the old one is told to close, so
// anything that asks during the closing already sees the new state.
void EntriesViewController::setCurrentlyRevealedCell(std::shared_ptr<EntryCellView> cell) {
    if (cell == currentlyRevealedCell_) {
        return;
    }
    std::shared_ptr<EntryCellView> old = std::move(currentlyRevealedCell_);
    currentlyRevealedCell_ = std::move(cell);
    if (old) {
        old->setRevealing(false);
    }
}

void EntriesViewController::cellDidBeginPan(EntryCellView& cell) {
    // A pan on the row that is already open must not close it; one on any other row does.
    if (currentlyRevealedCell_.get() != &cell) {
        setCurrentlyRevealedCell(nullptr);
    }
}

void EntriesViewController::cellDidReveal(EntryCellView& cell) {
    setCurrentlyRevealedCell(std::static_pointer_cast<EntryCellView>(cell.shared_from_this()));
}

void EntriesViewController::scrollViewWillBeginDragging(pf::ui::ScrollView& scrollView) {
    // The search results table reports its dragging here too. The pull header belongs to the main
    // table, so for other tables the open row is closed directly.
    if (&scrollView != entryTable_.get()) {
        setCurrentlyRevealedCell(nullptr);
        return;
    }
    // The header closes the revealed row unless its own sync holds the list.
    refreshHeader_->scrollViewWillBeginDragging();
}

void EntriesViewController::scrollViewDidScroll(pf::ui::ScrollView& scrollView) {
    // The header is tested because the table gets its delegate before the header is made, and a
    // scroll reported in between would find none.
    if (&scrollView == entryTable_.get() && refreshHeader_) {
        refreshHeader_->scrollViewDidScroll();
    }
}

void EntriesViewController::scrollViewDidEndDragging(pf::ui::ScrollView& scrollView, bool) {
    if (&scrollView == entryTable_.get()) {
        refreshHeader_->scrollViewDidEndDragging();
    }
}

void EntriesViewController::showDeleteConfirmationForCell(EntryCellView& cell,
                                                          pf::ui::Button& button) {
    SoundsManager::playDeleteEntry();
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    // The shell's window is preferred; the button's own window serves when the shell has none.
    // With neither, no sheet is shown.
    pf::ui::Window* window = shell && shell->window() ? shell->window().get() : button.window();
    if (!window) {
        return;
    }
    // The sheet still open goes first: it may be this row's own, whose dismissal clears
    // the entry the row asks about, which the new sheet sets again.
    dismissActionSheet();
    std::shared_ptr<pf::ui::ActionSheet> sheet = cell.deleteConfirmationSheet();
    // The sheet is anchored in the window, so the button's bounds are converted from its own
    // coordinates to the window's.
    pf::Rect anchor = button.convertRectToView(button.bounds(), window);
    sheet->showFromRect(anchor, *window, true);
    // Kept so that leaving the list, a rotation or another delete tap can dismiss it.
    currentActionSheet_ = std::move(sheet);
}

void EntriesViewController::didSelectRowAtIndexPath(pf::ui::TableView& table, IndexPath path) {
    setCurrentlyRevealedCell(nullptr);
    // The table decides where the entry is looked up, since the same index path means one row in
    // the list and another in the search results.
    std::shared_ptr<VLEntry> entry = entryAtIndexPath(table, path);
    if (!entry) {
        // A result whose entry went meanwhile: there is nothing to open.
        table.deselectRowAtIndexPath(path, true);
        return;
    }
    SoundsManager::playSelectEntry();
    // Must come before the reader is pushed: the stack is rewritten on the assumption that this
    // list is its last controller.
    handleViewControllerPushed();
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    if (pf::ui::Device::isPad()) {
        // Recorded even if no pane takes the entry, as the entry this list last sent there.
        paneEntry_ = entry;
        auto split = shell ? shell->splitViewController() : nullptr;
        auto panes = split ? split->viewControllers()
                           : std::vector<std::shared_ptr<pf::ui::ViewController>>{};
        if (panes.size() > 1 && panes[1]) {
            if (auto* pane = ShellScreens::role<ShellDetailPane>(panes[1].get(), "setEntry")) {
                pane->setEntry(entry);
            }
        }
        // On a tablet the row stays selected, marking what the pane shows beside it. On a phone
        // the reader covers the list, and the row is deselected below.
        return;
    }
    if (shell) {
        if (auto reader = shell->screens().makeEntryReader(title())) {
            if (auto* role = ShellScreens::role<ShellEntryReader>(reader.get(),
                                                                  "updateControllerWithEntry")) {
                role->updateControllerWithEntry(entry);
            }
            if (pf::ui::NavigationController* navigation = navigationController()) {
                navigation->pushViewController(reader, true);
            }
        }
    }
    table.deselectRowAtIndexPath(path, true);
}

// Brings the visible table to the entry being read. On a tablet its row is selected and scrolled
// to after a delay; on a phone the list just moves there at once. A null entry matches no row.
void EntriesViewController::updateToSelectedEntry(std::shared_ptr<VLEntry> entry) {
    const bool pad = pf::ui::Device::isPad();
    if (pad) {
        // None when the pane shows an entry no list holds yet (a new one it could not store).
        paneEntry_ = entry;
    }
    if (searchDisplay_ && searchDisplay_->isActive()) {
        // The results stand over the list: they follow; the covered list stays as it is, with
        // the search field at its head, until the search ends.
        followInResults(entry.get(), pad, true);
        return;
    }
    if (!fetchedResultsController_) {
        return;
    }
    std::optional<pf::IndexPath> found =
        entry ? fetchedResultsController_->indexPathForObject(*entry) : std::nullopt;
    if (!found) {
        // The pane moved to an entry this list does not hold: no row stands for it.
        if (auto selected = entryTable_->indexPathForSelectedRow(); pad && selected) {
            // Done on a tablet only; on a phone a selection is left untouched.
            entryTable_->deselectRowAtIndexPath(*selected, true);
        }
        return;
    }
    IndexPath path{found->section, found->row};
    // A row that is already selected, as after a tap on it, ends the work here, so the list does
    // not move under the finger.
    if (entryTable_->indexPathForSelectedRow() == path) {
        return;
    }
    if (pad) {
        // Selecting does not scroll by itself; the scroll is left to the delayed call, so that
        // paging quickly through entries does not shake the list.
        entryTable_->selectRowAtIndexPath(path, true, pf::ui::TableViewScrollPosition::None);
        scrollToRowLater(path, false);
        return;
    }
    entryTable_->scrollToRowAtIndexPath(path, pf::ui::TableViewScrollPosition::Middle, false);
}

// Does for the search results what updateToSelectedEntry does for the list. `pad` chooses between
// selecting and merely scrolling; `scroll` is false when a newly opened list marks its row in
// place.
void EntriesViewController::followInResults(const VLEntry* entry, bool pad, bool scroll) {
    pf::ui::TableView& results = searchDisplay_->searchResultsTableView();
    // Entries are matched by object ID against the last completed search. Before any search has
    // completed there is nothing to match, and the entry counts as not found.
    std::optional<pf::IndexPath> found =
        entry && completedSearch_ ? completedSearch_->indexPathForObjectID(entry->objectID())
                                  : std::nullopt;
    // Only a row the results table has loaded.
    if (found && (found->section >= results.numberOfSections() ||
                  found->row >= results.numberOfRowsInSection(found->section))) {
        // The search may hold more rows than the table has been told of, and selecting or
        // scrolling to one of those would go past its end. With 20 rows loaded, row 20 is already
        // out of range.
        found.reset();
    }
    if (!found) {
        if (auto selected = results.indexPathForSelectedRow(); pad && selected) {
            results.deselectRowAtIndexPath(*selected, true);
        }
        return;
    }
    IndexPath path{found->section, found->row};
    // A phone moves to the row without selecting it, and does nothing at all when scrolling is not
    // wanted.
    if (!pad) {
        if (scroll) {
            results.scrollToRowAtIndexPath(path, pf::ui::TableViewScrollPosition::Middle, false);
        }
        return;
    }
    if (results.indexPathForSelectedRow() == path) {
        return;
    }
    results.selectRowAtIndexPath(path, true, pf::ui::TableViewScrollPosition::None);
    if (scroll) {
        scrollToRowLater(path, true);
    }
}

void EntriesViewController::scrollToRowLater(IndexPath path, bool inResults) {
    // Rapid paging scrolls once, to the last entry shown.
    pf::ui::cancelPreviousPerformRequests(this);
    // Held weakly, so the waiting call does not keep a closed list alive.
    std::weak_ptr<pf::ui::ViewController> weak = weak_from_this();
    pf::ui::performAfterDelay(
        kFollowScrollDelay,
        [weak, path, inResults] {
            if (auto self = std::static_pointer_cast<EntriesViewController>(weak.lock())) {
                self->setAndScrollToRow(path, inResults);
            }
        },
        this);
}

// The last step of scrollToRowLater. It checks again that the situation is still the one the
// scroll was asked for, because the table or the selection may have changed during the delay.
void EntriesViewController::setAndScrollToRow(IndexPath path, bool inResults) {
    // A search begun or ended meanwhile leaves the table asked for behind the other one.
    if (inResults != searchDisplay_->isActive()) {
        return;
    }
    pf::ui::TableView& table = inResults ? searchDisplay_->searchResultsTableView() : *entryTable_;
    // If the selection has moved to another row meanwhile, this scroll is out of date and is
    // skipped.
    if (table.indexPathForSelectedRow() == path) {
        table.scrollToRowAtIndexPath(path, pf::ui::TableViewScrollPosition::Middle, true);
    }
}

// Reached through the observer set up in initWith, when the tablet's reader announces the entry it
// shows.
void EntriesViewController::entryDidDisplay(const std::shared_ptr<VLEntry>& entry) {
    updateToSelectedEntry(entry);
}
