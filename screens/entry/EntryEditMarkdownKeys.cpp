// The edit bar's Markdown keys: emphasis and code around the selection, heading, list and
// indent markers at the start of the line, and the cursor keys that step by one character as
// the user sees it.
#include "platform/foundation/Log.h"
#include "platform/foundation/UTF16.h"
#include "screens/entry/EntryEditController.h"

void EntryEditController::applyTextEdit(const MarkdownEdits::TextEdit& edit) {
    // The whole text is set at once: the view must not jump while it is.
    entryField->setScrollEnabled(false);
    entryField->setText(pf::UTF16::toUTF8(edit.text));
    noteEntryTextChange();
    entryField->setScrollEnabled(true);
    entryField->setSelectedRange(edit.selection);
    entryField->scrollRangeToVisible(entryField->selectedRange());
}

void EntryEditController::insertStringAtCursor(const std::string& marker, bool wrap) {
    if (!entryField) {
        return;
    }
    if (auto edit =
            MarkdownEdits::insertAtCursor(entryField->editor().units(), entryField->selectedRange(),
                                          pf::UTF16::fromUTF8(marker), wrap)) {
        applyTextEdit(*edit);
    }
}

void EntryEditController::insertStringAtStartLine(const std::string& marker, size_t duplicates,
                                                  bool withTrailingSpace, bool emptyOnReset) {
    if (!entryField) {
        return;
    }
    if (auto edit = MarkdownEdits::insertAtStartLine(
            entryField->editor().units(), entryField->selectedRange(), pf::UTF16::fromUTF8(marker),
            duplicates, withTrailingSpace, emptyOnReset)) {
        applyTextEdit(*edit);
    }
}

void EntryEditController::markdownKey(const std::string& key) {
    if (!entryField || !entryFile_) {
        return;
    }
    const pf::Range selection = entryField->selectedRange();
    if (selection.location == pf::Range::kNotFound) {
        return;
    }
    if (key == "bold") {
        insertStringAtCursor("**", true);
    } else if (key == "italic") {
        insertStringAtCursor("*", true);
    } else if (key == "code") {
        insertStringAtCursor("`", true);
    } else if (key == "header") {
        insertStringAtStartLine("#", 5, true, false);
    } else if (key == "list") {
        insertStringAtStartLine("-", 0, true, false);
    } else if (key == "tab") {
        if (auto edit = MarkdownEdits::tabKey(entryField->editor().units(), selection)) {
            applyTextEdit(*edit);
        }
    } else if (key == "backspace" || key == "nextspace") {
        // One character as the user sees it: never into a surrogate pair or a combining
        // sequence, as the text view's own arrow keys move.
        const pf::ui::TextEditingCore& core = entryField->editor();
        const size_t to = key == "backspace" ? core.previousBoundary(selection.location)
                                             : core.nextBoundary(selection.location);
        entryField->setSelectedRange({to, 0});
        entryField->scrollRangeToVisible(entryField->selectedRange());
        textViewDidChangeSelection(*entryField);
    } else {
        pf::log("Editor: no Markdown key \"%s\"", key.c_str());
    }
}
