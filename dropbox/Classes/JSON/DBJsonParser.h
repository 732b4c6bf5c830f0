// DBJsonParser: the storage client's strict JSON parser. It reads UTF-8 text up to its first
// NUL byte and returns a DBJsonValue, or nullopt with the reasons in the error trace.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dropbox/Classes/JSON/DBJsonBase.h"
#include "dropbox/Classes/JSON/DBJsonValue.h"

class DBJsonParser : public DBJsonBase {
  public:
    // Any JSON value. nullopt input stands for a missing text (code 12).
    std::optional<DBJsonValue> fragmentWithString(std::optional<std::string_view> text);
    // An object or an array only (code 4 for a lone scalar).
    std::optional<DBJsonValue> objectWithString(std::optional<std::string_view> text);

  private:
    bool scanDocument(DBJsonValue& value);
    bool scanValue(DBJsonValue& value);
    bool scanRestOfTrue(DBJsonValue& value);
    bool scanRestOfFalse(DBJsonValue& value);
    bool scanRestOfNull(DBJsonValue& value);
    bool scanRestOfArray(DBJsonValue& value);
    bool scanRestOfDictionary(DBJsonValue& value);
    bool scanRestOfString(std::string* string);
    bool scanEscape(std::string* string);
    bool scanUnicodeChar(std::string* string);
    bool scanHexQuad(uint32_t& quad);
    bool scanNumber(DBJsonValue& value);
    bool scanIsAtEnd();
    size_t openContainer();
    size_t expectedCount(size_t container);
    void closeContainer(size_t container, size_t count);

    bool scanLiteral(std::string_view rest, const char* failure);
    bool scanNumberPart(bool allowLeadingZeros, const char* failure);
    bool endOfMembers(char close, const char* trailingComma);
    void skipWhitespace();
    // The next byte, or 0 at the end, as the NUL that ends the text would read.
    unsigned char peek() const { return c_ < end_ ? static_cast<unsigned char>(*c_) : 0; }

    const char* c_ = nullptr;
    const char* end_ = nullptr;
    // A text is read twice: the first pass checks it and counts the entries of each
    // container, the second builds the value with every container sized exactly, so that
    // nothing but the value itself grows with the input.
    bool build_ = false;
    // Per container, in opening order: its entry count, or kManyEntries with the count in
    // many_ (container index, count), sorted by index.
    static constexpr uint8_t kManyEntries = 0xff;
    std::vector<uint8_t> counts_;
    std::vector<std::pair<size_t, size_t>> many_;
    size_t nextContainer_ = 0;
    size_t nextMany_ = 0;
    // Keys of the first pass, kept for failure descriptions only.
    std::string key_;
};
