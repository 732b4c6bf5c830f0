/*
 * Finds hashtags with the tweet-text scanner; the set of names and both validity checks all rest
 * on hashtagRanges, so they agree on what counts as a hashtag.
 */
#include "VLCore/Model/StringHashtags.h"

#include "VLCore/CoreData/VLTag.h"
#include "VLCore/Text/TweetText.h"
#include "platform/foundation/UTF16.h"

std::vector<pf::Range> hashtagRanges(std::string_view text) {
    std::vector<pf::Range> ranges;
    for (const TweetTextEntity& entity : TweetText::hashtagsInText(text, true)) {
        pf::Range range = entity.range();
        // Drops the sign: "#go" at {0, 3} becomes {1, 2}, and a lone sign would leave an empty
        // range.
        if (range.length > 1) {
            ranges.push_back(pf::Range{range.location + 1, range.length - 1});
        }
    }
    return ranges;
}

std::set<std::string> hashtags(std::string_view text) {
    std::set<std::string> tags;
    for (pf::Range range : hashtagRanges(text)) {
        if (auto tag = pf::UTF16::substring(text, range)) {
            // Stored as written, so "Go" and "go" are two tags.
            tags.insert(std::move(*tag));
        }
    }
    return tags;
}

bool isValidHashtagName(std::string_view name) {
    std::string hashed = "#";
    hashed += name;
    std::vector<pf::Range> ranges = hashtagRanges(hashed);
    // Rejects partial matches: "a b" yields one range of length 1 against 3 units.
    return ranges.size() == 1 && ranges.front().length == pf::UTF16::length(name);
}

bool isValidHashtag(const VLTag& tag) {
    std::optional<std::string> name = tag.name();
    return name && isValidHashtagName(*name);
}
