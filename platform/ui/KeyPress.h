// A key pressed on the desktop's keyboard, as the window hands it to the interface: the
// editing and navigation keys by name, anything else by the text it types.
#pragma once

#include <string>

namespace pf::ui {

enum class Key {
    Character,  // `text` says which
    Left,
    Right,
    Up,
    Down,
    Home,
    End,
    PageUp,
    PageDown,
    Backspace,
    Delete,
    Tab,
    Return,
    Escape,
    Menu,  // the context-menu key
    Other,
};

enum KeyModifier : unsigned {
    kKeyModifierShift = 1,
    kKeyModifierControl = 2,
    kKeyModifierAlt = 4,
    kKeyModifierMeta = 8,
};

struct KeyPress {
    Key key = Key::Other;
    unsigned modifiers = 0;
    // What the key types; with Control held, the lower-case letter of the key ("a" for
    // Control+A) rather than a control character.
    std::string text;

    bool shift() const { return modifiers & kKeyModifierShift; }
    bool control() const { return modifiers & kKeyModifierControl; }
    bool is(char letter, unsigned mods) const {
        return key == Key::Character && text.size() == 1 && text[0] == letter &&
               (modifiers & ~unsigned(kKeyModifierMeta)) == mods;
    }
};

// Hands a key press to what takes keys: the newest alert, sheet or popover for Escape and
// Return, else the first responder. False when nothing used it.
bool deliverKeyPress(const KeyPress& press);

}  // namespace pf::ui
