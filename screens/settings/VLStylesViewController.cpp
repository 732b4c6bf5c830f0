// The style picker over the store's style keys.
#include "screens/settings/VLStylesViewController.h"

#include "app/settings/SettingsManager.h"
#include "kits/analytics/TallyAnalytics.h"
#include "platform/ui/Font.h"
#include "platform/ui/TableViewCell.h"

// Lists the style sheet keys taken from SettingsManager when the screen is constructed, and stores
// the key of the chosen row. The current-option test, the label and the choice index that one list
// by row. The style argument is ignored, since the constructor passes Grouped itself.
std::shared_ptr<VLStylesViewController> VLStylesViewController::initWithStyle(
    pf::ui::TableViewStyle) {
    auto screen = std::make_shared<VLStylesViewController>(Token{});
    screen->setUpScreen("Style");
    return screen;
}

VLStylesViewController::VLStylesViewController(Token)
    : OptionPickerViewController(pf::ui::TableViewStyle::Grouped, Frame{}),
      styleKeys(SettingsManager::getStyleSheetKeys()) {}

bool VLStylesViewController::isCurrentOption(size_t row) const {
    return SettingsManager::styleSheetKey() == styleKeys[row];
}

void VLStylesViewController::configureOptionCell(pf::ui::TableViewCell& cell, size_t row) {
    const std::string& key = styleKeys[row];
    std::optional<std::string> font = SettingsManager::styleSheetFontMap(key);
    cell.textLabel().setText(key);
    // The font map may have no entry for a key; such a row still appears, in the system font at
    // the same size of 18.
    cell.textLabel().setFont(font ? pf::ui::Font::fontWithName(*font, kRowFontSize)
                                  : pf::ui::Font::systemFontOfSize(kRowFontSize));
}

void VLStylesViewController::chooseOption(size_t row) {
    const std::string& key = styleKeys[row];
    TallyAnalytics::logEvent("Edit Style", pf::Value::Dictionary{{"StyleSheet", pf::Value(key)}});
    SettingsManager::setStyleSheetKey(key);
}
