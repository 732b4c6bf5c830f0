// VLStylesViewController: the entry style sheet, each style named in its own font.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "screens/settings/OptionViewController.h"

class VLStylesViewController : public OptionPickerViewController {
    struct Token {};

  public:
    static constexpr double kRowFontSize = 18;

    // Always grouped, whatever the caller asks; the keys are those the store offers now.
    static std::shared_ptr<VLStylesViewController> initWithStyle(pf::ui::TableViewStyle style);
    explicit VLStylesViewController(Token);

    std::vector<std::string> styleKeys;

    size_t optionCount() const override { return styleKeys.size(); }
    bool isCurrentOption(size_t row) const override;

  protected:
    void configureOptionCell(pf::ui::TableViewCell& cell, size_t row) override;
    void chooseOption(size_t row) override;
};
