/*
 * Feeds a calendar and the table under it from one fetched list of the journal's entries, sorted
 * newest first. Date ranges are cut from that list by binary search, giving the calendar its
 * marked days and the table the rows of the chosen day, which are copied into a separate vector
 * until they are cleared. While the screen is visible, a change in the managed object context
 * refetches the list and asks the calendar to reload. Taps go through the progress overlay and
 * then open an entry or a blank one, in the second pane on a tablet or on the navigation stack on
 * a phone.
 */
#include "screens/browse/EntriesDataSource.h"

#include <algorithm>

#include "Cal/src/CalAdditions.h"
#include "VLCore/CoreData/VLEntry.h"
#include "VLCore/Model/VLImageCache.h"
#include "VLCore/Model/VLJournalEntryFile.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "VLCore/Model/VLStackController.h"
#include "app/shell/HUDManager.h"
#include "app/shell/SoundsManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Log.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/Window.h"
#include "screens/browse/EntryCellView.h"

namespace {

// The two kinds of row have separate reuse pools, so a plain "Create New Entry" cell is not handed
// back where an EntryCellView is expected.
constexpr const char* kEntriesCellIdentifier = "EntriesCell";
constexpr const char* kCreateCellIdentifier = "MyCell";

// A missing creation date sorts last and belongs to no day.
double entriesSourceTime(const std::shared_ptr<pf::ManagedObject>& object) {
    auto* entry = static_cast<VLEntry*>(object.get());
    auto date = entry->creationDate();
    // The huge negative time puts an undated entry below the start of any real range, so both
    // searches in entriesFrom leave it out.
    return date ? date->timeIntervalSinceReferenceDate() : -1e300;
}

std::shared_ptr<pf::ui::ImageView> entriesSourceBackground(const char* name) {
    return std::make_shared<pf::ui::ImageView>(pf::ui::Image::imageNamed(name));
}

}  // namespace

// With no shell or no open journal the fetched results controller stays null. The object still
// works as an empty source, because the methods that read the controller test it first.
EntriesDataSource::EntriesDataSource(std::shared_ptr<pf::ui::NavigationController> navController)
    : navController_(std::move(navController)),
      stackController_(std::make_unique<VLStackController>()) {
    if (auto* shell = VorlinAppDelegate::shared())
        index_ = shell->journalIndex();
    if (!index_)
        return;
    fetchedResultsController_ = index_->fetchedResultsControllerWithEntriesForYear(
        std::nullopt, std::nullopt, false, false);
    if (fetchedResultsController_) {
        fetchedResultsController_->setDelegate(this);
        pf::Error error;
        // A failed fetch is logged and the object stays usable; refreshResultsControllerData tries
        // again later.
        if (!fetchedResultsController_->performFetch(&error))
            pf::log("ERROR: %s", error.debugDescription().c_str());
    }
}

// The context observer and the results controller both refer back to this object, and the
// controller is shared and may outlive it, so both ties are cut here.
EntriesDataSource::~EntriesDataSource() {
    disableEvents();
    if (fetchedResultsController_)
        fetchedResultsController_->setDelegate(nullptr);
}

std::vector<std::shared_ptr<VLEntry>> EntriesDataSource::entriesFrom(pf::Date from,
                                                                     pf::Date to) const {
    std::vector<std::shared_ptr<VLEntry>> found;
    if (!fetchedResultsController_)
        return found;
    // Newest first: the range is one run of rows, found by halving instead of a walk through
    // the whole journal.
    const auto& rows = fetchedResultsController_->fetchedObjects();
    double start = from.timeIntervalSinceReferenceDate(), end = to.timeIntervalSinceReferenceDate();
    // Both searches need the rows in descending time. With rows at 50, 40, 30 and 20, `from` 20
    // and `to` 40, the first search passes 50 and 40 and stops at 30; the second goes on from
    // there past 30 and 20 to the end. The result is 30 and 20: the start is included, the end is
    // not.
    auto first = std::partition_point(
        rows.begin(), rows.end(), [&](const auto& row) { return entriesSourceTime(row) >= end; });
    auto last = std::partition_point(
        first, rows.end(), [&](const auto& row) { return entriesSourceTime(row) >= start; });
    for (auto it = first; it != last; ++it) {
        auto entry = std::dynamic_pointer_cast<VLEntry>(*it);
        // Rows marked deleted wait for their file's removal to reach every device: gone here.
        if (entry && !entry->isEntryDeletedValue())
            found.push_back(std::move(entry));
    }
    return found;
}

// Refetches before telling the calendar, so that its reload reads the new rows. The calendar is
// told even when the fetch failed or there is no controller.
void EntriesDataSource::refreshResultsControllerData() {
    if (fetchedResultsController_) {
        pf::Error error;
        if (!fetchedResultsController_->performFetch(&error))
            pf::log("Error refreshing results controller: %s", error.debugDescription().c_str());
    }
    if (auto* calendar = delegate.get())
        calendar->reloadCalendarData();
}

void EntriesDataSource::enableEvents() {
    // An observer already in place makes this a no-op, so repeated calls do not lead to several
    // refreshes for one change.
    if (contextObserver_ || !index_ || !index_->managedObjectContext())
        return;
    std::weak_ptr<bool> alive = alive_;
    contextObserver_ = pf::NotificationCenter::defaultCenter().addObserver(
        pf::kManagedObjectContextObjectsDidChangeNotification, index_->managedObjectContext().get(),
        nullptr, [this, alive](const pf::Notification&) {
            // The token is tested before `this` is used, in case the notification arrives after
            // the object has gone.
            if (!alive.expired())
                refreshResultsControllerData();
        });
}

void EntriesDataSource::disableEvents() {
    if (contextObserver_)
        contextObserver_->remove();
    contextObserver_.reset();
}

// The entries are already fetched, so the range is ignored and the calendar gets its answer within
// this same call.
void EntriesDataSource::presentingDatesFrom(pf::Date, pf::Date, CalDataSourceCallbacks* callbacks) {
    if (callbacks)
        callbacks->loadedDataSource(*this);
}

std::vector<pf::Date> EntriesDataSource::markedDatesFrom(pf::Date from, pf::Date to) {
    std::vector<pf::Date> dates;
    // One date per entry, so a day with three entries appears three times. The date can be
    // dereferenced unchecked because entriesFrom leaves undated entries out.
    for (const auto& entry : entriesFrom(from, to))
        dates.push_back(*entry->creationDate());
    return dates;
}

// Appends to the rows instead of replacing them: without removeAllItems first, loading the same
// day twice would list its entries twice. The start of the range becomes the selected day, which
// dates a new entry.
void EntriesDataSource::loadItemsFromDate(pf::Date from, pf::Date to) {
    selectedDay_ = from;
    auto found = entriesFrom(from, to);
    entries_.insert(entries_.end(), found.begin(), found.end());
}

// The selected day is kept, so the "Create New Entry" row still has its date while the list is
// empty.
void EntriesDataSource::removeAllItems() {
    entries_.clear();
}

void EntriesDataSource::viewAppeared() {
    // Changes made while the screen was away were not observed, so the refresh that follows
    // catches up on them.
    enableEvents();
    refreshResultsControllerData();
}

void EntriesDataSource::viewDisappeared() {
    disableEvents();
}

size_t EntriesDataSource::numberOfRowsInSection(pf::ui::TableView&, size_t) {
    // The extra row is "Create New Entry". It stands at index entries_.size(), so a day with three
    // entries has it at row 3 and an empty day at row 0.
    return entries_.size() + 1;
}

std::string EntriesDataSource::createNewEntrySubtitle() const {
    // The pattern begins with the space that separates the day from "On".
    pf::DateFormatter formatter(" EEEE, MMMM d");
    return "On" + formatter.string(selectedDay_);
}

std::shared_ptr<pf::ui::TableViewCell> EntriesDataSource::cellForRowAtIndexPath(
    pf::ui::TableView& table, pf::ui::IndexPath path) {
    std::shared_ptr<pf::ui::TableViewCell> cell;
    if (path.row < entries_.size()) {
        cell = table.dequeueReusableCellWithIdentifier(kEntriesCellIdentifier);
        if (!cell) {
            auto made = std::make_shared<EntryCellView>(pf::ui::TableViewCellStyle::Default,
                                                        kEntriesCellIdentifier);
            // Set once at creation; a cell that comes back from the reuse pool still has it.
            made->delegate = this;
            cell = made;
        }
        cell->setBackgroundView(entriesSourceBackground("list-cell-standard.png"));
        cell->setSelectedBackgroundView(entriesSourceBackground("list-cell-selected.png"));
        configureCell(cell, path);
        return cell;
    }
    cell = table.dequeueReusableCellWithIdentifier(kCreateCellIdentifier);
    if (!cell) {
        cell = std::make_shared<pf::ui::TableViewCell>(pf::ui::TableViewCellStyle::Subtitle,
                                                       kCreateCellIdentifier);
        cell->setAccessoryType(pf::ui::TableViewCellAccessoryType::DisclosureIndicator);
    }
    cell->setBackgroundView(entriesSourceBackground("list-cell-standard.png"));
    cell->setSelectedBackgroundView(entriesSourceBackground("list-cell-selected.png"));
    cell->textLabel().setText(kCreateNewEntryTitle);
    if (pf::ui::Label* detail = cell->detailTextLabel())
        detail->setText(createNewEntrySubtitle());
    for (pf::ui::Label* label : {&cell->textLabel(), cell->detailTextLabel()}) {
        if (!label)
            continue;
        // With equal colours the text does not change when the row is selected, and the clear
        // background lets the cell's background picture show through the labels.
        label->setHighlightedTextColor(label->textColor());
        label->setBackgroundColor(pf::ui::Color::clear());
    }
    return cell;
}

// Fills in the entry at once, then looks for its picture: from memory if it is there, otherwise
// through a background load that reaches the cell later. A cell of another class or a row past the
// entries is ignored.
void EntriesDataSource::configureCell(const std::shared_ptr<pf::ui::TableViewCell>& cell,
                                      pf::ui::IndexPath path) {
    auto entryCell = std::dynamic_pointer_cast<EntryCellView>(cell);
    if (!entryCell || path.row >= entries_.size())
        return;
    const std::shared_ptr<VLEntry>& entry = entries_[path.row];
    entryCell->setJournalEntry(*entry);
    if (!entry->photoModified() || !index_ || !index_->imageCache())
        return;
    std::string uuid = entry->uuid().value_or("");
    // An entry without text gets the wide thumbnail, one with text the ordinary one. The type is
    // part of the cache lookup, so the two are fetched separately.
    std::string type =
        entry->entryText().value_or("").empty() ? "wideRoundedThumb" : "roundedThumb";
    std::shared_ptr<VLImageCache> cache = index_->imageCache();
    if (cache->imageIsCachedInMemory(uuid, type)) {
        if (auto image = cache->memCachedImageForIdentifier(uuid, type)) {
            entryCell->setEntryPicture(std::make_shared<pf::ui::Image>(image), false);
            return;
        }
    }
    // The row is matched by the entry it shows, not by its place: a reused cell, or the same
    // place on another day, shows another entry by the time the image comes.
    std::weak_ptr<EntryCellView> weakCell = entryCell;
    // The block captures the cache, the two keys and a weak cell but not `this`, so it can finish
    // after the data source has gone and does not keep a scrolled-off cell alive.
    stackController_->addBlock([cache, uuid, type, weakCell] {
        auto image = cache->imageForIdentifier(uuid, type);
        if (!image)
            return;
        // Views are changed on the main queue only, so just the loading of the image stays in the
        // background.
        pf::DispatchQueue::main()->async([image, uuid, weakCell] {
            auto shown = weakCell.lock();
            if (shown && shown->uuid() == uuid)
                shown->setEntryPicture(std::make_shared<pf::ui::Image>(image), true);
        });
    });
}

void EntriesDataSource::setThumbnailQueue(std::shared_ptr<pf::DispatchQueue> queue) {
    stackController_ = std::make_unique<VLStackController>(std::move(queue));
}

pf::Date EntriesDataSource::newEntryDate() const {
    pf::Date now = pf::Date::now();
    // With 4 March selected, a tap at 15:20 that day gives 15:20; a tap on 5 March gives noon of 4
    // March.
    if (pf::Calendar::current().isSameDay(selectedDay_, now))
        return now;
    return cc_dateByMovingToNoonOfDay(selectedDay_);
}

void EntriesDataSource::didSelectRowAtIndexPath(pf::ui::TableView& table, pf::ui::IndexPath path) {
    setCurrentlyRevealedCell(nullptr);
    auto* shell = VorlinAppDelegate::shared();
    std::weak_ptr<bool> alive = alive_;
    // A strong reference, because the action may run after this call returns and still needs the
    // table to deselect the row.
    auto tableRef = std::static_pointer_cast<pf::ui::TableView>(table.shared_from_this());
    // The row is read now: drawing the overlay may let an index change refill the rows, and the
    // same place would then hold another entry or "Create New Entry".
    std::shared_ptr<VLEntry> tapped = path.row < entries_.size() ? entries_[path.row] : nullptr;
    auto act = [this, alive, tableRef, path, tapped] {
        if (alive.expired())
            return;
        // A null entry means the tap fell on the last row, so it doubles as the sign to create
        // one.
        if (tapped)
            selectEntry(*tableRef, path, tapped);
        else
            createEntry(*tableRef, path);
    };
    // The overlay shows while the entry's screen is made; that screen hides it.
    if (shell && shell->hudManager() && shell->window())
        shell->hudManager()->showThen(shell->window().get(), "", "", act);
    else
        act();
}

void EntriesDataSource::selectEntry(pf::ui::TableView& table, pf::ui::IndexPath path,
                                    const std::shared_ptr<VLEntry>& entry) {
    auto* shell = VorlinAppDelegate::shared();
    // Three ways to be gone: deleted in the context, detached from it, or marked as deleted and
    // still stored.
    if (entry->isDeleted() || !entry->managedObjectContext() || entry->isEntryDeletedValue()) {
        // Gone while the overlay drew: nothing to open, so nothing else will hide the overlay.
        if (shell && shell->hudManager())
            shell->hudManager()->hideHudAfterDelay(0);
        table.deselectRowAtIndexPath(path, true);
        return;
    }
    SoundsManager::playSelectEntry();
    if (pf::ui::Device::isPad()) {
        if (shell && shell->splitViewController()) {
            auto panes = shell->splitViewController()->viewControllers();
            if (panes.size() > 1 && panes[1])
                if (auto* pane = ShellScreens::role<ShellDetailPane>(panes[1].get(), "setEntry"))
                    pane->setEntry(entry);
        }
        table.deselectRowAtIndexPath(path, true);
        return;
    }
    // A source made by dataSource() has no navigation controller, so on a phone it opens nothing
    // and just deselects the row.
    if (shell && navController_) {
        if (auto reader = shell->screens().makeEntryReader(kBackText)) {
            // The reader gets its entry before it is pushed, so it has something to show when it
            // appears.
            if (auto* role =
                    ShellScreens::role<ShellEntryReader>(reader.get(), "updateControllerWithEntry"))
                role->updateControllerWithEntry(entry);
            navController_->pushViewController(reader, true);
        }
    }
    table.deselectRowAtIndexPath(path, true);
}

// The new entry starts as a file object handed to the pane or the editor. Nothing is added to the
// rows here; they change when the day is loaded again.
void EntriesDataSource::createEntry(pf::ui::TableView& table, pf::ui::IndexPath path) {
    SoundsManager::playNewEntry();
    auto file = VLJournalEntryFile::emptyJournalEntry();
    file->setCreationDate(newEntryDate());
    file->setTimeZone(pf::Calendar::current().timeZone());
    auto* shell = VorlinAppDelegate::shared();
    if (pf::ui::Device::isPad()) {
        if (shell && shell->splitViewController()) {
            auto panes = shell->splitViewController()->viewControllers();
            if (panes.size() > 1 && panes[1])
                if (auto* pane =
                        ShellScreens::role<ShellDetailPane>(panes[1].get(), "addEntryFile"))
                    pane->addEntryFile(file, true, false);
        }
        table.deselectRowAtIndexPath(path, true);
        return;
    }
    if (shell && navController_) {
        if (auto editor = shell->screens().makeEntryEditor(kBackText)) {
            if (auto* role = ShellScreens::role<ShellEntryEditor>(editor.get(),
                                                                  "updateControllerWithEntryFile"))
                role->updateControllerWithEntryFile(file, true, false);
            navController_->pushViewController(editor, true);
        }
    }
    table.deselectRowAtIndexPath(path, true);
}

// Keeps at most one row open: the old cell is closed before the new one is stored. The callback
// comes last and gets null when no row is open.
void EntriesDataSource::setCurrentlyRevealedCell(std::shared_ptr<EntryCellView> cell) {
    if (cell == currentlyRevealedCell_)
        return;
    if (currentlyRevealedCell_)
        currentlyRevealedCell_->setRevealing(false);
    currentlyRevealedCell_ = std::move(cell);
    if (revealedCellChanged)
        revealedCellChanged(currentlyRevealedCell_.get());
}

void EntriesDataSource::cellDidReveal(EntryCellView& cell) {
    setCurrentlyRevealedCell(std::static_pointer_cast<EntryCellView>(cell.shared_from_this()));
}

void EntriesDataSource::cellDidBeginPan(EntryCellView& cell) {
    // A pan on the open row itself leaves it open, so that the same gesture can close it.
    if (currentlyRevealedCell_ && currentlyRevealedCell_.get() != &cell)
        setCurrentlyRevealedCell(nullptr);
}

void EntriesDataSource::scrollViewWillBeginDragging(pf::ui::ScrollView&) {
    setCurrentlyRevealedCell(nullptr);
}

void EntriesDataSource::showDeleteConfirmationForCell(EntryCellView& cell, pf::ui::Button& button) {
    SoundsManager::playDeleteEntry();
    auto sheet = cell.deleteConfirmationSheet();
    // The button's frame is in its superview's coordinates, so the sheet is anchored in that view;
    // a button without one shows no sheet.
    if (pf::ui::View* parent = button.superview())
        sheet->showFromRect(button.frame(), *parent, true);
}
