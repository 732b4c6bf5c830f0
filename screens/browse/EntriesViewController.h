// The scrolling list of journal entries, newest first, in month sections: the timeline, one
// year, one tag or the starred entries. Rows follow the index through a fetched-results
// controller; a row opens the reader on the phone and the detail pane on the tablet; the
// revealed row's trash button asks before deleting; "+" opens the editor on a new entry.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/shell/ShellScreens.h"
#include "platform/coredata/FetchedResultsController.h"
#include "platform/foundation/Range.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/SearchDisplayController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "screens/browse/EntryCellDelegate.h"

class EntriesTableView;
class EntryCellView;
class NavButton;
class PullToSyncHeader;
class SearchBarWithActivity;
class VLEntry;
class VLImageCache;
class VLSearchOperation;
class VLSearchIndex;
class VLStackController;

namespace pf {
class NotificationObserver;
class OperationQueue;
struct Notification;
}  // namespace pf

class EntriesViewController : public pf::ui::ViewController,
                              public ShellEntryList,
                              public ShellSelectedEntryFollower,
                              public pf::ui::TableViewDataSource,
                              public pf::ui::TableViewDelegate,
                              public pf::FetchedResultsControllerDelegate,
                              public EntryCellDelegate,
                              public pf::ui::SearchBarDelegate,
                              public pf::ui::SearchDisplayDelegate {
  public:
    static constexpr const char* kCellIdentifier = "EntriesCell";
    static constexpr double kRowHeight = 78;
    // How long the tablet waits after selecting a followed row before scrolling to it.
    static constexpr double kFollowScrollDelay = 0.15;
    // The button index that dismisses a sheet as if by nothing the user chose.
    static constexpr long kDismissedIndex = 2147483647;

    // At most one filter: starred wins over a year, a year over a tag; none is the timeline.
    static std::shared_ptr<EntriesViewController> initWithYear(std::optional<int> year,
                                                               std::optional<std::string> tagName,
                                                               bool starredOnly);
    ~EntriesViewController() override;

    // ShellSelectedEntryFollower: marks and scrolls to the entry's row, or its search result
    // while the search is up. On the tablet a null entry is one no row stands for.
    void updateToSelectedEntry(std::shared_ptr<VLEntry> entry) override;
    // ShellEntryList.
    bool isLoadedFromEntry() const override { return loadedFromEntry_; }
    void handleViewControllerPushed() override;

    // "+": a new entry in the editor, with the list's title as back text.
    void addEntry();
    void handleBack();
    void refreshResultsControllerData();
    void hideNavigationBar();
    void showNavigationBar();

    int entriesYear() const { return entriesYear_; }
    const std::optional<std::string>& entriesTagName() const { return entriesTagName_; }
    bool showStarred() const { return showStarred_; }
    double headerHeight() const { return headerHeight_; }
    EntriesTableView& entryTable() const { return *entryTable_; }
    SearchBarWithActivity& searchBar() const { return *searchBar_; }
    pf::ui::SearchDisplayController& searchDisplayController() const { return *searchDisplay_; }
    const std::shared_ptr<pf::FetchedResultsController>& fetchedResultsController() const {
        return fetchedResultsController_;
    }
    NavButton* backButton() const { return backButton_.get(); }
    NavButton* addButton() const { return addButton_.get(); }
    const std::shared_ptr<pf::ui::ActionSheet>& currentActionSheet() const {
        return currentActionSheet_;
    }
    const std::shared_ptr<EntryCellView>& currentlyRevealedCell() const {
        return currentlyRevealedCell_;
    }
    // Closes the row revealed before, if another.
    void setCurrentlyRevealedCell(std::shared_ptr<EntryCellView> cell);
    // The runner of the thumbnail loads (tests give one over a queue they hold).
    void setStackController(std::shared_ptr<VLStackController> stack);

    // The entry of a row of the main table or of the search results.
    std::shared_ptr<VLEntry> entryAtIndexPath(pf::ui::TableView& table, pf::ui::IndexPath path);

    // View controller.
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void willAnimateRotationToInterfaceOrientation(pf::ui::InterfaceOrientation orientation,
                                                   double duration) override;

    // Table data source and delegate, for the main table and the search results alike.
    size_t numberOfSectionsInTableView(pf::ui::TableView& table) override;
    size_t numberOfRowsInSection(pf::ui::TableView& table, size_t section) override;
    std::shared_ptr<pf::ui::TableViewCell> cellForRowAtIndexPath(pf::ui::TableView& table,
                                                                 pf::ui::IndexPath path) override;
    double heightForRowAtIndexPath(pf::ui::TableView&, pf::ui::IndexPath) override {
        return kRowHeight;
    }
    double heightForHeaderInSection(pf::ui::TableView&, size_t) override { return headerHeight_; }
    std::shared_ptr<pf::ui::View> viewForHeaderInSection(pf::ui::TableView& table,
                                                         size_t section) override;
    void didSelectRowAtIndexPath(pf::ui::TableView& table, pf::ui::IndexPath path) override;
    // The list's table: the pull-to-sync header follows its drags (PullToSyncHeader).
    void scrollViewWillBeginDragging(pf::ui::ScrollView& scrollView) override;
    void scrollViewDidScroll(pf::ui::ScrollView& scrollView) override;
    void scrollViewDidEndDragging(pf::ui::ScrollView& scrollView, bool decelerate) override;
    bool scrollViewShouldScrollToTop(pf::ui::ScrollView&) override { return true; }
    PullToSyncHeader& refreshHeader() const { return *refreshHeader_; }

    // The search (EntriesViewControllerSearch.cpp). Each change of the text starts a search on
    // the list's own queue; only the last one started ever reaches the results table.
    bool shouldChangeTextInRange(pf::ui::SearchBar& bar, pf::Range range,
                                 const std::string& replacement) override;
    void searchBarTextDidChange(pf::ui::SearchBar& bar, const std::string& text) override;
    void searchDisplayControllerWillBeginSearch(pf::ui::SearchDisplayController&) override;
    void searchDisplayControllerDidEndSearch(pf::ui::SearchDisplayController&) override;
    bool shouldReloadTableForSearchString(pf::ui::SearchDisplayController& controller,
                                          const std::string& searchString) override;
    void didLoadSearchResultsTableView(pf::ui::SearchDisplayController&,
                                       pf::ui::TableView& table) override;
    void willShowSearchResultsTableView(pf::ui::SearchDisplayController&,
                                        pf::ui::TableView& table) override;
    void didShowSearchResultsTableView(pf::ui::SearchDisplayController& controller,
                                       pf::ui::TableView& table) override;
    // The report of a search, on the main thread: shown only while it is the current one.
    void searchOperationDidComplete(const std::shared_ptr<VLSearchOperation>& operation);
    void cancelCurrentSearchOperation();
    void resetSearchBarCursorPosition() { searchBarCursorPosition_ = 0; }
    // Runs the search for the bar's text again, even when its query has not changed, after
    // saving the main context so that it sees every change made so far. Nothing once the
    // search has ended.
    void reloadCurrentSearch();
    void showIndexingInProgressView();
    void hideIndexingInProgressView();
    void managedObjectContextChanged(const pf::Notification& notification);

    size_t searchBarCursorPosition() const { return searchBarCursorPosition_; }
    const std::shared_ptr<pf::OperationQueue>& searchQueue() const { return searchQueue_; }
    const std::shared_ptr<VLSearchOperation>& currentSearchOperation() const {
        return currentSearchOperation_;
    }
    const std::shared_ptr<VLSearchOperation>& completedSearchOperation() const {
        return completedSearch_;
    }
    bool isObservingSearchedEntries() const { return bool(searchContextObserver_); }
    // The snippet of a result row, with the UTF-16 ranges of its matched words.
    std::optional<std::string> snippetAtIndexPath(pf::ui::IndexPath path,
                                                  std::vector<pf::Range>* highlightRanges);

    // Fetched-results controller delegate: batch updates of the main table.
    void controllerWillChangeContent(pf::FetchedResultsController& controller) override;
    void controllerDidChangeSection(pf::FetchedResultsController& controller,
                                    const pf::FetchedResultsSectionInfo& section,
                                    size_t sectionIndex,
                                    pf::FetchedResultsChangeType type) override;
    void controllerDidChangeObject(pf::FetchedResultsController& controller,
                                   const std::shared_ptr<pf::ManagedObject>& object,
                                   std::optional<pf::IndexPath> indexPath,
                                   pf::FetchedResultsChangeType type,
                                   std::optional<pf::IndexPath> newIndexPath) override;
    void controllerDidChangeContent(pf::FetchedResultsController& controller) override;

    // Entry rows.
    void showDeleteConfirmationForCell(EntryCellView& cell, pf::ui::Button& button) override;
    bool cellShouldReveal(EntryCellView&) override { return true; }
    void cellDidBeginPan(EntryCellView& cell) override;
    void cellDidReveal(EntryCellView& cell) override;

  protected:
    EntriesViewController() = default;
    // The creation steps, in their order: the filter is stored before the view is touched,
    // since touching it loads it and makes the results controller for that filter.
    void initWith(std::optional<int> year, std::optional<std::string> tagName, bool starredOnly);

    // The search's side: the last completed search operation answers for the results table.
    void setCompletedSearch(std::shared_ptr<VLSearchOperation> operation);
    const std::shared_ptr<VLSearchOperation>& completedSearch() const { return completedSearch_; }
    // Makes the operation of one search (tests hold theirs at a gate).
    virtual std::shared_ptr<VLSearchOperation> makeSearchOperation(
        std::string searchText, std::shared_ptr<VLSearchIndex> searchIndex);

  private:
    void configureCell(EntryCellView& cell, pf::ui::TableView& table, pf::ui::IndexPath path);
    void loadThumbnail(const std::shared_ptr<EntryCellView>& cell, pf::ui::IndexPath path,
                       const std::string& uuid, const std::string& type,
                       const std::shared_ptr<VLImageCache>& cache);
    // Scrolls the row to the middle of the main table, or of the search results, if it is still
    // the one selected there.
    void setAndScrollToRow(pf::ui::IndexPath path, bool inResults);
    void scrollToRowLater(pf::ui::IndexPath path, bool inResults);
    // While the search is up: the entry's result is selected (tablet) or scrolled to (phone),
    // none selected when the results do not hold it.
    void followInResults(const VLEntry* entry, bool pad, bool scroll);
    void startSearch(const std::string& searchString, bool evenIfUnchanged);
    // An operation ended: when it was the current one and never reported, the search is over
    // with nothing found.
    void searchOperationDidFinish(const std::shared_ptr<VLSearchOperation>& operation);
    // "No Results" over the results table while the search shown found nothing.
    void updateNoResultsMessage();
    void observeSearchedEntries();
    void stopObservingSearchedEntries();
    void dismissActionSheet();
    void entryDidDisplay(const std::shared_ptr<VLEntry>& entry);
    // Tablet: selects the pane's entry's row again after a change of the rows took it away.
    void keepPaneEntrySelected();
    // Tablet: takes the entry the pane shows now and marks its row or result, none if absent.
    void markPaneEntry();
    std::string listTitle() const;

    std::shared_ptr<pf::FetchedResultsController> fetchedResultsController_;
    std::shared_ptr<EntriesTableView> entryTable_;
    std::shared_ptr<SearchBarWithActivity> searchBar_;
    std::unique_ptr<pf::ui::SearchDisplayController> searchDisplay_;
    std::shared_ptr<NavButton> backButton_, addButton_;
    int entriesYear_ = 0;
    std::optional<std::string> entriesTagName_;
    bool showStarred_ = false;
    double headerHeight_ = 0;
    std::shared_ptr<EntryCellView> currentlyRevealedCell_;
    bool navigationBarHidden_ = false;
    bool loadedFromEntry_ = false;
    bool initialised_ = false;
    std::shared_ptr<VLStackController> stackController_;
    std::shared_ptr<pf::ui::ActionSheet> currentActionSheet_;
    std::shared_ptr<VLSearchOperation> completedSearch_;
    std::shared_ptr<VLSearchOperation> currentSearchOperation_;
    std::shared_ptr<pf::OperationQueue> searchQueue_;
    size_t searchBarCursorPosition_ = 0;
    std::shared_ptr<pf::NotificationObserver> searchContextObserver_;
    std::shared_ptr<PullToSyncHeader> refreshHeader_;
    std::shared_ptr<pf::NotificationObserver> displayObserver_;
    std::shared_ptr<const pf::ui::Image> headerBackground_;
    // The row each cell was last configured for: a late thumbnail lands only where its row
    // still is.
    std::map<const EntryCellView*, pf::ui::IndexPath> imageAssociation_;
    // Tablet: the entry the detail pane was last given or announced; its row stays selected.
    std::shared_ptr<VLEntry> paneEntry_;
};
