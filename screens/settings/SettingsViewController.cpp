// The settings root's construction, appearing, logo strip and binding.
#include "screens/settings/SettingsViewController.h"

#include <algorithm>
#include <cstdio>

#include "app/shell/VorlinAppDelegate.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/URL.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TableView.h"
#include "screens/settings/AboutViewController.h"
#include "screens/settings/FoursquareSignIn.h"
#include "screens/settings/HelpViewController.h"
#include "screens/settings/PassDelayViewController.h"
#include "screens/settings/PhotoSettingsViewController.h"
#include "screens/settings/RemindersViewController.h"
#include "screens/settings/SearchSettingsViewController.h"
#include "screens/settings/SettingsLook.h"
#include "screens/settings/SettingsSubScreens.h"
#include "screens/settings/TagsSettingsViewController.h"
#include "screens/settings/VLFontSizeViewController.h"
#include "screens/settings/VLRatePrompt.h"
#include "screens/settings/VLStartOptionsViewController.h"
#include "screens/settings/VLStylesViewController.h"
#include "widgets/NavButton.h"

// Construction takes two steps because weak_from_this is still empty while the constructor runs.
// construct makes switches that capture that handle, so it can only follow make_shared, which in
// turn needs the public constructor; the private Token type steers callers here.
std::shared_ptr<SettingsViewController> SettingsViewController::initWithStyle(
    pf::ui::TableViewStyle style) {
    auto screen = std::make_shared<SettingsViewController>(Token{}, style);
    screen->construct();
    return screen;
}

SettingsViewController::SettingsViewController(Token, pf::ui::TableViewStyle style)
    : pf::ui::TableViewController(style) {}

SettingsViewController::~SettingsViewController() = default;

// Gives the settings switches one shared wiring: the action is passed as a member function pointer
// and called on the screen when the value changes. The screen owns the switch and the switch owns
// the handler, so the handler holds the screen weakly; a strong hold would form a cycle and
// neither would be freed.
std::shared_ptr<pf::ui::Switch> SettingsViewController::makeSwitch(
    void (SettingsViewController::*action)()) {
    auto control = std::make_shared<pf::ui::Switch>(pf::Rect{});
    std::weak_ptr<pf::ui::ViewController> weak = weak_from_this();
    control->addTarget(
        this,
        [weak, action](pf::ui::Control&, unsigned) {
            // The handle has the base class's type, hence the cast back. It was taken from this
            // very object, so the static cast names its real type.
            if (auto self = std::static_pointer_cast<SettingsViewController>(weak.lock())) {
                ((*self).*action)();
            }
        },
        pf::ui::kControlEventValueChanged);
    return control;
}

void SettingsViewController::construct() {
    setTitle(kTitle);
    SettingsLook::applyToTable(tableView());
    passcodeToggle_ = makeSwitch(&SettingsViewController::updatePasscodeSet);
    geotagToggle_ = makeSwitch(&SettingsViewController::updateGeotagSet);
    showTempAsTypeToggle_ = makeSwitch(&SettingsViewController::updateShowTempSet);
    markdownToggle_ = makeSwitch(&SettingsViewController::updateMarkdownSet);
    soundsToggle_ = makeSwitch(&SettingsViewController::updateSoundSet);
    autoboldToggle_ = makeSwitch(&SettingsViewController::updateAutoBoldSet);
    autoEmbedToggle_ = makeSwitch(&SettingsViewController::updateAutoEmbedSet);
    autoTwitterToggle_ = makeSwitch(&SettingsViewController::updateAutoTwitterSet);
    browserToggle_ = makeSwitch(&SettingsViewController::updateBrowserSet);
    // The strip starts hidden because its resting place depends on the content height;
    // viewWillAppear shows it once the rows are loaded.
    logoStrip_.emplace(tableView(), true);
}

void SettingsViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    doneButton_ = NavButton::createNavButtonForRightNavItem(navigationItem());
    doneButton_->setIsLight(true);
    doneButton_->setBtnTarget(this);
    std::weak_ptr<pf::ui::ViewController> weak = weak_from_this();
    // The Done button follows the same weak pattern as the switches, since the screen keeps the
    // button in doneButton_.
    doneButton_->setBtnAction(
        [weak] {
            if (auto self = std::static_pointer_cast<SettingsViewController>(weak.lock())) {
                self->handleBack();
            }
        },
        this);
}

void SettingsViewController::handleBack() {
    SettingsLook::closeSettings();
}

// Leaves its result in syncType and syncImage, which configureCell reads when it draws the Sync
// row, so it has to run before the table reloads. Dropbox is tested first and wins if both kinds
// of sync are present.
void SettingsViewController::refreshSyncRow() {
    // Starting from "Off" and no icon clears what an earlier appearance left, which also covers a
    // missing delegate.
    syncType = "Off";
    syncImage = nullptr;
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    if (shell && shell->dropboxSync()) {
        syncType = "Dropbox";
        syncImage = pf::ui::Image::imageNamed("icon-dropbox-small.png");
    } else if (shell && shell->ubiquitySync()) {
        syncType = pf::Bundle::main().localizedString("iCloud");
        syncImage = pf::ui::Image::imageNamed("icon-icloud-small.png");
    }
}

// The order matters. The sync fields are refreshed before the reload that draws them, and the
// strip is placed after it, because the content height follows the row count: the passcode group,
// for one, has one row or three. The reload also sets each drawn switch back to its stored value.
void SettingsViewController::viewWillAppear(bool animated) {
    TableViewController::viewWillAppear(animated);
    refreshSyncRow();
    pf::ui::TableView& table = tableView();
    table.reloadData();
    logoStrip_->place(table);
}

void SettingsViewController::scrollViewDidScroll(pf::ui::ScrollView&) {
    // The table can exist before construct reaches its last step, so a scroll callback arriving
    // that early finds no strip to move.
    if (logoStrip_) {
        logoStrip_->track(tableView());
    }
}

// Zero and negative delays both read "Immediately". Otherwise the seconds become minutes rounded
// to a whole number: 300 gives "After 5 mins" and 90, or 1.5 minutes, gives "After 2 mins". The
// singular form needs exactly 60 seconds.
std::string SettingsViewController::lockDelayText(int64_t seconds) {
    if (seconds <= 0) {
        return "Immediately";
    }
    double minutes = double(seconds) / 60;
    char text[48];
    std::snprintf(text, sizeof text, minutes == 1 ? "After %.0f min" : "After %.0f mins", minutes);
    return text;
}

std::optional<std::string> SettingsViewController::foursquareSignInAddress() {
    return FoursquareSignIn::signInAddress();
}

// Fills two places: the process-wide sub-screen factories that the root's rows look up, and the
// shell's own bindings. It has to run before a row is chosen, as a row finds its factory only at
// that moment. Each factory builds a new screen per call, so no state is carried over in a kept
// screen object.
void bindSettingsRoot(ShellScreens::Bindings& bindings) {
    using Style = pf::ui::TableViewStyle;
    SettingsSubScreens& screens = SettingsSubScreens::shared();
    screens.passcodeDelay = [] { return PassDelayViewController::initWithStyle(Style::Grouped); };
    screens.reminders = [] { return RemindersViewController::initWithStyle(Style::Grouped); };
    screens.photos = [] { return PhotoSettingsViewController::initWithStyle(Style::Grouped); };
    screens.startOptions = [] {
        return VLStartOptionsViewController::initWithStyle(Style::Grouped);
    };
    screens.fontSize = [] { return VLFontSizeViewController::initWithStyle(Style::Grouped); };
    screens.styles = [] { return VLStylesViewController::initWithStyle(Style::Grouped); };
    screens.about = [] { return AboutViewController::initWithStyle(Style::Grouped); };
    screens.help = [] { return HelpViewController::initWithStyle(Style::Grouped); };
    screens.searchSettings = [] {
        return SearchSettingsViewController::initWithStyle(Style::Grouped);
    };
    screens.tagsSettings = [] { return TagsSettingsViewController::initWithStyle(Style::Grouped); };
    // The root takes its table style from the caller, while the sub-screens above are fixed to the
    // grouped one.
    bindings.settings = [](pf::ui::TableViewStyle style) -> ShellScreens::Controller {
        return SettingsViewController::initWithStyle(style);
    };
    bindings.ratingPromptLaunched = [](bool canPrompt) { VLRatePrompt::appLaunched(canPrompt); };
    bindings.ratingPromptEnteredForeground = [](bool canPrompt) {
        VLRatePrompt::appEnteredForeground(canPrompt);
    };
}
