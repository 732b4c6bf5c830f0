// RewriteText: the text between the renderer's rewrites, in UTF-8 and in the UTF-16 units that
// the expressions and entity ranges count in. The two are kept in step through every
// replacement, so that one render converts the text once, not once per rewrite.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Range.h"

class RewriteText {
  public:
    explicit RewriteText(std::string text) : utf8_(std::move(text)) {}

    const std::string& utf8() const { return utf8_; }
    std::string take() { return std::move(utf8_); }
    // The units of the text, converted on first use.
    const std::u16string& utf16();

    // Replaces each of `ranges` (UTF-16 units, ascending, not overlapping) by the string paired
    // with it, in both forms. False, with nothing changed, when a range is out of bounds or
    // out of order.
    bool replace(const std::vector<pf::Range>& ranges, const std::vector<std::string>& strings);

  private:
    std::string utf8_;
    std::u16string units_;
    bool converted_ = false;
};
