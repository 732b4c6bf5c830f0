// DBJsonWriter: writes JSON text from a DBJsonValue (numbers keep their exact text) or from a
// property-list value, compact or human-readable, with keys in order or sorted.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dropbox/Classes/JSON/DBJsonBase.h"
#include "dropbox/Classes/JSON/DBJsonValue.h"
#include "platform/foundation/Value.h"

class DBJsonWriter : public DBJsonBase {
  public:
    bool sortKeys() const { return sortKeys_; }
    void setSortKeys(bool sortKeys) { sortKeys_ = sortKeys; }
    // Each member and element on its own line, two spaces per level, " : " after keys.
    bool humanReadable() const { return humanReadable_; }
    void setHumanReadable(bool humanReadable) { humanReadable_ = humanReadable; }

    // Any value; nullopt with the reasons in the error trace.
    std::optional<std::string> stringWithFragment(const DBJsonValue& value);
    std::optional<std::string> stringWithFragment(const pf::Value& value);
    // An object or an array only (code 4 otherwise).
    std::optional<std::string> stringWithObject(const DBJsonValue& value);
    std::optional<std::string> stringWithObject(const pf::Value& value);

  private:
    template <typename V>
    using Members = std::vector<std::pair<const std::string*, const V*>>;

    template <typename V>
    std::optional<std::string> write(const V& value, bool objectOnly);
    bool appendValue(const DBJsonValue& value, std::string& out);
    bool appendValue(const pf::Value& value, std::string& out);
    template <typename A>
    bool appendArray(const A& array, std::string& out);
    template <typename V>
    bool appendDictionary(Members<V> members, std::string& out);
    bool appendString(std::string_view string, std::string& out);
    bool unsupported(std::string_view what);
    void indent(std::string& out) const;

    bool sortKeys_ = false;
    bool humanReadable_ = false;
};
