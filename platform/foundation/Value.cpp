/*
 * Looks up, edits and renders property-list values through the typed accessors of the variant. A
 * value of the wrong type appears as a null pointer: lookups and erase treat it as absent, while
 * set and append assert. The text form grows in one string passed down by reference, with describe
 * and the array and dictionary helpers calling each other for nested values. Dictionary entries
 * come out in key order, whatever the order of insertion.
 */
#include "platform/foundation/Value.h"

#include <cstdio>
#include <ostream>

#include "platform/foundation/Error.h"

namespace pf {

// The pointer leads into the dictionary itself, so it holds only until that entry is erased or
// this value is assigned anew.
const Value* Value::find(std::string_view key) const {
    const Dictionary* d = dictionary();
    if (!d) {
        return nullptr;
    }
    auto it = d->find(key);
    return it == d->end() ? nullptr : &it->second;
}

Value* Value::find(std::string_view key) {
    // Casting const away is allowed because this overload runs on a non-const value.
    return const_cast<Value*>(static_cast<const Value&>(*this).find(key));
}

const Value& Value::operator[](std::string_view key) const {
    // One static null serves every miss, so the returned reference stays valid and a further
    // lookup on it misses too.
    static const Value null;
    const Value* v = find(key);
    return v ? *v : null;
}

Value& Value::set(std::string key, Value value) {
    // Only null changes type here, so a default-made value can be filled at once while a string or
    // number is never silently replaced.
    if (isNull()) {
        storage_ = Dictionary{};
    }
    Dictionary* d = dictionary();
    PF_ASSERT_PARAM(d != nullptr);
    (*d)[std::move(key)] = std::move(value);
    return *this;
}

bool Value::erase(std::string_view key) {
    Dictionary* d = dictionary();
    if (!d) {
        return false;
    }
    auto it = d->find(key);
    if (it == d->end()) {
        return false;
    }
    d->erase(it);
    return true;
}

Value& Value::append(Value value) {
    if (isNull()) {
        storage_ = Array{};
    }
    Array* a = array();
    PF_ASSERT_PARAM(a != nullptr);
    a->push_back(std::move(value));
    return *this;
}

size_t Value::size() const {
    if (const Array* a = array()) {
        return a->size();
    }
    if (const Dictionary* d = dictionary()) {
        return d->size();
    }
    return 0;
}

namespace {

// Quotes and backslashes get a backslash and a line feed becomes the two characters \n, so a"b
// renders as "a\"b".
void quote(std::string& out, std::string_view s) {
    out += '"';
    for (char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    out += '"';
}

void describe(std::string& out, const Value& v);

void describeReal(std::string& out, double value) {
    char buf[32];
    // Seventeen significant digits are enough to tell any two different doubles apart.
    std::snprintf(buf, sizeof buf, "%.17g", value);
    out += buf;
    // A whole real such as 3 prints as "3" and gets ".0", to differ from the integer 3. The search
    // covers only the text just added, or an earlier dot would count; "e" spares 1e+20 and "n"
    // spares nan and inf.
    if (out.find_first_of(".eEn", out.size() - std::string_view(buf).size()) == std::string::npos) {
        out += ".0";
    }
}

void describeData(std::string& out, const Value::Data& data) {
    out += '<';
    static const char* hex = "0123456789abcdef";
    for (uint8_t b : data) {
        // High half first: the byte 0x4f gives "4f".
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    out += '>';
}

void describeArray(std::string& out, const Value::Array& array) {
    out += '[';
    bool first = true;
    for (const Value& e : array) {
        out += first ? "" : ", ";
        first = false;
        describe(out, e);
    }
    out += ']';
}

void describeDictionary(std::string& out, const Value::Dictionary& dictionary) {
    out += '{';
    bool first = true;
    for (const auto& [k, e] : dictionary) {
        out += first ? "" : ", ";
        first = false;
        quote(out, k);
        out += ": ";
        describe(out, e);
    }
    out += '}';
}

void describe(std::string& out, const Value& v) {
    // type() is the variant's index, so Type must list its members in the variant's order, or the
    // dereferences below would read an empty result.
    switch (v.type()) {
        case Value::Type::Null:
            out += "null";
            break;
        case Value::Type::Bool:
            out += *v.boolean() ? "true" : "false";
            break;
        case Value::Type::Integer:
            out += std::to_string(*v.integer());
            break;
        case Value::Type::Real:
            describeReal(out, *v.real());
            break;
        case Value::Type::String:
            quote(out, *v.string());
            break;
        case Value::Type::Data:
            describeData(out, *v.data());
            break;
        case Value::Type::Date:
            out += "date(" + v.date()->iso8601(true) + ")";
            break;
        case Value::Type::Array:
            describeArray(out, *v.array());
            break;
        case Value::Type::Dictionary:
            describeDictionary(out, *v.dictionary());
            break;
        case Value::Type::Uid:
            out += "uid(" + std::to_string(v.uid()->index) + ")";
            break;
    }
}

}  // namespace

std::string Value::debugDescription() const {
    std::string out;
    describe(out, *this);
    return out;
}

std::ostream& operator<<(std::ostream& os, const Value& value) {
    return os << value.debugDescription();
}

}  // namespace pf
