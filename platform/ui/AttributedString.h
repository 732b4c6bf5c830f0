// Text with attributes over UTF-16 ranges, the way the platform's attributed strings count.
// Runs of equal attributes are merged, so equal strings compare equal however they were built.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Range.h"
#include "platform/ui/TextAttributes.h"

namespace pf::ui {

class AttributedString {
  public:
    AttributedString() = default;
    explicit AttributedString(std::string_view utf8, const TextAttributes& attributes = {});
    explicit AttributedString(std::u16string text, const TextAttributes& attributes = {});

    // The text as UTF-8 and as UTF-16.
    std::string string() const;
    const std::u16string& utf16() const { return text_; }
    size_t length() const { return text_.size(); }

    // The attributes at `index` (< length) and, when asked, the longest range around it that
    // carries exactly them.
    const TextAttributes& attributesAtIndex(size_t index, Range* effectiveRange = nullptr) const;
    // One attribute at `index` and the range around it with the same value (or without it).
    const AttributeValue* attributeAtIndex(const std::string& key, size_t index,
                                           Range* effectiveRange = nullptr) const;
    template <typename T>
    std::optional<T> attributeAs(const std::string& key, size_t index,
                                 Range* effectiveRange = nullptr) const {
        const AttributeValue* value = attributeAtIndex(key, index, effectiveRange);
        if (!value || !std::holds_alternative<T>(*value)) {
            return std::nullopt;
        }
        return std::get<T>(*value);
    }

    // Calls `visitor` for each run of equal attributes inside `range`, cut to it.
    void enumerateAttributes(
        Range range, const std::function<void(const TextAttributes&, Range)>& visitor) const;

    AttributedString attributedSubstring(Range range) const;

    // Ranges past the end are cut to it.
    void setAttributes(const TextAttributes& attributes, Range range);
    void addAttribute(const std::string& key, const AttributeValue& value, Range range);
    void addAttributes(const TextAttributes& attributes, Range range);
    void removeAttribute(const std::string& key, Range range);
    void append(const AttributedString& other);
    void deleteCharacters(Range range);

    Range wholeRange() const { return {0, text_.size()}; }
    friend bool operator==(const AttributedString&, const AttributedString&) = default;

  private:
    struct Run {
        size_t length;
        TextAttributes attributes;
        friend bool operator==(const Run&, const Run&) = default;
    };
    Range clamp(Range range) const;
    // Splits runs so that `offset` falls on a run boundary; returns the index of the run
    // starting there.
    size_t splitAt(size_t offset);
    void mutate(Range range, const std::function<void(TextAttributes&)>& change);
    void coalesce();

    std::u16string text_;
    std::vector<Run> runs_;
};

}  // namespace pf::ui
