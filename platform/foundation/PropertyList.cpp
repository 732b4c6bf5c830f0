#include "platform/foundation/PropertyList.h"

#include <plist/plist.h>

#include <cstdint>
#include <cstdio>
#include <random>

#include "platform/foundation/PropertyListBinaryShape.h"
#include "platform/foundation/PropertyListNodes.h"
#include "platform/foundation/PropertyListXMLWriter.h"

namespace pf::PropertyList {
namespace {

constexpr int kMaxDepth = 512;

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

// A prefix that occurs nowhere in `xml`, for the marked date texts.
std::string dateMarkFor(std::string_view xml) {
    std::random_device random;
    for (;;) {
        char mark[32];
        std::snprintf(mark, sizeof mark, "date-%08x%08x:", random(), random());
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
        const bool date = rest.starts_with("<date") && rest.size() > 5 &&
                          (rest[5] == '>' || rest[5] == '/' || rest[5] == ' ');
        if (skipTo || !date || gt == std::string_view::npos) {
            size_t end = skipTo ? xml.find(skipTo, lt) : lt;
            end = end == std::string_view::npos ? xml.size() : end + (skipTo ? 3 : 1);
            out.append(xml.substr(lt, end - lt));
            i = end;
            continue;
        }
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
    return valueFromNode(root, {}, kMaxDepth, error);
}

std::optional<Value> readXML(std::string_view bytes, Error* error) {
    if (!xmlNestingWithinLimit(bytes)) {
        setError(error, readError("Too deeply nested"));
        return std::nullopt;
    }
    std::string mark;
    std::string marked;
    if (bytes.find("<date") != std::string_view::npos) {
        mark = dateMarkFor(bytes);
        marked = markDates(bytes, mark);
        bytes = marked;
    }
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
    if (bytes.empty() || bytes.size() > UINT32_MAX) {
        setError(error,
                 readError(bytes.empty() ? "Empty property list" : "Property list too large"));
        return std::nullopt;
    }
    if (plist_is_binary(bytes.data(), static_cast<uint32_t>(bytes.size()))) {
        return readBinary(bytes, error);
    }
    return readXML(bytes, error);
}

std::optional<Value> read(const Value::Data& bytes, Error* error) {
    return read(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error);
}

std::optional<std::string> writeXML(const Value& value, Error* error) {
    return writeXMLText(value, kMaxDepth, error);
}

std::optional<Value::Data> writeBinary(const Value& value, Error* error) {
    Node root = nodeFromValue(value, kMaxDepth, error);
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
