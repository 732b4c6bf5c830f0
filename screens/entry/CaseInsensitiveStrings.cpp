/*
 * Lower-cases the sought string once and each element in turn, then compares the results; the
 * search stops at the first match, while the removal visits the whole array and keeps the rest in
 * order. An empty array gives none.
 */
#include "screens/entry/CaseInsensitiveStrings.h"

#include <algorithm>

#include "platform/foundation/UTF16.h"

std::optional<size_t> indexOfCaseInsensitiveString(const std::vector<std::string>& array,
                                                   const std::string& string) {
    const std::string key = pf::UTF16::lowercase(string);
    for (size_t i = 0; i < array.size(); ++i) {
        if (pf::UTF16::lowercase(array[i]) == key) {
            return i;
        }
    }
    return std::nullopt;
}

void removeCaseInsensitiveString(std::vector<std::string>& array, const std::string& string) {
    const std::string key = pf::UTF16::lowercase(string);
    std::erase_if(array,
                  [&](const std::string& element) { return pf::UTF16::lowercase(element) == key; });
}
