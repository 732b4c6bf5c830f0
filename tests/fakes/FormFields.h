// Reading what clients send in query strings and form bodies: decoded fields, any order; and
// the checks the JSON service fakes share.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vltest {

struct RecordedRequest;

// Percent escapes and "+" decoded; nullopt for a malformed escape.
std::optional<std::string> decodeFormComponent(std::string_view text);
// "a=1&b=x%20y" as fields; nullopt when a component is malformed or a name repeats.
std::optional<std::map<std::string, std::string>> parseFormFields(std::string_view text);
// The query of a request target ("/path?query"), "" when there is none.
std::string_view queryOfTarget(std::string_view target);

// Degrees with exactly six decimals ("-33.868800"), as the capture services send positions.
bool isSixDecimalDegrees(std::string_view text);
// "latitude,longitude", both in six-decimal degrees.
bool isSixDecimalPlace(std::string_view text);
// A GET asking for JSON with a well-formed query: its fields, else why it is not one.
std::optional<std::string> checkJSONGet(const RecordedRequest& request,
                                        std::map<std::string, std::string>& fields);

}  // namespace vltest
