// VLStartOptionsViewController: the screen the phone opens on after a while away.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "screens/settings/OptionViewController.h"

class VLStartOptionsViewController : public OptionPickerViewController {
    struct Token {};

  public:
    static constexpr const char* kFooterText =
        "This selection will apply after the app has been closed for over 3 minutes.";

    // The caller's style; the table keeps its own background view.
    static std::shared_ptr<VLStartOptionsViewController> initWithStyle(
        pf::ui::TableViewStyle style);
    VLStartOptionsViewController(Token, pf::ui::TableViewStyle style);

    std::vector<std::string> startValues;

    size_t optionCount() const override { return startValues.size(); }
    bool isCurrentOption(size_t row) const override;
    std::string titleForFooterInSection(pf::ui::TableView&, size_t section) override;

  protected:
    void configureOptionCell(pf::ui::TableViewCell& cell, size_t row) override;
    void chooseOption(size_t row) override;
};
