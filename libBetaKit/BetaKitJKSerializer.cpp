// BetaKitJKSerializer: object dispatch, numbers, strings, collections and pretty printing.
#include "libBetaKit/BetaKitJKSerializer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "libBetaKit/BKRaise.h"
#include "libBetaKit/BKUTF8.h"
#include "libBetaKit/BetaKitJKArray.h"
#include "libBetaKit/BetaKitJKDictionary.h"
#include "platform/foundation/UTF16.h"

namespace {

// Turns a tree of values into JSON text, appended piece by piece to one string. serialize checks
// the arguments and builds an Encoder for that call; encodeAtom then picks a writer by kind, and
// the array and dictionary writers call it again for their members. Strings, numbers and nulls
// already written are copied from the earlier output through a cache keyed by object identity. A
// failure records an error and returns false up through every level, and serialize then discards
// the partial text.
struct CacheSlot {
    const void* object = nullptr;
    // A position in the output, not a pointer, because the output string may move as it grows.
    size_t offset = 0;
    size_t length = 0;
};

// Bytes a string writer must look at: controls, the quote, the backslash, the slash and
// everything above ASCII.
struct EscapeTable {
    std::array<bool, 256> special{};
    EscapeTable() {
        for (int c = 0; c < 256; ++c) {
            // The slash is listed whatever the options say; writeEscape decides whether it gets a
            // backslash.
            special[c] = c < 0x20 || c == '"' || c == '\\' || c == '/' || c >= 0x80;
        }
    }
};

class Encoder {
  public:
    Encoder(uint32_t options, uint32_t encodeOption, const BKUnsupportedClassFormatter& delegate,
            bool cache)
        : options_(options), encodeOption_(encodeOption), delegate_(delegate), useCache_(cache) {}

    bool encode(const BKValue& object);
    std::string& output() { return out_; }
    const std::optional<pf::Error>& error() const { return error_; }
    bool fail(std::string message);

  private:
    bool encodeAtom(const BKValue& object, const BKValue* original);
    bool encodeNumber(const BKValue& object);
    bool encodeString(const std::string& s);
    void writeEscape(uint8_t c);
    bool encodeCodePoint(const uint8_t* p, size_t n, size_t* used);
    bool encodeArray(const BetaKitJKArray& array);
    bool encodeDictionary(const BetaKitJKDictionary& dictionary);
    void open(char bracket);
    void comma();
    void colon();
    void close(char bracket);
    void newline();

    uint32_t options_;
    uint32_t encodeOption_;
    const BKUnsupportedClassFormatter& delegate_;
    bool useCache_;
    std::string out_;
    int depth_ = 0;
    std::array<CacheSlot, 1024> cache_{};
    std::vector<BKValue> formatted_;  // formatter results live as long as their cache slots
    std::optional<pf::Error> error_;
};

// Keeps the first error only, and returns false so that a caller can report and give up in one
// statement.
bool Encoder::fail(std::string message) {
    if (!error_) {
        error_ = pf::Error(kJXErrorDomain, -1, std::move(message));
    }
    return false;
}

void Encoder::newline() {
    out_ += '\n';
    out_.append(static_cast<size_t>(2 * depth_), ' ');
}

void Encoder::open(char bracket) {
    if (options_ & JXSerializeOptionPretty) {
        // Raised before the line break so that the first member is already indented; close lowers
        // it before its own break, which lines the bracket up with the parent. An empty pretty
        // collection therefore still has a line of its own holding only the indent.
        ++depth_;
        out_ += bracket;
        newline();
    } else {
        out_ += bracket;
    }
}

void Encoder::comma() {
    out_ += ',';
    if (options_ & JXSerializeOptionPretty) {
        newline();
    }
}

void Encoder::colon() {
    out_ += (options_ & JXSerializeOptionPretty) ? ": " : ":";
}

void Encoder::close(char bracket) {
    if (options_ & JXSerializeOptionPretty) {
        --depth_;
        newline();
    }
    out_ += bracket;
}

bool Encoder::encode(const BKValue& object) {
    return encodeAtom(object, nullptr);
}

bool Encoder::encodeAtom(const BKValue& object, const BKValue* original) {
    BKValue::Kind kind = object.kind();
    // Only these kinds are cached: their text is the same at any depth, while a collection's
    // pretty text depends on its indentation.
    bool cacheable = kind == BKValue::Kind::String || kind == BKValue::Kind::Number ||
                     kind == BKValue::Kind::Null;
    auto a = reinterpret_cast<uintptr_t>(object.identity());
    // Folds the address into one of 1024 slots. For address 0x1000 the shifts give 0, 8 and 256,
    // so the slot is 264. Two objects may share a slot; the later one then replaces the earlier,
    // which costs only a repeated encoding.
    CacheSlot& slot = cache_[(((a >> 21) ^ (a >> 9)) + (a >> 4)) & 1023];
    if (cacheable && useCache_ && slot.object == object.identity()) {
        out_.append(out_, slot.offset, slot.length);
        return true;
    }
    // Taken before anything is written, so the cached slice covers the whole text, quotes
    // included.
    size_t start = out_.size();
    bool ok;
    switch (kind) {
        case BKValue::Kind::String:
            ok = encodeString(*object.string());
            break;
        case BKValue::Kind::Number:
            ok = encodeNumber(object);
            break;
        case BKValue::Kind::Null:
            out_ += "null";
            ok = true;
            break;
        case BKValue::Kind::Dictionary:
            return encodeDictionary(*object.dictionary());
        case BKValue::Kind::Array:
            return encodeArray(*object.array());
        default: {
            // A non-null original means this object is itself a formatter's result. It gets no
            // second replacement, which keeps a formatter that returns one unsupported object
            // after another from recursing without end.
            if (original) {
                return fail("Unable to serialize object class " + object.className() +
                            " that was returned by the unsupported class formatter.  Original "
                            "object class was " +
                            original->className() + ".");
            }
            BKValue replacement = delegate_ ? delegate_(object) : BKValue();
            if (!replacement) {
                return fail("Unable to serialize object class " + object.className() + ".");
            }
            // Held before encoding, so the address cannot be reused by another object while a
            // cache slot still names it.
            formatted_.push_back(replacement);
            return encodeAtom(replacement, &object);
        }
    }
    if (ok && cacheable) {
        slot = CacheSlot{object.identity(), start, out_.size() - start};
    }
    return ok;
}

bool Encoder::encodeNumber(const BKValue& object) {
    // Tested before the type letter, which would otherwise have a boolean written as a number.
    if (object.isBoolean()) {
        out_ += object.number()->i ? "true" : "false";
        return true;
    }
    const BKNumber& n = *object.number();
    // Large enough for the longest result: 20 characters for a 64-bit integer and 24 for a double
    // such as -1.7976931348623157e+308. Seventeen digits are enough to read the same double back,
    // so 0.1 is written as 0.10000000000000001.
    char buf[64];
    std::to_chars_result r{};
    // strchr also finds the terminating zero of its list, so the second test keeps type 0 out of
    // this branch and sends it to the unknown type error.
    if (std::strchr("cilqs", n.type) && n.type) {
        r = std::to_chars(buf, buf + sizeof buf, n.longLongValue());
    } else if (std::strchr("BCILQS", n.type) && n.type) {
        r = std::to_chars(buf, buf + sizeof buf, n.unsignedLongLongValue());
    } else if (n.type == 'f' || n.type == 'd') {
        if (!std::isfinite(n.d)) {
            return fail(
                "Floating point values must be finite.  JSON does not support NaN or "
                "Infinity.");
        }
        // The C locale's "%.17g" without the process locale: a comma locale must not leak in.
        r = std::to_chars(buf, buf + sizeof buf, n.d, std::chars_format::general, 17);
    } else {
        char message[96];
        std::snprintf(message, sizeof message,
                      "NSNumber conversion error, unknown type.  Type: '%c' / 0x%2.2x", n.type,
                      static_cast<unsigned char>(n.type));
        return fail(message);
    }
    out_.append(buf, r.ptr);
    return true;
}

bool Encoder::encodeCodePoint(const uint8_t* p, size_t n, size_t* used) {
    uint32_t cp;
    // A positive result is the length of a character, a negative one the number of bytes to skip,
    // and zero gives up the rest of the string. Each outcome uses at least one byte, so the loop
    // in encodeString moves on.
    int length = BKDecodeUTF8(p, n, &cp);
    if (length <= 0) {
        // Bytes without a character: written as "?", as the UTF-8 conversion does.
        *used = length == 0 ? n : static_cast<size_t>(-length);
        out_ += '?';
        return true;
    }
    *used = static_cast<size_t>(length);
    if (!(options_ & JXSerializeOptionEscapeUnicode)) {
        out_.append(reinterpret_cast<const char*>(p), *used);
        return true;
    }
    char buf[16];
    if (cp <= 0xFFFF) {
        std::snprintf(buf, sizeof buf, "\\u%4.4x", cp);
    } else {
        // Characters above 0xFFFF need a surrogate pair. For U+1F600 the shift gives 0x7D, and
        // adding 0xD7C0 makes 0xD83D; the low ten bits, 0x200, make 0xDE00. The constant is 0xD800
        // less 0x40, which takes off the 0x10000 offset in the same step.
        std::snprintf(buf, sizeof buf, "\\u%4.4x\\u%4.4x", (cp >> 10) + 0xD7C0,
                      (cp & 0x3FF) | 0xDC00);
    }
    out_ += buf;
    return true;
}

void Encoder::writeEscape(uint8_t c) {
    static const char from[] = "\b\t\n\f\r\"\\";
    static const char* const to[] = {"\\b", "\\t", "\\n", "\\f", "\\r", "\\\"", "\\\\"};
    if (const char* hit = c ? std::strchr(from, c) : nullptr) {
        out_ += to[hit - from];
    } else if (c == '/') {
        out_ += (options_ & JXSerializeOptionEscapeForwardSlashes) ? "\\/" : "/";
    } else {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%4.4x", c);
        out_ += buf;
    }
}

bool Encoder::encodeString(const std::string& s) {
    static const EscapeTable table;
    // checkEncodeOption allows trimming only for a root that must be a string, so strings inside
    // collections keep their quotes.
    bool quotes = !(encodeOption_ & JXEncodeOptionStringObjTrimQuotes);
    out_.reserve(out_.size() + s.size() + 2);
    if (quotes) {
        out_ += '"';
    }
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    size_t n = s.size(), i = 0;
    while (i < n) {
        size_t run = i;
        // Copies plain bytes in runs: "a/b" is written as the run "a", the slash through
        // writeEscape, then the run "b".
        while (run < n && !table.special[p[run]]) {
            ++run;
        }
        out_.append(s, i, run - i);
        i = run;
        if (i == n) {
            break;
        }
        uint8_t c = p[i];
        if (c >= 0x80) {
            size_t used;
            encodeCodePoint(p + i, n - i, &used);
            i += used;
            continue;
        }
        writeEscape(c);
        ++i;
    }
    if (quotes) {
        out_ += '"';
    }
    return true;
}

bool Encoder::encodeArray(const BetaKitJKArray& array) {
    open('[');
    const auto& objects = array.objects();
    for (size_t i = 0; i < objects.size(); ++i) {
        if (i) {
            comma();
        }
        if (!encodeAtom(objects[i], nullptr)) {
            return false;
        }
    }
    close(']');
    return true;
}

bool Encoder::encodeDictionary(const BetaKitJKDictionary& dictionary) {
    // Points into the dictionary's own table, so a formatter called for a nested object must not
    // change this dictionary before the loop below ends.
    std::vector<const BetaKitJKDictionary::Entry*> entries;
    entries.reserve(dictionary.count());
    for (const auto& e : dictionary.slots()) {
        if (e.key) {
            // Checked for each key before the bracket is opened, so a key of another kind fails
            // before any member is encoded.
            if (!e.key.string()) {
                return fail("Key must be a string object.");
            }
            entries.push_back(&e);
        }
    }
    if (options_ & JXSerializeOptionPretty) {
        // Sorted as the platform compares strings: by UTF-16 code units.
        std::stable_sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) {
            // This differs from code point order: U+1F600 begins with unit 0xD83D and so sorts
            // before U+FF5E. Without the pretty option the keys stay in slot order.
            return pf::UTF16::fromUTF8(*a->key.string()) < pf::UTF16::fromUTF8(*b->key.string());
        });
    }
    open('{');
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i) {
            comma();
        }
        if (!encodeAtom(entries[i]->key, nullptr)) {
            return false;
        }
        colon();
        if (!encodeAtom(entries[i]->object, nullptr)) {
            return false;
        }
    }
    close('}');
    return true;
}

void checkEncodeOption(uint32_t encodeOption) {
    bool collection = encodeOption & JXEncodeOptionCollectionObj;
    bool string = encodeOption & JXEncodeOptionStringObj;
    bool trim = encodeOption & JXEncodeOptionStringObjTrimQuotes;
    // Leaves four valid choices: no restriction, a collection, a string, or a string with its
    // quotes trimmed. A wrong combination raises, while a value that cannot be encoded is reported
    // through the error argument.
    if ((collection && (string || trim)) || (trim && !string)) {
        BKRaise(kBKInvalidArgumentException, "Invalid encode option combination.");
    }
}

}  // namespace

std::optional<std::string> BetaKitJKSerializer::serializeObject(
    const BKValue& object, uint32_t serializeOptions, uint32_t encodeOption,
    const BKUnsupportedClassFormatter& delegate, pf::Error* error) {
    BetaKitJKSerializer serializer;
    return serializer.serialize(object, serializeOptions, encodeOption, delegate, error);
}

std::optional<std::string> BetaKitJKSerializer::serialize(
    const BKValue& object, uint32_t serializeOptions, uint32_t encodeOption,
    const BKUnsupportedClassFormatter& delegate, pf::Error* error) {
    if (!object) {
        BKRaise(kBKInvalidArgumentException, "The object argument is nil.");
    }
    // Reached when a formatter calls back into the serializer that is running it. The flag is set
    // only after the checks that raise, so a rejected call does not leave it set.
    if (busy_) {
        BKRaise(kBKInternalInconsistencyException, "The serializer is already in use.");
    }
    checkEncodeOption(encodeOption);
    busy_ = true;
    Encoder encoder(serializeOptions, encodeOption, delegate, repeatCacheEnabled_);
    bool ok;
    // The root must itself be of the demanded kind; one of another kind is refused without being
    // offered to the formatter.
    if ((encodeOption & JXEncodeOptionCollectionObj) && !object.array() && !object.dictionary()) {
        ok = encoder.fail("Unable to serialize object class " + object.className() +
                          ", expected a NSArray or NSDictionary.");
    } else if ((encodeOption & JXEncodeOptionStringObj) && !object.string()) {
        ok = encoder.fail("Unable to serialize object class " + object.className() +
                          ", expected a NSString.");
    } else {
        ok = encoder.encode(object);
    }
    uint32_t type = encodeOption & JXEncodeOptionAsTypeMask;
    // Tested after encoding, so an encoding error is reported in preference to this one. The type
    // is only validated here: both accepted values return the same string.
    if (ok && type != JXEncodeOptionAsData && type != JXEncodeOptionAsString) {
        ok = encoder.fail("Unknown encode as type.");
    }
    busy_ = false;
    if (!ok) {
        // The error is present here because each path that gives false has gone through fail.
        pf::setError(error, *encoder.error());
        return std::nullopt;
    }
    return std::move(encoder.output());
}
