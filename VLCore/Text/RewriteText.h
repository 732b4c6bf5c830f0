// RewriteText: the text between the renderer's rewrites, in UTF-8 and in the UTF-16 units that
// the expressions and entity ranges count in. The two are kept in step through every
// replacement, so that one render converts the text once, not once per rewrite. A renderer
// keeps one across renders: its memory is reused, so a long entry does not take fresh pages
// (and their faults) on every render.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Range.h"

class RewriteText {
  public:
    RewriteText() = default;
    explicit RewriteText(std::string text) : utf8_(std::move(text)) {}

    // Starts over with `text`, in the memory of earlier texts.
    void reset(std::string_view text);

    const std::string& utf8() const { return utf8_; }
    // The UTF-8 text to change in place; its units are converted again on next use.
    std::string& editUTF8() {
        converted_ = false;
        return utf8_;
    }
    std::string take() { return std::move(utf8_); }
    // The units of the text, converted on first use.
    const std::u16string& utf16();

    // Replaces each of `ranges` (UTF-16 units, ascending, not overlapping) by the string paired
    // with it, in both forms. False, with nothing changed, when a range is out of bounds or
    // out of order.
    bool replace(const std::vector<pf::Range>& ranges, const std::vector<std::string>& strings);

    // Whether the units are read again after the next replacements. When not, a replacement
    // changes only the UTF-8 text and leaves the units to be converted on next use: the last
    // rewrite of a render need not keep a second copy of a long text in step. Starts true
    // with every text.
    void setUnitsNeededLater(bool needed) { unitsNeededLater_ = needed; }

    // Gives back memory beyond `bytes` of UTF-8 text, after an unusually long text.
    void trim(size_t bytes);

  private:
    // `ranges` in bytes into byteRanges_: counted from the units when they tell the bytes
    // and no range cuts a character, else walked through the bytes.
    bool byteRangesFromUnits(const std::vector<pf::Range>& ranges);
    bool byteRangesFromBytes(const std::vector<pf::Range>& ranges);

    std::string utf8_;
    std::u16string units_;
    bool converted_ = false;
    bool unitsTellBytes_ = false;
    bool unitsNeededLater_ = true;
    // The other halves of the replacements, kept for their memory.
    std::string spareUTF8_;
    std::u16string spareUnits_;
    std::vector<pf::Range> byteRanges_;
};
