// Property lists that hostile or broken writers could leave in a synced folder, built byte by
// byte: binary object graphs nested, cyclic or shared to exhaust a parser, and deep XML.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vltest {

inline void appendBigEndian(std::string& out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

// A binary array object referring to `refs` (four-byte references).
inline std::string binaryArrayObject(const std::vector<uint32_t>& refs) {
    std::string out;
    if (refs.size() < 15) {
        out += static_cast<char>(0xA0 | refs.size());
    } else {
        out += static_cast<char>(0xAF);
        out += static_cast<char>(0x12);
        appendBigEndian(out, refs.size(), 4);
    }
    for (uint32_t ref : refs) {
        appendBigEndian(out, ref, 4);
    }
    return out;
}

// A binary list of `objects` (object 0 is the top), with four-byte offsets and references.
inline std::string binaryList(const std::vector<std::string>& objects) {
    std::string out = "bplist00";
    std::vector<uint64_t> offsets;
    for (const std::string& object : objects) {
        offsets.push_back(out.size());
        out += object;
    }
    const uint64_t table = out.size();
    for (uint64_t offset : offsets) {
        appendBigEndian(out, offset, 4);
    }
    out += std::string(6, '\0');
    out += '\x04';
    out += '\x04';
    appendBigEndian(out, objects.size(), 8);
    appendBigEndian(out, 0, 8);
    appendBigEndian(out, table, 8);
    return out;
}

// Object i is an array holding object i + 1 (`width` times); the last is the string "x".
inline std::string binaryArrayChain(uint32_t length, int width) {
    std::vector<std::string> objects;
    for (uint32_t i = 0; i + 1 < length; ++i) {
        objects.push_back(binaryArrayObject(std::vector<uint32_t>(width, i + 1)));
    }
    objects.push_back("\x51x");
    return binaryList(objects);
}

// Object i is a dictionary whose one key ("k", the last object) maps to object i + 1; the one
// before the key is the string "x".
inline std::string binaryDictionaryChain(uint32_t length) {
    std::vector<std::string> objects;
    for (uint32_t i = 0; i + 1 < length; ++i) {
        std::string dict(1, static_cast<char>(0xD1));
        appendBigEndian(dict, length, 4);
        appendBigEndian(dict, i + 1, 4);
        objects.push_back(dict);
    }
    objects.push_back("\x51x");
    objects.push_back("\x51k");
    return binaryList(objects);
}

// `depth` opening array elements and nothing else.
inline std::string deepXMLArrays(int depth) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
    for (int i = 0; i < depth; ++i) {
        xml += "<array>";
    }
    return xml;
}

}  // namespace vltest
