// Tag names compared without regard to case: two names match when their lower-case forms are
// equal (Unicode lower-casing, not case folding, so "Straße" and "STRASSE" stay apart).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// The index of the first element matching `string`, or none.
std::optional<size_t> indexOfCaseInsensitiveString(const std::vector<std::string>& array,
                                                   const std::string& string);

// Removes every element matching `string`.
void removeCaseInsensitiveString(std::vector<std::string>& array, const std::string& string);
