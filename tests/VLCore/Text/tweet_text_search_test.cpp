// Extraction runs its expressions only where a match can start (near a top-level domain, a hash
// sign, a dollar sign, an at sign). These tests check that this never changes a result: random
// texts built from the pieces entities are made of must give the same entities as a plain
// reading of the rules kept in this file, character by character with no expressions.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "VLCore/Text/TweetText.h"
#include "VLCore/Text/TweetTextPatterns.h"
#include "VLCore/Text/TweetTextSearch.h"
#include "tests/support/TestSeed.h"

// Readable entities in failure messages.
void PrintTo(const TweetTextEntity& entity, std::ostream* out) {
    *out << entity.description();
}

namespace {

using Entities = TweetText::Entities;
using Range = TweetTextEntity::Range;

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    return text.toUTF8String(out);
}

// The test's own reading of the rules, one code point at a time with no expressions, for the
// scripts the random pieces are made of (ASCII, Latin accents, CJK ideographs, the full-width
// signs and spaces). Offsets are UTF-16 units, as the library reports them.
class PlainText {
  public:
    explicit PlainText(const std::u16string& units) : units_(units) {}

    size_t size() const { return units_.size(); }
    // The code point at `i` and the units it takes (an unpaired surrogate is one point).
    char32_t at(size_t i) const {
        char16_t c = units_[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units_.size() && units_[i + 1] >= 0xDC00 &&
            units_[i + 1] < 0xE000) {
            return 0x10000 + ((char32_t(c) - 0xD800) << 10) + (units_[i + 1] - 0xDC00);
        }
        return c;
    }
    size_t width(size_t i) const { return at(i) >= 0x10000 ? 2 : 1; }
    bool startsWith(size_t i, std::u16string_view s) const {
        return units_.compare(i, s.size(), s) == 0;
    }

  private:
    const std::u16string& units_;
};

bool asciiLetter(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool asciiDigit(char32_t c) {
    return c >= '0' && c <= '9';
}
bool hashSign(char32_t c) {
    return c == '#' || c == 0xFF03;
}
bool atSign(char32_t c) {
    return c == '@' || c == 0xFF20;
}
bool latinAccent(char32_t c) {
    return (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) || (c >= 0x1E00 && c <= 0x1EFF);
}
bool ideograph(char32_t c) {
    return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0x20000 && c <= 0x2A6DF);
}
// A letter of a hashtag: anything but an ASCII digit that may stand in one.
bool hashtagLetter(char32_t c) {
    return asciiLetter(c) || c == '_' || latinAccent(c) || ideograph(c);
}
bool hashtagChar(char32_t c) {
    return hashtagLetter(c) || asciiDigit(c);
}
bool space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           c == 0x180E || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}
// ASCII punctuation as the rules list it (the backslash is not among it).
bool punctuation(char32_t c) {
    return c < 0x80 && c != '\\' && std::ispunct(static_cast<int>(c)) && c != '-' && c != '_';
}

constexpr size_t kNone = std::u16string::npos;

// The first match at or after `from`: each start is tried with `tryAt`, which returns the end
// of the match and fills `entity`, or kNone.
template <typename TryAt>
size_t firstMatch(const PlainText& t, size_t from, TweetTextEntity& entity, TryAt tryAt) {
    for (size_t s = from; s < t.size(); s += t.width(s)) {
        size_t end = tryAt(s, entity);
        if (end != kNone) {
            return end;
        }
    }
    return kNone;
}

// Hashtags: a hash sign at the start or after a character that cannot be part of one (nor
// "&"), then the longest run of hashtag characters, holding at least one letter; a tag that runs
// into another hash sign or "://" does not count. The next is looked for after the match.
Entities oracleHashtags(const std::u16string& units) {
    PlainText t(units);
    auto tagAt = [&](size_t sign, TweetTextEntity& entity) {
        if (sign >= t.size() || !hashSign(t.at(sign))) {
            return kNone;
        }
        size_t end = sign + 1;
        bool letter = false;
        while (end < t.size() && hashtagChar(t.at(end))) {
            letter = letter || hashtagLetter(t.at(end));
            end += t.width(end);
        }
        entity = TweetTextEntity(TweetTextEntity::Hashtag, Range{sign, end - sign});
        return letter ? end : kNone;
    };
    auto tryAt = [&](size_t s, TweetTextEntity& entity) {
        size_t end = s == 0 ? tagAt(0, entity) : kNone;
        const char32_t before = t.at(s);
        if (end == kNone && before != '&' && !hashtagChar(before)) {
            end = tagAt(s + t.width(s), entity);
        }
        return end;
    };
    Entities found;
    TweetTextEntity tag;
    for (size_t end = firstMatch(t, 0, tag, tryAt); end != kNone;
         end = firstMatch(t, end, tag, tryAt)) {
        if (end == t.size() || !(hashSign(t.at(end)) || t.startsWith(end, u"://"))) {
            found.push_back(tag);
        }
    }
    return found;
}

// Cashtags: "$" at the start or after a space, one to six ASCII letters, perhaps "." or "_"
// and one or two more, followed by the end, a space or punctuation; the longest such form
// that is so followed.
Entities oracleCashtags(const std::u16string& units) {
    PlainText t(units);
    auto followedWell = [&](size_t end) {
        return end == t.size() || space(t.at(end)) || punctuation(t.at(end)) || t.at(end) == '-' ||
               t.at(end) == '_';
    };
    auto lettersFrom = [&](size_t i, size_t most) {
        size_t n = 0;
        while (n < most && i + n < t.size() && asciiLetter(t.at(i + n))) {
            ++n;
        }
        return n;
    };
    auto tagAt = [&](size_t dollar, TweetTextEntity& entity) {
        if (dollar >= t.size() || t.at(dollar) != '$') {
            return kNone;
        }
        for (size_t n = lettersFrom(dollar + 1, 6); n >= 1; --n) {
            size_t word = dollar + 1 + n;
            std::vector<size_t> ends;
            if (word < t.size() && (t.at(word) == '.' || t.at(word) == '_')) {
                for (size_t m = lettersFrom(word + 1, 2); m >= 1; --m) {
                    ends.push_back(word + 1 + m);
                }
            }
            ends.push_back(word);
            for (size_t end : ends) {
                if (followedWell(end)) {
                    entity = TweetTextEntity(TweetTextEntity::Cashtag, Range{dollar, end - dollar});
                    return end;
                }
            }
        }
        return kNone;
    };
    auto tryAt = [&](size_t s, TweetTextEntity& entity) {
        size_t end = s == 0 ? tagAt(0, entity) : kNone;
        if (end == kNone && space(t.at(s))) {
            end = tagAt(s + t.width(s), entity);
        }
        return end;
    };
    Entities found;
    TweetTextEntity tag;
    for (size_t end = firstMatch(t, 0, tag, tryAt); end != kNone;
         end = firstMatch(t, end, tag, tryAt)) {
        found.push_back(tag);
    }
    return found;
}

// Mentions: an at sign after a character that cannot come before one, or at the start, or
// after "RT" or "RT:"; up to twenty name characters, perhaps "/" and a list name of a letter
// and up to twenty-four more. One followed by an at sign, a Latin accent or "://" does not
// count, and the search goes on one unit after it.
Entities oracleMentions(const std::u16string& units) {
    PlainText t(units);
    auto nameChar = [](char32_t c) { return asciiLetter(c) || asciiDigit(c) || c == '_'; };
    auto mentionAt = [&](size_t at, TweetTextEntity& entity) {
        if (at >= t.size() || !atSign(t.at(at))) {
            return kNone;
        }
        size_t end = at + 1;
        while (end < t.size() && end - at <= 20 && nameChar(t.at(end))) {
            ++end;
        }
        if (end == at + 1) {
            return kNone;
        }
        int type = TweetTextEntity::ScreenName;
        if (end + 1 < t.size() && t.at(end) == '/' && asciiLetter(t.at(end + 1))) {
            size_t list = end + 2;
            while (list < t.size() && list - end <= 25 &&
                   (nameChar(t.at(list)) || t.at(list) == '-')) {
                ++list;
            }
            end = list;
            type = TweetTextEntity::ListName;
        }
        entity = TweetTextEntity(type, Range{at, end - at});
        return end;
    };
    auto tryAt = [&](size_t s, TweetTextEntity& entity) {
        const char32_t c = t.at(s);
        const bool barred = nameChar(c) || atSign(c) ||
                            std::u32string_view(U"!#$%&*").find(c) != std::u32string_view::npos;
        size_t end = barred ? kNone : mentionAt(s + t.width(s), entity);
        if (end == kNone && s == 0) {
            end = mentionAt(0, entity);
        }
        const bool rt = s + 1 < t.size() && (t.at(s) == 'R' || t.at(s) == 'r') &&
                        (t.at(s + 1) == 'T' || t.at(s + 1) == 't');
        if (end == kNone && rt && s + 2 < t.size() && t.at(s + 2) == ':') {
            end = mentionAt(s + 3, entity);
        }
        if (end == kNone && rt) {
            end = mentionAt(s + 2, entity);
        }
        return end;
    };
    Entities found;
    TweetTextEntity mention;
    for (size_t end = firstMatch(t, 0, mention, tryAt); end != kNone;
         end = firstMatch(t, end, mention, tryAt)) {
        if (end < t.size() &&
            (atSign(t.at(end)) || latinAccent(t.at(end)) || t.startsWith(end, u"://"))) {
            end += 1;
            continue;
        }
        found.push_back(mention);
    }
    return found;
}

// ---- URLs ----------------------------------------------------------------------------
// The test's own reading of the URL rules, with what a backtracking search would settle on
// worked out by hand: a domain takes as many labels as still leave a domain label, "." and a
// top-level domain after them; a path runs over path characters and parenthesised parts and
// gives back to its last end character or closing parenthesis; a query gives back to its last
// end character. Matching is case-blind; offsets are UTF-16 units.

bool invalidChar(char32_t c) {
    return c == 0xFFFE || c == 0xFEFF || c == 0xFFFF || (c >= 0x202A && c <= 0x202E);
}
bool control(char32_t c) {
    return c <= 0x1F || c == 0x7F;
}
bool asciiAlnum(char32_t c) {
    return asciiLetter(c) || asciiDigit(c);
}
bool oneOf(char32_t c, std::u32string_view set) {
    return set.find(c) != std::u32string_view::npos;
}
// The Latin accents of the URL rules (a wider set than the tag pieces need).
bool urlLatinAccent(char32_t c) {
    return (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) || c == 0x253 || c == 0x254 ||
           c == 0x256 || c == 0x257 || c == 0x259 || c == 0x25B || c == 0x263 || c == 0x268 ||
           c == 0x26F || c == 0x272 || c == 0x289 || c == 0x2BB || (c >= 0x1E00 && c <= 0x1EFF);
}
// May start or end a domain label.
bool domainChar(char32_t c) {
    return !(punctuation(c) || control(c) || invalidChar(c) || space(c) || c == '-' || c == '_');
}
bool pathChar(char32_t c) {
    return asciiAlnum(c) || oneOf(c, U"!*';:=+,.$/%#[]-_~&|") || urlLatinAccent(c);
}
bool pathEndChar(char32_t c) {
    return asciiAlnum(c) || oneOf(c, U"=_#/+-") || urlLatinAccent(c);
}
bool queryChar(char32_t c) {
    return asciiAlnum(c) || oneOf(c, U"!?*'();:&=+$/%#[]-_.,~|");
}
bool queryEndChar(char32_t c) {
    return asciiAlnum(c) || oneOf(c, U"_&=#/");
}
bool asciiDomainChar(char32_t c) {
    return asciiAlnum(c) || c == '-' || c == '_' || urlLatinAccent(c);
}

const std::set<std::string>& genericDomains() {
    static const std::set<std::string> names = {
        "aero", "asia", "biz",    "cat",  "com", "coop", "edu", "gov", "info",   "int", "jobs",
        "mil",  "mobi", "museum", "name", "net", "org",  "pro", "tel", "travel", "xxx"};
    return names;
}
// Two letters each, packed.
bool countryDomain(const std::string& name) {
    static const std::string all =
        "acadaeafagaialamanaoaqarasatauawaxazbabbbdbebfbgbhbibjbmbnbobrbsbtbvbwbybzcacccdcfcgch"
        "cickclcmcncocrcscucvcxcyczdddedjdkdmdodzeceeegeheresetfifjfkfmfofrgagbgdgegfggghgiglgm"
        "gngpgqgrgsgtgugwgyhkhmhnhrhthuidieiliminioiqirisitjejmjojpkekgkhkikmknkpkrkwkykzlalblc"
        "lilklrlsltlulvlymamcmdmemgmhmkmlmmmnmompmqmrmsmtmumvmwmxmymznancnenfngninlnonpnrnunzom"
        "papepfpgphpkplpmpnprpsptpwpyqarerorsrurwsasbscsdsesgshsisjskslsmsnsosrssstsusvsyszt"
        "ctdtftgthtjtktltmtntotptrtttvtwtzuaugukusuyuzvavcvevgvivnvuwfwsyeytzazmzw";
    if (name.size() != 2) {
        return false;
    }
    for (size_t i = 0; i + 1 < all.size(); i += 2) {
        if (all.compare(i, 2, name) == 0) {
            return true;
        }
    }
    return false;
}

class URLReader {
  public:
    explicit URLReader(const std::u16string& units) : units_(units), t_(units) {}

    Entities urls() {
        Entities result;
        size_t position = 0;
        while (position < t_.size()) {
            std::optional<Match> m = search(position);
            if (!m) {
                break;
            }
            position = m->end;
            addEntities(*m, result);
        }
        return result;
    }

  private:
    struct Match {
        size_t before = 0, urlStart = 0;  // the preceding character is [before, urlStart)
        bool protocol = false;
        size_t domainStart = 0, domainEnd = 0;
        size_t pathStart = kNone, pathEnd = kNone;
        size_t end = 0;
    };

    char32_t at(size_t i) const { return i < t_.size() ? t_.at(i) : 0; }
    size_t next(size_t i) const { return i + t_.width(i); }
    // The code point that ends at `i`.
    char32_t before(size_t i) const {
        return i >= 2 && t_.width(i - 2) == 2 ? t_.at(i - 2) : t_.at(i - 1);
    }
    bool startsWithCaseBlind(size_t i, std::string_view ascii) const {
        for (size_t k = 0; k < ascii.size(); ++k) {
            char32_t c = at(i + k);
            if (i + k >= t_.size() || (c < 0x80 ? std::tolower(int(c)) : -1) != ascii[k]) {
                return false;
            }
        }
        return true;
    }
    size_t skip(size_t i, size_t limit, bool (*in)(char32_t)) const {
        while (i < limit && in(at(i))) {
            i = next(i);
        }
        return i;
    }
    std::string lowerASCII(size_t from, size_t to) const {
        std::string out;
        for (size_t i = from; i < to; ++i) {
            out += static_cast<char>(std::tolower(static_cast<int>(units_[i])));
        }
        return out;
    }

    // A top-level domain at `i` (the whole word, or punycode), searched within `limit`.
    std::optional<size_t> topLevelDomain(size_t i, size_t limit) const {
        const size_t word = skip(i, limit, asciiAlnum);
        const std::string name = lowerASCII(i, word);
        if (genericDomains().count(name) || countryDomain(name)) {
            return word;
        }
        if (i + 4 < limit && startsWithCaseBlind(i, "xn--") && asciiAlnum(at(i + 4))) {
            return skip(i + 4, limit, asciiAlnum);
        }
        return std::nullopt;
    }

    // The end of the domain that begins at `start`.
    std::optional<size_t> domain(size_t start) const {
        std::vector<size_t> starts, dots;
        for (size_t i = start;;) {
            size_t end = skip(i, t_.size(),
                              [](char32_t c) { return domainChar(c) || c == '-' || c == '_'; });
            if (end == i || at(end) != '.' || end >= t_.size() || !domainChar(at(i)) ||
                !domainChar(before(end))) {
                break;
            }
            starts.push_back(i);
            dots.push_back(end);
            i = end + 1;
        }
        for (size_t n = dots.size(); n-- > 0;) {
            bool noUnderscore = true;
            for (size_t k = starts[n]; k < dots[n]; ++k) {
                noUnderscore = noUnderscore && units_[k] != u'_';
            }
            if (noUnderscore) {
                if (auto end = topLevelDomain(dots[n] + 1, t_.size())) {
                    return end;
                }
            }
        }
        return std::nullopt;
    }

    // A parenthesised part at `i` (one further level inside allowed).
    std::optional<size_t> parenthesised(size_t i) const {
        if (at(i) != '(' || i >= t_.size()) {
            return std::nullopt;
        }
        size_t j = skip(i + 1, t_.size(), pathChar);
        while (at(j) == '(' && j < t_.size()) {
            size_t k = skip(j + 1, t_.size(), pathChar);
            if (at(k) != ')' || k >= t_.size()) {
                break;
            }
            j = skip(k + 1, t_.size(), pathChar);
        }
        return at(j) == ')' && j < t_.size() ? std::optional(j + 1) : std::nullopt;
    }

    // The end of the path whose "/" is at `slash`.
    size_t path(size_t slash) const {
        size_t end = slash + 1;
        for (size_t i = slash + 1;;) {
            for (; i < t_.size() && pathChar(at(i)); i = next(i)) {
                if (pathEndChar(at(i))) {
                    end = next(i);
                }
            }
            std::optional<size_t> part = parenthesised(i);
            if (!part) {
                return end;
            }
            i = end = *part;
        }
    }

    // The URL that begins at `start`, with or without a protocol.
    std::optional<Match> urlAt(size_t start) const {
        for (bool protocol : {true, false}) {
            Match m;
            m.urlStart = start;
            m.protocol = protocol;
            m.domainStart = start;
            if (protocol) {
                if (startsWithCaseBlind(start, "https://")) {
                    m.domainStart = start + 8;
                } else if (startsWithCaseBlind(start, "http://")) {
                    m.domainStart = start + 7;
                } else {
                    continue;
                }
            }
            std::optional<size_t> end = domain(m.domainStart);
            if (!end) {
                continue;
            }
            m.domainEnd = *end;
            if (at(*end) == ':' && asciiDigit(at(*end + 1)) && *end + 1 < t_.size()) {
                end = skip(*end + 1, t_.size(), asciiDigit);
            }
            if (at(*end) == '/' && *end < t_.size()) {
                m.pathStart = *end;
                end = m.pathEnd = path(*end);
            }
            if (at(*end) == '?' && *end < t_.size()) {
                size_t last = kNone;
                for (size_t i = *end + 1; i < t_.size() && queryChar(at(i)); i = next(i)) {
                    last = queryEndChar(at(i)) ? next(i) : last;
                }
                end = last != kNone ? last : *end;
            }
            m.end = *end;
            return m;
        }
        return std::nullopt;
    }

    // The first URL at or after `from`, with the character before it unless at the text start.
    std::optional<Match> search(size_t from) const {
        for (size_t s = from; s < t_.size(); s = next(s)) {
            const char32_t c = at(s);
            const bool barred = asciiAlnum(c) || oneOf(c, U"@\uFF20$#\uFF03") || invalidChar(c);
            std::optional<Match> m = barred ? std::nullopt : urlAt(next(s));
            if (m) {
                m->before = s;
                return m;
            }
            if (s == 0 && (m = urlAt(0))) {
                m->before = 0;
                return m;
            }
        }
        return std::nullopt;
    }

    // A domain of ASCII labels (and accents) and a top-level domain within [from, limit).
    std::optional<Range> asciiDomain(size_t from, size_t limit) const {
        for (size_t s = from; s < limit; s = next(s)) {
            std::vector<size_t> dots;
            for (size_t i = s;;) {
                size_t end = skip(i, limit, asciiDomainChar);
                if (end == i || end >= limit || at(end) != '.') {
                    break;
                }
                dots.push_back(end);
                i = end + 1;
            }
            for (size_t n = dots.size(); n-- > 0;) {
                if (auto end = topLevelDomain(dots[n] + 1, limit)) {
                    return Range{s, *end - s};
                }
            }
        }
        return std::nullopt;
    }

    // One domain label, ".", a country domain and nothing more.
    bool invalidShortDomain(Range r) const {
        const size_t end = r.location + r.length;
        size_t dot = r.location;
        while (dot < end && units_[dot] != u'.') {
            ++dot;
        }
        if (dot == r.location || dot == end || !domainChar(at(r.location)) ||
            !domainChar(before(dot))) {
            return false;
        }
        for (size_t k = r.location; k < dot; ++k) {
            if (units_[k] == u'_') {
                return false;
            }
        }
        return countryDomain(lowerASCII(dot + 1, end)) && skip(dot + 1, end, asciiAlnum) == end;
    }

    void addEntities(const Match& m, Entities& result) const {
        if (m.protocol) {
            size_t end = m.end;
            for (const char* shortHost : {"http://t.co/", "https://t.co/"}) {
                const size_t host = std::strlen(shortHost);
                const size_t id = m.urlStart + host;
                if (startsWithCaseBlind(m.urlStart, shortHost) && id < m.end &&
                    asciiAlnum(at(id))) {
                    end = skip(id, m.end, asciiAlnum);
                }
            }
            result.emplace_back(TweetTextEntity::URL, Range{m.urlStart, end - m.urlStart});
            return;
        }
        if (m.urlStart > m.before && oneOf(before(m.urlStart), U"-_./")) {
            return;
        }
        std::optional<Range> last;
        bool lastInvalid = false;
        for (size_t walk = m.domainStart; walk < m.domainEnd;) {
            std::optional<Range> found = asciiDomain(walk, m.domainEnd);
            if (!found) {
                break;
            }
            last = found;
            lastInvalid = invalidShortDomain(*found);
            if (!lastInvalid) {
                result.emplace_back(TweetTextEntity::URL, *found);
            }
            walk = found->location + found->length;
        }
        if (last && m.pathStart == last->location + last->length) {
            if (lastInvalid) {
                result.emplace_back(TweetTextEntity::URL, *last);
            }
            Range extended = *last;
            extended.length += m.pathEnd - m.pathStart;
            result.back().setRange(extended);
        }
    }

    const std::u16string& units_;
    PlainText t_;
};

Entities oracleURLs(const std::u16string& units) {
    return URLReader(units).urls();
}

std::u16string randomText(std::mt19937& random, const std::vector<std::u16string>& pieces) {
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> count(1, 40);
    std::u16string text;
    for (int n = count(random); n > 0; --n) {
        text += pieces[pick(random)];
    }
    return text;
}

TEST(TweetTextSearch, TagsAndMentionsAgreeWithThePlainReadingOnRandomText) {
    const std::vector<std::u16string> pieces = {
        u"#",   u"＃", u"$", u"@", u"＠", u"RT", u"rt:",    u":",    u"a",     u"ab",
        u"1",   u"_",  u"&", u"é", u" ",  u"\n", u"日",     u"𠀋",   u"/",     u"://",
        u"x.y", u".",  u"-", u"!", u"AB", u"(",  u"\u3000", u" $ab", u" $xy.z"};
    std::mt19937 random(vltest::testSeed(7));
    int found[3] = {0, 0, 0};
    for (int i = 0; i < 4000; ++i) {
        const std::u16string text = randomText(random, pieces);
        const icu::UnicodeString unicode(false, text.data(), static_cast<int32_t>(text.size()));
        const std::u16string_view view(text);
        const Entities hashtags = oracleHashtags(text);
        const Entities cashtags = oracleCashtags(text);
        const Entities mentions = oracleMentions(text);
        ASSERT_EQ(TweetText::hashtagsInText(view, false), hashtags) << utf8(unicode);
        ASSERT_EQ(TweetText::cashtagsInText(view, false), cashtags) << utf8(unicode);
        ASSERT_EQ(TweetText::mentionsOrListsInText(view), mentions) << utf8(unicode);
        found[0] += !hashtags.empty();
        found[1] += !cashtags.empty();
        found[2] += !mentions.empty();
    }
    for (int kind : found) {
        EXPECT_GT(kind, 400) << found[0] << " " << found[1] << " " << found[2];
    }
}

TEST(TweetTextSearch, URLsAgreeWithThePlainReadingOnRandomText) {
    const std::vector<std::u16string> pieces = {
        u".",   u"com",    u"co",  u"org",     u"xn--p1ai", u"_",      u"-",    u"/",
        u"//",  u":",      u"80",  u"http://", u"https://", u"t.co/x", u"日本", u"𠀋",
        u" ",   u"a",      u"ex",  u"#",       u"@",        u"(",      u")",    u"?",
        u"q=1", u"é",      u"＠",  u"\u3000",  u"$",        u"&",      u"!",    u"www",
        u"\n",  u"ab.cd",  u"foo", u"COM",     u"HTTPS://", u"=",      u"~",    u"%",
        u"+",   u"'",      u"[",   u"]",       u"ẞ",        u"xn--",   u".CD",  u"a_b",
        u"-x",  u"\u202A", u"\t"};
    std::mt19937 random(vltest::testSeed(20240611));
    int withURLs = 0;
    for (int i = 0; i < 4000; ++i) {
        const std::u16string text = randomText(random, pieces);
        const icu::UnicodeString unicode(false, text.data(), static_cast<int32_t>(text.size()));
        const Entities expected = oracleURLs(text);
        withURLs += expected.empty() ? 0 : 1;
        ASSERT_EQ(TweetText::URLsInText(std::u16string_view(text)), expected) << utf8(unicode);
    }
    // The pieces must make URLs often enough for the comparison to mean something.
    EXPECT_GT(withURLs, 800);
}

// Tags checked for overlapping URLs look for URLs only in the runs of text around their signs;
// they must agree with tags checked against every URL of the whole text.
TEST(TweetTextSearch, TagsCheckedNearTheirSignsAgreeWithTheWholeTextsURLs) {
    const std::vector<std::u16string> pieces = {
        u"#",        u"＃", u"$",      u"#ab",       u"$ab",     u" $xy.z",   u".",
        u"com",      u"co", u"org",    u"t.co/x",    u"http://", u"https://", u"a",
        u"ab",       u"1",  u"_",      u"-",         u"/",       u"//",       u"://",
        u":",        u"?",  u"q=1",    u"(",         u")",       u"é",        u"日本",
        u"𠀋",       u" ",  u"\n",     u"\t",        u"\r",      u"\u3000",   u"\u00A0",
        u"\u2028",   u"@",  u"&",      u"www.",      u"ab.cd",   u"xn--p1ai", u".CD",
        u"HTTPS://", u"=",  u"#x.com", u"ex.com/#y", u"a_b",     u"\u202A"};
    std::mt19937 random(vltest::testSeed(103));
    int hashtagsDropped = 0;
    for (int i = 0; i < 6000; ++i) {
        const std::u16string text = randomText(random, pieces);
        const icu::UnicodeString unicode(false, text.data(), static_cast<int32_t>(text.size()));
        const std::u16string_view view(text);
        const Entities urls = TweetText::URLsInText(view);
        const Entities hashtags = TweetText::hashtagsInText(view, urls);
        const Entities cashtags = TweetText::cashtagsInText(view, urls);
        ASSERT_EQ(TweetText::hashtagsInText(view, true), hashtags) << utf8(unicode);
        ASSERT_EQ(TweetText::cashtagsInText(view, true), cashtags) << utf8(unicode);
        hashtagsDropped += TweetText::hashtagsInText(view, false) != hashtags;
    }
    // The pieces must make hashtags inside URLs often enough for the comparison to mean
    // something. (A cashtag follows a space or starts the text, so it can hardly meet a URL.)
    EXPECT_GT(hashtagsDropped, 300);
}

// A search over a stretch the URL expression would backtrack over quadratically gives up and
// counts as no match, instead of running for minutes.
TEST(TweetTextSearch, BudgetTurnsRunawayURLSearchIntoNoMatch) {
    std::u16string text(20000, u'日');
    text += u"_x.com";
    const icu::UnicodeString unicode(false, text.data(), static_cast<int32_t>(text.size()));
    const auto& p = TweetTextPatterns::shared();
    TweetTextSearch budgeted(*p.validURL, unicode, TweetTextSearch::Budget::PerUnitOfRegion);
    EXPECT_FALSE(budgeted.find(0, unicode.length(), false, true));
    EXPECT_TRUE(budgeted.hitLimit());
    // Ordinary searches stay well inside the budget.
    EXPECT_TRUE(budgeted.find(20000, unicode.length(), false));
    EXPECT_FALSE(budgeted.hitLimit());
    // The extraction goes on past such a run.
    text += u" see http://example.com";
    EXPECT_EQ(TweetText::URLsInText(std::u16string_view(text)).size(), 1u);
}

}  // namespace
