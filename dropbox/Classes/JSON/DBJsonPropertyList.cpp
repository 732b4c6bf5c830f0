// JSON values to and from property-list values.
#include "dropbox/Classes/JSON/DBJsonPropertyList.h"

#include <cmath>

namespace {

// Converts recursively between JSON values and property-list values, one switch over the source's
// type for each direction. The two directions are not exact inverses: going to a property list
// drops nulls inside containers, while coming back keeps a null for each element or member without
// a JSON form. Numbers written as plain integers that fit 64 bits stay integers, and the others go
// through double and may lose digits. Thus 9223372036854775808 is clamped to 9223372036854775807
// by int64Value(), no longer equals its source and becomes a real; 1.0 is a real because of its
// point.
pf::Value numberToPropertyList(const DBJsonNumber& number) {
    std::string_view text = number.text();
    bool integral = text.find_first_of(".eE") == std::string_view::npos;
    int64_t integer = number.int64Value();
    if (integral && DBJsonNumber::fromInteger(integer) == number) {
        return integer;
    }
    return number.doubleValue();
}

}  // namespace

pf::Value DBJsonToPropertyList(const DBJsonValue& value) {
    switch (value.type()) {
        case DBJsonValue::Type::Null:
            return pf::Value();
        case DBJsonValue::Type::Bool:
            return *value.boolean();
        case DBJsonValue::Type::Number:
            return numberToPropertyList(*value.number());
        case DBJsonValue::Type::String:
            return *value.string();
        case DBJsonValue::Type::Array: {
            pf::Value::Array array;
            for (const DBJsonValue& element : *value.array()) {
                // Later elements move down when a null is skipped: [1, null, 2] becomes [1, 2].
                if (!element.isNull()) {
                    array.push_back(DBJsonToPropertyList(element));
                }
            }
            return array;
        }
        case DBJsonValue::Type::Object: {
            pf::Value::Dictionary dictionary;
            for (const DBJsonMember& member : value.object()->members()) {
                if (!member.value.isNull()) {
                    dictionary[member.key] = DBJsonToPropertyList(member.value);
                }
            }
            return dictionary;
        }
    }
    // Each of the types returns above; this covers the path past the switch.
    return pf::Value();
}

DBJsonValue DBJsonFromPropertyList(const pf::Value& value) {
    switch (value.type()) {
        case pf::Value::Type::Bool:
            return *value.boolean();
        case pf::Value::Type::Integer:
            return DBJsonNumber::fromInteger(*value.integer());
        case pf::Value::Type::Real:
            // fromDouble() accepts finite values only, so infinities and NaN have to be turned
            // away first.
            return std::isfinite(*value.real())
                       ? DBJsonValue(DBJsonNumber::fromDouble(*value.real()))
                       : DBJsonValue();
        case pf::Value::Type::String:
            return *value.string();
        case pf::Value::Type::Array: {
            DBJsonValue::Array array;
            for (const pf::Value& element : *value.array()) {
                // An element that converts to null is still added, so the indices of the others do
                // not shift.
                array.push_back(DBJsonFromPropertyList(element));
            }
            return array;
        }
        case pf::Value::Type::Dictionary: {
            std::vector<DBJsonMember> members;
            for (const auto& [key, member] : *value.dictionary()) {
                members.push_back({key, DBJsonFromPropertyList(member)});
            }
            return DBJsonObject(std::move(members));
        }
        default:
            return DBJsonValue();
    }
}
