// PassDelayViewController: how long after leaving the application the passcode is asked for.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Label.h"
#include "screens/settings/OptionViewController.h"

// Declares a picker for a passcode delay, with the labels in menuItems and the seconds in
// menuValues. The number of rows follows the labels alone, and the overrides work from a row
// number.
class PassDelayViewController : public OptionPickerViewController {
    struct Token {};

  public:
    static constexpr const char* kHeaderText =
        "After leaving Vorlin, how long until a passcode is required for re-opening?";

    // The caller's style.
    static std::shared_ptr<PassDelayViewController> initWithStyle(pf::ui::TableViewStyle style);
    // Public so that std::make_shared can call it; the private Token keeps other code from naming
    // the argument it needs.
    PassDelayViewController(Token, pf::ui::TableViewStyle style);

    std::vector<std::string> menuItems;
    std::vector<int64_t> menuValues;  // seconds
    std::shared_ptr<pf::ui::Label> headerLabel;

    size_t optionCount() const override { return menuItems.size(); }
    bool isCurrentOption(size_t row) const override;

  protected:
    void configureOptionCell(pf::ui::TableViewCell& cell, size_t row) override;
    void chooseOption(size_t row) override;

  private:
    void buildHeader();
};
