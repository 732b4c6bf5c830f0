// Text helpers of the photo views: digests as hexadecimal, query strings, URL parameter
// escaping and version ordering. Text is UTF-8.
#pragma once

#include <compare>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Lower-case hexadecimal digests of the bytes: 32 and 40 characters.
std::string md5Hash(std::string_view bytes);
std::string sha1Hash(std::string_view bytes);

// True when every character is white space or a line break (so for "" as well).
bool isWhitespaceAndNewlines(std::string_view text);

// Each key of query text ("a=1&b=2;b") with its values in order; a key without "=" gives a
// null value. Pieces are separated by runs of "&" and ";"; a piece with more than one "=", or
// one whose escapes do not decode, is skipped.
using PVQueryContents = std::map<std::string, std::vector<std::optional<std::string>>>;
PVQueryContents queryContents(std::string_view query);

// Escaped for a URL parameter value: everything but the unreserved characters and "!'()*".
std::string stringByAddingPercentEscapesForURLParameter(std::string_view text);
// `url` with key=value pairs (values escaped, keys as they are) after "?", or after "&" when it
// has a query already.
std::string stringByAddingQueryDictionary(std::string_view url,
                                          const std::map<std::string, std::string>& query);

// Orders versions such as "1.2" and "1.2a3": a release ranks above its "a" pre-releases, and
// pre-releases of one version by their number.
std::strong_ordering versionStringCompare(std::string_view a, std::string_view b);
