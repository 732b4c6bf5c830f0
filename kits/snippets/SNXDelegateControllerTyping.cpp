// The steps a typed change goes through in every text control: is it typed input, does the key
// log now end in an abbreviation, and if so the replacement of the abbreviation by the
// expansion; then the key log's bookkeeping.
#include "kits/snippets/SNXDelegateController.h"
#include "kits/snippets/SNXText.h"
#include "kits/snippets/SNXTypedChange.h"

namespace snx {

namespace {

constexpr size_t kNotFound = pf::Range::kNotFound;

}  // namespace

void SNXDelegateController::dropLastCharacter(std::string& log) {
    std::u16string units = text::u16(log);
    size_t length = 1;
    text::codePointBefore(units, units.size(), &length);
    units.resize(units.size() - std::min(length, units.size()));
    log = text::u8(units);
}

std::optional<bool> SNXDelegateController::expandTyped(Change& change) {
    const size_t location = change.range.location;
    const size_t length = change.range.length;
    const bool resume = lastRange.location == kNotFound && length != 0 && keyLog && keyLog->empty();
    const bool typed =
        ((lastRange.location == kNotFound || lastRange.location < location) && length < 2) ||
        (location == lastRange.location && length == 0 && lastRange.length == 1) || resume ||
        change.cleared;
    std::optional<bool> consumed;
    if (typed) {
        consumed = lookUpTyped(change);
    }
    size_t logged = location;
    if (location == lastRange.location && length == 1 && keyLog && !keyLog->empty()) {
        dropLastCharacter(*keyLog);
        logged = location == 0 ? 0 : location - 1;
    }
    lastRange = {logged, length};
    return consumed;
}

std::optional<bool> SNXDelegateController::lookUpTyped(Change& change) {
    if (!keyLog) {
        initController();
    }
    *keyLog += text::u8(change.typed);
    const bool immediate =
        !valueForSetting("ExpandImmediately") || boolForSetting("ExpandImmediately");
    bool spaceTaken = false;
    if (!immediate) {
        if (change.typed != u" ") {
            return std::nullopt;
        }
        if (text::u16(*keyLog).size() > 1) {
            keyLog->pop_back();
            spaceTaken = true;
        }
    }
    SNXSnippet::Ptr snippet;
    size_t distance = kNotFound;
    std::optional<std::string> expansion = handleAbbreviation(*keyLog, &snippet, &distance);
    if (!expansion || !snippet) {
        if (spaceTaken) {
            *keyLog += " ";
        }
        return std::nullopt;
    }
    if (distance == kNotFound) {
        distance = 0;
    }
    // The text as it will be once the typed change is in.
    std::u16string working = *change.text;
    const size_t location = change.range.location;
    if (location > working.size() || change.range.length > working.size() - location) {
        clearKeyLog();
        return std::nullopt;
    }
    working.replace(location, change.range.length, change.typed);
    const size_t replaced = text::u16(snippet->abbreviation()).size() + (immediate ? 0 : 1);
    const size_t typedEnd = location + change.typed.size();
    // The key log can hold characters no longer in the text: then there is nothing to replace.
    if (replaced > typedEnd) {
        clearKeyLog();
        return std::nullopt;
    }
    const size_t start = typedEnd - replaced;
    // Only the abbreviation as it was typed is replaced: text that merely ends like the log,
    // after a change the log did not follow, stays as the user wrote it.
    const std::u16string logged = text::u16(*keyLog) + (spaceTaken ? u" " : u"");
    if (logged.size() < replaced ||
        working.compare(start, replaced, logged, logged.size() - replaced, replaced) != 0) {
        clearKeyLog();
        return std::nullopt;
    }
    const std::u16string expanded = text::u16(*expansion);
    // The text's length once expanded, before the working text moves on.
    const long expandedLength = long(working.size() - replaced + expanded.size());
    if (change.hasNext) {
        change.setWorking(working);
        if (!change.askNext({start, replaced}, *expansion)) {
            change.refused();
            return false;
        }
    }
    const std::u16string old = working.substr(start, replaced);
    change.replace(std::move(working), {start, replaced}, old, {start, expanded.size()}, expanded);
    if (change.place) {
        const size_t caret = start + expanded.size() - std::min(distance, expanded.size());
        change.place(caret, std::min(expandedLength, long(caret) - 1));
    }
    clearKeyLog();
    playSoundIfWanted();
    return false;
}

}  // namespace snx
