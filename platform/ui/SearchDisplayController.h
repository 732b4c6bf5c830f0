// Search display controllers: put a search bar in charge of a results table over a contents
// controller's view. Beginning to edit the bar makes the search active (the contents dim and
// the bar shows Cancel); typed text asks the delegate whether to reload the results, which show
// while there is text; Cancel ends the search. Calls come in the platform's order: will begin,
// did begin; did load the table once; will show, did show; will hide, did hide; will end,
// did end. While the search is active the scroll view that holds the bar (a table whose header
// it is) stays where it is: the wheel, a drag or paging keys over the bar leave the bar, its
// text and Cancel in place.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"
#include "platform/ui/WeakDelegate.h"

namespace pf::ui {

class SearchDisplayController;
class ViewController;

// Every call is optional.
class SearchDisplayDelegate : public virtual pf::ui::DelegateLiveness {
  public:
    virtual ~SearchDisplayDelegate() = default;
    virtual void searchDisplayControllerWillBeginSearch(SearchDisplayController&) {}
    virtual void searchDisplayControllerDidBeginSearch(SearchDisplayController&) {}
    virtual void searchDisplayControllerWillEndSearch(SearchDisplayController&) {}
    virtual void searchDisplayControllerDidEndSearch(SearchDisplayController&) {}
    virtual void didLoadSearchResultsTableView(SearchDisplayController&, TableView&) {}
    virtual void willShowSearchResultsTableView(SearchDisplayController&, TableView&) {}
    virtual void didShowSearchResultsTableView(SearchDisplayController&, TableView&) {}
    virtual void willHideSearchResultsTableView(SearchDisplayController&, TableView&) {}
    virtual void didHideSearchResultsTableView(SearchDisplayController&, TableView&) {}
    virtual bool shouldReloadTableForSearchString(SearchDisplayController&, const std::string&) {
        return true;
    }
};

class SearchDisplayController {
  public:
    SearchDisplayController(std::shared_ptr<SearchBar> searchBar, ViewController* contents);
    ~SearchDisplayController();
    SearchDisplayController(const SearchDisplayController&) = delete;
    SearchDisplayController& operator=(const SearchDisplayController&) = delete;

    SearchBar& searchBar() const { return *bar_; }
    ViewController* searchContentsController() const { return contents_; }
    SearchDisplayDelegate* delegate() const { return delegate_; }
    void setDelegate(SearchDisplayDelegate* delegate) { delegate_ = delegate; }
    void setSearchResultsDataSource(TableViewDataSource* dataSource);
    void setSearchResultsDelegate(TableViewDelegate* delegate);
    // Made on first use.
    TableView& searchResultsTableView();
    bool isResultsTableShown() const { return shown_; }
    // The shadow the bar casts over the top of the results table: a subview of that table,
    // made with it (null before).
    View* searchBarShadowView() const { return shadow_.get(); }

    bool isActive() const { return active_; }
    void setActive(bool active, bool animated = false);

  private:
    friend class SearchBar;
    void barDidBeginEditing();
    void barTextDidChange(const std::string& text);
    void barCancelled();
    void showResults(bool show);
    Rect coveredArea() const;
    // Holds the scroll view around the bar still while active, and gives it back as it was.
    void holdCoveredScrollView(bool hold);

    std::shared_ptr<SearchBar> bar_;
    ViewController* contents_;
    WeakDelegate<SearchDisplayDelegate> delegate_;
    WeakDelegate<TableViewDataSource> resultsDataSource_;
    WeakDelegate<TableViewDelegate> resultsDelegate_;
    std::shared_ptr<TableView> table_;
    std::shared_ptr<View> dimming_;
    std::shared_ptr<View> shadow_;
    std::weak_ptr<View> heldScroll_;
    bool heldScrollEnabled_ = true;
    bool active_ = false, shown_ = false;
};

}  // namespace pf::ui
