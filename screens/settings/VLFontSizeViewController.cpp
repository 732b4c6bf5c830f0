// The font size picker: sizes compared and stored as single-precision points.
#include "screens/settings/VLFontSizeViewController.h"

#include <cstdlib>

#include "app/settings/SettingsManager.h"
#include "kits/analytics/TallyAnalytics.h"
#include "platform/ui/TableViewCell.h"

// Offers a fixed list of font sizes kept as text, which serves as both row label and analytics
// value and is parsed to a float for comparing and storing.
std::shared_ptr<VLFontSizeViewController> VLFontSizeViewController::initWithStyle(
    pf::ui::TableViewStyle) {
    auto screen = std::make_shared<VLFontSizeViewController>(Token{});
    screen->setUpScreen("Font Size");
    return screen;
}

VLFontSizeViewController::VLFontSizeViewController(Token)
    : OptionPickerViewController(pf::ui::TableViewStyle::Grouped, Frame{}),
      fontSizes{"11", "12", "13", "15", "16", "17", "18", "20",
                "22", "24", "26", "28", "30", "36", "42"} {}

// The row is not range-checked, so it must be below optionCount.
float VLFontSizeViewController::sizeAt(size_t row) const {
    return std::strtof(fontSizes[row].c_str(), nullptr);
}

bool VLFontSizeViewController::isCurrentOption(size_t row) const {
    // The stored size is narrowed to float to give both sides the same precision. Whole sizes such
    // as 15 are exact in a float, so plain equality works. A stored 14 is not in the list and
    // marks no row.
    return static_cast<float>(SettingsManager::fontSize()) == sizeAt(row);
}

void VLFontSizeViewController::configureOptionCell(pf::ui::TableViewCell& cell, size_t row) {
    cell.textLabel().setText(fontSizes[row]);
}

void VLFontSizeViewController::chooseOption(size_t row) {
    TallyAnalytics::logEvent("Edit Font Size",
                             pf::Value::Dictionary{{"FontSize", pf::Value(fontSizes[row])}});
    SettingsManager::setFontSize(sizeAt(row));
}
