// TagsSettingsViewController: the switch that converts hashtags into tags when an entry is
// saved, the tagging tips page, and the conversion of every entry's hashtags at once under the
// progress overlay. Main thread; the conversion runs on the journal index's background queue
// and its progress hops back here before it touches the overlay.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableViewController.h"

class NavButton;

class TagsSettingsViewController : public pf::ui::TableViewController {
    struct Token {};

  public:
    static constexpr const char* kCellIdentifier = "Cell";
    static constexpr const char* kTipsPath = "/docs/tags#ios";
    static constexpr const char* kDoneImage = "edit-tags.png";
    static constexpr double kDoneDelay = 3;
    static constexpr const char* kUseHashtagsFooter =
        "When an entry is saved, hashtags in the text added as native tags. Entry text is not "
        "changed.";
    static constexpr const char* kConvertFooter =
        "Scans all entries for hashtags and adds them as native tags. Entry text is not changed.";
    enum Section : size_t { kUseHashtagsSection = 0, kTipsSection = 1, kConvertSection = 2 };

    // Always grouped, whatever the caller asks.
    static std::shared_ptr<TagsSettingsViewController> initWithStyle(
        pf::ui::TableViewStyle style = pf::ui::TableViewStyle::Grouped);
    TagsSettingsViewController(Token);

    const std::shared_ptr<pf::ui::Switch>& convertHashtagsToggle() const { return toggle_; }
    const std::shared_ptr<NavButton>& backButton() const { return backButton_; }
    const std::shared_ptr<NavButton>& doneButton() const { return doneButton_; }

    void viewDidLoad() override;
    void handleBack();
    void handleDone();
    bool shouldAutorotateToInterfaceOrientation(pf::ui::InterfaceOrientation o) override;
    unsigned supportedInterfaceOrientations() override;

    // The switch's value-changed action: logs the change and writes the setting.
    void updateConvertHashtags();
    // Converts every entry's new hashtags under the overlay. Does nothing without a journal
    // index or while a conversion runs.
    void convertAllEntries();
    // One progress call, on the main queue: what the overlay shows for it.
    void showConversionProgress(float fraction, bool finished,
                                const std::optional<std::string>& lastHashtag, unsigned count,
                                const pf::Error* error);
    // Runs on the main queue after each progress call has reached the overlay; tests and
    // benchmarks follow the job through it.
    std::function<void(float fraction, bool finished)> progressShown;

    size_t numberOfSectionsInTableView(pf::ui::TableView&) override { return 3; }
    size_t numberOfRowsInSection(pf::ui::TableView&, size_t) override { return 1; }
    std::string titleForFooterInSection(pf::ui::TableView&, size_t section) override;
    std::shared_ptr<pf::ui::TableViewCell> cellForRowAtIndexPath(pf::ui::TableView& table,
                                                                 pf::ui::IndexPath path) override;
    void didSelectRowAtIndexPath(pf::ui::TableView& table, pf::ui::IndexPath path) override;

  private:
    void construct();
    void openTips();

    std::shared_ptr<pf::ui::Switch> toggle_;
    std::shared_ptr<NavButton> backButton_;
    std::shared_ptr<NavButton> doneButton_;
};
