// Return on a Markdown list item: the editor makes the change itself (a new item, or the end
// of the list) and refuses the typed one.
#include "platform/foundation/UTF16.h"
#include "screens/entry/EntryEditController.h"

bool EntryEditController::continueListIfNeeded(pf::Range range, const std::string& replacement) {
    if (replacement != "\n" || !entryField) {
        return false;
    }
    auto edit = MarkdownEdits::continueList(entryField->editor().units(), range, u"\n");
    if (!edit) {
        return false;
    }
    applyTextEdit(*edit);
    return true;
}
