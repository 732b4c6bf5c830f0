/*
 * Copies HTML token by token into an output string, leaving out what could run script. sanitize
 * first replaces NULs, then a Pass pulls tokens from HTMLTokenizer until none are left: text goes
 * out through the rewriter if there is one, comments and an unfinished tag go nowhere, and tags
 * are rewritten first and checked afterwards, so the checks see the rewritten bytes. A count of
 * open elements that take no links runs alongside and tells the rewriter where it is. Tokens are
 * views, so the input has to stay in place during the pass.
 */
#include "VLCore/Text/HTMLSanitizer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "VLCore/Text/HTMLTokenizer.h"

namespace {

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowercase(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        c = lower(c);
    }
    return out;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c) {
    return isDigit(c) || (lower(c) >= 'a' && lower(c) <= 'f');
}

// Expects a code point up to 0x10FFFF that is no surrogate, as its caller ensures. U+FFFD takes
// the three-byte branch: 0xE0|0xF, 0x80|0x3F, 0x80|0x3D, so EF BF BD.
void appendUTF8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The named references (with ";") that stand for ASCII text.
struct NamedReference {
    const char* name;
    const char* text;
};
// Names are matched with case and with the ";" behind them, so the order of the entries does not
// matter.
constexpr NamedReference kASCIIReferences[] = {
    {"Tab", "\t"},         {"NewLine", "\n"},
    {"excl", "!"},         {"quot", "\""},
    {"QUOT", "\""},        {"num", "#"},
    {"dollar", "$"},       {"percnt", "%"},
    {"amp", "&"},          {"AMP", "&"},
    {"apos", "'"},         {"lpar", "("},
    {"rpar", ")"},         {"ast", "*"},
    {"midast", "*"},       {"plus", "+"},
    {"comma", ","},        {"period", "."},
    {"sol", "/"},          {"colon", ":"},
    {"semi", ";"},         {"lt", "<"},
    {"LT", "<"},           {"equals", "="},
    {"gt", ">"},           {"GT", ">"},
    {"quest", "?"},        {"commat", "@"},
    {"lsqb", "["},         {"lbrack", "["},
    {"bsol", "\\"},        {"rsqb", "]"},
    {"rbrack", "]"},       {"Hat", "^"},
    {"lowbar", "_"},       {"UnderBar", "_"},
    {"grave", "`"},        {"DiacriticalGrave", "`"},
    {"lcub", "{"},         {"lbrace", "{"},
    {"verbar", "|"},       {"vert", "|"},
    {"VerticalLine", "|"}, {"rcub", "}"},
    {"rbrace", "}"},       {"fjlig", "fj"},
};

// Elements whose content gets no links: links themselves, code, and text a browser does not
// read as markup.
constexpr std::array<std::string_view, 21> kNoLinkElements = {
    "a",        "button",   "code",     "iframe",    "kbd", "math", "noembed",
    "noframes", "noscript", "option",   "plaintext", "pre", "samp", "select",
    "style",    "svg",      "textarea", "title",     "tt",  "var",  "xmp",
};

// `name` in lower case, as the list is. Every tag asks, and most are none of these: only the
// names of the same length are compared.
int noLinkElementIndex(std::string_view name) {
    // The length of "plaintext". A longer name in the list needs a larger value here, as the lists
    // below are indexed by length without a check.
    constexpr size_t kLongest = 9;
    static const auto byLength = [] {
        std::array<std::vector<int>, kLongest + 1> lists;
        for (size_t i = 0; i < kNoLinkElements.size(); ++i) {
            lists[kNoLinkElements[i].size()].push_back(static_cast<int>(i));
        }
        return lists;
    }();
    if (name.size() > kLongest) {
        return -1;
    }
    for (int i : byLength[name.size()]) {
        if (name == kNoLinkElements[static_cast<size_t>(i)]) {
            return i;
        }
    }
    return -1;
}

// Names a browser reads the same wherever they stand; anything else is not passed on.
bool isPlainName(std::string_view name, bool attribute) {
    if (name.empty()) {
        return false;
    }
    char first = name[0];
    // The tokenizer lets quotes, "<" and a leading "=" into names; a name with one of these fails
    // here. Only an attribute may begin with "_" or ":".
    if (!HTMLTokenizer::isAlpha(first) && !(attribute && (first == '_' || first == ':'))) {
        return false;
    }
    for (char c : name) {
        if (!HTMLTokenizer::isAlpha(c) && !isDigit(c) && c != '-' && c != '_' && c != ':' &&
            c != '.') {
            return false;
        }
    }
    return true;
}

bool startsWithIgnoringCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && equalsIgnoringASCIICase(s.substr(0, prefix.size()), prefix);
}

// Attributes that only ever hold text to show, never a URL.
bool isTextAttribute(std::string_view name) {
    // These skip the URL check, which would otherwise take ordinary words for a scheme: title="Raw
    // data: 5" has the item "data:".
    for (std::string_view text : {"alt", "title", "value", "placeholder", "label"}) {
        if (equalsIgnoringASCIICase(name, text)) {
            return true;
        }
    }
    return startsWithIgnoringCase(name, "aria-") || startsWithIgnoringCase(name, "data-");
}

// Whether the attribute must go.
bool attributeCarriesScript(const HTMLAttribute& attribute) {
    std::string_view name = attribute.name;
    // The prefix alone decides, so handlers need no list and a name such as "once" goes as well.
    // srcdoc holds a whole document of its own.
    if (startsWithIgnoringCase(name, "on") || equalsIgnoringASCIICase(name, "srcdoc")) {
        return true;
    }
    if (!attribute.hasValue) {
        return false;
    }
    if (equalsIgnoringASCIICase(name, "attributename")) {
        // An animation that would set an event handler.
        std::string target = HTMLSanitizer::decodeCharacterReferences(attribute.value);
        // The value was decoded first, so "&#111;nclick" is read as "onclick"; blanks in front do
        // not hide it.
        size_t b = target.find_first_not_of(" \t\n\r\f");
        return b != std::string::npos && startsWithIgnoringCase(target.substr(b), "on");
    }
    return !isTextAttribute(name) && HTMLSanitizer::valueCarriesScript(attribute.value);
}

// `value` still has its character references as written, so "&" is copied: escaping it would turn
// "&amp;" into "&amp;amp;". A double quote can occur in a value that stood in single quotes or
// none, and would end the new one early.
void appendQuotedValue(std::string& out, std::string_view value) {
    out += '"';
    for (char c : value) {
        switch (c) {
            case '"':
                out += "&quot;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    out += '"';
}

// One run over one text. `out` is held by reference and must not be the storage behind `html`,
// since run empties it before reading.
class Pass {
  public:
    Pass(std::string& out, std::string_view html, HTMLSanitizer::Rewriter* rewriter)
        : html_(html), tokenizer_(html), rewriter_(rewriter), out_(out) {}

    void run() {
        out_.clear();
        out_.reserve(html_.size() + html_.size() / 8);
        HTMLToken token;
        while (tokenizer_.next(token)) {
            switch (token.kind) {
                case HTMLToken::Kind::Text:
                    text(token);
                    break;
                case HTMLToken::Kind::StartTag:
                case HTMLToken::Kind::EndTag:
                    tag(token);
                    break;
                case HTMLToken::Kind::Comment:
                case HTMLToken::Kind::Unfinished:
                    break;
            }
        }
    }

  private:
    bool inNoLinkElement() const { return openNoLinkElements_ > 0; }

    void text(const HTMLToken& token) {
        std::string_view raw = token.raw;
        // A "<" that ends a text stood before markup. Once that markup is dropped, whatever
        // follows could make a tag of it; at the end of the fragment, "<" or "</" would swallow
        // what the page puts after it. So it is written as a character reference.
        std::string_view tail;
        // Tokens point into html_, so comparing end addresses tells whether this text is the last
        // thing in the fragment.
        bool atEnd = raw.data() + raw.size() == html_.data() + html_.size();
        // Take "<", then a comment, then "b>": with the comment gone, the two texts would join to
        // form a tag. The result is "&lt;b>" instead.
        if (!raw.empty() && raw.back() == '<') {
            tail = "&lt;";
            raw.remove_suffix(1);
        } else if (atEnd && raw.size() >= 2 && raw.substr(raw.size() - 2) == "</") {
            tail = "&lt;/";
            raw.remove_suffix(2);
        }
        if (rewriter_) {
            rewriter_->text(out_, raw, inNoLinkElement());
        } else {
            out_ += raw;
        }
        out_ += tail;
    }

    void tag(const HTMLToken& original) {
        const HTMLToken* token = &original;
        HTMLToken rewrittenToken;
        // rewrittenToken holds views into this string, so it has to last until the tag is written.
        std::string rewritten;
        if (rewriter_ && rewriter_->tag(original.raw, rewritten)) {
            HTMLTokenizer again(rewritten);
            if (!again.next(rewrittenToken) || rewrittenToken.kind != original.kind) {
                return;  // the rewrite broke the tag; a browser would not see it either
            }
            token = &rewrittenToken;
        }
        if (!isPlainName(token->name, false)) {
            return;  // an element no page knows: browsers show nothing of it either
        }
        std::string name = lowercase(token->name);
        if (name == "script") {
            // The skip stops in front of the end tag, which comes back as the next token and is
            // dropped by this same branch. Without an end tag the rest of the input goes.
            if (token->kind == HTMLToken::Kind::StartTag) {
                // Its content goes too, up to where a browser would end it.
                tokenizer_.skipTo(tokenizer_.findEndTag("script", tokenizer_.position()));
            }
            return;
        }
        int element = noLinkElementIndex(name);
        if (token->kind == HTMLToken::Kind::EndTag) {
            // A stray end tag must not take the count below zero, or a later open element would go
            // unnoticed.
            if (element >= 0 && depth_[static_cast<size_t>(element)] > 0) {
                --depth_[static_cast<size_t>(element)];
                --openNoLinkElements_;
            }
            // End tags are built from the name alone, which drops any attributes written in them.
            out_ += "</";
            out_ += token->name;
            out_ += '>';
            return;
        }
        if (element >= 0 && !token->selfClosing) {
            ++depth_[static_cast<size_t>(element)];
            ++openNoLinkElements_;
        }
        startTag(*token);
    }

    // Passes a start tag on byte for byte if nothing in it objects, otherwise builds it anew from
    // the attributes kept: with onclick=x and href='/p' in the tag, href="/p" is what remains.
    void startTag(const HTMLToken& token) {
        // A "<" inside a tag could end a raw-text element early in a browser's reading
        // ("<style><a title=\"</style>..."); such tags are written out again with it escaped.
        bool rewrite = token.raw.find('<', 1) != std::string_view::npos;
        keep_.assign(token.attributes.size(), true);
        for (size_t i = 0; i < token.attributes.size(); ++i) {
            const HTMLAttribute& attribute = token.attributes[i];
            if (!isPlainName(attribute.name, true) || attributeCarriesScript(attribute)) {
                keep_[i] = false;
                rewrite = true;
            }
        }
        if (!rewrite) {
            out_ += token.raw;
            return;
        }
        out_ += '<';
        out_ += token.name;
        for (size_t i = 0; i < token.attributes.size(); ++i) {
            if (!keep_[i]) {
                continue;
            }
            out_ += ' ';
            out_ += token.attributes[i].name;
            // An attribute without "=" stays without; "x=" with nothing behind it is written as
            // x="".
            if (token.attributes[i].hasValue) {
                out_ += '=';
                appendQuotedValue(out_, token.attributes[i].value);
            }
        }
        out_ += token.selfClosing ? " />" : ">";
    }

    std::string_view html_;
    HTMLTokenizer tokenizer_;
    HTMLSanitizer::Rewriter* rewriter_;
    std::string& out_;
    // Open elements counted by their position in kNoLinkElements, so that an end tag closes its
    // own kind and not another.
    std::array<int, kNoLinkElements.size()> depth_{};
    int openNoLinkElements_ = 0;  // the sum of depth_
    // Which attributes of the current tag stay; a member so that its memory serves the next tag.
    std::vector<bool> keep_;
};

}  // namespace

// Goes over the text once and does not read its own output again: "&amp;#106;" gives "&#106;", not
// "j".
std::string HTMLSanitizer::decodeCharacterReferences(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c != '&') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '#') {
            size_t p = i + 2;
            bool hex = p < text.size() && lower(text[p]) == 'x';
            if (hex) {
                ++p;
            }
            size_t digits = p;
            uint32_t value = 0;
            while (p < text.size() && (hex ? isHexDigit(text[p]) : isDigit(text[p]))) {
                char d = lower(text[p]);
                uint32_t v = isDigit(d) ? static_cast<uint32_t>(d - '0')
                                        : static_cast<uint32_t>(d - 'a' + 10);
                // Once past 0x10FFFF the value stands still while the digits are still consumed,
                // so a long number cannot wrap round to a letter. "&#x6A;" is 6 * 16 + 10 = 106,
                // "j".
                value = value > 0x10FFFF ? value : value * (hex ? 16 : 10) + v;
                ++p;
            }
            if (p == digits) {
                out += c;  // "&#" without digits is no reference
                ++i;
                continue;
            }
            if (p < text.size() && text[p] == ';') {
                ++p;
            }
            // Zero, surrogates and numbers beyond Unicode become U+FFFD, so appendUTF8 gets a
            // value it can encode.
            if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
                value = 0xFFFD;
            }
            appendUTF8(out, value);
            i = p;
            continue;
        }
        bool decoded = false;
        for (const auto& ref : kASCIIReferences) {
            size_t n = std::strlen(ref.name);
            // The strict ">" leaves room for the ";" after the name; "&colon;" then moves on by 5
            // + 2 bytes.
            if (text.size() - i - 1 > n && text.compare(i + 1, n, ref.name) == 0 &&
                text[i + 1 + n] == ';') {
                out += ref.text;
                i += n + 2;
                decoded = true;
                break;
            }
        }
        if (!decoded) {
            out += c;
            ++i;
        }
    }
    return out;
}

// Traced with "java&#10;script:x": the "&" causes decoding, the line break it yields is erased,
// and the item "javascript:x" has its colon at 10, so the scheme matches.
bool HTMLSanitizer::valueCarriesScript(std::string_view rawValue) {
    // Most values hold no reference, tab or line break: they are read as written.
    std::string decoded;
    std::string_view value = rawValue;
    if (std::any_of(rawValue.begin(), rawValue.end(),
                    [](char c) { return c == '&' || c == '\t' || c == '\n' || c == '\r'; })) {
        decoded = decodeCharacterReferences(rawValue);
        // URL parsers drop tabs and line breaks anywhere in a URL.
        std::erase_if(decoded, [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
        value = decoded;
    }
    size_t i = 0;
    const size_t n = value.size();
    while (i < n) {
        // One item of a list; whatever could lead a URL (controls, blanks, quotes, "url=") goes.
        size_t end = i;
        // A blank splits as well, so in "0; url=javascript:x" the items are "0", an empty one and
        // "url=javascript:x".
        while (end < n && value[end] != ',' && value[end] != ';' && value[end] != ' ' &&
               value[end] != '\f') {
            ++end;
        }
        std::string_view item(value.data() + i, end - i);
        auto skipLead = [&] {
            while (!item.empty() && (static_cast<unsigned char>(item[0]) <= 0x20 ||
                                     item[0] == '"' || item[0] == '\'')) {
                item.remove_prefix(1);
            }
        };
        skipLead();
        if (startsWithIgnoringCase(item, "url=")) {
            item.remove_prefix(4);
            // Again, because a quote may follow "url=".
            skipLead();
        }
        if (!item.empty() && HTMLTokenizer::isAlpha(item[0])) {
            size_t colon = 0;
            // Letters, digits, "+", "-" and "." are what a scheme may contain; a path such as
            // "a/b:c" stops at "/" and has none.
            while (colon < item.size() &&
                   (HTMLTokenizer::isAlpha(item[colon]) || isDigit(item[colon]) ||
                    item[colon] == '+' || item[colon] == '-' || item[colon] == '.')) {
                ++colon;
            }
            if (colon < item.size() && item[colon] == ':') {
                std::string_view scheme = item.substr(0, colon);
                if (equalsIgnoringASCIICase(scheme, "javascript") ||
                    equalsIgnoringASCIICase(scheme, "vbscript") ||
                    equalsIgnoringASCIICase(scheme, "data")) {
                    return true;
                }
            }
        }
        i = end + 1;
    }
    return false;
}

std::string HTMLSanitizer::sanitize(std::string_view html, Rewriter* rewriter) {
    std::string out;
    sanitize(out, html, rewriter);
    return out;
}

void HTMLSanitizer::sanitize(std::string& out, std::string_view html, Rewriter* rewriter) {
    // Browsers read NUL as U+FFFD in tags; make it so before anything looks at names.
    std::string withoutNUL;
    // The copy is made only if there is a NUL. It is declared at this level because the pass reads
    // from it through `html`.
    if (std::memchr(html.data(), 0, html.size())) {
        withoutNUL.reserve(html.size());
        for (char c : html) {
            if (c == '\0') {
                withoutNUL += "\xEF\xBF\xBD";
            } else {
                withoutNUL += c;
            }
        }
        html = withoutNUL;
    }
    Pass(out, html, rewriter).run();
}
