#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace sqldb_detail {

// SQL names compare case-insensitively in ASCII only, as SQLite does.
inline std::string lowercased(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

}  // namespace sqldb_detail
