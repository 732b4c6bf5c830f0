#include "VLCore/Text/TweetText.h"

#include <algorithm>
#include <climits>
#include <string_view>
#include <utility>
#include <vector>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include "platform/foundation/UTF16.h"

#include "VLCore/Text/HashtagScanner.h"
#include "VLCore/Text/MentionScanner.h"
#include "VLCore/Text/TweetTextPatterns.h"
#include "VLCore/Text/TweetTextSearch.h"
#include "VLCore/Text/TweetTextSigns.h"

namespace {

using Entities = TweetText::Entities;
using Range = TweetTextEntity::Range;

// Group numbers of the URL expression.
enum URLGroup { kURLMatch = 1, kURLBefore, kURL, kURLProtocol, kURLDomain, kURLPort, kURLPath };
// A URL match starts at most this far before its domain: one preceding character and "https://".
constexpr int32_t kLongestURLPrefix = 9;

icu::UnicodeString aliasUTF16(std::u16string_view text) {
    // ICU strings hold at most INT32_MAX units; longer text is not tweet text.
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) {
        return {};
    }
    // A read-only alias: no copy of the caller's text.
    return icu::UnicodeString(false, text.data(), static_cast<int32_t>(text.size()));
}

// UTF-8 text goes through the platform's conversion, so that invalid bytes turn into the same
// units that callers' range conversions count. The result lives to the end of the caller's
// full expression.
std::u16string utf16(std::string_view text) {
    return pf::UTF16::fromUTF8(text);
}

// True when the ranges share at least one unit.
bool intersects(const Range& a, const Range& b) {
    return std::max(a.location, b.location) < std::min(a.end(), b.end());
}

bool overlapsAny(const Range& range, const Entities& entities) {
    return std::any_of(entities.begin(), entities.end(),
                       [&](const TweetTextEntity& e) { return intersects(e.range(), range); });
}

// URL ranges by start, with the furthest end reached so far: whether a range overlaps any URL
// is then one binary search, not a pass over every URL.
class URLOverlap {
  public:
    explicit URLOverlap(const Entities& urls) {
        for (const TweetTextEntity& url : urls) {
            if (url.range().length > 0) {
                ranges_.push_back(url.range());
            }
        }
        std::sort(ranges_.begin(), ranges_.end(),
                  [](const Range& a, const Range& b) { return a.location < b.location; });
        size_t furthest = 0;
        for (const Range& range : ranges_) {
            furthest = std::max(furthest, range.end());
            furthestEnd_.push_back(furthest);
        }
    }

    bool overlaps(const Range& range) const {
        if (range.length == 0) {
            return false;
        }
        // Among the URLs starting before the range ends, one reaching past its start overlaps.
        auto before =
            std::lower_bound(ranges_.begin(), ranges_.end(), range.end(),
                             [](const Range& url, size_t end) { return url.location < end; });
        const size_t count = static_cast<size_t>(before - ranges_.begin());
        return count > 0 && furthestEnd_[count - 1] > range.location;
    }

  private:
    std::vector<Range> ranges_;
    std::vector<size_t> furthestEnd_;
};

class URLScanner {
  public:
    explicit URLScanner(const icu::UnicodeString& text)
        : text_(text),
          patterns_(TweetTextPatterns::shared()),
          url_(*patterns_.validURL, text, TweetTextSearch::Budget::PerUnitOfRegion),
          topLevelDomain_(*patterns_.topLevelDomain, text),
          shortLink_(*patterns_.shortLink, text),
          asciiDomain_(*patterns_.validASCIIDomain, text, TweetTextSearch::Budget::PerUnitOfRegion),
          invalidShortDomain_(*patterns_.invalidShortDomain, text) {}

    Entities scan() {
        const int32_t length = text_.length();
        int32_t position = 0;  // no URL match starts before this
        int32_t scanFrom = 0;  // where to look for the next top-level domain
        while (findNextMatch(length, length, position, scanFrom)) {
            position = url_.end();
            scanFrom = position;
            addEntitiesOfMatch();
        }
        return std::move(urls_);
    }

    // The URLs that lie inside the given windows (ascending, disjoint), each a run of text
    // between separators plus the separator on either side. No URL holds a separator, so a
    // window holds the same URLs as a scan of the whole text finds there.
    Entities scan(const std::vector<std::pair<int32_t, int32_t>>& windows) {
        urls_.clear();
        const int32_t length = text_.length();
        int32_t position = 0;
        int32_t scanFrom = 0;
        for (const auto& [from, to] : windows) {
            position = std::max(position, from);
            scanFrom = std::max(scanFrom, from);
            while (findNextMatch(to, length, position, scanFrom)) {
                position = url_.end();
                scanFrom = position;
                addEntitiesOfMatch();
            }
        }
        return std::move(urls_);
    }

  private:
    bool isDomainUnit(int32_t index) const {
        return !patterns_.nonDomainUnits.contains(text_.charAt(index));
    }

    // Finds the URL match that a plain search from position would find, without letting the
    // expression start over at every character of long runs of text that hold no URL.
    //
    // Every match ends its domain with "." and a top-level domain, and its domain is a run of
    // domain characters starting at most kLongestURLPrefix units after the match. So the
    // leftmost match lies in or just before the run that holds the next top-level domain: search
    // only that run first (transparent bounds, so the expression still sees past it), and only
    // then run the expression over the whole rest of the text from the match found.
    // Top-level domains are looked for before `limit` only.
    bool findNextMatch(int32_t limit, int32_t length, int32_t& position, int32_t& scanFrom) {
        while (scanFrom < limit && topLevelDomain_.find(scanFrom, limit, false)) {
            const int32_t dot = topLevelDomain_.start();
            int32_t runStart = dot;
            while (runStart > position && isDomainUnit(runStart - 1)) {
                --runStart;
            }
            int32_t runEnd = dot + 1;
            while (runEnd < length && isDomainUnit(runEnd)) {
                ++runEnd;
            }
            const int32_t from = std::max(position, runStart - kLongestURLPrefix);
            if (url_.find(from, runEnd, false, true) &&
                url_.lookingAt(url_.start(), length, false)) {
                return true;
            }
            // A match starting in the last few units of the run may have its domain in a
            // later run; none starts before that.
            position = std::max(position, runEnd - kLongestURLPrefix);
            scanFrom = runEnd;
        }
        return false;
    }

    void addEntitiesOfMatch() {
        Range url = url_.range(kURL);
        if (url_.hasGroup(kURLProtocol)) {
            // A short link keeps only its own part (anything after it is not the link's).
            if (shortLink_.lookingAt(url_.start(kURL), url_.end(kURL), true)) {
                url.length = shortLink_.range().length;
            }
            urls_.emplace_back(TweetTextEntity::URL, url);
            return;
        }
        const int32_t beforeStart = url_.start(kURLBefore);
        const int32_t beforeEnd = url_.end(kURLBefore);
        if (beforeEnd > beforeStart) {
            const char16_t before = text_.charAt(beforeEnd - 1);
            if (before == u'-' || before == u'_' || before == u'.' || before == u'/') {
                return;
            }
        }
        addDomainsOfMatch();
    }

    // Without a protocol, only the ASCII domains inside the matched domain are URLs.
    void addDomainsOfMatch() {
        const int32_t domainEnd = url_.end(kURLDomain);
        int32_t walk = url_.start(kURLDomain);
        bool haveCandidate = false;
        bool lastWasShortDomain = false;
        Range last;
        while (walk < domainEnd && asciiDomain_.find(walk, domainEnd, true)) {
            last = asciiDomain_.range();
            haveCandidate = true;
            lastWasShortDomain =
                invalidShortDomain_.find(asciiDomain_.start(), asciiDomain_.end(), true);
            if (!lastWasShortDomain) {
                urls_.emplace_back(TweetTextEntity::URL, last);
            }
            walk = asciiDomain_.end();
        }
        if (!haveCandidate) {
            return;
        }
        // A bare two-part domain with a country ending is a URL only when a path follows it.
        if (url_.hasGroup(kURLPath) &&
            static_cast<std::size_t>(url_.start(kURLPath)) == last.end()) {
            if (lastWasShortDomain) {
                urls_.emplace_back(TweetTextEntity::URL, last);
            }
            Range extended = last;
            extended.length += url_.range(kURLPath).length;
            urls_.back().setRange(extended);
        }
    }

    const icu::UnicodeString& text_;
    const TweetTextPatterns& patterns_;
    TweetTextSearch url_;
    TweetTextSearch topLevelDomain_;
    TweetTextSearch shortLink_;
    TweetTextSearch asciiDomain_;
    TweetTextSearch invalidShortDomain_;
    Entities urls_;
};

Entities urlsIn(const icu::UnicodeString& text) {
    if (text.isEmpty()) {
        return {};
    }
    return URLScanner(text).scan();
}

// Every match of the cashtag and mention expressions holds one of its signs at most `lead`
// characters after its start. Trying only those starts finds the same matches as a plain search
// without running the expression at every character of the text.
using Signs = TweetTextSigns;

bool hasSign(const icu::UnicodeString& text, const Signs& signs) {
    return signs.next(text.getBuffer(), 0, text.length()) < text.length();
}

// The match a plain search from position to the end would find (opaque bounds, anchoring off).
// Starts are character boundaries, as in a plain search: a supplementary character before a
// sign is stepped over whole.
bool findNearSigns(TweetTextSearch& search, const icu::UnicodeString& text, int32_t position,
                   const Signs& signs) {
    const char16_t* units = text.getBuffer();
    const int32_t length = text.length();
    int32_t untried = position;
    for (int32_t sign = signs.next(units, position, length); sign < length;
         sign = signs.next(units, sign + 1, length)) {
        int32_t start = sign;
        for (int32_t n = 0; n < signs.lead && start > untried; ++n) {
            --start;
            if (start > untried && U16_IS_TRAIL(units[start]) && U16_IS_LEAD(units[start - 1])) {
                --start;
            }
        }
        while (start <= sign) {
            if (search.lookingAt(start, length, false)) {
                return true;
            }
            const bool pair =
                U16_IS_LEAD(units[start]) && start + 1 < length && U16_IS_TRAIL(units[start + 1]);
            start += pair ? 2 : 1;
        }
        untried = sign + 1;
    }
    return false;
}

// Cashtags: group 1 of each match, unless it overlaps a URL.
Entities tagsIn(const icu::UnicodeString& text, const icu::RegexPattern& pattern,
                const Signs& signs, int type, const Entities* urls) {
    Entities result;
    const int32_t length = text.length();
    if (length == 0) {
        return result;
    }
    TweetTextSearch search(pattern, text);
    std::optional<URLOverlap> urlOverlap;
    if (urls) {
        urlOverlap.emplace(*urls);
    }
    int32_t position = 0;
    while (position < length && findNearSigns(search, text, position, signs)) {
        const Range tag = search.range(1);
        position = search.end();
        if (!urlOverlap || !urlOverlap->overlaps(tag)) {
            result.emplace_back(type, tag);
        }
    }
    return result;
}

Entities cashtagsIn(const icu::UnicodeString& text, const Entities* urls) {
    return tagsIn(text, *TweetTextPatterns::shared().cashtag, kDollarSigns,
                  TweetTextEntity::Cashtag, urls);
}

// Separators that no URL, hashtag or cashtag holds.
bool isSeparator(char16_t unit) {
    return unit == u' ' || unit == u'\n' || unit == u'\t' || unit == u'\r';
}

// The URLs that can overlap a tag: a tag lies inside one run of text between separators and
// holds its sign, and a URL that overlaps it lies in the same run. So only the runs holding a
// sign need scanning, not the whole text.
Entities urlsNearSigns(const icu::UnicodeString& text, const Signs& signs) {
    const char16_t* units = text.getBuffer();
    const int32_t length = text.length();
    std::vector<std::pair<int32_t, int32_t>> windows;
    int32_t next = 0;  // where to look for the next sign
    while (next < length) {
        const int32_t sign = signs.next(units, next, length);
        if (sign == length) {
            break;
        }
        int32_t from = sign;
        while (from > 0 && !isSeparator(units[from - 1])) {
            --from;
        }
        int32_t to = sign + 1;
        while (to < length && !isSeparator(units[to])) {
            ++to;
        }
        next = to;
        // Every URL holds a dot (before its top-level domain): a run without one has none.
        if (std::find(units + from, units + to, u'.') == units + to) {
            continue;
        }
        from = std::max(0, from - 1);   // with the separator before: a URL's preceding character
        to = std::min(length, to + 1);  // with the separator after: the end of a domain
        if (!windows.empty() && from <= windows.back().second) {
            windows.back().second = to;
        } else {
            windows.emplace_back(from, to);
        }
    }
    if (windows.empty()) {
        return {};
    }
    return URLScanner(text).scan(windows);
}

// Hashtags, unless they run straight into a further hash sign or "://" or `overlapsURL` finds
// a URL over part of them.
template <typename OverlapsURL>
Entities hashtagsWhere(const icu::UnicodeString& text, OverlapsURL overlapsURL) {
    Entities result;
    const int32_t length = text.length();
    const char16_t* units = text.getBuffer();
    const HashtagScanner scanner(units, length);
    Range tag;
    for (int32_t position = 0; position < length && scanner.find(position, tag);) {
        const auto end = static_cast<int32_t>(tag.end());
        position = end;
        if (end < length && (kHashSigns.contains(units[end]) ||
                             std::u16string_view(units + end, static_cast<size_t>(length - end))
                                 .starts_with(u"://"))) {
            continue;
        }
        if (!overlapsURL(tag)) {
            result.emplace_back(TweetTextEntity::Hashtag, tag);
        }
    }
    return result;
}

Entities hashtagsIn(const icu::UnicodeString& text, const Entities* urls) {
    if (!urls) {
        return hashtagsWhere(text, [](const Range&) { return false; });
    }
    const URLOverlap overlap(*urls);
    return hashtagsWhere(text, [&](const Range& tag) { return overlap.overlaps(tag); });
}

// Against the text's own URLs. A tag lies inside one run of text between separators, and a URL
// that overlaps it lies in the same run; so only the runs that hold a tag, and of those only the
// runs with a dot (every URL has one), are scanned for URLs, each run once.
Entities hashtagsIn(const icu::UnicodeString& text, bool checkingURLOverlap) {
    if (!checkingURLOverlap) {
        return hashtagsIn(text, nullptr);
    }
    const char16_t* units = text.getBuffer();
    const int32_t length = text.length();
    std::optional<URLScanner> urlScanner;
    int32_t runFrom = 0, runTo = 0;  // the run of the last tag
    std::optional<URLOverlap> runURLs;
    return hashtagsWhere(text, [&](const Range& tag) {
        const auto at = static_cast<int32_t>(tag.location);
        if (at < runFrom || at >= runTo) {
            runFrom = at;
            while (runFrom > 0 && !isSeparator(units[runFrom - 1])) {
                --runFrom;
            }
            runTo = static_cast<int32_t>(tag.end());
            while (runTo < length && !isSeparator(units[runTo])) {
                ++runTo;
            }
            runURLs.reset();
            if (std::find(units + runFrom, units + runTo, u'.') != units + runTo) {
                if (!urlScanner) {
                    urlScanner.emplace(text);
                }
                // With the separators on either side: a URL's preceding character, the end of
                // a domain.
                runURLs.emplace(
                    urlScanner->scan({{std::max(0, runFrom - 1), std::min(length, runTo + 1)}}));
            }
        }
        return runURLs && runURLs->overlaps(tag);
    });
}

Entities cashtagsIn(const icu::UnicodeString& text, bool checkingURLOverlap) {
    if (!checkingURLOverlap || !hasSign(text, kDollarSigns)) {
        return cashtagsIn(text, nullptr);
    }
    const Entities urls = urlsNearSigns(text, kDollarSigns);
    return cashtagsIn(text, &urls);
}

Entities mentionsOrListsIn(const icu::UnicodeString& text) {
    Entities result;
    const int32_t length = text.length();
    const MentionScanner scanner(text.getBuffer(), length);
    MentionScanner::Match match;
    int32_t position = 0;
    while (position < length && scanner.find(position, match)) {
        const int32_t end = match.end();
        if (scanner.runsOn(end)) {
            // "@name@", "@nameé", "@name://": not a mention; look again past the next unit.
            position = end + 1;
            continue;
        }
        result.emplace_back(
            match.listEnd >= 0 ? TweetTextEntity::ListName : TweetTextEntity::ScreenName,
            Range{static_cast<std::size_t>(match.at), static_cast<std::size_t>(end - match.at)});
        position = end;
    }
    return result;
}

Entities mentionedScreenNamesIn(const icu::UnicodeString& text) {
    Entities result = mentionsOrListsIn(text);
    std::erase_if(result,
                  [](const TweetTextEntity& e) { return e.type() != TweetTextEntity::ScreenName; });
    return result;
}

std::optional<TweetTextEntity> repliedScreenNameIn(const icu::UnicodeString& text) {
    const int32_t length = text.length();
    if (length == 0) {
        return std::nullopt;
    }
    const auto& patterns = TweetTextPatterns::shared();
    TweetTextSearch reply(*patterns.reply, text);
    if (!reply.lookingAt(0, length, false)) {
        return std::nullopt;
    }
    const int32_t nameEnd = reply.end(1);
    if (nameEnd < length &&
        TweetTextSearch(*patterns.mentionEnd, text).lookingAt(nameEnd, length, true)) {
        return std::nullopt;
    }
    return TweetTextEntity(TweetTextEntity::ScreenName, reply.range(1));
}

Entities entitiesIn(const icu::UnicodeString& text) {
    if (text.isEmpty()) {
        return {};
    }
    Entities result = urlsIn(text);
    const Entities urls = result;
    for (auto& e : hashtagsIn(text, &urls)) {
        result.push_back(e);
    }
    for (auto& e : cashtagsIn(text, &urls)) {
        result.push_back(e);
    }
    for (auto& e : mentionsOrListsIn(text)) {
        if (!overlapsAny(e.range(), result)) {
            result.push_back(e);
        }
    }
    std::stable_sort(
        result.begin(), result.end(),
        [](const TweetTextEntity& a, const TweetTextEntity& b) { return a.compare(b) < 0; });
    return result;
}

// ICU's shared NFC instance, fetched once under our own static guard so that every thread
// visibly sees it fully built (ICU's internal once-flag is invisible to race checkers).
const icu::Normalizer2* nfcInstance() {
    static const icu::Normalizer2* const instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
        return U_SUCCESS(status) ? nfc : nullptr;
    }();
    return instance;
}

int tweetLengthOf(const icu::UnicodeString& text, int httpURLLength, int httpsURLLength) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = nfcInstance();
    icu::UnicodeString composed;
    if (nfc) {
        composed = nfc->normalize(text, status);
    }
    if (!nfc || U_FAILURE(status)) {
        composed = text;  // ICU's data is built in; counting the text as it stands is the fallback
    }
    if (composed.isEmpty()) {
        return 0;
    }
    const Entities urls = urlsIn(composed);
    icu::UnicodeString rest(composed);
    long long length = 0;
    for (auto it = urls.rbegin(); it != urls.rend(); ++it) {
        const auto start = static_cast<int32_t>(it->range().location);
        const auto count = static_cast<int32_t>(it->range().length);
        const bool https =
            count >= 5 && composed.caseCompare(start, 5, u"https", 0, 5, U_FOLD_CASE_DEFAULT) == 0;
        length += https ? httpsURLLength : httpURLLength;
        rest.remove(start, count);
    }
    length += rest.length();
    for (int32_t i = 0; i + 1 < rest.length(); ++i) {
        if (U16_IS_LEAD(rest.charAt(i)) && U16_IS_TRAIL(rest.charAt(i + 1))) {
            --length;
        }
    }
    return static_cast<int>(std::clamp<long long>(length, INT_MIN, INT_MAX));
}

}  // namespace

Entities TweetText::URLsInText(std::string_view text) {
    return URLsInText(utf16(text));
}
Entities TweetText::URLsInText(std::u16string_view text) {
    return urlsIn(aliasUTF16(text));
}

Entities TweetText::hashtagsInText(std::string_view text, bool checkingURLOverlap) {
    return hashtagsInText(utf16(text), checkingURLOverlap);
}
Entities TweetText::hashtagsInText(std::u16string_view text, bool checkingURLOverlap) {
    return hashtagsIn(aliasUTF16(text), checkingURLOverlap);
}
Entities TweetText::hashtagsInText(std::string_view text, const Entities& urlEntities) {
    return hashtagsInText(utf16(text), urlEntities);
}
Entities TweetText::hashtagsInText(std::u16string_view text, const Entities& urlEntities) {
    return hashtagsIn(aliasUTF16(text), &urlEntities);
}

Entities TweetText::cashtagsInText(std::string_view text, bool checkingURLOverlap) {
    return cashtagsInText(utf16(text), checkingURLOverlap);
}
Entities TweetText::cashtagsInText(std::u16string_view text, bool checkingURLOverlap) {
    return cashtagsIn(aliasUTF16(text), checkingURLOverlap);
}
Entities TweetText::cashtagsInText(std::string_view text, const Entities& urlEntities) {
    return cashtagsInText(utf16(text), urlEntities);
}
Entities TweetText::cashtagsInText(std::u16string_view text, const Entities& urlEntities) {
    return cashtagsIn(aliasUTF16(text), &urlEntities);
}

Entities TweetText::mentionsOrListsInText(std::string_view text) {
    return mentionsOrListsInText(utf16(text));
}
Entities TweetText::mentionsOrListsInText(std::u16string_view text) {
    return mentionsOrListsIn(aliasUTF16(text));
}
Entities TweetText::mentionedScreenNamesInText(std::string_view text) {
    return mentionedScreenNamesInText(utf16(text));
}
Entities TweetText::mentionedScreenNamesInText(std::u16string_view text) {
    return mentionedScreenNamesIn(aliasUTF16(text));
}

std::optional<TweetTextEntity> TweetText::repliedScreenNameInText(std::string_view text) {
    return repliedScreenNameInText(utf16(text));
}
std::optional<TweetTextEntity> TweetText::repliedScreenNameInText(std::u16string_view text) {
    return repliedScreenNameIn(aliasUTF16(text));
}

Entities TweetText::entitiesInText(std::string_view text) {
    return entitiesInText(utf16(text));
}
Entities TweetText::entitiesInText(std::u16string_view text) {
    return entitiesIn(aliasUTF16(text));
}

int TweetText::tweetLength(std::string_view text) {
    return tweetLength(utf16(text));
}
int TweetText::tweetLength(std::u16string_view text) {
    return tweetLengthOf(aliasUTF16(text), kDefaultHTTPURLLength, kDefaultHTTPSURLLength);
}
int TweetText::tweetLength(std::string_view text, int httpURLLength, int httpsURLLength) {
    return tweetLength(utf16(text), httpURLLength, httpsURLLength);
}
int TweetText::tweetLength(std::u16string_view text, int httpURLLength, int httpsURLLength) {
    return tweetLengthOf(aliasUTF16(text), httpURLLength, httpsURLLength);
}

int TweetText::remainingCharacterCount(std::string_view text) {
    return kMaxTweetLength - tweetLength(text);
}
int TweetText::remainingCharacterCount(std::u16string_view text) {
    return kMaxTweetLength - tweetLength(text);
}
int TweetText::remainingCharacterCount(std::string_view text, int httpURLLength,
                                       int httpsURLLength) {
    return kMaxTweetLength - tweetLength(text, httpURLLength, httpsURLLength);
}
int TweetText::remainingCharacterCount(std::u16string_view text, int httpURLLength,
                                       int httpsURLLength) {
    return kMaxTweetLength - tweetLength(text, httpURLLength, httpsURLLength);
}
