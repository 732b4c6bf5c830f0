// The start-up picker: stored values shown by their display labels.
#include "screens/settings/VLStartOptionsViewController.h"

#include "app/settings/SettingsManager.h"
#include "kits/analytics/TallyAnalytics.h"
#include "platform/ui/TableViewCell.h"

// Offers six fixed start values as rows of an option picker. One row number indexes startValues
// for the current-option test, the label and the choice, so a row means the same value in each.
// The choice itself lives in SettingsManager: choosing logs the value and stores it, and the test
// reads the setting afresh on each call.
std::shared_ptr<VLStartOptionsViewController> VLStartOptionsViewController::initWithStyle(
    pf::ui::TableViewStyle style) {
    auto screen = std::make_shared<VLStartOptionsViewController>(Token{}, style);
    screen->setUpScreen("On Startup");
    return screen;
}

// These exact strings are handed to setStartValue and compared with startValue(), so a changed
// spelling here must agree with SettingsManager.
VLStartOptionsViewController::VLStartOptionsViewController(Token, pf::ui::TableViewStyle style)
    : OptionPickerViewController(style, Frame{.keepBackgroundView = true}),
      startValues{"startlast", "startmenu",    "startnew",
                  "startall",  "startstarred", "startcalendar"} {}

bool VLStartOptionsViewController::isCurrentOption(size_t row) const {
    return SettingsManager::startValue() == startValues[row];
}

std::string VLStartOptionsViewController::titleForFooterInSection(pf::ui::TableView&, size_t) {
    return kFooterText;
}

void VLStartOptionsViewController::configureOptionCell(pf::ui::TableViewCell& cell, size_t row) {
    cell.textLabel().setText("Open " + SettingsManager::startValueStr(startValues[row]));
}

void VLStartOptionsViewController::chooseOption(size_t row) {
    const std::string value = startValues[row];
    TallyAnalytics::logEvent("Edit On Startup Setting",
                             pf::Value::Dictionary{{"StartupOption", pf::Value(value)}});
    SettingsManager::setStartValue(value);
}
