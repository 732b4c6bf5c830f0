// Index paths of table rows: a section and a row within it, ordered section first.
#pragma once

#include <compare>
#include <cstddef>
#include <string>

namespace pf::ui {

struct IndexPath {
    size_t section = 0;
    size_t row = 0;
    static IndexPath forRow(size_t row, size_t section) { return {section, row}; }
    friend auto operator<=>(const IndexPath&, const IndexPath&) = default;
    // As the platform prints one in its messages: "{length = 2, path = 0 - 3}".
    std::string description() const {
        return "{length = 2, path = " + std::to_string(section) + " - " + std::to_string(row) + "}";
    }
};

}  // namespace pf::ui
