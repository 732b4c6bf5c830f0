// Query-string building: value text, escaping, flattening and joining.
#include "capture/http/NKQueryString.h"

#include <charconv>

#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"

namespace {

// Turns a parameter value into a query string. NKBuildQueryString flattens nested dictionaries and
// arrays into key-value components, then each component turns its value into text, escapes it and
// puts it after its key, and the pairs are joined with '&'. In values only ASCII letters, digits,
// '-', '.' and '_' stay as they are, so even '~' becomes "%7E".
bool keptInQueryValue(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

void requireUTF8(unsigned encoding) {
    PF_ASSERT_PARAM(encoding == NKUTF8StringEncoding);
}

}  // namespace

std::string NKQueryValueText(const pf::Value& value) {
    switch (value.type()) {
        case pf::Value::Type::String:
            return *value.string();
        case pf::Value::Type::Integer:
            return std::to_string(*value.integer());
        case pf::Value::Type::Real: {
            char buffer[64];
            // The shortest text of a double fits well within 64 characters, so the result needs no
            // error check. to_chars writes no terminator, hence the end pointer.
            auto result = std::to_chars(buffer, buffer + sizeof buffer, *value.real());
            return std::string(buffer, result.ptr);
        }
        case pf::Value::Type::Bool:
            return *value.boolean() ? "1" : "0";
        case pf::Value::Type::Data:
            return std::string(value.data()->begin(), value.data()->end());
        case pf::Value::Type::Null:
            return "";
        default:
            // Flattening takes dictionaries and arrays apart first, so they get here only when a
            // caller passes one directly.
            return value.debugDescription();
    }
}

std::string NKEscapeQueryValue(std::string_view text, unsigned encoding) {
    requireUTF8(encoding);
    // Decoding first keeps escapes from being escaped twice: "a%20b" becomes "a b" and then
    // "a%20b" again, not "a%2520b". When decoding gives nothing, the text is escaped as it stands.
    std::optional<std::string> decoded = pf::percentDecode(text);
    std::string_view source = decoded ? std::string_view(*decoded) : text;
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(source.size());
    // The unsigned type keeps bytes above 127 positive, so the shift below gives an index from 0
    // to 15. A space, 32, gives 2 and 0, hence "%20".
    for (unsigned char c : source) {
        if (keptInQueryValue(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

std::string NKQueryStringComponent::URLEncodedStringValueWithEncoding(unsigned encoding) const {
    return keyText() + "=" + NKEscapeQueryValue(NKQueryValueText(value_), encoding);
}

// Recurses with the key built so far. {"a": {"b": [1, 2]}} goes through "a" and "a[b]" to
// "a[b][]", giving a[b][]=1 and a[b][]=2. An empty dictionary or array adds no component, while a
// null value adds one with empty text.
std::vector<NKQueryStringComponent> NKFlattenQueryComponents(std::optional<std::string> key,
                                                             const pf::Value& value) {
    std::vector<NKQueryStringComponent> components;
    auto append = [&](std::vector<NKQueryStringComponent> more) {
        components.insert(components.end(), std::make_move_iterator(more.begin()),
                          std::make_move_iterator(more.end()));
    };
    if (const pf::Value::Dictionary* dictionary = value.dictionary()) {
        for (const auto& [nestedKey, nestedValue] : *dictionary) {
            append(NKFlattenQueryComponents(key ? *key + "[" + nestedKey + "]" : nestedKey,
                                            nestedValue));
        }
    } else if (const pf::Value::Array* array = value.array()) {
        std::string childKey = key.value_or("(null)") + "[]";
        for (const pf::Value& element : *array) {
            append(NKFlattenQueryComponents(childKey, element));
        }
    } else {
        components.emplace_back(std::move(key), value);
    }
    return components;
}

std::string NKBuildQueryString(const pf::Value& parameters, unsigned encoding) {
    std::string query;
    for (const NKQueryStringComponent& component :
         NKFlattenQueryComponents(std::nullopt, parameters)) {
        // Each component has at least its '=', so the query is empty only before the first one.
        if (!query.empty()) {
            query += '&';
        }
        query += component.URLEncodedStringValueWithEncoding(encoding);
    }
    return query;
}
