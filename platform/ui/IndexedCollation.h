// Indexed collation: the alphabetical sections of a list in the current locale ("A" ... "Z"
// and "#" in English), which section a string belongs to, and sorting in the locale's order,
// all through ICU's alphabetic index and collator.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Locale.h"

namespace pf::ui {

class IndexedCollation {
  public:
    // For the current locale; made once per locale.
    static const IndexedCollation& currentCollation();
    explicit IndexedCollation(const pf::Locale& locale);
    ~IndexedCollation();

    const std::vector<std::string>& sectionTitles() const { return titles_; }
    const std::vector<std::string>& sectionIndexTitles() const { return titles_; }
    size_t sectionForSectionIndexTitleAtIndex(size_t index) const { return index; }
    // The section of `key` (letters of other scripts, digits and symbols go to "#").
    size_t sectionForString(const std::string& key) const;
    template <typename T>
    size_t sectionForObject(const T& object,
                            const std::function<std::string(const T&)>& key) const {
        return sectionForString(key(object));
    }
    // Stable, in the locale's order of the keys.
    template <typename T>
    std::vector<T> sortedArrayFromArray(std::vector<T> objects,
                                        const std::function<std::string(const T&)>& key) const {
        std::stable_sort(objects.begin(), objects.end(),
                         [&](const T& a, const T& b) { return compare(key(a), key(b)) < 0; });
        return objects;
    }
    // Negative, zero or positive as the locale orders `a` and `b`.
    int compare(const std::string& a, const std::string& b) const;

  private:
    struct Icu;
    std::unique_ptr<Icu> icu_;
    std::vector<std::string> titles_;
    std::vector<long> bucketSection_;  // ICU bucket -> our section
};

}  // namespace pf::ui
