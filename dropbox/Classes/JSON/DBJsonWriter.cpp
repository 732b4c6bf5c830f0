// The JSON writer: one append step per kind of value, shared by both value types.
#include "dropbox/Classes/JSON/DBJsonWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "dropbox/Classes/JSON/DBJsonUTF8.h"

namespace {

// Turns a value tree of either type into JSON text by recursion. The public calls all go through
// write, which resets the error trace and the depth, and appendValue then picks the step for the
// value's type; arrays and objects call appendValue again for their contents. Every step appends
// to the same string and returns false on failure, which stops the whole walk, and write then
// drops the partial text. The reasons stay in the error trace until the next write, so a caller
// must read them before that.
bool isContainer(const pf::Value& value) {
    return value.array() || value.dictionary();
}

bool isContainer(const DBJsonValue& value) {
    return value.isContainer();
}

bool needsEscaping(std::string_view string) {
    return std::any_of(string.begin(), string.end(), [](char ch) {
        // Without the cast, bytes of 0x80 and above would be negative where char is signed, and
        // all non-ASCII text would count as control characters.
        return static_cast<unsigned char>(ch) < 0x20 || ch == '"' || ch == '\\';
    });
}

}  // namespace

std::optional<std::string> DBJsonWriter::stringWithFragment(const DBJsonValue& value) {
    return write(value, false);
}

std::optional<std::string> DBJsonWriter::stringWithFragment(const pf::Value& value) {
    return write(value, false);
}

std::optional<std::string> DBJsonWriter::stringWithObject(const DBJsonValue& value) {
    return write(value, true);
}

std::optional<std::string> DBJsonWriter::stringWithObject(const pf::Value& value) {
    return write(value, true);
}

template <typename V>
std::optional<std::string> DBJsonWriter::write(const V& value, bool objectOnly) {
    clearErrorTrace();
    // Checked after the trace is cleared, so the trace holds this refusal and nothing from an
    // earlier call.
    if (objectOnly && !isContainer(value)) {
        addErrorWithCode(DBJsonErrorFragment, "Not valid type for JSON");
        return std::nullopt;
    }
    // A failed write returns from inside its containers without leaving them, so the depth may
    // still be raised from the last call.
    resetDepth();
    std::string out;
    out.reserve(128);
    if (!appendValue(value, out)) {
        return std::nullopt;
    }
    return out;
}

// Returns false so that a caller can record the reason and fail in one statement.
bool DBJsonWriter::unsupported(std::string_view what) {
    addErrorWithCode(DBJsonErrorUnsupported,
                     "JSON serialisation not supported for " + std::string(what));
    return false;
}

bool DBJsonWriter::appendValue(const DBJsonValue& value, std::string& out) {
    switch (value.type()) {
        case DBJsonValue::Type::Null:
            out += "null";
            return true;
        case DBJsonValue::Type::Bool:
            out += *value.boolean() ? "true" : "false";
            return true;
        case DBJsonValue::Type::Number:
            out += value.number()->text();
            return true;
        case DBJsonValue::Type::String:
            return appendString(*value.string(), out);
        case DBJsonValue::Type::Array:
            return appendArray(*value.array(), out);
        case DBJsonValue::Type::Object: {
            // The list holds pointers to keys and values, so sorting reorders the pairs without
            // copying or disturbing the object, which must stay unchanged until the dictionary is
            // written.
            Members<DBJsonValue> members;
            members.reserve(value.object()->size());
            for (const DBJsonMember& member : value.object()->members()) {
                members.emplace_back(&member.key, &member.value);
            }
            return appendDictionary(std::move(members), out);
        }
    }
    return unsupported("value");
}

bool DBJsonWriter::appendValue(const pf::Value& value, std::string& out) {
    switch (value.type()) {
        case pf::Value::Type::Null:
            out += "null";
            return true;
        case pf::Value::Type::Bool:
            out += *value.boolean() ? "true" : "false";
            return true;
        case pf::Value::Type::Integer:
            out += std::to_string(*value.integer());
            return true;
        case pf::Value::Type::Real:
            // JSON has no notation for infinity or NaN, so one such number fails the whole write;
            // a DBJsonValue built from such a double holds null instead and is written as null.
            if (!std::isfinite(*value.real())) {
                return unsupported("non-finite number");
            }
            out += DBJsonNumber::fromDouble(*value.real()).text();
            return true;
        case pf::Value::Type::String:
            return appendString(*value.string(), out);
        case pf::Value::Type::Array:
            return appendArray(*value.array(), out);
        case pf::Value::Type::Dictionary: {
            Members<pf::Value> members;
            members.reserve(value.dictionary()->size());
            // Bound by reference because the addresses of key and member are kept beyond this
            // loop; copies would leave dangling pointers.
            for (const auto& [key, member] : *value.dictionary()) {
                members.emplace_back(&key, &member);
            }
            return appendDictionary(std::move(members), out);
        }
        case pf::Value::Type::Data:
            return unsupported("data");
        case pf::Value::Type::Date:
            return unsupported("date");
        case pf::Value::Type::Uid:
            return unsupported("archive reference");
    }
    return unsupported("value");
}

template <typename A>
bool DBJsonWriter::appendArray(const A& array, std::string& out) {
    if (!enterNesting()) {
        return false;
    }
    out += '[';
    for (size_t i = 0; i < array.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        if (humanReadable_) {
            indent(out);
        }
        if (!appendValue(array[i], out)) {
            return false;
        }
    }
    // The level is left before the closing bracket is indented, so the bracket lines up with the
    // line that opened the array. An empty array skips the line break and stays "[]" in readable
    // form too.
    leaveNesting();
    if (humanReadable_ && !array.empty()) {
        indent(out);
    }
    out += ']';
    return true;
}

template <typename V>
bool DBJsonWriter::appendDictionary(Members<V> members, std::string& out) {
    if (!enterNesting()) {
        return false;
    }
    if (sortKeys_) {
        // std::string compares bytes as unsigned values, so the order is that of the UTF-8 bytes
        // and not of a language: "B" comes before "a", and "é" after "z".
        std::sort(members.begin(), members.end(),
                  [](const auto& a, const auto& b) { return *a.first < *b.first; });
    }
    out += '{';
    for (size_t i = 0; i < members.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        if (humanReadable_) {
            indent(out);
        }
        const std::string& key = *members[i].first;
        // The check here gives keys their own message, and it is why the result of appendString
        // below can be ignored: invalid UTF-8 is its one cause of failure.
        if (!DBJsonIsValidUTF8(key)) {
            addErrorWithCode(DBJsonErrorUnsupported, "JSON object key must be string");
            return false;
        }
        appendString(key, out);
        out += humanReadable_ ? " : " : ":";
        if (!appendValue(*members[i].second, out)) {
            // Added after the inner reason, so the trace reads from the inside out. An infinite
            // number in {"a": {"b": ...}} records the non-finite number, then key b, then key a.
            addErrorWithCode(DBJsonErrorUnsupported,
                             "Unsupported value for key " + key + " in object");
            return false;
        }
    }
    leaveNesting();
    if (humanReadable_ && !members.empty()) {
        indent(out);
    }
    out += '}';
    return true;
}

bool DBJsonWriter::appendString(std::string_view string, std::string& out) {
    if (!DBJsonIsValidUTF8(string)) {
        return unsupported("text that is not UTF-8");
    }
    out += '"';
    // Text with nothing to escape is copied in one piece; the loop below handles the rest byte by
    // byte.
    if (!needsEscaping(string)) {
        out += string;
        out += '"';
        return true;
    }
    for (char ch : string) {
        switch (ch) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (static_cast<unsigned char>(ch) < 0x20) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(ch));
                    out += escape;
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
    return true;
}

void DBJsonWriter::indent(std::string& out) const {
    out += '\n';
    // Uses the depth at the time of the call, so at depth 3 the new line starts with six spaces.
    out.append(2 * static_cast<size_t>(depth()), ' ');
}
