/*
 * Builds the result in one pass from left to right, copying the text between ranges and putting
 * each string in place of its range. Ranges count UTF-16 units while the text is UTF-8, so a
 * cursor advances in both measures together. The inserted positions are gathered locally and
 * handed over only on success.
 */
#include "VLCore/Foundation/MultiReplace.h"

#include "platform/foundation/UTF16.h"

namespace {

bool invalid(pf::Error* error, const char* reason) {
    return pf::setError(error, pf::Error(kInvalidArgumentErrorDomain, 0, reason, reason));
}

}  // namespace

std::optional<std::string> stringByReplacingCharactersInRanges(
    std::string_view text, const std::vector<pf::Range>& ranges,
    const std::vector<std::string>& strings, std::vector<pf::Range>* newRanges, pf::Error* error) {
    PF_ASSERT_PARAM(ranges.size() == strings.size() &&
                    "ranges and replacements have different element counts");
    // Cleared before the ranges are checked, so a failed call leaves no stale positions behind.
    if (newRanges) {
        newRanges->clear();
    }
    if (ranges.empty()) {
        return std::string(text);
    }
    std::string result;
    result.reserve(text.size());
    std::vector<pf::Range> inserted;
    size_t resultUnits = 0;
    // The cursor, in both units: everything before it is copied or replaced.
    size_t cursorUnit = 0, cursorByte = 0;
    for (size_t i = 0; i < ranges.size(); ++i) {
        const pf::Range& range = ranges[i];
        // The cursor is the end of the previous range, so this catches unordered ranges as well as
        // overlaps, and keeps the subtraction below from going under zero.
        if (range.location < cursorUnit) {
            invalid(error, "overlapping ranges not allowed");
            return std::nullopt;
        }
        std::string_view rest = text.substr(cursorByte);
        // Converted relative to the unread rest. In "a😀b", range {1, 2} gives bytes {1, 4}, and
        // the cursor moves to unit 3, byte 5.
        auto bytes = pf::UTF16::byteRange(rest, {range.location - cursorUnit, range.length});
        if (!bytes) {
            invalid(error, "range out of bounds");
            return std::nullopt;
        }
        std::string_view kept = rest.substr(0, bytes->location);
        result.append(kept);
        resultUnits += pf::UTF16::length(kept);
        result.append(strings[i]);
        size_t stringUnits = pf::UTF16::length(strings[i]);
        resultUnits += stringUnits;
        inserted.push_back({resultUnits - stringUnits, stringUnits});
        cursorByte += bytes->end();
        cursorUnit = range.end();
    }
    result.append(text.substr(cursorByte));
    if (newRanges) {
        *newRanges = std::move(inserted);
    }
    return result;
}
