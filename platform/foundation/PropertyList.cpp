#include "platform/foundation/PropertyList.h"

#include <plist/plist.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

namespace pf::PropertyList {
namespace {

struct PlistFree {
    void operator()(void* p) const { plist_free(static_cast<plist_t>(p)); }
};
using Node = std::unique_ptr<void, PlistFree>;

constexpr int kMaxDepth = 512;

Error readError(std::string reason) {
    Error e;
    e.domain = kCocoaErrorDomain;
    e.code = kPropertyListReadCorruptError;
    e.localizedDescription = "The data couldn't be read because it isn't in the correct format.";
    e.failureReason = std::move(reason);
    return e;
}

Error writeError(std::string reason) {
    Error e;
    e.domain = kCocoaErrorDomain;
    e.code = kPropertyListWriteInvalidError;
    e.localizedDescription = "The data couldn't be written because it isn't in the correct format.";
    e.failureReason = std::move(reason);
    return e;
}

// The library keeps dates as 32-bit seconds; beyond that range (before 1933 or after 2069)
// its getter saturates, so the date is read back from the node's own XML text instead.
std::optional<Date> dateFromXMLText(plist_t node) {
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(node, &xml, &length);
    if (!xml) {
        return std::nullopt;
    }
    std::string_view text(xml, length);
    std::optional<Date> date;
    size_t open = text.find("<date>");
    size_t close = text.find("</date>");
    if (open != std::string_view::npos && close != std::string_view::npos && close > open) {
        date = Date::parseISO8601(text.substr(open + 6, close - open - 6));
    }
    plist_to_xml_free(xml);
    return date;
}

std::optional<Value> fromNode(plist_t node, Error* error, int depth) {
    if (depth > kMaxDepth) {
        setError(error, readError("Too deeply nested"));
        return std::nullopt;
    }
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t b = 0;
            plist_get_bool_val(node, &b);
            return Value(b != 0);
        }
        case PLIST_UINT: {
            uint64_t u = 0;
            plist_get_uint_val(node, &u);
            return Value(static_cast<int64_t>(u));
        }
        case PLIST_UID: {
            uint64_t u = 0;
            plist_get_uid_val(node, &u);
            return Value(Value::Uid{u});
        }
        case PLIST_REAL: {
            double r = 0;
            plist_get_real_val(node, &r);
            return Value(r);
        }
        case PLIST_STRING: {
            uint64_t length = 0;
            const char* s = plist_get_string_ptr(node, &length);
            return Value(std::string(s ? s : "", s ? length : 0));
        }
        case PLIST_DATA: {
            uint64_t length = 0;
            const char* p = plist_get_data_ptr(node, &length);
            const auto* bytes = reinterpret_cast<const uint8_t*>(p);
            return Value(Value::Data(bytes, bytes + (p ? length : 0)));
        }
        case PLIST_DATE: {
            int32_t sec = 0, usec = 0;
            plist_get_date_val(node, &sec, &usec);
            if (sec == INT32_MIN || sec == INT32_MAX) {
                if (auto d = dateFromXMLText(node)) {
                    return Value(*d);
                }
            }
            return Value(Date(sec + usec / 1e6));
        }
        case PLIST_ARRAY: {
            Value::Array array;
            uint32_t n = plist_array_get_size(node);
            array.reserve(n);
            for (uint32_t i = 0; i < n; ++i) {
                auto v = fromNode(plist_array_get_item(node, i), error, depth + 1);
                if (!v) {
                    return std::nullopt;
                }
                array.push_back(std::move(*v));
            }
            return Value(std::move(array));
        }
        case PLIST_DICT: {
            Value::Dictionary dict;
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            std::unique_ptr<void, decltype(&free)> iterator(it, free);
            for (;;) {
                // The key comes from its own node: a binary list may hold a key of another type
                // there, and the library's iterator asserts on one.
                plist_t item = nullptr;
                plist_dict_next_item(node, it, nullptr, &item);
                if (!item) {
                    break;
                }
                plist_t keyNode = plist_dict_item_get_key(item);
                if (!keyNode || plist_get_node_type(keyNode) != PLIST_KEY) {
                    setError(error, readError("Dictionary key is not a string"));
                    return std::nullopt;
                }
                char* key = nullptr;
                plist_get_key_val(keyNode, &key);
                std::unique_ptr<char, decltype(&free)> keyText(key, free);
                auto v = fromNode(item, error, depth + 1);
                if (!v) {
                    return std::nullopt;
                }
                dict[key ? key : ""] = std::move(*v);
            }
            return Value(std::move(dict));
        }
        default:
            setError(error, readError("Unexpected element"));
            return std::nullopt;
    }
}

Node toNode(const Value& value, bool xml, Error* error, int depth) {
    if (depth > kMaxDepth) {
        setError(error, writeError("Too deeply nested"));
        return nullptr;
    }
    switch (value.type()) {
        case Value::Type::Null:
            setError(error, writeError("Property lists cannot hold null values"));
            return nullptr;
        case Value::Type::Bool:
            return Node(plist_new_bool(*value.boolean() ? 1 : 0));
        case Value::Type::Integer:
            return Node(plist_new_uint(static_cast<uint64_t>(*value.integer())));
        case Value::Type::Real:
            return Node(plist_new_real(*value.real()));
        case Value::Type::String:
            if (value.string()->find('\0') != std::string::npos) {
                setError(error, writeError("String holds a NUL character"));
                return nullptr;
            }
            return Node(plist_new_string(value.string()->c_str()));
        case Value::Type::Data: {
            const Value::Data& d = *value.data();
            return Node(plist_new_data(reinterpret_cast<const char*>(d.data()), d.size()));
        }
        case Value::Type::Date: {
            double t = value.date()->timeIntervalSinceReferenceDate();
            double sec = std::floor(t);
            if (!(sec > INT32_MIN && sec < INT32_MAX)) {
                setError(error, writeError("Date out of range: " + value.date()->iso8601()));
                return nullptr;
            }
            // XML keeps whole seconds; cut them here so that the text is the date rounded down,
            // as Date::iso8601 writes it, whatever the library would round to.
            int32_t usec = xml ? 0 : static_cast<int32_t>(std::lround((t - sec) * 1e6));
            if (usec >= 1000000) {
                usec = 999999;
            }
            return Node(plist_new_date(static_cast<int32_t>(sec), usec));
        }
        case Value::Type::Array: {
            Node array(plist_new_array());
            for (const Value& e : *value.array()) {
                Node item = toNode(e, xml, error, depth + 1);
                if (!item) {
                    return nullptr;
                }
                plist_array_append_item(array.get(), item.release());
            }
            return array;
        }
        case Value::Type::Dictionary: {
            Node dict(plist_new_dict());
            for (const auto& [key, e] : *value.dictionary()) {
                if (key.find('\0') != std::string::npos) {
                    setError(error, writeError("Dictionary key holds a NUL character"));
                    return nullptr;
                }
                Node item = toNode(e, xml, error, depth + 1);
                if (!item) {
                    return nullptr;
                }
                plist_dict_set_item(dict.get(), key.c_str(), item.release());
            }
            return dict;
        }
        case Value::Type::Uid:
            return Node(plist_new_uid(value.uid()->index));
    }
    return nullptr;
}

// The XML parser recurses once per nesting level and overflows the stack on hostile input
// (a file of nothing but "<array>"), so nesting is measured before it runs.
bool xmlNestingWithinLimit(std::string_view xml) {
    int depth = 0;
    for (size_t i = xml.find('<'); i != std::string_view::npos; i = xml.find('<', i + 1)) {
        std::string_view tag = xml.substr(i + 1, 6);
        bool closing = !tag.empty() && tag[0] == '/';
        if (closing) {
            tag.remove_prefix(1);
        }
        if (tag.substr(0, 5) != "array" && tag.substr(0, 4) != "dict") {
            continue;
        }
        size_t end = xml.find('>', i);
        if (end == std::string_view::npos) {
            return true;  // unterminated: the parser rejects it
        }
        if (closing) {
            --depth;
        } else if (xml[end - 1] != '/' && ++depth > kMaxDepth) {
            return false;
        }
    }
    return true;
}

// The library stops the process on a dictionary key holding a NUL character, so such lists are
// refused before it parses them: in binary lists by walking the dictionaries' keys, in XML by
// the character reference to NUL (which XML does not allow anyway).
uint64_t readBigEndian(std::string_view bytes, size_t at, size_t width, bool* ok) {
    if (width == 0 || width > 8 || at > bytes.size() || bytes.size() - at < width) {
        *ok = false;
        return 0;
    }
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i) {
        v = (v << 8) | static_cast<uint8_t>(bytes[at + i]);
    }
    return v;
}

// Length and start of the object at `at` whose marker holds a count (strings, dictionaries).
std::pair<uint64_t, size_t> binaryCount(std::string_view bytes, size_t at, bool* ok) {
    uint64_t count = static_cast<uint8_t>(bytes[at]) & 0x0F;
    size_t start = at + 1;
    if (count == 0x0F) {
        uint8_t marker = static_cast<uint8_t>(readBigEndian(bytes, start, 1, ok));
        size_t width = size_t{1} << (marker & 0x03);
        count = readBigEndian(bytes, start + 1, width, ok);
        start += 1 + width;
    }
    return {count, start};
}

bool binaryKeyHoldsNul(std::string_view bytes, size_t at, bool* ok) {
    uint8_t type = static_cast<uint8_t>(bytes[at]) >> 4;
    auto [count, start] = binaryCount(bytes, at, ok);
    size_t unit = type == 0x5 ? 1 : type == 0x6 ? 2 : 0;
    if (!*ok || unit == 0 || start > bytes.size() || (bytes.size() - start) / unit < count) {
        return false;  // not a string, or cut short: the parser refuses it
    }
    for (size_t i = 0; i < count; ++i) {
        std::string_view c = bytes.substr(start + i * unit, unit);
        if (c.find_first_not_of('\0') == std::string_view::npos) {
            return true;
        }
    }
    return false;
}

bool binaryKeysHoldNul(std::string_view bytes) {
    if (bytes.size() < 40) {
        return false;
    }
    bool ok = true;
    size_t trailer = bytes.size() - 32;
    size_t offsetWidth = static_cast<uint8_t>(bytes[trailer + 6]);
    size_t refWidth = static_cast<uint8_t>(bytes[trailer + 7]);
    uint64_t objects = readBigEndian(bytes, trailer + 8, 8, &ok);
    uint64_t table = readBigEndian(bytes, trailer + 24, 8, &ok);
    if (!ok || offsetWidth == 0 || table >= trailer) {
        return false;
    }
    objects = std::min<uint64_t>(objects, (trailer - table) / offsetWidth);
    for (uint64_t i = 0; i < objects && ok; ++i) {
        uint64_t at = readBigEndian(bytes, table + i * offsetWidth, offsetWidth, &ok);
        if (!ok || at >= trailer || (static_cast<uint8_t>(bytes[at]) >> 4) != 0xD) {
            continue;
        }
        auto [count, start] = binaryCount(bytes, at, &ok);
        for (uint64_t k = 0; ok && k < count && start + k * refWidth < trailer; ++k) {
            uint64_t ref = readBigEndian(bytes, start + k * refWidth, refWidth, &ok);
            uint64_t keyAt = ok && ref < objects
                                 ? readBigEndian(bytes, table + ref * offsetWidth, offsetWidth, &ok)
                                 : trailer;
            if (ok && keyAt < trailer && binaryKeyHoldsNul(bytes, keyAt, &ok)) {
                return true;
            }
        }
        ok = true;
    }
    return false;
}

bool xmlReferencesNul(std::string_view xml) {
    for (size_t i = xml.find("&#"); i != std::string_view::npos; i = xml.find("&#", i + 2)) {
        size_t j = i + 2;
        if (j < xml.size() && (xml[j] == 'x' || xml[j] == 'X')) {
            ++j;
        }
        size_t digits = j;
        while (j < xml.size() && xml[j] == '0') {
            ++j;
        }
        if (j > digits && j < xml.size() && xml[j] == ';') {
            return true;
        }
    }
    return false;
}

}  // namespace

std::optional<Value> read(std::string_view bytes, Error* error) {
    // A byte-order mark is legal before the XML declaration but the parser rejects it.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        bytes.remove_prefix(3);
    }
    if (bytes.empty() || bytes.size() > UINT32_MAX) {
        setError(error,
                 readError(bytes.empty() ? "Empty property list" : "Property list too large"));
        return std::nullopt;
    }
    plist_t root = nullptr;
    const auto length = static_cast<uint32_t>(bytes.size());
    if (plist_is_binary(bytes.data(), length)) {
        if (binaryKeysHoldNul(bytes)) {
            setError(error, readError("Dictionary key holds a NUL character"));
            return std::nullopt;
        }
        plist_from_bin(bytes.data(), length, &root);
    } else {
        if (xmlReferencesNul(bytes)) {
            setError(error, readError("Reference to a NUL character"));
            return std::nullopt;
        }
        if (!xmlNestingWithinLimit(bytes)) {
            setError(error, readError("Too deeply nested"));
            return std::nullopt;
        }
        plist_from_xml(bytes.data(), length, &root);
    }
    if (!root) {
        setError(error, readError("Malformed property list"));
        return std::nullopt;
    }
    Node owner(root);
    return fromNode(root, error, 0);
}

std::optional<Value> read(const Value::Data& bytes, Error* error) {
    return read(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error);
}

std::optional<std::string> writeXML(const Value& value, Error* error) {
    Node root = toNode(value, true, error, 0);
    if (!root) {
        return std::nullopt;
    }
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    if (!xml) {
        setError(error, writeError("Unable to write the property list"));
        return std::nullopt;
    }
    std::string out(xml, length);
    plist_to_xml_free(xml);
    return out;
}

std::optional<Value::Data> writeBinary(const Value& value, Error* error) {
    Node root = toNode(value, false, error, 0);
    if (!root) {
        return std::nullopt;
    }
    char* bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(root.get(), &bin, &length);
    if (!bin) {
        setError(error, writeError("Unable to write the property list"));
        return std::nullopt;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(bin);
    Value::Data out(bytes, bytes + length);
    plist_to_bin_free(bin);
    return out;
}

}  // namespace pf::PropertyList
