// DBJsonParser: the storage client's strict JSON parser. It reads UTF-8 text up to its first
// NUL byte and returns a DBJsonValue, or nullopt with the reasons in the error trace.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dropbox/Classes/JSON/DBJsonBase.h"
#include "dropbox/Classes/JSON/DBJsonContainerSizes.h"
#include "dropbox/Classes/JSON/DBJsonValue.h"

class DBJsonParser : public DBJsonBase {
  public:
    // Any JSON value. nullopt input stands for a missing text (code 12).
    std::optional<DBJsonValue> fragmentWithString(std::optional<std::string_view> text);
    // An object or an array only (code 4 for a lone scalar).
    std::optional<DBJsonValue> objectWithString(std::optional<std::string_view> text);

  private:
    bool scanValue(DBJsonValue& value);
    bool scanRestOfTrue(DBJsonValue& value);
    bool scanRestOfFalse(DBJsonValue& value);
    bool scanRestOfNull(DBJsonValue& value);
    bool scanRestOfArray(DBJsonValue& value);
    bool scanRestOfDictionary(DBJsonValue& value);
    bool scanRestOfString(std::string& string);
    bool scanMember(DBJsonMember& member);
    bool scanEscape(std::string& string);
    bool scanUnicodeChar(std::string& string);
    bool scanHexQuad(uint32_t& quad);
    bool scanNumber(DBJsonValue& value);
    bool scanIsAtEnd();

    bool scanLiteral(std::string_view rest, const char* failure);
    bool scanNumberPart(bool allowLeadingZeros, const char* failure);
    bool endOfMembers(char close, const char* trailingComma);
    void skipWhitespace();
    // The next byte, or 0 at the end, as the NUL that ends the text would read.
    unsigned char peek() const { return c_ < end_ ? static_cast<unsigned char>(*c_) : 0; }

    const char* c_ = nullptr;
    const char* end_ = nullptr;
    // Each container is sized exactly from a look over the text before the parse, so that a
    // parse holds little more than the value it returns.
    DBJsonContainerSizes sizes_;
};
