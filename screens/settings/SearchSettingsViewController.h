// SearchSettingsViewController: the search tips page, the full-text index file's size and the
// rebuild of that index under the progress overlay. Without a full-text index the rebuild row
// is dimmed and the size reads zero. Main thread; the rebuild runs on the journal index's
// background queue and its progress hops back here before it touches the overlay.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/ui/TableViewController.h"

class NavButton;

class SearchSettingsViewController : public pf::ui::TableViewController {
    struct Token {};

  public:
    static constexpr const char* kCellIdentifier = "Cell";
    static constexpr const char* kTipsPath = "/docs/search#ios";
    enum Section : size_t { kTipsSection = 0, kAdvancedSection = 1 };
    enum AdvancedRow : size_t { kIndexSizeRow = 0, kRebuildRow = 1 };

    // Always grouped, whatever the caller asks.
    static std::shared_ptr<SearchSettingsViewController> initWithStyle(
        pf::ui::TableViewStyle style = pf::ui::TableViewStyle::Grouped);
    SearchSettingsViewController(Token);

    const std::shared_ptr<NavButton>& backButton() const { return backButton_; }
    const std::shared_ptr<NavButton>& doneButton() const { return doneButton_; }

    void viewDidLoad() override;
    void handleBack();
    void handleDone();
    bool shouldAutorotateToInterfaceOrientation(pf::ui::InterfaceOrientation o) override;
    unsigned supportedInterfaceOrientations() override;

    // Whether the journal has a full-text index to rebuild.
    static bool canRebuild();
    // The index file's size as display text, read now ("Zero KB" style text when none).
    static std::string searchIndexSize();
    // The rebuild under the overlay; `completion` (may be empty) runs on the main queue after
    // the overlay has gone, failed or not. Does nothing without a full-text index or while a
    // rebuild runs.
    void rebuildIndexWithCompletionHandler(std::function<void()> completion);
    // One progress call, on the main queue: what the overlay shows for it.
    void showRebuildProgress(float fraction, bool finished, const pf::Error* error,
                             const std::function<void()>& completion);
    // Runs on the main queue after each progress call has reached the overlay; tests and
    // benchmarks follow the job through it.
    std::function<void(float fraction, bool finished)> progressShown;

    size_t numberOfSectionsInTableView(pf::ui::TableView&) override { return 2; }
    size_t numberOfRowsInSection(pf::ui::TableView&, size_t section) override;
    std::string titleForHeaderInSection(pf::ui::TableView&, size_t section) override;
    std::shared_ptr<pf::ui::TableViewCell> cellForRowAtIndexPath(pf::ui::TableView& table,
                                                                 pf::ui::IndexPath path) override;
    std::optional<pf::ui::IndexPath> willSelectRowAtIndexPath(pf::ui::TableView&,
                                                              pf::ui::IndexPath path) override;
    void didSelectRowAtIndexPath(pf::ui::TableView& table, pf::ui::IndexPath path) override;

  private:
    void construct();
    void openTips();

    std::shared_ptr<NavButton> backButton_;
    std::shared_ptr<NavButton> doneButton_;
};
