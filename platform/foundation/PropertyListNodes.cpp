// Node trees to values and back: nesting limits, key paths for errors, UTF-8 repair on reading,
// and dates beyond the library's 32-bit seconds carried through its binary form.
#include "platform/foundation/PropertyListNodes.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/foundation/UTF16.h"

namespace pf::PropertyList {
namespace {

// The library's date accessors take 32-bit seconds (1901 to 2038) and mangle negative
// fractions, but its binary form holds the double itself. So dates travel through a binary list
// of the one date: header, the date object, a one-entry offset table and the trailer.
constexpr size_t kOneDateListSize = 50;

// Converts the library's node trees into Values, and Values into node trees. valueFromNode runs a
// Reader, which recurses through read() and keeps the steps from the root to the current node, so
// that an error can name its place. nodeFromValue recurses the other way, each level owning its
// subtree until the parent takes it over. In both directions the first failure ends the whole
// conversion, and partial results are freed on the way out. dateNode and secondsOfDateNode form a
// pair that carries a date's double bit for bit through a small binary list.
Node dateNode(double secondsSinceReferenceDate) {
    // The zero fill matters: the root index and the high bytes of the trailer's numbers are not
    // set below and must be 0. The 50 bytes are 8 of header, 9 of date, 1 of offset table and 32
    // of trailer.
    unsigned char list[kOneDateListSize] = {};
    std::memcpy(list, "bplist00", 8);
    list[8] = 0x33;  // a date: big-endian double follows
    uint64_t bits;
    std::memcpy(&bits, &secondsSinceReferenceDate, sizeof bits);
    for (int i = 0; i < 8; ++i) {
        list[9 + i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
    }
    // Byte 17 is the whole offset table, just past the date in bytes 8 to 16, and the trailer
    // starts at 18. Its eight-byte numbers are big-endian, so for values this small setting their
    // last byte, 33 or 49, is enough.
    list[17] = 8;   // the object's offset
    list[24] = 1;   // offset size
    list[25] = 1;   // reference size
    list[33] = 1;   // one object
    list[49] = 17;  // the offset table's offset
    // Stays null if the library builds no node, and the returned Node is then empty.
    plist_t node = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(list), kOneDateListSize, &node);
    return Node(node);
}

// Has the library write the date as a binary list and picks the double out of it, following the
// trailer and offset table instead of assuming the layout dateNode uses. The result is nullopt
// when there is no list or the object found is not a date.
std::optional<double> secondsOfDateNode(plist_t node) {
    char* bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(node, &bin, &length);
    std::optional<double> seconds;
    // This minimum also keeps the 32 trailer bytes inside the buffer.
    if (bin && length >= kOneDateListSize) {
        const auto* b = reinterpret_cast<const unsigned char*>(bin);
        const unsigned char* trailer = b + length - 32;
        size_t offsetSize = trailer[6];
        uint64_t table = 0;
        for (int i = 0; i < 8; ++i) {
            table = (table << 8) | trailer[24 + i];
        }
        uint64_t offset = 0;
        // Reads the table's first entry, which for a lone date is the only one. A width over 8
        // would not fit the result, so nothing is read and the offset stays 0, where the header's
        // letter b fails the date test below.
        for (size_t i = 0; offsetSize <= 8 && i < offsetSize && table + i < length; ++i) {
            offset = (offset << 8) | b[table + i];
        }
        // The marker and the eight bytes of the double must all lie inside the list.
        if (offset + 9 <= length && b[offset] == 0x33) {
            uint64_t bits = 0;
            for (int i = 1; i <= 8; ++i) {
                bits = (bits << 8) | b[offset + i];
            }
            double value;
            std::memcpy(&value, &bits, sizeof value);
            seconds = value;
        }
    }
    // Reached on every path; the double has been copied out of the buffer by now.
    plist_to_bin_free(bin);
    return seconds;
}

// Limits how much bad text an error quotes. The cut falls after 40 bytes and may split a
// character, so the repair has to follow it.
std::string shortened(std::string_view text) {
    constexpr size_t kShown = 40;
    return UTF16::repairedUTF8(text.substr(0, kShown)) + (text.size() > kShown ? "…" : "");
}

// Holds the state of one conversion. fail() reads path_, so it has to run while the step of the
// offending value is still there.
class Reader {
  public:
    Reader(std::string_view dateMark, int maxDepth, Error* error)
        : dateMark_(dateMark), maxDepth_(maxDepth), error_(error) {}

    std::optional<Value> read(plist_t node, int depth);

  private:
    struct Step {
        std::string_view key;  // empty for an array element
        uint32_t index;
    };

    // Joins the steps into a place: key a, element 0, key b gives a[0]/b. At the root the path is
    // empty and the message names no place. The result is always nullopt, so a caller can fail and
    // return in one statement.
    std::optional<Value> fail(const std::string& what) const {
        std::string where;
        for (const Step& step : path_) {
            std::string part = step.key.empty() ? "[" + std::to_string(step.index) + "]"
                                                : UTF16::repairedUTF8(step.key);
            where += where.empty() || step.key.empty() ? part : "/" + part;
        }
        setError(error_, readError(where.empty() ? what : what + " under \"" + where + "\""));
        return std::nullopt;
    }
    std::optional<Value> readString(plist_t node) const;
    std::optional<Value> readDate(plist_t node) const;
    std::optional<Value> readArray(plist_t node, int depth);
    std::optional<Value> readDictionary(plist_t node, int depth);

    std::string_view dateMark_;
    int maxDepth_;
    Error* error_;
    std::vector<Step> path_;
};

std::optional<Value> Reader::readString(plist_t node) const {
    uint64_t length = 0;
    const char* s = plist_get_string_ptr(node, &length);
    std::string_view text(s ? s : "", s ? length : 0);
    // Every string starts with an empty mark, so without the first test a caller that gives no
    // mark would have all its strings taken for dates.
    if (dateMark_.empty() || !text.starts_with(dateMark_)) {
        return Value(UTF16::repairedUTF8(text));
    }
    text.remove_prefix(dateMark_.size());
    const char* kBlank = " \t\r\n";
    size_t first = text.find_first_not_of(kBlank);
    // Text that is all blanks has no first character to cut at and becomes empty. Otherwise both
    // ends are trimmed: a newline, 2001 and a space give first 1 and last 4, so four characters
    // remain.
    text = first == std::string_view::npos
               ? std::string_view()
               : text.substr(first, text.find_last_not_of(kBlank) - first + 1);
    if (auto date = Date::parseISO8601(text)) {
        return Value(*date);
    }
    // A marked string that does not parse is an error; it is not passed on as plain text.
    return fail("Invalid date \"" + shortened(text) + "\"");
}

std::optional<Value> Reader::readDate(plist_t node) const {
    int32_t sec = 0, usec = 0;
    plist_get_date_val(node, &sec, &usec);
    // Whole seconds in range read exactly from the accessor; the rest take the longer way.
    if (usec == 0 && sec != INT32_MIN && sec != INT32_MAX) {
        return Value(Date(sec));
    }
    if (auto seconds = secondsOfDateNode(node)) {
        return Value(Date(*seconds));
    }
    // Last resort when the binary form gave nothing: 10 seconds and 500000 microseconds make 10.5.
    return Value(Date(sec + usec / 1e6));
}

std::optional<Value> Reader::readArray(plist_t node, int depth) {
    Value::Array array;
    uint32_t n = plist_array_get_size(node);
    array.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        // The step is in place during the whole read of the element, so a failure at any depth
        // below reports it.
        path_.push_back(Step{{}, i});
        auto v = read(plist_array_get_item(node, i), depth + 1);
        path_.pop_back();
        if (!v) {
            return std::nullopt;
        }
        array.push_back(std::move(*v));
    }
    return Value(std::move(array));
}

std::optional<Value> Reader::readDictionary(plist_t node, int depth) {
    Value::Dictionary dict;
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(node, &it);
    // Frees the iterator on each of the returns below; the loop goes on using the raw pointer.
    std::unique_ptr<void, decltype(&free)> iterator(it, free);
    for (;;) {
        // The key comes from its own node: a binary list may hold a key of another type there,
        // and the library's iterator asserts on one.
        plist_t item = nullptr;
        plist_dict_next_item(node, it, nullptr, &item);
        if (!item) {
            break;
        }
        plist_t keyNode = plist_dict_item_get_key(item);
        if (!keyNode || plist_get_node_type(keyNode) != PLIST_KEY) {
            // The item's step is not pushed yet, so the error names the dictionary that holds the
            // key.
            return fail("Dictionary key is not a string");
        }
        char* key = nullptr;
        plist_get_key_val(keyNode, &key);
        // Both name and the path step only view this buffer, so it has to outlive the read and the
        // last use of name.
        std::unique_ptr<char, decltype(&free)> keyText(key, free);
        std::string_view name = key ? key : "";
        // An empty key is shown as a pair of quotes; left empty, fail() would print it as array
        // element 0.
        path_.push_back(Step{name.empty() ? "\"\"" : name, 0});
        auto v = read(item, depth + 1);
        path_.pop_back();
        if (!v) {
            return std::nullopt;
        }
        // Repair can make two different broken keys equal, and the later value then replaces the
        // earlier one.
        dict[UTF16::repairedUTF8(name)] = std::move(*v);
    }
    return Value(std::move(dict));
}

std::optional<Value> Reader::read(plist_t node, int depth) {
    // Tested before the node is examined, which bounds the recursion through readArray and
    // readDictionary.
    if (depth > maxDepth_) {
        return fail("Too deeply nested");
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
            // Negative numbers arrive as their 64-bit two's complement pattern, so a value with
            // all bits set becomes -1. nodeFromValue makes the opposite cast.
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
        case PLIST_STRING:
            return readString(node);
        case PLIST_DATA: {
            uint64_t length = 0;
            const char* p = plist_get_data_ptr(node, &length);
            const auto* bytes = reinterpret_cast<const uint8_t*>(p);
            // A null pointer is paired with length 0, which gives empty data.
            return Value(Value::Data(bytes, bytes + (p ? length : 0)));
        }
        case PLIST_DATE:
            return readDate(node);
        case PLIST_ARRAY:
            return readArray(node, depth);
        case PLIST_DICT:
            return readDictionary(node, depth);
        default:
            return fail("Unexpected element");
    }
}

// Why `text` cannot go into a binary list, or nullopt.
std::optional<std::string> textProblem(const std::string& text) {
    // nodeFromValue hands text over as a C string, which a NUL would cut short without an error.
    if (text.find('\0') != std::string::npos) {
        return "holds a NUL character";
    }
    if (!UTF16::isValidUTF8(text)) {
        return "is not UTF-8";
    }
    return std::nullopt;
}

Node nodeFromDate(Date date, Error* error) {
    const double t = date.timeIntervalSinceReferenceDate();
    // Infinity and NaN have bit patterns that dateNode would copy like any other, so they are
    // stopped here.
    if (!std::isfinite(t)) {
        setError(error, writeError("Date out of range"));
        return nullptr;
    }
    return dateNode(t);
}

}  // namespace

Error readError(std::string reason) {
    return Error(kCocoaErrorDomain, kPropertyListReadCorruptError,
                 "The data couldn't be read because it isn't in the correct format.",
                 std::move(reason));
}

Error writeError(std::string reason) {
    return Error(kCocoaErrorDomain, kPropertyListWriteInvalidError,
                 "The data couldn't be written because it isn't in the correct format.",
                 std::move(reason));
}

std::optional<Value> valueFromNode(plist_t node, std::string_view dateMark, int maxDepth,
                                   Error* error) {
    // The root has depth 0, so a limit of 0 still accepts a scalar or an empty container.
    return Reader(dateMark, maxDepth, error).read(node, 0);
}

Node nodeFromValue(const Value& value, int maxDepth, Error* error) {
    // Counts down where Reader counts up, with the same effect: called with 1, the elements of an
    // array get 0 and anything inside those gets -1, which is refused.
    if (maxDepth < 0) {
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
            if (auto problem = textProblem(*value.string())) {
                setError(error, writeError("String " + *problem));
                return nullptr;
            }
            return Node(plist_new_string(value.string()->c_str()));
        case Value::Type::Data: {
            const Value::Data& d = *value.data();
            // The length goes along with the pointer, so zero bytes inside the data are kept.
            return Node(plist_new_data(reinterpret_cast<const char*>(d.data()), d.size()));
        }
        case Value::Type::Date:
            return nodeFromDate(*value.date(), error);
        case Value::Type::Array: {
            Node array(plist_new_array());
            for (const Value& e : *value.array()) {
                Node item = nodeFromValue(e, maxDepth - 1, error);
                if (!item) {
                    // Leaving here frees the unfinished array with the items it already holds.
                    return nullptr;
                }
                // The array takes ownership of the item, so the Node must let go of it or it would
                // be freed twice.
                plist_array_append_item(array.get(), item.release());
            }
            return array;
        }
        case Value::Type::Dictionary: {
            Node dict(plist_new_dict());
            for (const auto& [key, e] : *value.dictionary()) {
                if (auto problem = textProblem(key)) {
                    setError(error, writeError("Dictionary key " + *problem));
                    return nullptr;
                }
                Node item = nodeFromValue(e, maxDepth - 1, error);
                if (!item) {
                    return nullptr;
                }
                // The dictionary takes over the item in the same way, while the key remains the
                // caller's.
                plist_dict_set_item(dict.get(), key.c_str(), item.release());
            }
            return dict;
        }
        case Value::Type::Uid:
            return Node(plist_new_uid(value.uid()->index));
    }
    return nullptr;
}

}  // namespace pf::PropertyList
