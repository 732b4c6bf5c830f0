// Search display controller: activation, the dimmed contents and the results table.
#include "platform/ui/SearchDisplayController.h"

#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

namespace pf::ui {

namespace {
// Runs a search as two states: active_ says whether a search is on, shown_ whether the results
// table is up. The bar starts it when editing begins, drives it with each text change and stops it
// on Cancel; a tap on the dimming stops it too. These paths lead to setActive or showResults,
// which put the delegate's will and did calls around the change. active_ changes before the bar is
// told to take or give up focus, so calls that come back from there find nothing left to do.
constexpr double kShadowHeight = 3;

// Covers the contents while a search has no text yet; a tap on it ends the search.
class DimmingView : public View {
  public:
    explicit DimmingView(SearchDisplayController* owner) : owner_(owner) {
        setBackgroundColor(Color::white(0, 0.8));
    }
    void touchesEnded(const TouchSet&, const Event&) override { owner_->setActive(false, true); }

  private:
    SearchDisplayController* owner_;
};
}  // namespace

// The bar must not be null. If several controllers are made for one bar, the last one receives its
// calls.
SearchDisplayController::SearchDisplayController(std::shared_ptr<SearchBar> searchBar,
                                                 ViewController* contents)
    : bar_(std::move(searchBar)), contents_(contents) {
    bar_->display_ = this;
}

// Detaches from the bar only if no later controller has taken it over. The views come down
// directly, not through setActive, so the delegate gets no end-of-search calls here.
SearchDisplayController::~SearchDisplayController() {
    if (bar_->display_ == this)
        bar_->display_ = nullptr;
    if (table_)
        table_->removeFromSuperview();
    if (dimming_)
        dimming_->removeFromSuperview();
    holdCoveredScrollView(false);
}

void SearchDisplayController::setSearchResultsDataSource(TableViewDataSource* dataSource) {
    resultsDataSource_ = dataSource;
    if (table_)
        table_->setDataSource(dataSource);
}

void SearchDisplayController::setSearchResultsDelegate(TableViewDelegate* delegate) {
    resultsDelegate_ = delegate;
    if (table_)
        table_->setDelegate(delegate);
}

// The data source and delegate may be set before the table exists; they are remembered and handed
// over here. table_ is filled before didLoad is sent, so a delegate that asks for the table during
// that call gets the same one.
TableView& SearchDisplayController::searchResultsTableView() {
    if (!table_) {
        table_ = std::make_shared<TableView>(coveredArea(), TableViewStyle::Plain);
        table_->setDataSource(resultsDataSource_);
        table_->setDelegate(resultsDelegate_);
        shadow_ = std::make_shared<View>(Rect{0, 0, table_->bounds().width, kShadowHeight});
        shadow_->setBackgroundColor(Color::white(0, 0.25));
        shadow_->setAutoresizingMask(kFlexibleWidth);
        table_->addSubview(shadow_);
        if (delegate_)
            delegate_->didLoadSearchResultsTableView(*this, *table_);
    }
    return *table_;
}

// The part of the contents view below the bar, in that view's coordinates. With bounds of 320 by
// 460 and a bar ending at y = 44, it is {0, 44, 320, 416}. A bar ending below the view gives
// height 0, not a negative one.
Rect SearchDisplayController::coveredArea() const {
    if (!contents_)
        return {};
    View& view = contents_->view();
    Rect bar = bar_->convertRectToView(bar_->bounds(), &view);
    const Rect& b = view.bounds();
    return {b.x, bar.maxY(), b.width, std::max(0.0, b.maxY() - bar.maxY())};
}

void SearchDisplayController::setActive(bool active, bool animated) {
    if (active == active_)
        return;
    if (active) {
        if (delegate_)
            delegate_->searchDisplayControllerWillBeginSearch(*this);
        active_ = true;
        holdCoveredScrollView(true);
        bar_->setShowsCancelButton(true, animated);
        if (contents_) {
            dimming_ = std::make_shared<DimmingView>(this);
            dimming_->setFrame(coveredArea());
            contents_->view().addSubview(dimming_);
        }
        // If editing started the search, the field already has focus. If code did, taking focus
        // calls back through barDidBeginEditing, which returns at once because active_ is already
        // true.
        if (!bar_->isFirstResponder())
            bar_->becomeFirstResponder();
        if (delegate_)
            delegate_->searchDisplayControllerDidBeginSearch(*this);
        return;
    }
    if (delegate_)
        delegate_->searchDisplayControllerWillEndSearch(*this);
    // Cleared before the field is emptied, so a text change reported from there stops at the check
    // in barTextDidChange.
    active_ = false;
    showResults(false);
    if (dimming_)
        dimming_->removeFromSuperview();
    dimming_.reset();
    // Goes straight to the field: SearchBar::setText would also report the clearing to the bar's
    // delegate as a text change.
    bar_->field_->setText("");
    bar_->setShowsCancelButton(false, animated);
    bar_->resignFirstResponder();
    holdCoveredScrollView(false);
    if (delegate_)
        delegate_->searchDisplayControllerDidEndSearch(*this);
}

// Turns off the nearest scroll view around the bar and remembers its setting, so one that was
// already off stays off after release. The pointer is weak: a scroll view destroyed meanwhile is
// just skipped. A second hold without a release between would save the false set by the first.
void SearchDisplayController::holdCoveredScrollView(bool hold) {
    if (!hold) {
        if (auto held = std::static_pointer_cast<ScrollView>(heldScroll_.lock()))
            held->setScrollEnabled(heldScrollEnabled_);
        heldScroll_.reset();
        return;
    }
    // The results and the dimming lie over what the bar heads; moving it would take the bar
    // off the screen with them left behind.
    for (View* view = bar_->superview(); view; view = view->superview()) {
        if (auto* scroll = dynamic_cast<ScrollView*>(view)) {
            heldScroll_ = scroll->shared_from_this();
            heldScrollEnabled_ = scroll->isScrollEnabled();
            scroll->setScrollEnabled(false);
            return;
        }
    }
}

void SearchDisplayController::showResults(bool show) {
    if (show == shown_)
        return;
    // The first show may make the table here, which puts didLoad ahead of willShow.
    TableView& table = searchResultsTableView();
    if (show) {
        if (delegate_)
            delegate_->willShowSearchResultsTableView(*this, table);
        // Measured again at each show, after willShow, so a frame set by the delegate in that call
        // is replaced.
        table.setFrame(coveredArea());
        if (contents_)
            contents_->view().addSubview(table_);
        shown_ = true;
        if (delegate_)
            delegate_->didShowSearchResultsTableView(*this, table);
    } else {
        if (delegate_)
            delegate_->willHideSearchResultsTableView(*this, table);
        table.removeFromSuperview();
        shown_ = false;
        if (delegate_)
            delegate_->didHideSearchResultsTableView(*this, table);
    }
}

void SearchDisplayController::barDidBeginEditing() {
    setActive(true, true);
}

void SearchDisplayController::barTextDidChange(const std::string& text) {
    if (!active_)
        return;
    // A delegate's false skips the reload but not the showing, which depends on the text alone.
    // Reloading comes first, so the table appears with rows for the new text.
    bool reload = !delegate_ || delegate_->shouldReloadTableForSearchString(*this, text);
    if (reload)
        searchResultsTableView().reloadData();
    showResults(!text.empty());
}

void SearchDisplayController::barCancelled() {
    setActive(false, true);
}

}  // namespace pf::ui
