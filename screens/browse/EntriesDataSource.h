// The calendar screen's data: which days of the visible weeks have entries, the entries of the
// selected day (newest first) followed by a "Create New Entry" row, and what a tap on a row
// opens. It follows the journal index while the calendar is on screen.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Cal/src/CalDataSource.h"
#include "platform/coredata/FetchedResultsController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/NavigationController.h"
#include "screens/browse/EntryCellDelegate.h"

class VLEntry;
class VLJournalIndex;
class VLStackController;

class EntriesDataSourceDelegate : public virtual pf::ui::DelegateLiveness {
  public:
    virtual ~EntriesDataSourceDelegate() = default;
    virtual void reloadCalendarData() = 0;
};

class EntriesDataSource : public CalDataSource,
                          public pf::ui::TableViewDelegate,
                          public pf::FetchedResultsControllerDelegate,
                          public EntryCellDelegate {
  public:
    static constexpr double kRowHeight = 78;
    static constexpr const char* kCreateNewEntryTitle = "Create New Entry";
    static constexpr const char* kBackText = "Calendar";

    // Over the shell's journal index; entry screens go on `navController` on a phone.
    explicit EntriesDataSource(std::shared_ptr<pf::ui::NavigationController> navController);
    static std::shared_ptr<EntriesDataSource> dataSource() {
        return std::make_shared<EntriesDataSource>(nullptr);
    }
    ~EntriesDataSource() override;

    pf::ui::WeakDelegate<EntriesDataSourceDelegate> delegate;  // not owned

    // Entries not marked deleted with from <= creation date < to, newest first.
    std::vector<std::shared_ptr<VLEntry>> entriesFrom(pf::Date from, pf::Date to) const;
    void refreshResultsControllerData();
    void enableEvents();
    void disableEvents();
    const std::vector<std::shared_ptr<VLEntry>>& entries() const { return entries_; }
    pf::Date selectedDay() const { return selectedDay_; }
    const std::shared_ptr<pf::FetchedResultsController>& fetchedResultsController() const {
        return fetchedResultsController_;
    }
    bool isObservingChanges() const { return bool(contextObserver_); }
    // The date "Create New Entry" gives a new entry: now today, else noon of the selected day.
    pf::Date newEntryDate() const;
    // The subtitle of "Create New Entry": "On Monday, March 4".
    std::string createNewEntrySubtitle() const;

    // Calendar data source.
    void presentingDatesFrom(pf::Date from, pf::Date to, CalDataSourceCallbacks* delegate) override;
    std::vector<pf::Date> markedDatesFrom(pf::Date from, pf::Date to) override;
    void loadItemsFromDate(pf::Date from, pf::Date to) override;
    void removeAllItems() override;
    void viewAppeared() override;
    void viewDisappeared() override;

    // Table.
    size_t numberOfRowsInSection(pf::ui::TableView&, size_t section) override;
    std::shared_ptr<pf::ui::TableViewCell> cellForRowAtIndexPath(pf::ui::TableView& table,
                                                                 pf::ui::IndexPath path) override;
    bool canEditRowAtIndexPath(pf::ui::TableView&, pf::ui::IndexPath) override { return false; }
    double heightForRowAtIndexPath(pf::ui::TableView&, pf::ui::IndexPath) override {
        return kRowHeight;
    }
    void didSelectRowAtIndexPath(pf::ui::TableView& table, pf::ui::IndexPath path) override;
    void scrollViewWillBeginDragging(pf::ui::ScrollView&) override;
    void configureCell(const std::shared_ptr<pf::ui::TableViewCell>& cell, pf::ui::IndexPath path);

    // Entry rows.
    bool cellShouldReveal(EntryCellView&) override { return true; }
    void cellDidReveal(EntryCellView& cell) override;
    void cellDidBeginPan(EntryCellView& cell) override;
    void showDeleteConfirmationForCell(EntryCellView& cell, pf::ui::Button& button) override;

    EntryCellView* currentlyRevealedCell() const { return currentlyRevealedCell_.get(); }
    void setCurrentlyRevealedCell(std::shared_ptr<EntryCellView> cell);
    // Told of each change of the revealed cell.
    std::function<void(EntryCellView*)> revealedCellChanged;

    // Thumbnails load on `queue` instead of the high-priority global queue (tests hold it to
    // race the loads against reused rows).
    void setThumbnailQueue(std::shared_ptr<pf::DispatchQueue> queue);

  private:
    void selectEntry(pf::ui::TableView& table, pf::ui::IndexPath path,
                     const std::shared_ptr<VLEntry>& entry);
    void createEntry(pf::ui::TableView& table, pf::ui::IndexPath path);

    std::shared_ptr<VLJournalIndex> index_;
    std::shared_ptr<pf::FetchedResultsController> fetchedResultsController_;
    std::shared_ptr<pf::ui::NavigationController> navController_;
    std::vector<std::shared_ptr<VLEntry>> entries_;
    pf::Date selectedDay_;
    std::unique_ptr<VLStackController> stackController_;
    std::shared_ptr<EntryCellView> currentlyRevealedCell_;
    std::shared_ptr<pf::NotificationObserver> contextObserver_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
