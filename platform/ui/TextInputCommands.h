// Private to platform/ui: what text views and fields share beyond the editing model: the
// editing keys, the clipboard commands, the edit menu's items and focus moving with Tab.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/KeyPress.h"

namespace pf::ui {

class TextEditingCore;
class View;

struct TextInputTraits {
    bool multiline = false;
    bool secure = false;  // never copied
    bool editable = true;
};

// One entry of a text input's edit menu.
struct EditMenuItem {
    std::string title;
    bool enabled = false;
    std::function<void()> perform;
};

// The key as the text input `input` (first responder) takes it; false when it is none of
// its keys.
bool textInputKeyPressed(View& input, TextEditingCore& core, TextInputTraits traits,
                         const KeyPress& press);

// The clipboard commands; false when there was nothing to do (or a secure input refused).
bool copySelection(TextEditingCore& core, TextInputTraits traits);
bool cutSelection(TextEditingCore& core, TextInputTraits traits);
bool pasteText(TextEditingCore& core, TextInputTraits traits);

// Cut, Copy, Paste and Select All, enabled as they apply now.
std::vector<EditMenuItem> editMenuItems(TextEditingCore& core, TextInputTraits traits);

// Gives focus to the next (or previous) text input of the window, in the order of the view
// tree, going round at the end. False when no other input took it.
bool moveTextInputFocus(View& from, bool backward);

}  // namespace pf::ui
