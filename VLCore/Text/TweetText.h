#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "VLCore/Text/TweetTextEntity.h"

// Finds URLs, hashtags, cashtags, mentions and list names in plain text the way tweets define
// them, and counts a tweet's length. Every function takes UTF-8 text, or UTF-16 text for callers
// that already hold it; entity ranges are always in UTF-16 units. Safe to call from several
// threads at once.
class TweetText {
  public:
    using Entities = std::vector<TweetTextEntity>;

    // Links shorter than their text count as this many characters in a tweet.
    static constexpr int kDefaultHTTPURLLength = 20;
    static constexpr int kDefaultHTTPSURLLength = 21;
    static constexpr int kMaxTweetLength = 140;

    TweetText() = delete;

    static Entities URLsInText(std::string_view text);
    static Entities URLsInText(std::u16string_view text);

    // With checkingURLOverlap, hashtags that overlap a URL of the text (a "#" in a link's
    // fragment) are dropped.
    static Entities hashtagsInText(std::string_view text, bool checkingURLOverlap);
    static Entities hashtagsInText(std::u16string_view text, bool checkingURLOverlap);
    // Drops hashtags overlapping any of the given URL entities (none given: no check).
    static Entities hashtagsInText(std::string_view text, const Entities& urlEntities);
    static Entities hashtagsInText(std::u16string_view text, const Entities& urlEntities);

    static Entities cashtagsInText(std::string_view text, bool checkingURLOverlap);
    static Entities cashtagsInText(std::u16string_view text, bool checkingURLOverlap);
    static Entities cashtagsInText(std::string_view text, const Entities& urlEntities);
    static Entities cashtagsInText(std::u16string_view text, const Entities& urlEntities);

    // ScreenName and ListName entities; ranges start at the at sign.
    static Entities mentionsOrListsInText(std::string_view text);
    static Entities mentionsOrListsInText(std::u16string_view text);
    // Only the ScreenName entities of mentionsOrListsInText.
    static Entities mentionedScreenNamesInText(std::string_view text);
    static Entities mentionedScreenNamesInText(std::u16string_view text);

    // The name a reply is addressed to (leading white space, an at sign, the name); the range
    // covers the name without the at sign.
    static std::optional<TweetTextEntity> repliedScreenNameInText(std::string_view text);
    static std::optional<TweetTextEntity> repliedScreenNameInText(std::u16string_view text);

    // URLs, hashtags and cashtags, then the mentions and lists that overlap none of them,
    // sorted with TweetTextEntity::compare.
    static Entities entitiesInText(std::string_view text);
    static Entities entitiesInText(std::u16string_view text);

    // Length of the text's canonical composed form in characters, each URL counting as the
    // given link length (HTTPS when the URL begins with "https").
    static int tweetLength(std::string_view text);
    static int tweetLength(std::u16string_view text);
    static int tweetLength(std::string_view text, int httpURLLength, int httpsURLLength);
    static int tweetLength(std::u16string_view text, int httpURLLength, int httpsURLLength);

    // kMaxTweetLength less the tweet length (negative when the text is too long).
    static int remainingCharacterCount(std::string_view text);
    static int remainingCharacterCount(std::u16string_view text);
    static int remainingCharacterCount(std::string_view text, int httpURLLength,
                                       int httpsURLLength);
    static int remainingCharacterCount(std::u16string_view text, int httpURLLength,
                                       int httpsURLLength);
};
