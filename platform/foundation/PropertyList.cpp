/*
 * Turns property-list bytes into Value trees and back, with libplist doing the parsing. Reading
 * drops a byte-order mark, tells binary from XML and then runs checks on the raw bytes before the
 * library sees them, because some inputs would stop the process or nest too deeply. XML dates are
 * also rewritten as marked strings, and the same mark is handed to the node conversion so that it
 * can recognise them. Writing goes straight to the separate XML and binary encoders. No state is
 * kept between calls.
 */
#include "platform/foundation/PropertyList.h"

#include <plist/plist.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <utility>

#include "platform/foundation/PropertyListBinaryShape.h"
#include "platform/foundation/PropertyListBinaryWriter.h"
#include "platform/foundation/PropertyListNodes.h"
#include "platform/foundation/PropertyListXMLShape.h"
#include "platform/foundation/PropertyListXMLWriter.h"

namespace pf::PropertyList {
namespace {

// One bound for the shape checks, the conversion from nodes and both writers.
constexpr int kMaxDepth = 512;

// The library stops the process on a dictionary key holding a NUL character, so such lists are
// refused before it parses them: in binary lists by walking the dictionaries' keys, in XML by
// the character reference to NUL (which XML does not allow anyway).
uint64_t readBigEndian(std::string_view bytes, size_t at, size_t width, bool* ok) {
    // Comparing the width with the bytes left, after checking `at`, avoids a sum that could wrap.
    // `ok` is only ever cleared here, so a caller can make several reads and test it once.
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
    // `at` must lie inside `bytes`. A low nibble below 15 is the count itself; 15 means that an
    // integer object with the count follows. For 5F 10 14 the width is 1, the count 20 and the
    // start at + 3.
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
    // The count is in characters: one byte each for type 5, two for type 6. Dividing the remaining
    // bytes by the unit keeps a huge count from overflowing a product.
    size_t unit = type == 0x5 ? 1 : type == 0x6 ? 2 : 0;
    if (!*ok || unit == 0 || start > bytes.size() || (bytes.size() - start) / unit < count) {
        return false;  // not a string, or cut short: the parser refuses it
    }
    for (size_t i = 0; i < count; ++i) {
        std::string_view c = bytes.substr(start + i * unit, unit);
        // A two-byte character is NUL only when both bytes are zero; 00 41 is an "A".
        if (c.find_first_not_of('\0') == std::string_view::npos) {
            return true;
        }
    }
    return false;
}

bool binaryKeysHoldNul(std::string_view bytes) {
    // 8 bytes of header and 32 of trailer; anything shorter has no trailer to look at.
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
    // The claimed object count is cut to the entries that fit between the table and the trailer: a
    // claim of 100 with 20 bytes of table and 2-byte offsets becomes 10.
    objects = std::min<uint64_t>(objects, (trailer - table) / offsetWidth);
    for (uint64_t i = 0; i < objects && ok; ++i) {
        uint64_t at = readBigEndian(bytes, table + i * offsetWidth, offsetWidth, &ok);
        if (!ok || at >= trailer || (static_cast<uint8_t>(bytes[at]) >> 4) != 0xD) {
            continue;
        }
        auto [count, start] = binaryCount(bytes, at, &ok);
        // A dictionary's key references come before its value references, so the first `count` of
        // them are the keys. A reference out of range gets `trailer` as its offset, which the test
        // below turns away.
        for (uint64_t k = 0; ok && k < count && start + k * refWidth < trailer; ++k) {
            uint64_t ref = readBigEndian(bytes, start + k * refWidth, refWidth, &ok);
            uint64_t keyAt = ok && ref < objects
                                 ? readBigEndian(bytes, table + ref * offsetWidth, offsetWidth, &ok)
                                 : trailer;
            if (ok && keyAt < trailer && binaryKeyHoldsNul(bytes, keyAt, &ok)) {
                return true;
            }
        }
        // A dictionary that is cut short ends its own scan, not that of the objects after it.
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
        // At least one zero and then the semicolon: "&#0;" and "&#x00;" match, "&#10;" and "&#05;"
        // do not. The raw text is searched, so a reference inside a comment counts too.
        if (j > digits && j < xml.size() && xml[j] == ';') {
            return true;
        }
    }
    return false;
}

// A prefix that occurs nowhere in `xml`, for the marked date texts.
std::string dateMarkFor(std::string_view xml) {
    std::random_device random;
    for (;;) {
        char mark[32];
        std::snprintf(mark, sizeof mark, "date-%08x%08x:", random(), random());
        // Being absent from the input, the mark cannot begin any ordinary string, so a marked
        // string is surely a former date.
        if (xml.find(mark) == std::string_view::npos) {
            return mark;
        }
    }
}

// The library reads a date it cannot parse as 1970 and holds none outside 1901-2038, so date
// elements reach it as strings that start with `mark` and are read here. Comments and CDATA
// sections are copied as they are.
std::string markDates(std::string_view xml, const std::string& mark) {
    std::string out;
    out.reserve(xml.size() + 64);
    size_t i = 0;
    for (size_t lt = xml.find('<'); lt != std::string_view::npos; lt = xml.find('<', i)) {
        out.append(xml.substr(i, lt - i));
        std::string_view rest = xml.substr(lt);
        const char* skipTo = rest.starts_with("<!--")        ? "-->"
                             : rest.starts_with("<![CDATA[") ? "]]>"
                                                             : nullptr;
        size_t gt = xml.find('>', lt);
        // The sixth character must end the element name, so that a longer name starting with
        // "date" is not taken for a date.
        const bool date = rest.starts_with("<date") && rest.size() > 5 &&
                          (rest[5] == '>' || rest[5] == '/' || rest[5] == ' ');
        if (skipTo || !date || gt == std::string_view::npos) {
            // Other tags advance by just their "<", and the search resumes behind it; a comment or
            // CDATA section is copied through its three-character end, or to the end of the text
            // when it has none.
            size_t end = skipTo ? xml.find(skipTo, lt) : lt;
            end = end == std::string_view::npos ? xml.size() : end + (skipTo ? 3 : 1);
            out.append(xml.substr(lt, end - lt));
            i = end;
            continue;
        }
        // An empty element has no closing tag, so <date/> becomes a string holding the mark alone.
        // Otherwise the text between the tags follows the mark, and the 7 added below steps over
        // "</date>".
        size_t close = xml[gt - 1] == '/' ? gt + 1 : xml.find("</date>", gt);
        if (close == std::string_view::npos) {
            out.append(rest);  // unterminated: the parser rejects it
            return out;
        }
        out += "<string>" + mark;
        if (xml[gt - 1] != '/') {
            out.append(xml.substr(gt + 1, close - gt - 1));
            close += 7;
        }
        out += "</string>";
        i = close;
    }
    out.append(xml.substr(i));
    return out;
}

std::optional<Value> readBinary(std::string_view bytes, Error* error) {
    if (binaryKeysHoldNul(bytes)) {
        setError(error, readError("Dictionary key holds a NUL character"));
        return std::nullopt;
    }
    if (auto problem = binaryShapeProblem(bytes, kMaxDepth)) {
        setError(error, readError(*problem));
        return std::nullopt;
    }
    plist_t root = nullptr;
    plist_from_bin(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root) {
        setError(error, readError("Malformed property list"));
        return std::nullopt;
    }
    Node owner(root);
    // Binary dates are not rewritten, so there is no mark to pass.
    return valueFromNode(root, {}, kMaxDepth, error);
}

std::optional<Value> readXML(std::string_view bytes, Error* error) {
    if (xmlReferencesNul(bytes)) {
        setError(error, readError("Reference to a NUL character"));
        return std::nullopt;
    }
    if (auto problem = xmlShapeProblem(bytes, kMaxDepth)) {
        setError(error, readError(*problem));
        return std::nullopt;
    }
    // Declared outside the block because `bytes` is pointed at `marked`, which must live until the
    // parser is done.
    std::string mark;
    std::string marked;
    if (bytes.find("<date") != std::string_view::npos) {
        mark = dateMarkFor(bytes);
        marked = markDates(bytes, mark);
        bytes = marked;
    }
    // read() checked the size before the dates were rewritten, and each <date>…</date> grows by 26
    // bytes: 4 for the longer tags and 22 for the mark. Without this the cast below could cut the
    // length.
    if (bytes.size() > UINT32_MAX) {
        setError(error, readError("Property list too large"));
        return std::nullopt;
    }
    plist_t root = nullptr;
    plist_from_xml(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root) {
        setError(error, readError("Malformed property list"));
        return std::nullopt;
    }
    Node owner(root);
    return valueFromNode(root, mark, kMaxDepth, error);
}

}  // namespace

std::optional<Value> read(std::string_view bytes, Error* error) {
    // A byte-order mark is legal before the XML declaration but the parser rejects it.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        bytes.remove_prefix(3);
    }
    // The library takes 32-bit lengths, so a larger size would be truncated by the casts.
    if (bytes.empty() || bytes.size() > UINT32_MAX) {
        setError(error,
                 readError(bytes.empty() ? "Empty property list" : "Property list too large"));
        return std::nullopt;
    }
    if (plist_is_binary(bytes.data(), static_cast<uint32_t>(bytes.size()))) {
        return readBinary(bytes, error);
    }
    // Whatever is not binary is tried as XML, so arbitrary bytes fail there.
    return readXML(bytes, error);
}

Format formatOf(std::string_view bytes) {
    // Looks only at how the bytes begin and does not show that the list can be read; empty or
    // oversized input counts as XML.
    bool binary = !bytes.empty() && bytes.size() <= UINT32_MAX &&
                  plist_is_binary(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return binary ? Format::Binary : Format::XML;
}

std::optional<Value> read(const Value::Data& bytes, Error* error) {
    return read(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error);
}

std::optional<std::string> writeXML(const Value& value, Error* error) {
    return writeXMLText(value, kMaxDepth, error);
}

std::optional<Value::Data> writeBinary(const Value& value, Error* error) {
    return encodeBinary(value, kMaxDepth, error);
}

}  // namespace pf::PropertyList
