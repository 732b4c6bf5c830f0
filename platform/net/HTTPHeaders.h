// HTTP header fields in order, with names compared without case, as requests and responses
// keep them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pf {

class HTTPHeaders {
  public:
    using Field = std::pair<std::string, std::string>;

    // The value of `name`; several fields of that name are joined with ", ".
    std::optional<std::string> value(std::string_view name) const;
    // Replaces every field of that name (nullopt removes them).
    void set(std::string_view name, std::optional<std::string> value);
    // Appends to the field of that name with ", ", or adds it.
    void add(std::string_view name, std::string value);
    void append(std::string name, std::string value) {
        fields_.emplace_back(std::move(name), std::move(value));
    }
    const std::vector<Field>& fields() const { return fields_; }
    bool empty() const { return fields_.empty(); }

    static bool sameName(std::string_view a, std::string_view b);

  private:
    std::vector<Field> fields_;
};

}  // namespace pf
