// The edited entry's counts, kept up to date edit by edit: words by the Unicode word rules and
// characters in UTF-16 units. An edit counts again only the paragraphs it touched; the result
// is always that of counting the whole text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class EntryEditCounts {
  public:
    // Counts `units` whole.
    void reset(const std::u16string& units);
    // Brings the counts from the text last given to `units`.
    void update(const std::u16string& units);
    size_t words() const { return words_; }
    size_t characters() const { return units_.size(); }

    // The words of `units` (spaces and punctuation are not words).
    static size_t countWords(std::u16string_view units);

  private:
    std::u16string units_;
    size_t words_ = 0;
};
