#include "VLCore/Text/RewriteText.h"

#include "VLCore/Foundation/MultiReplace.h"
#include "platform/foundation/UTF16.h"

const std::u16string& RewriteText::utf16() {
    if (!converted_) {
        units_ = pf::UTF16::fromUTF8(utf8_);
        converted_ = true;
    }
    return units_;
}

bool RewriteText::replace(const std::vector<pf::Range>& ranges,
                          const std::vector<std::string>& strings) {
    auto replaced = stringByReplacingCharactersInRanges(utf8_, ranges, strings);
    if (!replaced) {
        return false;
    }
    if (converted_) {
        // Every kept piece starts and ends where a character does, so its units are the
        // matching slice of the old units: only the inserted strings need converting.
        std::u16string units;
        units.reserve(units_.size());
        size_t cursor = 0;
        for (size_t i = 0; i < ranges.size(); ++i) {
            units.append(units_, cursor, ranges[i].location - cursor);
            units += pf::UTF16::fromUTF8(strings[i]);
            cursor = ranges[i].end();
        }
        units.append(units_, cursor);
        units_ = std::move(units);
    }
    utf8_ = std::move(*replaced);
    return true;
}
