// DBJSON: one object that parses and writes, with a shared depth limit and the error of a
// failed call handed back through an optional pf::Error.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dropbox/Classes/JSON/DBJsonBase.h"
#include "dropbox/Classes/JSON/DBJsonParser.h"
#include "dropbox/Classes/JSON/DBJsonWriter.h"

class DBJSON : public DBJsonBase {
  public:
    DBJSON();

    DBJsonParser& jsonParser() { return parser_; }
    DBJsonWriter& jsonWriter() { return writer_; }

    unsigned maxDepth() const { return parser_.maxDepth(); }
    void setMaxDepth(unsigned maxDepth);
    bool humanReadable() const { return writer_.humanReadable(); }
    void setHumanReadable(bool humanReadable) { writer_.setHumanReadable(humanReadable); }
    bool sortKeys() const { return writer_.sortKeys(); }
    void setSortKeys(bool sortKeys) { writer_.setSortKeys(sortKeys); }

    // On failure the trace becomes a copy of the parser's or writer's, and `error` (when
    // given) receives its last error.
    std::optional<DBJsonValue> objectWithString(std::optional<std::string_view> text,
                                                pf::Error* error = nullptr);
    std::optional<DBJsonValue> fragmentWithString(std::optional<std::string_view> text,
                                                  pf::Error* error = nullptr);
    std::optional<DBJsonValue> objectWithString(std::optional<std::string_view> text,
                                                bool allowScalar, pf::Error* error);

    std::optional<std::string> stringWithObject(const DBJsonValue& value,
                                                pf::Error* error = nullptr);
    std::optional<std::string> stringWithFragment(const DBJsonValue& value,
                                                  pf::Error* error = nullptr);
    std::optional<std::string> stringWithObject(const DBJsonValue& value, bool allowScalar,
                                                pf::Error* error);

  private:
    template <typename T>
    std::optional<T> settle(std::optional<T> result, const DBJsonBase& from, pf::Error* error);

    DBJsonParser parser_;
    DBJsonWriter writer_;
};
