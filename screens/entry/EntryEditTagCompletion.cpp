// Hashtag completion in the editor: the hashtag that ends at the cursor, the journal's tags that
// begin with it (or with the text typed in the tag strip), the table pinned under the caret or
// the strip, and a picked row completing the text and adding the tag.
#include "screens/entry/EntryEditTagCompletion.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "VLCore/CoreData/VLTag.h"
#include "VLCore/Model/StringHashtags.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "platform/foundation/UTF16.h"
#include "platform/ui/ImageView.h"
#include "screens/entry/EntryEditController.h"
#include "widgets/RootMenuCell.h"

using pf::Range;
using pf::Rect;

namespace {

// White space and line breaks as the platform's character set has them. A surrogate half is
// never one, so looking at single units is enough.
bool isWhitespaceOrNewlineUnit(char16_t c) {
    // The control characters and U+2028 and U+2029 are listed by hand because they fall outside
    // the space separator category, which covers the ordinary space, the no-break space and the
    // other Unicode spaces.
    return c == 0x09 || (c >= 0x0A && c <= 0x0D) || c == 0x85 ||
           u_charType(UChar32(c)) == U_SPACE_SEPARATOR || c == 0x2028 || c == 0x2029;
}

std::shared_ptr<pf::ui::ImageView> completionRowBackground(const char* name) {
    auto view = std::make_shared<pf::ui::ImageView>(pf::ui::Image::imageNamed(name));
    view->setContentMode(pf::ui::ContentMode::ScaleToFill);
    return view;
}

}  // namespace

// ---- the table ----

size_t EntryEditTagCompletion::numberOfRowsInSection(pf::ui::TableView&, size_t) {
    // Rows are read straight from the editor's result list, so that list must be in place before
    // the table reloads.
    return editor_.autoCompleteResults.size();
}

std::shared_ptr<pf::ui::TableViewCell> EntryEditTagCompletion::cellForRowAtIndexPath(
    pf::ui::TableView& table, pf::ui::IndexPath path) {
    auto cell = std::dynamic_pointer_cast<RootMenuCell>(
        table.dequeueReusableCellWithIdentifier(kCellIdentifier));
    // The fixed look is set up once, on a new cell; a reused cell keeps it and only its label
    // changes.
    if (!cell) {
        cell = std::make_shared<RootMenuCell>(pf::ui::TableViewCellStyle::Default, kCellIdentifier);
        cell->setBackgroundView(completionRowBackground("list-cell-short-standard.png"));
        cell->setSelectedBackgroundView(completionRowBackground("list-cell-short-selected.png"));
        cell->count().setHidden(true);
        cell->chev().setHidden(true);
        cell->setIconDefault(pf::ui::Image::imageNamed("edit-tags.png"));
    }
    std::string name;
    // A row past the end of the results gets an empty label instead of reading outside the list.
    if (path.row < editor_.autoCompleteResults.size()) {
        name = editor_.autoCompleteResults[path.row]->name().value_or("");
    }
    cell->label().setText(name);
    return cell;
}

void EntryEditTagCompletion::didSelectRowAtIndexPath(pf::ui::TableView& table,
                                                     pf::ui::IndexPath path) {
    // Holds the table until this call ends, since the pick runs editor code and the table is used
    // again after it.
    auto keep = table.shared_from_this();
    editor_.didSelectAutoCompleteRow(path.row);
    table.deselectRowAtIndexPath(path, false);
}

bool EntryEditTagCompletion::isValidHashtagName(const std::string& name) {
    // The leading :: below calls the free scanning function; without it the name would mean this
    // method, which would call itself without end.
    auto found = validNames_.find(name);
    if (found == validNames_.end()) {
        found = validNames_.emplace(name, ::isValidHashtagName(name)).first;
    }
    return found->second;
}

// ---- the editor's side ----

Range EntryEditController::rangeOfCurrentHashtag() {
    // The result counts UTF-16 units of the whole text. For "see #work" with the cursor at 9, the
    // walk back stops at 4 and the space moves start to 3; a last range ending at 6 in the piece
    // matches 9 - 3, and its location is then moved on by 3.
    const Range none{Range::kNotFound, 0};
    if (!entryField) {
        return none;
    }
    const Range selection = entryField->selectedRange();
    const std::u16string& units = entryField->editor().units();
    if (selection.length != 0 || selection.location > units.size()) {
        return none;
    }
    const size_t cursor = selection.location;
    if (cursor < units.size() && !isWhitespaceOrNewlineUnit(units[cursor])) {
        return none;  // inside a word
    }
    size_t start = cursor;
    while (start > 0 && !isWhitespaceOrNewlineUnit(units[start - 1])) {
        --start;
    }
    if (start > 0) {
        --start;  // the space before the word belongs to the piece
    }
    const std::string piece = pf::UTF16::toUTF8(units.substr(start, cursor - start));
    const std::vector<Range> ranges = hashtagRanges(piece);
    // Only the last hashtag counts, and it must reach the cursor; one with other characters
    // between it and the cursor gives none.
    if (ranges.empty() || ranges.back().end() != cursor - start) {
        return none;
    }
    return {ranges.back().location + start, ranges.back().length};
}

void EntryEditController::checkHashtagAtCursor() {
    // Cleared before anything else, so that the early return leaves no check pending either.
    shouldCheckHashtagAtCursor_ = false;
    const Range hashtag = rangeOfCurrentHashtag();
    if (hashtag.location == Range::kNotFound) {
        unpinAutoCompleteTable();
        return;
    }
    const std::u16string& units = entryField->editor().units();
    const std::string text = pf::UTF16::toUTF8(units.substr(hashtag.location, hashtag.length));
    const Rect caret = entryField->caretRectForPosition(entryField->selectedRange().location);
    // The rectangle starts 8 above the caret and is 10 taller, so its lower edge, where the table
    // begins, is 2 below the caret: a caret at 100 with height 20 gives 92 to 122.
    updateAutoCompleteResultsForTagText(text, true,
                                        {caret.x, caret.y - 8, caret.width, caret.height + 10});
}

void EntryEditController::updateAutoCompleteResultsForTagText(const std::string& text,
                                                              bool validHashtagsOnly,
                                                              const Rect& rect) {
    if (text.empty()) {
        unpinAutoCompleteTable();
        return;
    }
    std::vector<std::shared_ptr<VLTag>> results;
    // Without an index, or without an answer from it, the list stays empty and the table is
    // unpinned below.
    if (auto index = journalIndex()) {
        results =
            index->tagsBeginningWithString(text).value_or(std::vector<std::shared_ptr<VLTag>>{});
    }
    if (validHashtagsOnly) {
        // Applies to completion in the text; the strip passes false and keeps tags that would not
        // scan as a hashtag. A tag without a name is dropped here.
        std::erase_if(results, [this](const std::shared_ptr<VLTag>& tag) {
            const auto name = tag->name();
            return !name || !completion_ || !completion_->isValidHashtagName(*name);
        });
    }
    // The new list goes in before the reload, because the data source reads it and a picked row is
    // an index into it.
    autoCompleteResults = std::move(results);
    autoCompleteTable->reloadData();
    if (autoCompleteResults.empty()) {
        unpinAutoCompleteTable();
    } else {
        pinAutoCompleteTableToRect(rect);
    }
}

void EntryEditController::pinAutoCompleteTableToRect(const Rect& rect) {
    // An unchanged rectangle leaves the table's scroll position alone. An empty rectangle stands
    // for "not pinned", so it can't be pinned.
    if (rect == pinnedRect_) {
        return;
    }
    autoCompleteTable->setContentOffset({0, -autoCompleteTable->contentInset().top});
    autoCompleteTable->setHidden(false);
    entryField->scrollsToTop = false;
    entryField->showsVerticalScrollIndicator = false;
    editView->setHidden(true);
    // Saved only on the first pin; when the table moves from one rectangle to another, the content
    // size is already the enlarged one.
    if (pinnedRect_ == Rect{}) {
        savedContentSize_ = entryField->contentSize();
    }
    // Room below the text, so that it can scroll the rectangle up to the top; never less than
    // the text needs.
    const double height = entryField->frame().height + rect.y - entryField->contentInset().bottom;
    // With a frame 600 high, a rectangle at 400 and a bottom inset of 50, the content becomes at
    // least 950 high; a text of 1200 keeps its 1200.
    entryField->setContentSize(
        {savedContentSize_.width, std::max(savedContentSize_.height, height)});
    // Set before positioning, which reads it.
    pinnedRect_ = rect;
    positionAutoCompleteTable();
}

void EntryEditController::unpinAutoCompleteTable() {
    // When nothing is pinned there is no saved content size to put back, so repeated calls do
    // nothing.
    if (pinnedRect_ == Rect{} || !entryField) {
        return;
    }
    autoCompleteTable->setHidden(true);
    entryField->setContentSize(savedContentSize_);
    entryField->scrollsToTop = true;
    entryField->showsVerticalScrollIndicator = true;
    // Full screen keeps the bar hidden.
    editView->setHidden(isFullscreen_);
    // Marks the table as unpinned, so the next pin saves the content size afresh.
    pinnedRect_ = Rect{};
}

void EntryEditController::positionAutoCompleteTable() {
    if (!entryField) {
        return;
    }
    // The pinned rectangle is in the text's coordinates and moves as the text scrolls, so the
    // frame has to be worked out again after each scroll.
    const Rect under = entryField->convertRectToView(pinnedRect_, &view());
    const double top = under.y + under.height;
    const double keyboardTop = currentKeyboardTop();
    const double bottom = keyboardTop > 0 ? keyboardTop : view().bounds().height;
    // Across the editor's own width: the table is the root view's subview.
    const pf::Rect bounds = view().bounds();
    // The height stops at zero: with the keyboard at 500, a top of 300 leaves 200, and a top of
    // 520 leaves 0, not -20.
    autoCompleteTable->setFrame({bounds.x, top, bounds.width, std::max(0.0, bottom - top)});
}

void EntryEditController::didSelectAutoCompleteRow(size_t row) {
    if (row >= autoCompleteResults.size()) {
        return;
    }
    // Copied before the text is edited, so that a later change to the results can't affect the tag
    // that is submitted.
    const std::string name = autoCompleteResults[row]->name().value_or("");
    // When the text isn't being edited, as when typing in the strip, it stays as it is and only
    // the tag is submitted.
    if (entryField->isFirstResponder()) {
        const Range hashtag = rangeOfCurrentHashtag();
        if (hashtag.location != Range::kNotFound) {
            replaceEntryTextCharsInRange(hashtag, name + " ");
        }
    }
    tagsView->submitTag(name);
}

void EntryEditController::replaceEntryTextCharsInRange(Range range, const std::string& text) {
    // The change is noted only when the editor reports that the replacement took place.
    if (entryField->editor().replace(range, text)) {
        noteEntryTextChange();
    }
}
