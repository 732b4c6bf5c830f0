// Hashtags written in a text, as the journal turns them into tags: the hashtag entities of the
// tweet-entity extractor (those inside a URL excluded), each without its leading sign. A sign
// followed by nothing is no hashtag.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Range.h"

// The hashtags of `text`, without the sign, once each.
std::set<std::string> hashtags(std::string_view text);
// Their UTF-16 ranges in `text`, without the sign, in text order (repeats included).
std::vector<pf::Range> hashtagRanges(std::string_view text);
class VLTag;

// True when "#" + `name` scans as exactly one hashtag covering the whole name.
bool isValidHashtagName(std::string_view name);
// The same for a tag row; false when it has no name.
bool isValidHashtag(const VLTag& tag);
