// Query-string parsing and writing.
#include "dropbox/Classes/DropboxQueryString.h"

#include "dropbox/Classes/JSON/DBJsonNumber.h"
#include "platform/foundation/URL.h"

namespace {

// Reads a query string into a dictionary of string values and writes a dictionary back as text.
// Reading cuts at "&", then at "=", and decodes the value alone; writing first turns each value
// into text by its type, then escapes key and value.
std::string description(const pf::Value& value) {
    switch (value.type()) {
        case pf::Value::Type::String:
            return *value.string();
        case pf::Value::Type::Integer:
            return std::to_string(*value.integer());
        case pf::Value::Type::Bool:
            return *value.boolean() ? "1" : "0";
        case pf::Value::Type::Real:
            return std::string(DBJsonNumber::fromDouble(*value.real()).text());
        default:
            return value.debugDescription();
    }
}

}  // namespace

pf::Value::Dictionary dictionaryWithQueryString(std::string_view query) {
    pf::Value::Dictionary dictionary;
    size_t start = 0;
    // "<=" allows a pass with start at the very end, as for empty text or after a final "&";
    // substr accepts that position and gives an empty part.
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        std::string_view part = query.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!part.empty()) {
            size_t equals = part.find('=');
            // Without "=", equals is npos and the whole part becomes the key.
            std::string_view key = part.substr(0, equals);
            std::string_view raw;
            if (equals != std::string_view::npos) {
                raw = part.substr(equals + 1);
                // The value stops at a second "=": "a=b=c" stores "b" under "a".
                raw = raw.substr(0, raw.find('='));
            }
            dictionary[std::string(key)] = pf::percentDecode(raw).value_or(std::string(raw));
        }
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return dictionary;
}

std::string urlRepresentation(const pf::Value::Dictionary& dictionary) {
    std::string text;
    for (const auto& [key, value] : dictionary) {
        if (!text.empty()) {
            text += '&';
        }
        text += pf::percentEncode(key, pf::kURLUnreservedOnly);
        text += '=';
        text += pf::percentEncode(description(value), pf::kURLUnreservedOnly);
    }
    return text;
}
