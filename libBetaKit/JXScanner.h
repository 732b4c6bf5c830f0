// JXScanner: the JSON decoder's single-pass tokenizer over a UTF-8 byte buffer: white space and
// comments with line counting, strings with escapes and UTF-8 checks, numbers, and the first
// error of a parse with its position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "libBetaKit/JXTokenCache.h"
#include "platform/foundation/Error.h"

enum JXParseOption : uint32_t {
    JXParseOptionStrict = 0,
    JXParseOptionComments = 1,
    JXParseOptionUnicodeNewlines = 2,
    JXParseOptionLooseUnicode = 4,
    JXParseOptionPermitTextAfterValidJSON = 8,
    JXParseOptionValidFlags = 15,
};

enum JXTokenType : int {
    JXTokenTypeInvalid = 0,
    JXTokenTypeNumber = 1,
    JXTokenTypeString = 2,
    JXTokenTypeObjectBegin = 3,
    JXTokenTypeObjectEnd = 4,
    JXTokenTypeArrayBegin = 5,
    JXTokenTypeArrayEnd = 6,
    JXTokenTypeSeparator = 7,
    JXTokenTypeComma = 8,
    JXTokenTypeTrue = 9,
    JXTokenTypeFalse = 10,
    JXTokenTypeNull = 11,
};

struct JXParseToken {
    JXTokenType type = JXTokenTypeInvalid;
    size_t start = 0;  // the token's bytes in the input
    size_t end = 0;
    // The value of a string or number token.
    JXValueType valueType = JXValueTypeString;
    const uint8_t* valueBytes = nullptr;
    size_t valueLength = 0;
    uint32_t hash = 0;
    union {
        int64_t longLongValue;
        uint64_t unsignedLongLongValue;
        double doubleValue;
    };
    JXParseToken() : unsignedLongLongValue(0) {}
};

class JXScanner {
  public:
    JXScanner(const uint8_t* bytes, size_t length, uint32_t options);

    // Reads the next token; false (with the error recorded) when there is none.
    bool next(JXParseToken& token);
    void skipWhitespace();
    // Marks the current offset as the start of a token, for errors about what lies there.
    void beginToken();
    bool atEnd() const { return offset_ >= length_; }
    uint8_t peek() const { return bytes_[offset_]; }
    std::string tokenText(const JXParseToken& token) const;

    // Records the error at the current token's start, or at `offset`; only the first counts.
    void error(const std::string& message);
    void errorAt(const std::string& message, size_t offset);
    const std::optional<pf::Error>& firstError() const { return error_; }

  private:
    size_t newlineLength(size_t at) const;
    void skipComment(bool block);
    bool scanString(JXParseToken& token);
    bool scanStringSlow(JXParseToken& token, size_t from);
    bool scanEscape(size_t* at);
    bool scanUnicodeEscape(size_t* at);
    bool readHex4(size_t at, uint32_t* value);
    bool fault(const char* message, size_t at);
    void appendCodePoint(uint32_t cp);
    bool scanNumber(JXParseToken& token);
    bool convertNumber(JXParseToken& token, bool isDouble, bool negative);
    bool convertDouble(JXParseToken& token);
    bool scanLiteral(JXParseToken& token, const char* word, JXTokenType type);

    const uint8_t* bytes_;
    size_t length_;
    uint32_t options_;
    size_t offset_ = 0;
    size_t lineNumber_ = 1;
    size_t lineStart_ = 0;
    size_t tokenOffset_ = 0;
    size_t tokenLineNumber_ = 1;
    size_t tokenLineStart_ = 0;
    std::string tokenBuffer_;  // strings that need unescaping
    std::optional<pf::Error> error_;
};
