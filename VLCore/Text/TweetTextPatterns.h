#pragma once

#include <memory>

#include <unicode/regex.h>
#include <unicode/uniset.h>

// The compiled expressions of TweetText, built once per process on first use and shared by
// every thread (a RegexPattern is safe to share; each search makes its own matcher).
struct TweetTextPatterns {
    std::unique_ptr<icu::RegexPattern> validURL;
    std::unique_ptr<icu::RegexPattern> validASCIIDomain;
    std::unique_ptr<icu::RegexPattern> invalidShortDomain;
    std::unique_ptr<icu::RegexPattern> shortLink;
    // "." and a top-level domain, as the URL expression ends its domain: a URL search skips
    // straight to the run of domain characters before the next one.
    std::unique_ptr<icu::RegexPattern> topLevelDomain;
    // The hashtag expression. Tags are found by HashtagScanner, which follows it by hand; tests
    // compare the two.
    std::unique_ptr<icu::RegexPattern> hashtag;
    std::unique_ptr<icu::RegexPattern> hashtagEnd;
    // The mention expressions. Mentions are found by MentionScanner, which follows them by hand;
    // tests compare the two.
    std::unique_ptr<icu::RegexPattern> mentionOrList;
    std::unique_ptr<icu::RegexPattern> mentionEnd;
    std::unique_ptr<icu::RegexPattern> reply;
    std::unique_ptr<icu::RegexPattern> cashtag;
    // UTF-16 units that can never stand in a URL's domain (everything else can, "." included).
    icu::UnicodeSet nonDomainUnits;
    // The characters a hashtag may hold, as the hashtag expression reads them (case-blind).
    icu::UnicodeSet hashtagChars;
    // The sets of the mention expressions, read the same way: characters that may not stand
    // before an at sign, those of a screen name, the first and the other characters of a list
    // name, and the Latin accents that may not follow a mention.
    icu::UnicodeSet mentionBarred;
    icu::UnicodeSet screenNameChars;
    icu::UnicodeSet listStartChars;
    icu::UnicodeSet listChars;
    icu::UnicodeSet latinAccents;

    static const TweetTextPatterns& shared();
};
