// A UUID held as its text: equal when the texts are, hashed by the text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace snx {

class SNXUUID {
  public:
    // A new random identifier: upper-case, hyphenated, 36 characters.
    static std::string createUUIDString();
    static SNXUUID uuid() { return initNew(); }
    static SNXUUID uuidWithString(std::string string) { return SNXUUID(std::move(string)); }
    static SNXUUID initNew() { return SNXUUID(createUUIDString()); }

    SNXUUID() = default;  // no string
    explicit SNXUUID(std::string string) : uuidString_(std::move(string)) {}

    const std::optional<std::string>& uuidString() const { return uuidString_; }
    size_t hash() const;
    // "<SNXUUID: ADDRESS>: STRING", the address in 16 hex digits.
    std::string description() const;

    friend bool operator==(const SNXUUID&, const SNXUUID&) = default;

  private:
    std::optional<std::string> uuidString_;
};

}  // namespace snx
