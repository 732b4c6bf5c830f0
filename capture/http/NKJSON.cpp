// JSON encoding and decoding for the HTTP client.
#include "capture/http/NKJSON.h"

#include <charconv>

#include "dropbox/Classes/JSON/DBJSON.h"

namespace {

// Converts between property-list values and JSON text by way of the JSON library. Decoding parses
// the whole text first, then toValue() rebuilds the tree recursively, with numberValue() choosing
// between integer and floating point. Encoding hands the value straight to the library's writer.
pf::Value numberValue(const DBJsonNumber& number) {
    std::string_view text = number.text();
    int64_t integer = 0;
    auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), integer);
    // An integer must use up the whole text and fit 64 bits. "12" does; "12.5" stops at the point
    // and "1e3" at the e, and 99999999999999999999 is out of range, so these become doubles.
    if (failure == std::errc() && end == text.data() + text.size()) {
        return pf::Value(integer);
    }
    return pf::Value(number.doubleValue());
}

pf::Value toValue(const DBJsonValue& json) {
    switch (json.type()) {
        case DBJsonValue::Type::Null:
            return pf::Value();
        case DBJsonValue::Type::Bool:
            return pf::Value(*json.boolean());
        case DBJsonValue::Type::Number:
            return numberValue(*json.number());
        case DBJsonValue::Type::String:
            return pf::Value(*json.string());
        case DBJsonValue::Type::Array: {
            pf::Value::Array array;
            for (const DBJsonValue& element : *json.array()) {
                array.push_back(toValue(element));
            }
            return pf::Value(std::move(array));
        }
        case DBJsonValue::Type::Object: {
            pf::Value::Dictionary dictionary;
            for (const DBJsonMember& member : json.object()->members()) {
                // Assignment lets a later member replace an earlier one with the same key.
                dictionary[member.key] = toValue(member.value);
            }
            return pf::Value(std::move(dictionary));
        }
    }
    return pf::Value();
}

}  // namespace

std::optional<std::string> NKJSONEncodeObject(const pf::Value& object, pf::Error* error) {
    DBJsonWriter writer;
    std::optional<std::string> text = writer.stringWithObject(object);
    // With an empty trace there is no entry to read, and `error` is left untouched.
    if (!text && !writer.errorTrace().empty()) {
        pf::setError(error, *writer.errorTrace().back());
    }
    return text;
}

std::optional<pf::Value> NKJSONDecodeData(std::string_view data, pf::Error* error) {
    DBJSON json;
    std::optional<DBJsonValue> parsed = json.objectWithString(data, error);
    if (!parsed) {
        return std::nullopt;
    }
    return toValue(*parsed);
}
