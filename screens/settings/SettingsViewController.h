// SettingsViewController: the root of the settings. Six groups reach every setting and every
// settings screen, link or unlink the venue service, and end with the maker's logo strip. It
// keeps no copy of a setting: each row reads the settings store when drawn, and each switch
// writes its change at once. Main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/shell/ShellScreens.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Image.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableViewController.h"
#include "screens/settings/SettingsLogoStrip.h"

class NavButton;

class SettingsViewController : public pf::ui::TableViewController,
                               public pf::ui::AlertViewDelegate {
    struct Token {};

  public:
    enum Section : size_t {
        kSyncSection = 0,
        kPasscodeSection = 1,
        kGeneralSection = 2,
        kFoursquareSection = 3,
        kDisplaySection = 4,
        kInfoSection = 5,
    };
    static constexpr long kUnlinkAlertTag = 43;
    static constexpr const char* kTitle = "Settings";
    static constexpr const char* kLogoImage = SettingsLogoStrip::kImage;
    static constexpr const char* kWelcomeEvent = "Tap \"View Welcome Screens\"";

    static std::shared_ptr<SettingsViewController> initWithStyle(pf::ui::TableViewStyle style);
    SettingsViewController(Token, pf::ui::TableViewStyle style);
    ~SettingsViewController() override;

    const std::shared_ptr<pf::ui::Switch>& passcodeToggle() const { return passcodeToggle_; }
    const std::shared_ptr<pf::ui::Switch>& geotagToggle() const { return geotagToggle_; }
    const std::shared_ptr<pf::ui::Switch>& showTempAsTypeToggle() const {
        return showTempAsTypeToggle_;
    }
    const std::shared_ptr<pf::ui::Switch>& markdownToggle() const { return markdownToggle_; }
    const std::shared_ptr<pf::ui::Switch>& soundsToggle() const { return soundsToggle_; }
    const std::shared_ptr<pf::ui::Switch>& autoboldToggle() const { return autoboldToggle_; }
    const std::shared_ptr<pf::ui::Switch>& autoEmbedToggle() const { return autoEmbedToggle_; }
    const std::shared_ptr<pf::ui::Switch>& autoTwitterToggle() const { return autoTwitterToggle_; }
    const std::shared_ptr<pf::ui::Switch>& browserToggle() const { return browserToggle_; }
    const std::shared_ptr<NavButton>& doneButton() const { return doneButton_; }

    // The sync row's detail and icon, set on every appearance.
    std::string syncType = "Off";
    std::shared_ptr<pf::ui::Image> syncImage;
    // The logo strip floating at the end of the table (built with the view).
    const SettingsLogoStrip& logoStrip() const { return *logoStrip_; }

    // The venue service's sign-in page; none without a client identifier.
    static std::optional<std::string> foursquareSignInAddress();
    // "Immediately", "After 1 min", "After %.0f mins".
    static std::string lockDelayText(int64_t seconds);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void handleBack();
    bool shouldAutorotateToInterfaceOrientation(pf::ui::InterfaceOrientation) override {
        return true;
    }

    // The table.
    size_t numberOfSectionsInTableView(pf::ui::TableView&) override { return 6; }
    size_t numberOfRowsInSection(pf::ui::TableView&, size_t section) override;
    std::shared_ptr<pf::ui::TableViewCell> cellForRowAtIndexPath(pf::ui::TableView&,
                                                                 pf::ui::IndexPath) override;
    void didSelectRowAtIndexPath(pf::ui::TableView&, pf::ui::IndexPath) override;
    void scrollViewDidScroll(pf::ui::ScrollView&) override;

    // The switches' actions.
    void updatePasscodeSet();
    void updateGeotagSet();
    void updateShowTempSet();
    void updateMarkdownSet();
    void updateSoundSet();
    void updateAutoBoldSet();
    void updateAutoEmbedSet();
    void updateAutoTwitterSet();
    void updateBrowserSet();

    void unlinkFoursquare();
    void clickedButtonAtIndex(pf::ui::AlertView& alert, long index) override;

  private:
    void construct();
    void refreshSyncRow();
    std::shared_ptr<pf::ui::Switch> makeSwitch(void (SettingsViewController::*action)());
    void configureCell(pf::ui::TableViewCell& cell, pf::ui::IndexPath path);
    void push(const std::shared_ptr<pf::ui::ViewController>& screen);
    void presentPasscode(bool change);
    void signInToFoursquare();

    std::optional<SettingsLogoStrip> logoStrip_;
    std::shared_ptr<pf::ui::Switch> passcodeToggle_, geotagToggle_, showTempAsTypeToggle_,
        markdownToggle_, soundsToggle_, autoboldToggle_, autoEmbedToggle_, autoTwitterToggle_,
        browserToggle_;
    std::shared_ptr<NavButton> doneButton_;
};

// Binds the settings root and the rating prompt's launch and foreground calls.
void bindSettingsRoot(ShellScreens::Bindings& bindings);
