// The XML property-list writer: escaping for XML 1.0, dates over the whole calendar range, and
// the indentation and base64 wrapping of the platform's writer, so that unchanged entries keep
// their bytes.
#include "platform/foundation/PropertyListXMLWriter.h"

#include "platform/foundation/PropertyList.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <set>
#include <vector>

#include "platform/foundation/UTF16.h"

namespace pf::PropertyList {
namespace {

// The root value is written straight after this text at depth 0, and writeXMLText closes the open
// plist element once that value is complete.
constexpr const char* kHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";

// 0001-01-01T00:00:00Z and 10000-01-01T00:00:00Z: the four-digit years of the format.
constexpr double kFirstDate = -63113904000.0;
// Exclusive, while kFirstDate is inclusive: both count seconds from 2001-01-01T00:00:00Z, so
// 252423993599 is the last second that can be written.
constexpr double kEndDate = 252423993600.0;

constexpr const char* kReplacement = "\xEF\xBF\xBD";

// Surrogates and values past U+10FFFF need no test here, because U8_NEXT already reports them as
// errors in appendEscaped.
bool isXMLImpossible(UChar32 c) {
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF;
}

// Appends `text` as XML character data; false when it is not UTF-8.
bool appendEscaped(std::string& out, std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto size = static_cast<int64_t>(text.size());
    for (int64_t i = 0; i < size;) {
        const int64_t start = i;
        UChar32 c;
        // U8_NEXT moves i past the whole sequence and sets c negative when it is ill-formed, so
        // the bytes from start up to i are exactly one character and can be copied unchanged
        // below.
        U8_NEXT(bytes, i, size, c);
        if (c < 0) {
            return false;
        }
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '\r':
                out += "&#13;";
                break;  // raw, every XML reader would make it "\n"
            default:
                if (isXMLImpossible(c)) {
                    out += kReplacement;
                } else {
                    out.append(
                        text.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
                }
        }
    }
    return true;
}

// Packs up to three bytes into the 24-bit n and emits it as four 6-bit digits, with "=" for digits
// that have no input byte. The two bytes 4D 61 give n = 0x4D6100, digits 19, 22 and 4, hence
// "TWE=".
std::string base64(const Value::Data& data) {
    static const char* kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    for (size_t i = 0; i < data.size(); i += 3) {
        uint32_t n = uint32_t(data[i]) << 16;
        if (i + 1 < data.size()) {
            n |= uint32_t(data[i + 1]) << 8;
        }
        if (i + 2 < data.size()) {
            n |= data[i + 2];
        }
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += i + 1 < data.size() ? kAlphabet[(n >> 6) & 63] : '=';
        out += i + 2 < data.size() ? kAlphabet[n & 63] : '=';
    }
    return out;
}

// Infinities and NaN get fixed spellings instead of printf's own. Negative zero compares equal to
// 0, so it is written as "0.0" and loses its sign.
std::string realText(double r) {
    if (std::isnan(r)) {
        return "nan";
    }
    if (std::isinf(r)) {
        return r > 0 ? "+infinity" : "-infinity";
    }
    if (r == 0) {
        return "0.0";
    }
    // Seventeen significant digits bring any double back exactly, at the price of texts such as
    // 0.10000000000000001 for 0.1. The longest result has 24 characters, so 32 bytes are enough.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.17g", r);
    return buf;
}

// Builds the document by recursion from write into the container methods and back. A false result
// passes straight up to writeXMLText, leaving out_ half written and path_ unpopped, so a Writer
// serves for one document only.
class Writer {
  public:
    Writer(int maxDepth, Error* error) : maxDepth_(maxDepth), error_(error) {}

    bool write(const Value& value, int depth);
    std::string& out() { return out_; }

  private:
    // Must run while path_ still leads to the failing value. The entries "a", "[0]" and "b" are
    // joined as a[0]/b: an index follows its key without a slash.
    bool fail(const std::string& what) {
        std::string where;
        for (const std::string& key : path_) {
            where += where.empty() || key.starts_with('[') ? key : "/" + key;
        }
        return setError(error_, Error(kCocoaErrorDomain, kPropertyListWriteInvalidError,
                                      "The data couldn't be written because it isn't in the "
                                      "correct format.",
                                      where.empty() ? what : what + " under \"" + where + "\""));
    }
    void indent(int depth) { out_.append(static_cast<size_t>(depth), '\t'); }
    bool writeText(const char* element, std::string_view text);
    bool writeDate(Date date);
    void writeData(const Value::Data& data, int depth);
    bool writeArray(const Value::Array& array, int depth);
    bool writeDictionary(const Value::Dictionary& dict, int depth);

    int maxDepth_;
    Error* error_;
    std::string out_;
    std::vector<std::string> path_;  // keys and indices down to the value being written
};

// The element name goes out unescaped, so it has to be a plain tag name; only the text is escaped.
bool Writer::writeText(const char* element, std::string_view text) {
    out_ += '<';
    out_ += element;
    out_ += '>';
    if (!appendEscaped(out_, text)) {
        return fail("Text that is not UTF-8");
    }
    out_ += "</";
    out_ += element;
    out_ += '>';
    return true;
}

// Fractions of a second are dropped towards the earlier second, the same rounding
// isWritableXMLDate applies, so the value checked is the value written.
bool Writer::writeDate(Date date) {
    if (!isWritableXMLDate(date)) {
        return fail("Date out of range: " + std::to_string(date.timeIntervalSinceReferenceDate()));
    }
    out_ +=
        "<date>" + Date(std::floor(date.timeIntervalSinceReferenceDate())).iso8601() + "</date>";
    return true;
}

void Writer::writeData(const Value::Data& data, int depth) {
    // Lines narrow with depth down to 12 characters; indentation stops at eight tabs.
    const int tabs = std::min(depth, 8);
    // Depth 0 gives 76 characters, depth 2 gives 60 and depth 8 or more gives 12. Without the
    // limit on tabs, depth 10 would give -4, which turns into a huge size_t. Each width is a
    // multiple of four, so no base64 group is split between lines.
    const size_t width = static_cast<size_t>(76 - 8 * tabs);
    const std::string text = base64(data);
    out_ += "<data>\n";
    for (size_t i = 0; i < text.size(); i += width) {
        indent(tabs);
        out_.append(text, i, width);
        out_ += '\n';
    }
    // The closing tag takes the real depth, unlike the text lines, whose indentation is capped.
    indent(depth);
    out_ += "</data>";
}

// The caller has already indented the line on which the opening tag lands, so only the items and
// the closing tag are indented here.
bool Writer::writeArray(const Value::Array& array, int depth) {
    if (array.empty()) {
        out_ += "<array/>";
        return true;
    }
    out_ += "<array>\n";
    for (size_t i = 0; i < array.size(); ++i) {
        path_.push_back("[" + std::to_string(i) + "]");
        indent(depth + 1);
        if (!write(array[i], depth + 1)) {
            return false;
        }
        out_ += '\n';
        path_.pop_back();
    }
    indent(depth);
    out_ += "</array>";
    return true;
}

bool Writer::writeDictionary(const Value::Dictionary& dict, int depth) {
    if (dict.empty()) {
        out_ += "<dict/>";
        return true;
    }
    out_ += "<dict>\n";
    std::set<std::string> written;  // keys as written, which replacement may have merged
    for (const auto& [key, value] : dict) {
        // The path gets a repaired copy for error messages, while writeText sees the raw key and
        // can still refuse it.
        path_.push_back(UTF16::repairedUTF8(key));
        indent(depth + 1);
        // Skips the 5 characters of the opening key tag; the 6 taken off below are the closing
        // tag. For the key "ab" 13 characters are appended, and 13 - 5 - 6 leaves the 2 of the
        // escaped key.
        const size_t start = out_.size() + 5;
        if (!writeText("key", key)) {
            return false;
        }
        // Keys ending in U+0001 and U+0002 both come out ending in U+FFFD, which would leave one
        // dictionary with the same key twice, so the second one fails the write.
        if (!written.insert(out_.substr(start, out_.size() - start - 6)).second) {
            return fail("Two keys that differ only in characters XML cannot hold");
        }
        out_ += '\n';
        indent(depth + 1);
        if (!write(value, depth + 1)) {
            return false;
        }
        out_ += '\n';
        path_.pop_back();
    }
    indent(depth);
    out_ += "</dict>";
    return true;
}

bool Writer::write(const Value& value, int depth) {
    // The root has depth 0 and scalars count too: a maxDepth_ of 1 allows an array of numbers but
    // not an array inside it that has items. This also bounds the recursion.
    if (depth > maxDepth_) {
        return fail("Too deeply nested");
    }
    switch (value.type()) {
        case Value::Type::Null:
            return fail("Property lists cannot hold null values");
        case Value::Type::Bool:
            out_ += *value.boolean() ? "<true/>" : "<false/>";
            return true;
        case Value::Type::Integer: {
            char buf[64];
            std::snprintf(buf, sizeof buf, "<integer>%" PRId64 "</integer>", *value.integer());
            out_ += buf;
            return true;
        }
        case Value::Type::Real:
            out_ += "<real>" + realText(*value.real()) + "</real>";
            return true;
        case Value::Type::String:
            return writeText("string", *value.string());
        case Value::Type::Data:
            writeData(*value.data(), depth);
            return true;
        case Value::Type::Date:
            return writeDate(*value.date());
        case Value::Type::Array:
            return writeArray(*value.array(), depth);
        case Value::Type::Dictionary:
            return writeDictionary(*value.dictionary(), depth);
        case Value::Type::Uid:  // as the platform writes a keyed archive's reference in XML
            return writeDictionary(
                Value::Dictionary{{"CF$UID", static_cast<int64_t>(value.uid()->index)}}, depth);
    }
    return fail("Unknown value");
}

}  // namespace

bool isWritableXMLDate(Date date) {
    // Flooring first accepts a time half a second before kEndDate and refuses one half a second
    // before kFirstDate. NaN fails both comparisons and is refused.
    const double t = std::floor(date.timeIntervalSinceReferenceDate());
    return t >= kFirstDate && t < kEndDate;
}

std::optional<std::string> writeXMLText(const Value& value, int maxDepth, Error* error) {
    Writer writer(maxDepth, error);
    writer.out() = kHeader;
    if (!writer.write(value, 0)) {
        return std::nullopt;
    }
    writer.out() += "\n</plist>\n";
    // out() returns a reference to a member, so without the move the whole text would be copied.
    return std::move(writer.out());
}

}  // namespace pf::PropertyList
