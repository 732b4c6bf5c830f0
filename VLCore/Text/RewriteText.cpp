#include "VLCore/Text/RewriteText.h"

#include <cstdint>

#include "platform/foundation/UTF16.h"

namespace {

// The UTF-8 bytes of the units: one, two or three a unit, and a surrogate is half of a
// four-byte character. Without branches, so that the loop runs many units at a time.
size_t utf8Width(std::u16string_view units) {
    size_t bytes = units.size();
    constexpr size_t kBlock = 1 << 15;  // the count of a block fits its narrow sum
    for (size_t from = 0; from < units.size(); from += kBlock) {
        uint32_t extra = 0;
        for (char16_t unit : units.substr(from, kBlock)) {
            extra += uint32_t(unit >= 0x80) +
                     (uint32_t(unit >= 0x800) & uint32_t((unit & 0xF800) != 0xD800));
        }
        bytes += extra;
    }
    return bytes;
}

bool splitsPair(const std::u16string& units, size_t at) {
    return at > 0 && at < units.size() && (units[at] & 0xFC00) == 0xDC00 &&
           (units[at - 1] & 0xFC00) == 0xD800;
}

}  // namespace

void RewriteText::reset(std::string_view text) {
    utf8_.assign(text);
    converted_ = false;
    unitsNeededLater_ = true;
}

const std::u16string& RewriteText::utf16() {
    if (!converted_) {
        units_.clear();
        pf::UTF16::appendFromUTF8(units_, utf8_);
        converted_ = true;
        // A byte that is not UTF-8 becomes U+FFFD, three bytes for one to three: only when no
        // such byte changed the length do the units tell the bytes.
        unitsTellBytes_ = utf8Width(units_) == utf8_.size();
    }
    return units_;
}

bool RewriteText::replace(const std::vector<pf::Range>& ranges,
                          const std::vector<std::string>& strings) {
    if (ranges.size() != strings.size()) {
        return false;
    }
    if (ranges.empty()) {
        return true;
    }
    // Every range in bytes first, so that a bad one changes nothing.
    if (!byteRangesFromUnits(ranges) && !byteRangesFromBytes(ranges)) {
        return false;
    }
    size_t removed = 0, inserted = 0;
    for (size_t i = 0; i < ranges.size(); ++i) {
        removed += byteRanges_[i].length;
        inserted += strings[i].size();
    }
    spareUTF8_.clear();
    spareUTF8_.reserve(utf8_.size() - removed + inserted);
    size_t cursor = 0;
    for (size_t i = 0; i < byteRanges_.size(); ++i) {
        spareUTF8_.append(utf8_, cursor, byteRanges_[i].location - cursor);
        spareUTF8_ += strings[i];
        cursor = byteRanges_[i].end();
    }
    spareUTF8_.append(utf8_, cursor);
    utf8_.swap(spareUTF8_);
    if (converted_ && !unitsNeededLater_) {
        converted_ = false;  // converted again only if asked for after all
    } else if (converted_) {
        // Every kept piece starts and ends where a character does, so its units are the
        // matching slice of the old units: only the inserted strings need converting.
        spareUnits_.clear();
        spareUnits_.reserve(units_.size() + inserted);
        cursor = 0;
        for (size_t i = 0; i < ranges.size(); ++i) {
            spareUnits_.append(units_, cursor, ranges[i].location - cursor);
            const size_t from = spareUnits_.size();
            pf::UTF16::appendFromUTF8(spareUnits_, strings[i]);
            unitsTellBytes_ =
                unitsTellBytes_ &&
                utf8Width(std::u16string_view(spareUnits_).substr(from)) == strings[i].size();
            cursor = ranges[i].end();
        }
        spareUnits_.append(units_, cursor);
        units_.swap(spareUnits_);
    }
    return true;
}

bool RewriteText::byteRangesFromUnits(const std::vector<pf::Range>& ranges) {
    if (!converted_ || !unitsTellBytes_) {
        return false;
    }
    byteRanges_.clear();
    size_t cursorUnit = 0, cursorByte = 0;
    for (const pf::Range& range : ranges) {
        if (range.location < cursorUnit || range.length > units_.size() ||
            range.location > units_.size() - range.length || splitsPair(units_, range.location) ||
            splitsPair(units_, range.end())) {
            return false;  // the careful way decides
        }
        std::u16string_view units(units_);
        size_t start =
            cursorByte + utf8Width(units.substr(cursorUnit, range.location - cursorUnit));
        size_t length = utf8Width(units.substr(range.location, range.length));
        byteRanges_.push_back({start, length});
        cursorByte = start + length;
        cursorUnit = range.end();
    }
    return true;
}

bool RewriteText::byteRangesFromBytes(const std::vector<pf::Range>& ranges) {
    byteRanges_.clear();
    size_t cursorUnit = 0, cursorByte = 0;
    for (const pf::Range& range : ranges) {
        if (range.location < cursorUnit) {
            return false;  // overlapping or out of order
        }
        auto bytes = pf::UTF16::byteRange(std::string_view(utf8_).substr(cursorByte),
                                          {range.location - cursorUnit, range.length});
        if (!bytes) {
            return false;  // out of bounds
        }
        byteRanges_.push_back({cursorByte + bytes->location, bytes->length});
        cursorByte += bytes->end();
        cursorUnit = range.end();
    }
    return true;
}

void RewriteText::trim(size_t bytes) {
    for (std::string* text : {&utf8_, &spareUTF8_}) {
        if (text->capacity() > bytes) {
            std::string().swap(*text);
        }
    }
    for (std::u16string* units : {&units_, &spareUnits_}) {
        if (units->capacity() > bytes) {
            std::u16string().swap(*units);
        }
    }
    converted_ = false;
}
