// The photo switches.
#include "screens/settings/PhotoSettingsViewController.h"

#include "app/settings/SettingsManager.h"
#include "platform/ui/TableViewCell.h"

// Builds a grouped screen with two switches and ties each to one stored setting. A change runs the
// matching update method, which reads the switch and stores its state; drawing a row goes the
// other way and sets the switch from the store. The switches are made once the object is owned by
// a shared_ptr, because their actions need weak_from_this.
std::shared_ptr<PhotoSettingsViewController> PhotoSettingsViewController::initWithStyle(
    pf::ui::TableViewStyle) {
    auto screen = std::make_shared<PhotoSettingsViewController>(Token{});
    screen->makeSwitches();
    screen->setUpScreen("Photo");
    return screen;
}

PhotoSettingsViewController::PhotoSettingsViewController(Token)
    : OptionViewController(pf::ui::TableViewStyle::Grouped, Frame{}) {}

void PhotoSettingsViewController::makeSwitches() {
    // The screen owns the switches, so an action that held the screen strongly would form a cycle
    // and neither would be freed.
    std::weak_ptr<pf::ui::ViewController> weak = weak_from_this();
    // Turns an update method into a control action that does nothing once the screen has gone.
    auto action = [weak](void (PhotoSettingsViewController::*update)()) {
        return [weak, update](pf::ui::Control&, unsigned) {
            if (auto self = std::static_pointer_cast<PhotoSettingsViewController>(weak.lock())) {
                ((*self).*update)();
            }
        };
    };
    rollToggle = std::make_shared<pf::ui::Switch>(pf::Rect{});
    rollToggle->addTarget(this, action(&PhotoSettingsViewController::updateCameraRollSetting),
                          pf::ui::kControlEventValueChanged);
    editingToggle = std::make_shared<pf::ui::Switch>(pf::Rect{});
    editingToggle->addTarget(this, action(&PhotoSettingsViewController::updatePhotoEditingSetting),
                             pf::ui::kControlEventValueChanged);
}

void PhotoSettingsViewController::updateCameraRollSetting() {
    SettingsManager::setShouldSaveCameraRoll(rollToggle->isOn());
}

void PhotoSettingsViewController::updatePhotoEditingSetting() {
    SettingsManager::setShouldAllowPhotoEditing(editingToggle->isOn());
}

std::shared_ptr<pf::ui::TableViewCell> PhotoSettingsViewController::cellForRowAtIndexPath(
    pf::ui::TableView& table, pf::ui::IndexPath path) {
    std::shared_ptr<pf::ui::TableViewCell> cell = table.dequeueReusableCellWithIdentifier("Cell");
    if (!cell) {
        cell = std::make_shared<pf::ui::TableViewCell>(pf::ui::TableViewCellStyle::Value1, "Cell");
    }
    // Both rows share one reuse identifier, so the label and the switch are set anew on each call.
    cell->selectionStyle = pf::ui::TableViewCellSelectionStyle::None;
    bool roll = path.row == 0;
    cell->textLabel().setText(roll ? "Save to Camera Roll" : "Camera Crop Square");
    // Row 0 gets the camera roll switch and row 1 the crop switch. They belong to the screen, not
    // the cell, so the update methods read the same switch the user moved.
    const std::shared_ptr<pf::ui::Switch>& toggle = roll ? rollToggle : editingToggle;
    toggle->setOn(roll ? SettingsManager::shouldSaveCameraRoll()
                       : SettingsManager::shouldAllowPhotoEditing());
    cell->setAccessoryView(toggle);
    return cell;
}
