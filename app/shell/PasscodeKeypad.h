// PasscodeKeypad: the tablet's on-screen keys for the passcode screen: the ten digits, each
// titled with its digit, and a delete key that shows an image instead of a title. A key only
// reports that it was pressed; the screen decides what it does.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/Button.h"

class PasscodeKeypad : public pf::ui::View {
  public:
    static constexpr double kKeyWidth = 96, kKeyHeight = 64, kGap = 16, kRowGap = 12;
    static constexpr int kColumns = 3, kRows = 4;
    static constexpr double kWidth = kColumns * kKeyWidth + (kColumns - 1) * kGap;
    static constexpr double kHeight = kRows * kKeyHeight + (kRows - 1) * kRowGap;

    PasscodeKeypad();

    // Called with the key on each press that ends inside it.
    void setKeyAction(std::function<void(pf::ui::Button&)> action) { action_ = std::move(action); }
    // "1" to "9", then "0", then delete: in the order they are laid out.
    const std::vector<std::shared_ptr<pf::ui::Button>>& keys() const { return keys_; }
    pf::ui::Button& deleteKey() const { return *keys_.back(); }
    // The key titled `digit`, or null.
    pf::ui::Button* keyForDigit(char digit) const;

  private:
    std::shared_ptr<pf::ui::Button> makeKey(int row, int column);
    std::vector<std::shared_ptr<pf::ui::Button>> keys_;
    std::function<void(pf::ui::Button&)> action_;
};
