// The entry list's search: each change of the bar's text queues a full-text search over the
// list's own filter; the report crosses to the main queue and is shown only while its
// operation is still the current one. Results follow later edits of the entries they show.
#include <algorithm>

#include "VLCore/CoreData/VLEntry.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "VLCore/Model/VLSearchIndex.h"
#include "VLCore/Model/VLSearchIndexQueue.h"
#include "VLCore/Model/VLSearchOperation.h"
#include "app/shell/VorlinAppDelegate.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/OperationQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UTF16.h"
#include "platform/ui/Device.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "screens/browse/EntriesTableView.h"
#include "screens/browse/EntriesViewController.h"
#include "screens/browse/SearchBarWithActivity.h"

using pf::ui::IndexPath;
using pf::ui::TableView;

namespace {

constexpr const char* kInitialIndexingText =
    "Initial indexing in progress - Results may be inaccurate";
constexpr const char* kIndexingText = "Indexing in progress \u2014 results may be incomplete";

std::shared_ptr<VLJournalIndex> searchJournalIndex() {
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    return shell ? shell->journalIndex() : nullptr;
}

// Receives an operation's report on the operation's thread and carries it to the list on the
// main queue. The operation owns it; it holds the list weakly.
class SearchReport : public VLSearchOperationDelegate {
  public:
    explicit SearchReport(std::weak_ptr<pf::ui::ViewController> list) : list_(std::move(list)) {}
    void searchOperationDidComplete(VLSearchOperation& operation) override {
        auto done = std::static_pointer_cast<VLSearchOperation>(operation.shared_from_this());
        pf::DispatchQueue::main()->async([list = list_, done] {
            if (auto shown = std::static_pointer_cast<EntriesViewController>(list.lock())) {
                shown->searchOperationDidComplete(done);
            }
        });
    }

  private:
    std::weak_ptr<pf::ui::ViewController> list_;
};

std::shared_ptr<pf::ui::Label> indexingHeader(const char* text) {
    auto label = std::make_shared<pf::ui::Label>(pf::Rect{0, 0, 320, 20});
    label->setFont(pf::ui::Font::fontWithName("HelveticaNeue", 9));
    label->setTextColor(pf::ui::Color::white(51 / 255.0));
    label->setBackgroundColor(pf::ui::Color::white(235 / 255.0));
    label->setTextAlignment(pf::ui::TextAlignment::Center);
    label->setText(text);
    return label;
}

// Said in the results table when a finished search found nothing.
constexpr const char* kNoResultsText = "No Results";
constexpr long kNoResultsTag = 7120;
// Text kept before the first match: about a line of the narrowest text column, so the bold
// word stands on the row's first lines whatever came before it in the entry.
constexpr size_t kLeadBeforeMatch = 32;

void setNoResultsShown(TableView& table, bool shown) {
    pf::ui::View* label = table.viewWithTag(kNoResultsTag);
    if (!label && shown) {
        auto made = std::make_shared<pf::ui::Label>(
            pf::Rect{0, EntriesViewController::kRowHeight, table.bounds().width, 30});
        made->setTag(kNoResultsTag);
        made->setFont(pf::ui::Font::boldSystemFontOfSize(20));
        made->setTextColor(pf::ui::Color::white(0.55));
        made->setBackgroundColor(pf::ui::Color::clear());
        made->setOpaque(false);
        made->setTextAlignment(pf::ui::TextAlignment::Center);
        made->setAutoresizingMask(pf::ui::kFlexibleWidth);
        made->setText(kNoResultsText);
        table.addSubview(made);
        return;
    }
    if (label) {
        label->setHidden(!shown);
    }
}

bool isWordSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029;
}

// The snippet from shortly before its first match: the lines before it and all but the last
// few words of its own line give way to an ellipsis. Ranges move with the text.
std::string snippetFromFirstMatch(const std::string& snippet, std::vector<pf::Range>& ranges) {
    if (ranges.empty()) {
        return snippet;
    }
    std::u16string units = pf::UTF16::fromUTF8(snippet);
    size_t first = units.size();
    for (const pf::Range& range : ranges) {
        first = std::min(first, size_t(range.location));
    }
    if (first > units.size()) {
        return snippet;
    }
    size_t start = first;
    while (start > 0 && first - start < kLeadBeforeMatch && units[start - 1] != u'\n' &&
           units[start - 1] != u'\r') {
        --start;
    }
    // A word cut in the middle starts after its end instead.
    if (start > 0 && !isWordSpace(units[start - 1]) && units[start - 1] != u'\u2026') {
        while (start < first && !isWordSpace(units[start])) {
            ++start;
        }
    }
    while (start < first && isWordSpace(units[start])) {
        ++start;
    }
    if (start == 0 || (start == 1 && units[0] == u'\u2026')) {
        return snippet;
    }
    std::u16string trimmed = u"\u2026" + units.substr(start);
    const size_t removed = start - 1;
    std::vector<pf::Range> moved;
    for (const pf::Range& range : ranges) {
        if (range.location >= start) {
            moved.push_back({range.location - removed, range.length});
        }
    }
    ranges = std::move(moved);
    return pf::UTF16::toUTF8(trimmed);
}

}  // namespace

std::shared_ptr<VLSearchOperation> EntriesViewController::makeSearchOperation(
    std::string searchText, std::shared_ptr<VLSearchIndex> searchIndex) {
    return VLSearchOperation::initWithSearchText(std::move(searchText), std::move(searchIndex),
                                                 searchJournalIndex());
}

bool EntriesViewController::shouldChangeTextInRange(pf::ui::SearchBar&, pf::Range range,
                                                    const std::string& replacement) {
    searchBarCursorPosition_ = range.location + pf::UTF16::length(replacement);
    return true;
}

void EntriesViewController::searchBarTextDidChange(pf::ui::SearchBar&, const std::string& text) {
    if (text.empty()) {
        resetSearchBarCursorPosition();
    }
}

void EntriesViewController::searchDisplayControllerWillBeginSearch(
    pf::ui::SearchDisplayController&) {
    // The search reads the store through a context of its own: pending changes go there now.
    if (auto index = searchJournalIndex()) {
        index->managedObjectContext()->save();
    }
    resetSearchBarCursorPosition();
}

void EntriesViewController::searchDisplayControllerDidEndSearch(pf::ui::SearchDisplayController&) {
    stopObservingSearchedEntries();
    cancelCurrentSearchOperation();
    searchBar_->stopActivity();
    // The list shows the pane's entry again (none when no row stands for it), which it did
    // not follow under the search.
    if (pf::ui::Device::isPad()) {
        updateToSelectedEntry(paneEntry_);
    }
}

bool EntriesViewController::shouldReloadTableForSearchString(pf::ui::SearchDisplayController&,
                                                             const std::string& searchString) {
    startSearch(searchString, false);
    return false;
}

void EntriesViewController::reloadCurrentSearch() {
    // The search reads the store through a context of its own, and a change written through
    // the index (an entry's file saved) is only in the main context until that is saved: it
    // goes to the store first, so that the search sees the change that asked for it. Not
    // observed meanwhile: the save's own notice would only ask for this search again.
    if (!searchDisplay_->isActive()) {
        return;  // ended before this turn came
    }
    stopObservingSearchedEntries();
    if (auto index = searchJournalIndex()) {
        index->managedObjectContext()->save();
    }
    startSearch(searchBar_->text(), true);
}

void EntriesViewController::startSearch(const std::string& searchString, bool evenIfUnchanged) {
    std::string query = VLSearchIndex::stringByAppendingPrefixCharToCurrentTokenInSearchString(
        searchString, searchBarCursorPosition_);
    if (!evenIfUnchanged && currentSearchOperation_ &&
        currentSearchOperation_->searchText() == query) {
        return;
    }
    std::shared_ptr<VLJournalIndex> index = searchJournalIndex();
    stopObservingSearchedEntries();
    if (index && index->indexingInProgress()) {
        showIndexingInProgressView();
    } else {
        hideIndexingInProgressView();
    }
    searchBar_->startActivity();
    cancelCurrentSearchOperation();
    if (!index || !index->searchIndexQueue()) {
        // No full-text index: nothing can be found, and nothing is left turning.
        completedSearch_.reset();
        searchBar_->stopActivity();
        if (searchDisplay_->isResultsTableShown()) {
            searchDisplay_->searchResultsTableView().reloadData();
        }
        updateNoResultsMessage();
        return;
    }
    auto searchIndex =
        VLSearchIndex::initWithIndexFileURL(index->searchIndexQueue()->indexFileURL());
    std::shared_ptr<VLSearchOperation> operation = makeSearchOperation(query, searchIndex);
    std::weak_ptr<pf::ui::ViewController> weak = weak_from_this();
    operation->setDelegate(std::make_shared<SearchReport>(weak));
    if (fetchedResultsController_) {
        const pf::FetchRequest& request = fetchedResultsController_->fetchRequest();
        const std::string& keyPath = fetchedResultsController_->sectionNameKeyPath();
        operation->setSectionNameKeyPath(keyPath.empty() ? std::nullopt
                                                         : std::optional<std::string>(keyPath));
        operation->setFilterPredicate(request.predicate);
        operation->setResultSortDescriptors(request.sortDescriptors);
    }
    // A search that ends without a report (its index would not open, or the full-text engine
    // refused the query) must still end the spinner: the completion block always runs.
    std::weak_ptr<VLSearchOperation> weakOperation = operation;
    operation->setCompletionBlock([weak, weakOperation] {
        pf::DispatchQueue::main()->async([weak, weakOperation] {
            auto list = std::static_pointer_cast<EntriesViewController>(weak.lock());
            auto ended = weakOperation.lock();
            if (list && ended) {
                list->searchOperationDidFinish(ended);
            }
        });
    });
    currentSearchOperation_ = operation;
    searchQueue_->addOperation(operation);
}

void EntriesViewController::cancelCurrentSearchOperation() {
    if (!currentSearchOperation_) {
        return;
    }
    currentSearchOperation_->cancel();
    currentSearchOperation_->setDelegate(nullptr);
    currentSearchOperation_.reset();
}

void EntriesViewController::searchOperationDidComplete(
    const std::shared_ptr<VLSearchOperation>& operation) {
    if (!operation || operation != currentSearchOperation_) {
        return;  // superseded
    }
    completedSearch_ = operation;
    searchDisplay_->searchResultsTableView().reloadData();
    // The reload drops the selection: the pane's entry is selected again where it is found
    // (a search run again after its date changed moves it), without scrolling the results.
    if (pf::ui::Device::isPad() && searchDisplay_->isActive()) {
        followInResults(paneEntry_.get(), true, false);
    }
    updateNoResultsMessage();
    searchBar_->stopActivity();
    observeSearchedEntries();
}

void EntriesViewController::searchOperationDidFinish(
    const std::shared_ptr<VLSearchOperation>& operation) {
    // The report, when there was one, was queued before this and has been shown.
    if (operation != currentSearchOperation_ || completedSearch_ == operation) {
        return;
    }
    completedSearch_.reset();
    if (searchDisplay_->isResultsTableShown()) {
        searchDisplay_->searchResultsTableView().reloadData();
    }
    updateNoResultsMessage();
    searchBar_->stopActivity();
}

void EntriesViewController::observeSearchedEntries() {
    std::shared_ptr<VLJournalIndex> index = searchJournalIndex();
    if (!index || searchContextObserver_) {
        return;
    }
    std::weak_ptr<pf::ui::ViewController> weak = weak_from_this();
    searchContextObserver_ = pf::NotificationCenter::defaultCenter().addObserver(
        pf::kManagedObjectContextObjectsDidChangeNotification, index->managedObjectContext().get(),
        nullptr, [weak](const pf::Notification& note) {
            if (auto list = std::static_pointer_cast<EntriesViewController>(weak.lock())) {
                list->managedObjectContextChanged(note);
            }
        });
}

void EntriesViewController::stopObservingSearchedEntries() {
    if (searchContextObserver_) {
        searchContextObserver_->remove();
        searchContextObserver_.reset();
    }
}

void EntriesViewController::managedObjectContextChanged(const pf::Notification& notification) {
    const pf::ObjectChanges* changes = pf::ManagedObjectContext::changesOf(notification);
    auto found = completedSearch_ ? completedSearch_->fetchedObjectIDs() : nullptr;
    if (!changes || !found || found->empty()) {
        return;
    }
    TableView& results = searchDisplay_->searchResultsTableView();
    const auto animation = pf::ui::TableViewRowAnimation::Fade;
    bool searchAgain = false;
    std::shared_ptr<VLSearchOperation> shown = completedSearch_;
    const pf::PredicatePtr filter = shown->filterPredicate();
    for (const auto& object : changes->updated) {
        auto path = object ? shown->indexPathForObjectID(object->objectID()) : std::nullopt;
        if (!path) {
            continue;
        }
        std::vector<std::string> keys = object->changedKeys();
        // A new date may move the entry to another month or place, and a change that takes it
        // out of the list's filter (unstarred in the starred list) out of the results: the
        // search decides.
        if (std::find(keys.begin(), keys.end(), VLEntryAttributes::creationDate) != keys.end() ||
            (filter && !filter->evaluate(*object))) {
            searchAgain = true;
        } else {
            const IndexPath row{path->section, path->row};
            // The result the pane shows stays selected through its row's reload.
            const bool selected = results.indexPathForSelectedRow() == row;
            results.reloadRowsAtIndexPaths({row}, animation);
            if (selected) {
                results.selectRowAtIndexPath(row, false, pf::ui::TableViewScrollPosition::None);
            }
        }
    }
    for (const auto& object : changes->deleted) {
        auto path = object ? shown->indexPathForObjectID(object->objectID()) : std::nullopt;
        if (!path) {
            continue;
        }
        // Its row shows nothing from now on; then the search leaves it out.
        results.reloadRowsAtIndexPaths({{path->section, path->row}}, animation);
        searchAgain = true;
    }
    if (searchAgain) {
        // On a later turn: a save posts this before it writes, and the search, which reads the
        // store, must come after that write.
        std::weak_ptr<pf::ui::ViewController> weak = weak_from_this();
        pf::DispatchQueue::main()->async([weak] {
            if (auto list = std::static_pointer_cast<EntriesViewController>(weak.lock())) {
                list->reloadCurrentSearch();
            }
        });
    }
}

void EntriesViewController::showIndexingInProgressView() {
    TableView& results = searchDisplay_->searchResultsTableView();
    if (!results.tableHeaderView()) {
        results.setTableHeaderView(indexingHeader(kIndexingText));
    }
}

void EntriesViewController::hideIndexingInProgressView() {
    TableView& results = searchDisplay_->searchResultsTableView();
    if (results.tableHeaderView()) {
        results.setTableHeaderView(nullptr);
    }
}

void EntriesViewController::didLoadSearchResultsTableView(pf::ui::SearchDisplayController&,
                                                          TableView& table) {
    table.sectionHeaderHeight = headerHeight_;
    table.rowHeight = kRowHeight;
    table.separatorColor = std::nullopt;
    auto background = std::make_shared<pf::ui::ImageView>(pf::ui::Image::imageNamed(
        pf::ui::Device::isPad() ? "background-ipad.png" : "background.png"));
    background->setContentMode(pf::ui::ContentMode::Top);
    background->setClipsToBounds(true);
    table.setBackgroundView(background);
}

void EntriesViewController::willShowSearchResultsTableView(pf::ui::SearchDisplayController&,
                                                           TableView& table) {
    std::shared_ptr<VLJournalIndex> index = searchJournalIndex();
    if (index && index->indexingInProgress() && !table.tableHeaderView()) {
        table.setTableHeaderView(indexingHeader(kInitialIndexingText));
    }
}

void EntriesViewController::didShowSearchResultsTableView(
    pf::ui::SearchDisplayController& controller, TableView&) {
    if (pf::ui::View* shadow = controller.searchBarShadowView()) {
        shadow->setHidden(true);
    }
}

std::optional<std::string> EntriesViewController::snippetAtIndexPath(
    IndexPath path, std::vector<pf::Range>* highlightRanges) {
    auto sections = completedSearch_ ? completedSearch_->sections() : nullptr;
    if (!sections || path.section >= sections->size() ||
        path.row >= (*sections)[path.section].numberOfObjects()) {
        return std::nullopt;
    }
    std::shared_ptr<VLEntry> entry =
        entryAtIndexPath(searchDisplay_->searchResultsTableView(), path);
    if (!entry || !entry->uuid()) {
        return std::nullopt;
    }
    // The completed operation's own connection, opened by its search: main thread only.
    std::vector<pf::Range> ranges;
    std::optional<std::string> snippet = completedSearch_->searchIndex()->snippetForEntryID(
        *entry->uuid(), completedSearch_->searchText(), &ranges);
    if (snippet) {
        snippet = snippetFromFirstMatch(*snippet, ranges);
    }
    if (highlightRanges) {
        *highlightRanges = std::move(ranges);
    }
    return snippet;
}

void EntriesViewController::updateNoResultsMessage() {
    auto found = completedSearch_ ? completedSearch_->fetchedObjectIDs() : nullptr;
    setNoResultsShown(searchDisplay_->searchResultsTableView(), !found || found->empty());
}
