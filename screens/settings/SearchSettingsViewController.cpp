// The search settings: tips page, index size and the rebuild under the progress overlay.
#include "screens/settings/SearchSettingsViewController.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "VLCore/Foundation/VLByteCountFormatter.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "VLCore/Model/VLSearchIndexQueue.h"
#include "app/shell/HUDManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "kits/analytics/TallyAnalytics.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"
#include "screens/settings/FoursquareSignIn.h"
#include "screens/settings/SettingsLook.h"
#include "screens/settings/SettingsWebViewController.h"
#include "widgets/NavButton.h"

using pf::ui::IndexPath;
using pf::ui::TableView;
using pf::ui::TableViewCell;

namespace {

// Shows the size of the search index file and runs its rebuild, reporting progress in an overlay.
// A tap on the rebuild row starts the job on the journal index; each report is copied, sent to the
// main queue and turned into one of three overlay states. A file-wide flag is set before the job
// starts and cleared by its final report, so that report has to arrive before another rebuild can
// begin. Whether a rebuild is possible is asked afresh for drawing, selecting and starting,
// because the index can be absent.
constexpr const char* kSearchIndexing = "Indexing...";
constexpr const char* kSearchOptimizing = "Optimizing...";
constexpr const char* kSearchOptimizingSubtitle = "This might take a minute.";

// One rebuild at a time: two would recreate the same index file under each other.
bool searchRebuilding = false;

// Gives null both when there is no application delegate and when it has no index, so callers need
// a single test.
std::shared_ptr<VLJournalIndex> currentJournalIndex() {
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    return shell ? shell->journalIndex() : nullptr;
}

std::string searchLocalized(const std::string& key) {
    return pf::Bundle::main().localizedString(key);
}

// "%d%% complete" for a fraction, cut toward zero. The fraction arrives as a float ratio of
// whole numbers: one that sits a rounding step below a whole percent still counts as it.
std::string searchPercentComplete(float fraction) {
    // A float holding 0.29 is really about 0.28999999, which times 100 would be cut to 28. The
    // small addition lifts it just over 29, yet is far too small to push 28.9 up.
    const int percent = static_cast<int>(static_cast<double>(fraction) * 100.0 + 1e-4);
    char text[32];
    std::snprintf(text, sizeof text, "%d%% complete", percent);
    return text;
}

}  // namespace

std::shared_ptr<SearchSettingsViewController> SearchSettingsViewController::initWithStyle(
    pf::ui::TableViewStyle) {
    auto screen = std::make_shared<SearchSettingsViewController>(Token{});
    screen->construct();
    return screen;
}

SearchSettingsViewController::SearchSettingsViewController(Token)
    : pf::ui::TableViewController(pf::ui::TableViewStyle::Grouped) {}

void SearchSettingsViewController::construct() {
    setTitle("Search");
    backButton_ = SettingsLook::addBackButton(*this, "Settings", SettingsLook::BackSound::Silent);
    doneButton_ = SettingsLook::addDoneButton(*this);
    SettingsLook::applyToTable(tableView());
}

void SearchSettingsViewController::viewDidLoad() {
    TallyAnalytics::logEvent("View Search Page");
}

void SearchSettingsViewController::handleBack() {
    SettingsLook::popScreen(*this, SettingsLook::BackSound::Silent);
}

void SearchSettingsViewController::handleDone() {
    SettingsLook::closeSettings();
}

bool SearchSettingsViewController::shouldAutorotateToInterfaceOrientation(
    pf::ui::InterfaceOrientation o) {
    return o != pf::ui::InterfaceOrientation::PortraitUpsideDown;
}

unsigned SearchSettingsViewController::supportedInterfaceOrientations() {
    return pf::ui::kOrientationMaskAllButUpsideDown;
}

// Needs an index, its search queue and a file location, tested in that order so that no null
// pointer is followed. It doesn't look at whether the file exists.
bool SearchSettingsViewController::canRebuild() {
    std::shared_ptr<VLJournalIndex> index = currentJournalIndex();
    return index && index->searchIndexQueue() &&
           !index->searchIndexQueue()->indexFileURL().isEmpty();
}

std::string SearchSettingsViewController::searchIndexSize() {
    int64_t bytes = 0;
    if (canRebuild()) {
        std::error_code error;
        // The overload with an error code doesn't throw, so a file that is missing or can't be
        // read counts as zero bytes.
        const std::uintmax_t size = std::filesystem::file_size(
            currentJournalIndex()->searchIndexQueue()->indexFileURL().path(), error);
        bytes = error ? 0 : static_cast<int64_t>(size);
    }
    return VLByteCountFormatter::stringFromByteCount(bytes, VLByteCountFormatter::kFile);
}

void SearchSettingsViewController::rebuildIndexWithCompletionHandler(
    std::function<void()> completion) {
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    std::shared_ptr<VLJournalIndex> index = currentJournalIndex();
    // When the rebuild is refused, the completion is not called, so a caller can't rely on it to
    // learn that nothing started.
    if (!canRebuild() || !shell || searchRebuilding) {
        return;
    }
    // Set before the job starts and shared by all instances of the screen, so opening the settings
    // again doesn't allow a second rebuild.
    searchRebuilding = true;
    std::shared_ptr<HUDManager> hud = shell->hudManager();
    pf::ui::NavigationController* navigation = navigationController();
    if (hud) {
        // Inside a navigation stack the overlay goes on the navigation controller's view;
        // otherwise it goes on the screen's own.
        hud->showDeterminateHudWithView(navigation ? &navigation->view() : &view(), kSearchIndexing,
                                        " ");
        hud->setProgress(0);
    }
    // The job holds the screen, the overlay manager and the completion until its last call.
    auto self = std::static_pointer_cast<SearchSettingsViewController>(shared_from_this());
    index->rebuildSearchIndexWithProgressBlock(
        [self, hud, completion](float fraction, bool finished, const pf::Error* error) {
            // The error is copied because the main queue handles the report later, when the
            // pointer passed to this block may no longer be valid.
            std::optional<pf::Error> failure;
            if (error) {
                failure = *error;
            }
            pf::DispatchQueue::main()->async([self, hud, completion, fraction, finished, failure] {
                (void)hud;  // held until the last call
                self->showRebuildProgress(fraction, finished, failure ? &*failure : nullptr,
                                          completion);
            });
        });
}

// Picks the overlay state from both values: 0.5 unfinished shows "50% complete", exactly 1
// unfinished shows the optimizing text, and finished closes the overlay whatever the fraction is.
// The overlay manager is looked up on each call, and without one the rest still runs.
void SearchSettingsViewController::showRebuildProgress(float fraction, bool finished,
                                                       const pf::Error* error,
                                                       const std::function<void()>& completion) {
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    std::shared_ptr<HUDManager> hud = shell ? shell->hudManager() : nullptr;
    if (!finished && fraction != 1.0f) {
        if (hud) {
            hud->setTitle(kSearchIndexing, searchPercentComplete(fraction));
            hud->setProgress(fraction);
        }
    } else if (!finished) {
        // Every entry is written; the index is being optimised.
        pf::ui::NavigationController* navigation = navigationController();
        if (hud) {
            hud->showIndeterminateHudWithView(navigation ? &navigation->view() : &view(),
                                              kSearchOptimizing, kSearchOptimizingSubtitle);
        }
    } else {
        // Cleared on failure as well as success, and before the completion runs, so the completion
        // itself may start another rebuild.
        searchRebuilding = false;
        if (hud) {
            hud->hideHudAfterDelay(0);
        }
        if (error) {
            pf::log("Search index rebuild failed: %s", error->debugDescription().c_str());
            std::make_shared<pf::ui::AlertView>(searchLocalized("Failed to rebuild search index"),
                                                error->localizedDescription, nullptr,
                                                searchLocalized("OK"))
                ->show();
        }
        if (completion) {
            completion();
        }
    }
    // Comes after every branch, so on the last report it runs once the completion has returned.
    if (progressShown) {
        progressShown(fraction, finished);
    }
}

size_t SearchSettingsViewController::numberOfRowsInSection(TableView&, size_t section) {
    return section == kTipsSection ? 1 : 2;
}

std::string SearchSettingsViewController::titleForHeaderInSection(TableView&, size_t section) {
    return section == kAdvancedSection ? "Advanced" : "";
}

std::shared_ptr<TableViewCell> SearchSettingsViewController::cellForRowAtIndexPath(TableView& table,
                                                                                   IndexPath path) {
    std::shared_ptr<TableViewCell> cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell) {
        cell = std::make_shared<TableViewCell>(pf::ui::TableViewCellStyle::Value1, kCellIdentifier);
    }
    // All rows share one identifier, so a reused cell may be a dimmed rebuild row or have an
    // arrow. Everything a row can change is put back to its default first.
    cell->selectionStyle = pf::ui::TableViewCellSelectionStyle::None;
    cell->setAccessoryType(pf::ui::TableViewCellAccessoryType::None);
    cell->setUserInteractionEnabled(true);
    cell->textLabel().setTextColor(pf::ui::Color::black());
    std::string label, detail;
    if (path.section == kTipsSection) {
        label = "Search Tips";
        cell->setAccessoryType(pf::ui::TableViewCellAccessoryType::DisclosureIndicator);
    } else if (path.row == kIndexSizeRow) {
        label = "Index Size";
        // The size is read from the disk each time this row is drawn, so reloading the table is
        // enough to refresh it.
        detail = searchIndexSize();
    } else {
        label = "Rebuild Index";
        const bool enabled = canRebuild();
        cell->setUserInteractionEnabled(enabled);
        // The platform's disabled label grey.
        cell->textLabel().setTextColor(enabled ? pf::ui::Color::black()
                                               : pf::ui::Color::white(0.56));
    }
    cell->textLabel().setText(label);
    if (pf::ui::Label* detailLabel = cell->detailTextLabel()) {
        // Set even when empty, or a reused cell would go on showing the index size.
        detailLabel->setText(detail);
    }
    return cell;
}

std::optional<IndexPath> SearchSettingsViewController::willSelectRowAtIndexPath(TableView&,
                                                                                IndexPath path) {
    // Returning no path refuses the selection. The index may have gone since the row was drawn, so
    // the drawn state alone isn't relied on.
    if (path.section == kAdvancedSection && path.row == kRebuildRow && !canRebuild()) {
        return std::nullopt;
    }
    return path;
}

void SearchSettingsViewController::didSelectRowAtIndexPath(TableView&, IndexPath path) {
    if (path.section == kTipsSection) {
        TallyAnalytics::logEvent("View Search Tips");
        // The index size row matches neither this branch nor the next, so tapping it does nothing.
        openTips();
    } else if (path.row == kRebuildRow && canRebuild()) {
        TallyAnalytics::logEvent("Rebuild Search Index");
        std::weak_ptr<pf::ui::ViewController> weak = weak_from_this();
        // Once the rebuild ends, the reload shows the new file size and checks again whether the
        // rebuild row is enabled.
        rebuildIndexWithCompletionHandler([weak] {
            if (auto self = std::static_pointer_cast<SearchSettingsViewController>(weak.lock())) {
                self->tableView().reloadData();
            }
        });
    }
}

void SearchSettingsViewController::openTips() {
    // This screen's title is passed along with the page's own. The page is pushed only if there is
    // a navigation controller; otherwise it is dropped.
    auto web = SettingsWebViewController::initWithTitle(
        "Search Tips", FoursquareSignIn::productWebSite() + kTipsPath, title());
    if (pf::ui::NavigationController* navigation = navigationController()) {
        navigation->pushViewController(web, true);
    }
}
