// Case-blind header fields.
#include "platform/net/HTTPHeaders.h"

#include <strings.h>

#include <algorithm>

namespace pf {

// Keeps header fields in a list and matches names by length first, then without case, as string
// views need not end in a null. A lookup joins repeated fields.
bool HTTPHeaders::sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::optional<std::string> HTTPHeaders::value(std::string_view name) const {
    std::optional<std::string> out;
    for (const auto& [key, value] : fields_) {
        if (sameName(key, name)) {
            out = out ? *out + ", " + value : value;
        }
    }
    return out;
}

void HTTPHeaders::set(std::string_view name, std::optional<std::string> value) {
    // All duplicates go, and a new value lands at the end of the list, not in the old position.
    std::erase_if(fields_, [&](const Field& field) { return sameName(field.first, name); });
    if (value) {
        fields_.emplace_back(std::string(name), std::move(*value));
    }
}

void HTTPHeaders::add(std::string_view name, std::string value) {
    for (auto& [key, existing] : fields_) {
        if (sameName(key, name)) {
            // Only the first match is extended.
            existing += ", " + value;
            return;
        }
    }
    fields_.emplace_back(std::string(name), std::move(value));
}

}  // namespace pf
