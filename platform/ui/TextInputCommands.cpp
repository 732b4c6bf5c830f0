// Editing keys, clipboard commands and Tab focus for text inputs.
#include "platform/ui/TextInputCommands.h"

#include <algorithm>

#include "platform/ui/GeneralPasteboard.h"
#include "platform/ui/TextEditingCore.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/UndoManager.h"

namespace pf::ui {

namespace {

using Move = TextEditingCore::Move;

// Control widens Left and Right to words, and Home and End to the whole text; Up and Down ignore
// it. Keys outside the switch return false before the core is touched, so `to` is set whenever the
// move runs.
bool moveKey(TextEditingCore& core, const KeyPress& press) {
    bool word = press.control();
    Move to;
    switch (press.key) {
        case Key::Left:
            to = word ? Move::WordLeft : Move::Left;
            break;
        case Key::Right:
            to = word ? Move::WordRight : Move::Right;
            break;
        case Key::Up:
            to = Move::Up;
            break;
        case Key::Down:
            to = Move::Down;
            break;
        case Key::Home:
            to = word ? Move::Start : Move::LineStart;
            break;
        case Key::End:
            to = word ? Move::End : Move::LineEnd;
            break;
        default:
            return false;
    }
    // The move's outcome is not looked at, so an arrow key counts as taken even where the caret
    // has nowhere to go.
    core.move(to, press.shift());
    return true;
}

bool isTextInput(const View& view) {
    if (auto* field = dynamic_cast<const TextField*>(&view))
        return field->isEnabled();
    if (auto* text = dynamic_cast<const TextView*>(&view))
        return text->isEditable();
    return false;
}

// Walks depth first, a view before its subviews, and that order is the Tab order. A hidden view
// returns before the recursion, so its whole subtree drops out.
void collectInputs(View& view, std::vector<View*>& into) {
    if (view.isHidden())
        return;
    if (isTextInput(view))
        into.push_back(&view);
    for (const auto& sub : view.subviews())
        collectInputs(*sub, into);
}

}  // namespace

// A false result leaves the pasteboard as it was, and cutSelection relies on it to keep text that
// was not copied.
bool copySelection(TextEditingCore& core, TextInputTraits traits) {
    if (traits.secure || core.selectedRange().length == 0)
        return false;
    GeneralPasteboard::shared()->setString(core.selectedText());
    return true;
}

bool cutSelection(TextEditingCore& core, TextInputTraits traits) {
    // The copy has to come before the replace, which removes the selected text. The editable test
    // comes first, so a read-only input leaves the pasteboard alone.
    if (!traits.editable || !copySelection(core, traits))
        return false;
    return core.replace(core.selectedRange(), "", TextEditingCore::Edit::Cut);
}

bool pasteText(TextEditingCore& core, TextInputTraits traits) {
    if (!traits.editable)
        return false;
    auto text = GeneralPasteboard::shared()->string();
    if (!text || text->empty())
        return false;
    std::string pasted = *text;
    // A single-line input gets one space for each newline: "a\nb" goes in as "a b".
    if (!traits.multiline)
        std::replace(pasted.begin(), pasted.end(), '\n', ' ');
    return core.insertText(pasted, TextEditingCore::Edit::Paste);
}

// The enabled flags are a snapshot taken when the menu is built; the cut, copy and paste actions
// check the traits and contents again when performed.
std::vector<EditMenuItem> editMenuItems(TextEditingCore& core, TextInputTraits traits) {
    bool selected = core.selectedRange().length > 0;
    bool copyable = selected && !traits.secure;
    bool pastable = traits.editable && GeneralPasteboard::shared()->hasStrings();
    // The actions hold the core by pointer and the traits by value, so the items must not be used
    // after the core is gone.
    TextEditingCore* c = &core;
    return {
        {"Cut", copyable && traits.editable, [c, traits] { cutSelection(*c, traits); }},
        {"Copy", copyable, [c, traits] { copySelection(*c, traits); }},
        {"Paste", pastable, [c, traits] { pasteText(*c, traits); }},
        {"Select All", !core.units().empty(), [c] { c->selectAll(); }},
    };
}

bool moveTextInputFocus(View& from, bool backward) {
    View* root = &from;
    while (root->superview())
        root = root->superview();
    std::vector<View*> inputs;
    collectInputs(*root, inputs);
    auto at = std::find(inputs.begin(), inputs.end(), &from);
    // A `from` that is hidden, disabled or read-only is not in the list, so there is no position
    // to step from.
    if (inputs.size() < 2 || at == inputs.end())
        return false;
    size_t index = size_t(at - inputs.begin());
    // An input that refuses focus is passed over.
    for (size_t step = 1; step < inputs.size(); ++step) {
        // Adding the size before subtracting keeps the unsigned value from wrapping: with 3
        // inputs, going back one step from index 0 gives (0 + 3 - 1) % 3 = 2. Steps stop short of
        // the size, so `from` itself is not asked.
        size_t next = backward ? (index + inputs.size() - step) % inputs.size()
                               : (index + step) % inputs.size();
        if (inputs[next]->becomeFirstResponder())
            return true;
    }
    return false;
}

bool textInputKeyPressed(View& input, TextEditingCore& core, TextInputTraits traits,
                         const KeyPress& press) {
    if (moveKey(core, press))
        return true;
    bool control = press.control();
    switch (press.key) {
        case Key::Backspace:
            // A read-only input still reports the key as handled, though nothing is deleted.
            if (traits.editable)
                core.deleteBackward(control);
            return true;
        case Key::Delete:
            if (traits.editable)
                core.deleteForward(control);
            return true;
        case Key::Tab:
            // Tab is typed only without modifiers, so Shift+Tab moves focus backward even out of a
            // multiline input.
            if (traits.multiline && traits.editable && press.modifiers == 0) {
                input.insertText("\t");
                return true;
            }
            return moveTextInputFocus(input, press.shift());
        case Key::Return:
            input.insertText("\n");
            return true;
        case Key::Character:
            break;
        default:
            return false;
    }
    constexpr unsigned kControl = kKeyModifierControl;
    constexpr unsigned kControlShift = kKeyModifierControl | kKeyModifierShift;
    UndoManager* undo = input.undoManager();
    // A recognised shortcut returns true even when its command did nothing, such as Control+C
    // without a selection.
    if (press.is('a', kControl)) {
        core.selectAll();
    } else if (press.is('c', kControl)) {
        copySelection(core, traits);
    } else if (press.is('x', kControl)) {
        cutSelection(core, traits);
    } else if (press.is('v', kControl)) {
        pasteText(core, traits);
    } else if (press.is('z', kControl)) {
        if (undo && traits.editable)
            undo->undo();
    } else if (press.is('z', kControlShift) || press.is('y', kControl)) {
        if (undo && traits.editable)
            undo->redo();
    } else if (!control && !(press.modifiers & kKeyModifierAlt) && !press.text.empty() &&
               static_cast<unsigned char>(press.text[0]) >= 0x20 && press.text[0] != 0x7F) {
        // The unsigned cast in the test lets UTF-8 letters through: a lead byte of 0xC3 counts as
        // 195, where a signed char would be negative and fail the 0x20 bound.
        input.insertText(press.text);
    } else {
        return false;
    }
    return true;
}

}  // namespace pf::ui
