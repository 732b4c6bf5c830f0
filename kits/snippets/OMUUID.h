// A UUID held as its text: equal when the texts are, hashed by the text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace snx {

class OMUUID {
  public:
    // A new random identifier: upper-case, hyphenated, 36 characters.
    static std::string createUUIDString();
    static OMUUID uuid() { return initNew(); }
    static OMUUID uuidWithString(std::string string) { return OMUUID(std::move(string)); }
    static OMUUID initNew() { return OMUUID(createUUIDString()); }

    OMUUID() = default;  // no string
    explicit OMUUID(std::string string) : uuidString_(std::move(string)) {}

    const std::optional<std::string>& uuidString() const { return uuidString_; }
    size_t hash() const;
    // "<OMUUID: ADDRESS>: STRING", the address in 16 hex digits.
    std::string description() const;

    friend bool operator==(const OMUUID&, const OMUUID&) = default;

  private:
    std::optional<std::string> uuidString_;
};

}  // namespace snx
