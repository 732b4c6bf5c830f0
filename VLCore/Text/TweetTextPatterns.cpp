#include "VLCore/Text/TweetTextPatterns.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Character-set bodies, written for use inside [...].
constexpr std::string_view kInvalid = R"(\uFFFE\uFEFF\uFFFF\u202A-\u202E)";
constexpr std::string_view kSpaces =
    R"(\u0009-\u000D\u0020\u0085\u00A0\u1680\u180E\u2000-\u200A\u2028\u2029\u202F\u205F\u3000)";
constexpr std::string_view kPunctuation =
    R"(\!\"\#\$\%\&\'\(\)\*\+\,\.\/\:\;\<\=\>\?\@\[\]\^\`\{\|\}\~)";
constexpr std::string_view kControls = R"(\x00-\x1F\x7F)";
constexpr std::string_view kLatinAccents =
    R"(\u00C0-\u00D6\u00D8-\u00F6\u00F8-\u00FF\u0100-\u024F\u0253-\u0254\u0256-\u0257)"
    R"(\u0259\u025B\u0263\u0268\u026F\u0272\u0289\u02BB\u1E00-\u1EFF)";

constexpr std::string_view kCyrillic = R"(\u0400-\u04FF\u0500-\u0527\u2DE0-\u2DFF\uA640-\uA69F)";
constexpr std::string_view kHebrew =
    R"(\u0591-\u05BF\u05C1-\u05C2\u05C4-\u05C5\u05C7\u05D0-\u05EA\u05F0-\u05F4\uFB12-\uFB28)"
    R"(\uFB2A-\uFB36\uFB38-\uFB3C\uFB3E\uFB40-\uFB41\uFB43-\uFB44\uFB46-\uFB4F)";
constexpr std::string_view kArabic =
    R"(\u0610-\u061A\u0620-\u065F\u066E-\u06D3\u06D5-\u06DC\u06DE-\u06E8\u06EA-\u06EF)"
    R"(\u06FA-\u06FC\u06FF\u0750-\u077F\u08A0\u08A2-\u08AC\u08E4-\u08FE\uFB50-\uFBB1)"
    R"(\uFBD3-\uFD3D\uFD50-\uFD8F\uFD92-\uFDC7\uFDF0-\uFDFB\uFE70-\uFE74\uFE76-\uFEFC\u200C)";
constexpr std::string_view kThai = R"(\u0E01-\u0E3A\u0E40-\u0E4E)";
constexpr std::string_view kHangul =
    R"(\u1100-\u11FF\u3130-\u3185\uA960-\uA97F\uAC00-\uD7AF\uD7B0-\uD7FF\uFFA1-\uFFDC)";
constexpr std::string_view kJapanese =
    R"(\u30A1-\u30FA\u30FC-\u30FE\uFF66-\uFF9F\uFF10-\uFF19\uFF21-\uFF3A\uFF41-\uFF5A)"
    R"(\u3041-\u3096\u3099-\u309E)";
constexpr std::string_view kHan =
    R"(\u3400-\u4DBF\u4E00-\u9FFF\U00020000-\U0002A6DF\U0002A700-\U0002B73F)"
    R"(\U0002B740-\U0002B81F\U0002F800-\U0002FA1F)";
constexpr std::string_view kOtherHashtagLetters = R"(\u3003\u3005\u303B)";
constexpr std::string_view kGenericTLDs =
    "aero|asia|biz|cat|com|coop|edu|gov|info|int|jobs|mil|mobi|museum|name|net|org|pro|tel|travel|"
    "xxx";
constexpr std::string_view kCountryTLDs =
    "ac|ad|ae|af|ag|ai|al|am|an|ao|aq|ar|as|at|au|aw|ax|az|ba|bb|bd|be|bf|bg|bh|bi|bj|bm|bn|bo|br|"
    "bs|bt|bv|bw|by|bz|ca|cc|cd|cf|cg|ch|ci|ck|cl|cm|cn|co|cr|cs|cu|cv|cx|cy|cz|dd|de|dj|dk|dm|do|"
    "dz|ec|ee|eg|eh|er|es|et|eu|fi|fj|fk|fm|fo|fr|ga|gb|gd|ge|gf|gg|gh|gi|gl|gm|gn|gp|gq|gr|gs|gt|"
    "gu|gw|gy|hk|hm|hn|hr|ht|hu|id|ie|il|im|in|io|iq|ir|is|it|je|jm|jo|jp|ke|kg|kh|ki|km|kn|kp|kr|"
    "kw|ky|kz|la|lb|lc|li|lk|lr|ls|lt|lu|lv|ly|ma|mc|md|me|mg|mh|mk|ml|mm|mn|mo|mp|mq|mr|ms|mt|mu|"
    "mv|mw|mx|my|mz|na|nc|ne|nf|ng|ni|nl|no|np|nr|nu|nz|om|pa|pe|pf|pg|ph|pk|pl|pm|pn|pr|ps|pt|pw|"
    "py|qa|re|ro|rs|ru|rw|sa|sb|sc|sd|se|sg|sh|si|sj|sk|sl|sm|sn|so|sr|ss|st|su|sv|sy|sz|tc|td|tf|"
    "tg|th|tj|tk|tl|tm|tn|to|tp|tr|tt|tv|tw|tz|ua|ug|uk|us|uy|uz|va|vc|ve|vg|vi|vn|vu|wf|ws|ye|yt|"
    "za|zm|zw";
constexpr std::string_view kTLDEnd = "(?=[^0-9a-z]|$)";

// Concatenates pieces of expressions.
std::string cat(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view part : parts) {
        out += part;
    }
    return out;
}

// The generic and country domains as one alternation grouped by first letter ("c(?:at|om|...)"):
// the same matches, since the look-ahead lets only a whole word match, but the engine tries a
// handful of alternatives after each "." instead of all 273.
std::string groupedTLDs() {
    std::vector<std::pair<char, std::string>> groups;
    for (std::string_view list : {kGenericTLDs, kCountryTLDs}) {
        for (std::size_t at = 0; at < list.size();) {
            std::size_t bar = std::min(list.find('|', at), list.size());
            std::string_view tld = list.substr(at, bar - at);
            auto group = std::find_if(groups.begin(), groups.end(),
                                      [&](const auto& g) { return g.first == tld[0]; });
            if (group == groups.end()) {
                groups.emplace_back(tld[0], "");
                group = groups.end() - 1;
            }
            group->second += cat({group->second.empty() ? "" : "|", tld.substr(1)});
            at = bar + 1;
        }
    }
    std::string out;
    for (const auto& [letter, rests] : groups) {
        out += cat({out.empty() ? "" : "|", std::string_view(&letter, 1), "(?:", rests, ")"});
    }
    return out;
}

// The expressions' sources, composed at first use (not at static initialisation, so that any
// caller, even another static initialiser, finds them complete).
struct Sources {
    std::string validURL, validASCIIDomain, invalidShortDomain, shortLink, topLevelDomain;
    std::string hashtag, hashtagEnd, mentionOrList, mentionEnd, reply, cashtag;
    std::string nonDomainSet, hashtagCharSet;
    std::string mentionBarredSet, screenNameSet, listStartSet, listSet, latinAccentSet;
};

Sources sources() {
    const std::string nonLatinHashtagLetters =
        cat({kCyrillic, kHebrew, kArabic, kThai, kHangul, kJapanese, kHan, kOtherHashtagLetters});
    // Hashtag characters, and the same without the ASCII digits.
    const std::string hashtagLetters = cat({"a-z_", kLatinAccents, nonLatinHashtagLetters});
    const std::string hashtagChars = cat({"a-z0-9_", kLatinAccents, nonLatinHashtagLetters});

    const std::string tld = cat({"(?:(?:", groupedTLDs(), ")", kTLDEnd, "|xn--[0-9a-z]+)"});

    // Characters outside any domain label; "-" and "_" may stand inside labels only.
    const std::string nonLabelChars = cat({kPunctuation, kControls, kInvalid, kSpaces});
    // A character that may start or end a domain label.
    const std::string domainChar = cat({"[^", nonLabelChars, R"(\-_])"});
    // A label starts and ends with a domain character. Written as a plain set loop between the
    // two (not a group per character), the engine scans long runs without growing its stack,
    // and giving back characters costs one set test each.
    const std::string subdomainLabel =
        cat({domainChar, "(?:[^", nonLabelChars, "]*", domainChar, ")?"});
    const std::string domainLabel =
        cat({domainChar, "(?:[^", nonLabelChars, "_]*", domainChar, ")?"});
    const std::string domain = cat({"(?:", subdomainLabel, R"(\.)*)", domainLabel, R"(\.)", tld});

    const std::string pathChars =
        cat({R"([a-z0-9\!\*\'\;\:\=\+\,\.\$\/\%\#\[\]\-_\~\&\|)", kLatinAccents, "]"});
    const std::string pathEndChars = cat({R"(a-z0-9\=_\#\/\+\-)", kLatinAccents});
    // A parenthesised part, holding at most one further level of parentheses.
    const std::string balancedParens =
        cat({R"((?:\()", pathChars, R"(*(?:\()", pathChars, R"(*\))", pathChars, R"(*)*\)))"});
    // The longest run of path characters and parenthesised parts, given back until it ends in
    // an end character or a closing parenthesis (only a parenthesised part can end in one).
    // With no such end the path is the bare "/", whose own "/" satisfies the look-behind.
    const std::string path = cat(
        {"/", pathChars, "*(?:", balancedParens, pathChars, "*)*(?<=[", pathEndChars, R"(\)]))"});
    const std::string query =
        R"(\?[a-z0-9\!\?\*\'\(\)\;\:\&\=\+\$\/\%\#\[\]\-_\.\,\~\|]*[a-z0-9_\&\=\#\/])";

    Sources s;
    // Groups: 1 the match, 2 the preceding character, 3 the URL, 4 the protocol, 5 the domain,
    // 6 the port, 7 the path, 8 the query.
    s.validURL = cat({R"((((?:[^a-z0-9\@\uFF20\$\#\uFF03)", kInvalid, "]|^))", "((https?://)?(",
                      domain, R"()(?::([0-9]+))?()", path, ")?(", query, ")?))"});
    s.validASCIIDomain = cat({R"((?:[a-z0-9\-_)", kLatinAccents, R"(]+\.)+)", tld});
    s.invalidShortDomain = cat({R"(\A)", domainLabel, R"(\.(?:)", kCountryTLDs, R"()\z)"});
    s.shortLink = R"(https?://t\.co/[a-z0-9]+)";
    s.topLevelDomain = cat({R"(\.)", tld});
    s.hashtag = cat({R"((?:^|$|[^\&)", hashtagChars, R"(])([\#\uFF03][0-9]*[)", hashtagLetters,
                     "][", hashtagChars, "]*)"});
    s.hashtagEnd = R"(\A(?:[\#\uFF03]|://))";
    s.mentionOrList = R"(([^a-z0-9_\!\#\$\%\&\*\@\uFF20]|^|RT:?)([\@\uFF20])([a-z0-9_]{1,20}))"
                      R"((/[a-z][a-z0-9_\-]{0,24})?)";
    s.mentionEnd = cat({R"(\A(?:[\@\uFF20]|[)", kLatinAccents, "]|://)"});
    s.reply = cat({R"(\A[)", kSpaces, R"(]*[\@\uFF20]([a-z0-9_]{1,20}))"});
    s.cashtag = cat({"(?:^|[", kSpaces, R"(])(\$[a-z]{1,6}(?:[\._][a-z]{1,2})?)(?=$|[)", kSpaces,
                     "]|[", kPunctuation, R"(\-_]))"});
    s.nonDomainSet = cat({"[", kPunctuation, kControls, kInvalid, kSpaces, "]"});
    s.hashtagCharSet = cat({"[", hashtagChars, "]"});
    s.mentionBarredSet = R"([a-z0-9_\!\#\$\%\&\*\@\uFF20])";
    s.screenNameSet = "[a-z0-9_]";
    s.listStartSet = "[a-z]";
    s.listSet = R"([a-z0-9_\-])";
    s.latinAccentSet = cat({"[", kLatinAccents, "]"});
    return s;
}

std::unique_ptr<icu::RegexPattern> compile(const std::string& source) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8(source), UREGEX_CASE_INSENSITIVE, parseError, status));
    if (U_FAILURE(status)) {
        // A fixed expression that does not compile is a build fault, never an input problem.
        std::fprintf(stderr, "TweetText: expression does not compile (%s at offset %d): %s\n",
                     u_errorName(status), parseError.offset, source.c_str());
        std::abort();
    }
    return pattern;
}

icu::UnicodeSet makeSet(const std::string& source) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeSet set(icu::UnicodeString::fromUTF8(source), status);
    if (U_FAILURE(status)) {
        std::fprintf(stderr, "TweetText: character set does not parse (%s)\n", u_errorName(status));
        std::abort();
    }
    return set;
}

icu::UnicodeSet makeNonDomainUnits(const std::string& source) {
    icu::UnicodeSet set = makeSet(source);
    set.remove(u'.');
    set.freeze();
    return set;
}

// A set of the expressions as their case-blind matching reads it: every character whose case
// folds onto one of the set's (the Kelvin sign for "k") belongs to it too.
icu::UnicodeSet makeCaseBlindSet(const std::string& source) {
    icu::UnicodeSet set = makeSet(source);
    set.closeOver(USET_CASE_INSENSITIVE);
    set.freeze();
    return set;
}

}  // namespace

const TweetTextPatterns& TweetTextPatterns::shared() {
    static const TweetTextPatterns patterns = [] {
        const Sources s = sources();
        return TweetTextPatterns{
            compile(s.validURL),
            compile(s.validASCIIDomain),
            compile(s.invalidShortDomain),
            compile(s.shortLink),
            compile(s.topLevelDomain),
            compile(s.hashtag),
            compile(s.hashtagEnd),
            compile(s.mentionOrList),
            compile(s.mentionEnd),
            compile(s.reply),
            compile(s.cashtag),
            makeNonDomainUnits(s.nonDomainSet),
            makeCaseBlindSet(s.hashtagCharSet),
            makeCaseBlindSet(s.mentionBarredSet),
            makeCaseBlindSet(s.screenNameSet),
            makeCaseBlindSet(s.listStartSet),
            makeCaseBlindSet(s.listSet),
            makeCaseBlindSet(s.latinAccentSet),
        };
    }();
    return patterns;
}
