// Attributed strings: runs of attributes over UTF-16 text.
#include "platform/ui/AttributedString.h"

#include <algorithm>

#include "platform/foundation/UTF16.h"

namespace pf::ui {

namespace {

// Keeps UTF-16 text beside a list of runs that store only lengths, so a run's position is the sum
// of the lengths before it. The lengths add up to the text's size, and no run is empty or equal to
// its neighbour. Attribute edits go through mutate, which clamps the range, splits runs at both
// ends, changes those between and merges equal neighbours again. Lookups walk the runs from the
// front and return references into them, which an edit can invalidate.
const TextAttributes& emptyAttributes() {
    static const TextAttributes empty;
    return empty;
}

}  // namespace

AttributedString::AttributedString(std::string_view utf8, const TextAttributes& attributes)
    : AttributedString(UTF16::fromUTF8(utf8), attributes) {}

AttributedString::AttributedString(std::u16string text, const TextAttributes& attributes)
    : text_(std::move(text)) {
    if (!text_.empty()) {
        runs_.push_back({text_.size(), attributes});
    }
}

std::string AttributedString::string() const {
    return UTF16::toUTF8(text_);
}

// With runs of 3 and 4 units, index 5 passes the first run and reports {3, 4}. An index past the
// end gets the shared empty set and a zero-length range.
const TextAttributes& AttributedString::attributesAtIndex(size_t index,
                                                          Range* effectiveRange) const {
    size_t start = 0;
    for (const Run& run : runs_) {
        if (index < start + run.length) {
            if (effectiveRange) {
                *effectiveRange = {start, run.length};
            }
            return run.attributes;
        }
        start += run.length;
    }
    if (effectiveRange) {
        *effectiveRange = {index, 0};
    }
    return emptyAttributes();
}

const AttributeValue* AttributedString::attributeAtIndex(const std::string& key, size_t index,
                                                         Range* effectiveRange) const {
    Range runRange;
    const TextAttributes& here = attributesAtIndex(index, &runRange);
    auto it = here.find(key);
    const AttributeValue* value = it == here.end() ? nullptr : &it->second;
    if (effectiveRange) {
        // When the key is absent at the index, a neighbour matches if it lacks the key too.
        auto same = [&](const TextAttributes& other) {
            auto found = other.find(key);
            return value ? found != other.end() && found->second == *value : found == other.end();
        };
        // Widen over neighbouring runs that agree on this one key.
        size_t start = runRange.location, end = runRange.end();
        Range probe;
        // Each probe lands in the run just before and jumps to its start, so the loop steps by
        // runs, not by units.
        while (start > 0 && same(attributesAtIndex(start - 1, &probe))) {
            start = probe.location;
        }
        while (end < text_.size() && same(attributesAtIndex(end, &probe))) {
            end = probe.end();
        }
        *effectiveRange = {start, end - start};
    }
    return value;
}

// The visitor gets positions in the whole string, not relative to `range`: with runs of 3 and 4,
// the range {2, 3} yields {2, 1} and {3, 2}. It must not edit this string, as the loop is walking
// its runs.
void AttributedString::enumerateAttributes(
    Range range, const std::function<void(const TextAttributes&, Range)>& visitor) const {
    range = clamp(range);
    size_t start = 0;
    for (const Run& run : runs_) {
        size_t from = std::max(start, range.location);
        size_t to = std::min(start + run.length, range.end());
        if (from < to) {
            visitor(run.attributes, {from, to - from});
        }
        start += run.length;
        if (start >= range.end()) {
            break;
        }
    }
}

AttributedString AttributedString::attributedSubstring(Range range) const {
    range = clamp(range);
    AttributedString result;
    result.text_ = text_.substr(range.location, range.length);
    enumerateAttributes(range, [&](const TextAttributes& attributes, Range part) {
        result.runs_.push_back({part.length, attributes});
    });
    result.coalesce();
    return result;
}

Range AttributedString::clamp(Range range) const {
    size_t start = std::min(range.location, text_.size());
    // Compares with what is left instead of adding first, so a huge length can't overflow. In a
    // text of 5, {3, 10} becomes {3, 2} and {9, 1} becomes {5, 0}.
    size_t end = range.length > text_.size() - start ? text_.size() : start + range.length;
    return {start, end - start};
}

size_t AttributedString::splitAt(size_t offset) {
    size_t start = 0;
    for (size_t i = 0; i < runs_.size(); ++i) {
        if (offset == start) {
            return i;
        }
        if (offset < start + runs_[i].length) {
            // The tail is built while the run still has its full length: offset 2 in a run of 5
            // leaves 2 and a tail of 3.
            Run tail{start + runs_[i].length - offset, runs_[i].attributes};
            runs_[i].length = offset - start;
            runs_.insert(runs_.begin() + long(i) + 1, std::move(tail));
            return i + 1;
        }
        start += runs_[i].length;
    }
    // An offset at the end of the text gives the index past the last run, which callers use as an
    // exclusive bound.
    return runs_.size();
}

void AttributedString::mutate(Range range, const std::function<void(TextAttributes&)>& change) {
    range = clamp(range);
    if (range.length == 0) {
        return;
    }
    // The front is split first: a split inserts a run, which would shift an index already taken
    // further on. One run of 10 with the range {2, 3} becomes 2, 3, 5, with first = 1 and last =
    // 2.
    size_t first = splitAt(range.location);
    size_t last = splitAt(range.end());
    for (size_t i = first; i < last; ++i) {
        change(runs_[i].attributes);
    }
    coalesce();
}

void AttributedString::coalesce() {
    std::vector<Run> merged;
    for (Run& run : runs_) {
        if (run.length == 0) {
            continue;
        }
        if (!merged.empty() && merged.back().attributes == run.attributes) {
            merged.back().length += run.length;
        } else {
            merged.push_back(std::move(run));
        }
    }
    runs_ = std::move(merged);
}

// Replaces the whole set, so keys missing from `attributes` are dropped; the add methods keep
// them.
void AttributedString::setAttributes(const TextAttributes& attributes, Range range) {
    mutate(range, [&](TextAttributes& current) { current = attributes; });
}

void AttributedString::addAttribute(const std::string& key, const AttributeValue& value,
                                    Range range) {
    mutate(range, [&](TextAttributes& current) { current[key] = value; });
}

void AttributedString::addAttributes(const TextAttributes& attributes, Range range) {
    mutate(range, [&](TextAttributes& current) {
        for (const auto& [key, value] : attributes) {
            current[key] = value;
        }
    });
}

// Runs that differed only in this key become equal and are merged by mutate.
void AttributedString::removeAttribute(const std::string& key, Range range) {
    mutate(range, [&](TextAttributes& current) { current.erase(key); });
}

void AttributedString::append(const AttributedString& other) {
    text_ += other.text_;
    runs_.insert(runs_.end(), other.runs_.begin(), other.runs_.end());
    // The last old run and the first added one may be equal, which would break the merged form
    // that comparison relies on.
    coalesce();
}

void AttributedString::deleteCharacters(Range range) {
    range = clamp(range);
    if (range.length == 0) {
        return;
    }
    size_t first = splitAt(range.location);
    size_t last = splitAt(range.end());
    // Runs and text must lose the same units, or the lengths no longer add up to the text.
    runs_.erase(runs_.begin() + long(first), runs_.begin() + long(last));
    text_.erase(range.location, range.length);
    coalesce();
}

}  // namespace pf::ui
