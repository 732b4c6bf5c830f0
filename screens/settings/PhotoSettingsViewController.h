// PhotoSettingsViewController: two switches, whether new photos go to the camera roll and
// whether the camera crops to a square; each change is stored at once.
#pragma once

#include <memory>

#include "platform/ui/Switch.h"
#include "screens/settings/OptionViewController.h"

class PhotoSettingsViewController : public OptionViewController {
    struct Token {};

  public:
    // Always grouped, whatever the caller asks.
    static std::shared_ptr<PhotoSettingsViewController> initWithStyle(pf::ui::TableViewStyle style);
    explicit PhotoSettingsViewController(Token);

    std::shared_ptr<pf::ui::Switch> rollToggle;
    std::shared_ptr<pf::ui::Switch> editingToggle;

    void updateCameraRollSetting();
    void updatePhotoEditingSetting();

    size_t numberOfRowsInSection(pf::ui::TableView&, size_t) override { return 2; }
    std::shared_ptr<pf::ui::TableViewCell> cellForRowAtIndexPath(pf::ui::TableView& table,
                                                                 pf::ui::IndexPath path) override;

  private:
    void makeSwitches();
};
