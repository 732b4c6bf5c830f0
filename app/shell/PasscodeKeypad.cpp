// The tablet's passcode keys: a telephone layout of three columns, 0 under 8, delete beside it.
#include "app/shell/PasscodeKeypad.h"

#include <string>

#include "platform/ui/Image.h"

using namespace pf::ui;

// Builds a fixed grid of eleven keys and reports their presses through one action, looked up at
// each press, so it can be set or replaced after the keys exist. The order of the makeKey calls is
// the order of the key list, and deleteKey relies on delete being made last.
PasscodeKeypad::PasscodeKeypad() : View(pf::Rect{0, 0, kWidth, kHeight}) {
    setOpaque(false);
    for (int digit = 1; digit <= 9; ++digit) {
        // Digit 6 goes to row 1, column 2, counting from 0.
        auto key = makeKey((digit - 1) / kColumns, (digit - 1) % kColumns);
        key->setTitle(std::to_string(digit));
    }
    makeKey(kRows - 1, 1)->setTitle("0");
    auto remove = makeKey(kRows - 1, 2);
    remove->setImage(Image::imageNamed("passcode-key-delete.png"));
}

std::shared_ptr<Button> PasscodeKeypad::makeKey(int row, int column) {
    // Column 2 starts at 2 * (96 + 16) = 224 and ends at 320, the full width.
    auto key = std::make_shared<Button>(
        pf::Rect{column * (kKeyWidth + kGap), row * (kKeyHeight + kRowGap), kKeyWidth, kKeyHeight},
        ButtonType::Custom);
    key->setBackgroundImage(Image::imageNamed("passcode-key.png"));
    key->setBackgroundImage(Image::imageNamed("passcode-key-pressed.png"),
                            kControlStateHighlighted);
    key->titleLabel().setFont(Font::fontWithName("HelveticaNeue", 30));
    key->setTitleColor(Color::white(1));
    key->setAdjustsImageWhenHighlighted(false);
    // A shared pointer captured in the key's own target would make the key keep itself alive.
    Button* raw = key.get();
    key->addTarget(
        this,
        [this, raw](Control&, unsigned) {
            if (action_) {
                action_(*raw);
            }
        },
        kControlEventTouchUpInside);
    addSubview(key);
    keys_.push_back(key);
    return key;
}

// Delete has no title, so no digit finds it.
Button* PasscodeKeypad::keyForDigit(char digit) const {
    for (const auto& key : keys_) {
        if (key->currentTitle() == std::string(1, digit)) {
            return key.get();
        }
    }
    return nullptr;
}
