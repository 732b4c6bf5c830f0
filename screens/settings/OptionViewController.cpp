// The option screens' shared frame and picker behaviour.
#include "screens/settings/OptionViewController.h"

#include "platform/ui/TableViewCell.h"
#include "screens/settings/SettingsLook.h"
#include "widgets/NavButton.h"

using pf::ui::IndexPath;
using pf::ui::TableView;
using pf::ui::TableViewCell;

// The frame is fixed at construction and read later by setUpScreen(), viewDidLoad() and
// supportedInterfaceOrientations(), so a subclass states its differences once.
OptionViewController::OptionViewController(pf::ui::TableViewStyle style, Frame frame)
    : pf::ui::TableViewController(style), frame_(frame) {}

void OptionViewController::setUpScreen(const std::string& title) {
    setTitle(title);
    TableView& table = tableView();
    // Taken before the shared look is applied, since that may replace the background, and put back
    // afterwards when the frame asks for it. It may be null, and then null is restored.
    std::shared_ptr<pf::ui::View> kept = table.backgroundView();
    SettingsLook::applyToTable(table);
    if (frame_.keepBackgroundView) {
        table.setBackgroundView(kept);
    }
}

void OptionViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    backButton_ = SettingsLook::addBackButton(*this, "Settings", SettingsLook::BackSound::Play);
    // Without this flag doneButton_ stays null, which callers of doneButton() must expect.
    if (frame_.doneButton) {
        doneButton_ = SettingsLook::addDoneButton(*this);
    }
}

void OptionViewController::handleBack() {
    SettingsLook::popScreen(*this, SettingsLook::BackSound::Play);
}

void OptionViewController::handleDone() {
    SettingsLook::closeSettings();
}

unsigned OptionViewController::supportedInterfaceOrientations() {
    return frame_.allOrientations ? pf::ui::kOrientationMaskAll
                                  : pf::ui::kOrientationMaskAllButUpsideDown;
}

size_t OptionPickerViewController::numberOfRowsInSection(TableView&, size_t) {
    return optionCount();
}

// The subclass supplies the text and the current value; this method owns reuse and the checkmark.
// Cells are reused between rows, so configureOptionCell() must set everything that differs by row.
std::shared_ptr<TableViewCell> OptionPickerViewController::cellForRowAtIndexPath(TableView& table,
                                                                                 IndexPath path) {
    std::shared_ptr<TableViewCell> cell = table.dequeueReusableCellWithIdentifier("Cell");
    if (!cell) {
        cell = std::make_shared<TableViewCell>(pf::ui::TableViewCellStyle::Default, "Cell");
    }
    configureOptionCell(*cell, path.row);
    // Set after the subclass's step and in both directions, so a reused cell loses an old
    // checkmark and the subclass can't override it.
    cell->setAccessoryType(isCurrentOption(path.row) ? pf::ui::TableViewCellAccessoryType::Checkmark
                                                     : pf::ui::TableViewCellAccessoryType::None);
    return cell;
}

// A row beyond optionCount() is ignored before the subclass sees it. The choice is stored before
// the pop, so the screen underneath can read the new value when it returns.
void OptionPickerViewController::didSelectRowAtIndexPath(TableView& table, IndexPath path) {
    if (path.row >= optionCount()) {
        return;
    }
    chooseOption(path.row);
    table.deselectRowAtIndexPath(path, true);
    SettingsLook::popScreen(*this, SettingsLook::BackSound::Silent);
}
