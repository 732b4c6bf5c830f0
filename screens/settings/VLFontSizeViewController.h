// VLFontSizeViewController: the entry font size, from fifteen sizes in points.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "screens/settings/OptionViewController.h"

class VLFontSizeViewController : public OptionPickerViewController {
    struct Token {};

  public:
    // Always grouped, whatever the caller asks.
    static std::shared_ptr<VLFontSizeViewController> initWithStyle(pf::ui::TableViewStyle style);
    explicit VLFontSizeViewController(Token);

    std::vector<std::string> fontSizes;

    size_t optionCount() const override { return fontSizes.size(); }
    bool isCurrentOption(size_t row) const override;

  protected:
    void configureOptionCell(pf::ui::TableViewCell& cell, size_t row) override;
    void chooseOption(size_t row) override;

  private:
    float sizeAt(size_t row) const;
};
