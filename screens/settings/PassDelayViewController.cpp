// The passcode delay picker and its explaining header.
#include "screens/settings/PassDelayViewController.h"

#include "app/settings/SettingsManager.h"
#include "platform/ui/Font.h"
#include "platform/ui/TableViewCell.h"

// The title and table look come first, then the header is hung on the table; both need the
// finished object, so neither is in the constructor.
std::shared_ptr<PassDelayViewController> PassDelayViewController::initWithStyle(
    pf::ui::TableViewStyle style) {
    auto screen = std::make_shared<PassDelayViewController>(Token{}, style);
    screen->setUpScreen("Require Passcode");
    screen->buildHeader();
    return screen;
}

// Labels and values pair up by index, the values in seconds: "After 3 minutes" is row 2 and stores
// 180. Keep both lists the same length and order.
PassDelayViewController::PassDelayViewController(Token, pf::ui::TableViewStyle style)
    : OptionPickerViewController(style, Frame{.doneButton = false, .allOrientations = true}),
      menuItems{"Immediately", "After 1 minute", "After 3 minutes", "After 5 minutes",
                "After 10 minutes"},
      menuValues{0, 60, 180, 300, 600} {}

// The header's height follows the measured text. The label starts 10 points down and the header is
// 10 points taller than it, so a text 50 high gives a header of 60 whose bottom edge meets the
// label's. The flexible widths let both stretch when the table is wider than 320, as it is after a
// turn to landscape.
void PassDelayViewController::buildHeader() {
    pf::ui::Font font = pf::ui::Font::fontWithName("HelveticaNeue", 14);
    // Measured in 300 points with no bound on the height.
    double height =
        pf::ui::sizeWithFont(kHeaderText, font, {300, 1e9}, pf::ui::LineBreakMode::TailTruncation)
            .height;
    headerLabel = std::make_shared<pf::ui::Label>(pf::Rect{20, 10, 270, height});
    headerLabel->setText(kHeaderText);
    headerLabel->setFont(font);
    headerLabel->setNumberOfLines(3);
    headerLabel->setTextAlignment(pf::ui::TextAlignment::Center);
    headerLabel->setTextColor(pf::ui::Color::white(73 / 255.0));
    headerLabel->setBackgroundColor(pf::ui::Color::clear());
    headerLabel->setAutoresizingMask(pf::ui::kFlexibleWidth);
    auto header = std::make_shared<pf::ui::View>(pf::Rect{0, 0, 320, height + 10});
    header->setAutoresizingMask(pf::ui::kFlexibleWidth);
    header->addSubview(headerLabel);
    tableView().setTableHeaderView(header);
}

// Reads the stored timeout on each call. A stored value outside the list, such as 120, leaves
// every row unchecked.
bool PassDelayViewController::isCurrentOption(size_t row) const {
    return SettingsManager::getLockTimeout() == menuValues[row];
}

void PassDelayViewController::configureOptionCell(pf::ui::TableViewCell& cell, size_t row) {
    cell.textLabel().setText(menuItems[row]);
}

// Writes the seconds, not the row number, so reordering the rows leaves a stored choice valid.
void PassDelayViewController::chooseOption(size_t row) {
    SettingsManager::setLockTimeout(menuValues[row]);
}
