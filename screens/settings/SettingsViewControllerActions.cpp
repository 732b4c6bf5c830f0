// The settings root's switches, the passcode screen, and linking and unlinking the venue
// service.
#include "app/settings/SettingsManager.h"
#include "app/shell/PasscodeViewController.h"
#include "kits/analytics/TallyAnalytics.h"
#include "platform/foundation/Log.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "screens/settings/FoursquareSignIn.h"
#include "screens/settings/SettingsViewController.h"
#include "screens/settings/SettingsWebViewController.h"
#include "widgets/VLNavigationController.h"

// Switching on stores nothing here and only opens the entry screen; switching off takes effect at
// once.
void SettingsViewController::updatePasscodeSet() {
    if (passcodeToggle_->isOn()) {
        // Stored by the passcode screen once both entries match; the switch reads the store
        // again when this screen shows, so an abandoned entry shows it off.
        presentPasscode(false);
    } else {
        // The store is cleared before the reload because numberOfRowsInSection asks it: the group
        // then shrinks from three rows to one, dropping the change and delay rows.
        SettingsManager::clearLockPasscode();
        tableView().reloadData();
    }
}

void SettingsViewController::updateGeotagSet() {
    SettingsManager::setShouldAutoGeoTag(geotagToggle_->isOn());
    tableView().reloadData();
}

void SettingsViewController::updateShowTempSet() {
    // The row is titled "Fahrenheit" but the store keeps a Celsius flag, so the value is inverted:
    // on stores false. configureCell inverts it back when drawing, and the two must stay opposite.
    SettingsManager::setShowTempAsCelsius(!showTempAsTypeToggle_->isOn());
    tableView().reloadData();
}

void SettingsViewController::updateMarkdownSet() {
    // Read once, so that the logged event and the stored value agree. There is no reload here: the
    // switch already shows its new state, and no other row of this table depends on it.
    bool on = markdownToggle_->isOn();
    TallyAnalytics::logEvent(on ? "Enable Markdown" : "Disable Markdown");
    SettingsManager::setShouldRenderMarkdown(on);
}

void SettingsViewController::updateSoundSet() {
    SettingsManager::setShouldPlaySoundEffects(soundsToggle_->isOn());
}

void SettingsViewController::updateAutoBoldSet() {
    SettingsManager::setShouldRenderAutoBold(autoboldToggle_->isOn());
}

void SettingsViewController::updateAutoEmbedSet() {
    SettingsManager::setShouldAutoEmbedMedia(autoEmbedToggle_->isOn());
}

void SettingsViewController::updateAutoTwitterSet() {
    SettingsManager::setShouldAutoLinkTwitter(autoTwitterToggle_->isOn());
}

void SettingsViewController::updateBrowserSet() {
    SettingsManager::setShouldUseWebBrowser(browserToggle_->isOn());
}

// `change` picks between replacing an existing passcode and setting a first one. The screen gets a
// navigation controller of its own and is presented over this one; when the root is in no
// navigation stack, nothing appears.
void SettingsViewController::presentPasscode(bool change) {
    auto passcode = std::make_shared<PasscodeViewController>();
    if (change) {
        passcode->setChangePasscode();
    } else {
        passcode->setSetPasscode();
    }
    auto navigation = VLNavigationController::initWithRootViewController(passcode);
    if (pf::ui::NavigationController* own = navigationController()) {
        own->presentViewController(navigation, true);
    }
}

void SettingsViewController::signInToFoursquare() {
    std::optional<std::string> address = foursquareSignInAddress();
    // Without an address there is no page to open, so the user gets the not-set-up notice and
    // nothing is pushed.
    if (!address) {
        FoursquareSignIn::showNotSetUp();
        return;
    }
    pf::ui::NavigationController* navigation = navigationController();
    if (!navigation) {
        return;
    }
    navigation->pushViewController(
        SettingsWebViewController::initWithTitle("Foursquare", *address, title()), true);
}

// Only asks the question. The token stays until clickedButtonAtIndex hears the answer, which is
// why the alert names this screen as its delegate and is tagged before it is shown.
void SettingsViewController::unlinkFoursquare() {
    auto alert = std::make_shared<pf::ui::AlertView>(
        "Unlink Foursquare", "Are you sure you want to unlink your Foursquare account?", this,
        "Cancel", std::vector<std::string>{"Unlink"});
    alert->setTag(kUnlinkAlertTag);
    alert->show();
}

void SettingsViewController::clickedButtonAtIndex(pf::ui::AlertView& alert, long index) {
    // Both the tag and the button title must match. Comparing the title instead of the index keeps
    // this independent of button order, but the text must stay the same as the one given in
    // unlinkFoursquare. Cancel ends here with the token untouched.
    if (alert.tag() != kUnlinkAlertTag || alert.buttonTitleAtIndex(index) != "Unlink") {
        return;
    }
    // Storing no value is what marks the service as unlinked; the reload then draws the inactive
    // check mark, and the next tap on the row starts a sign-in.
    SettingsManager::setFoursquareAccessToken(std::nullopt);
    tableView().reloadData();
}
