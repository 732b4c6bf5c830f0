/*
 * Scans rendered HTML once from left to right, copying plain runs as they are and handing each
 * trigger byte to the rule its table entry selects. A rule writes its replacement to the output
 * and returns how many bytes it used beyond the trigger, so the main loop advances by that number
 * plus one. Rules see the raw byte before the trigger, not the converted output, and look ahead
 * through a bounded view. Whether a single or double quote is open is kept in one state for the
 * whole call, across tags and paragraphs.
 */
#include "markdown/src/smart_punctuation.h"

#include <array>
#include <cstring>

#include "markdown/src/chars.h"
#include "markdown/src/html.h"

namespace {

// Both flags live for one smart_punctuation() call. Literal, escaped and doubled marks share them,
// so a quote opened in one spelling can be closed in another.
struct state {
    bool in_squote = false;
    bool in_dquote = false;
};

// The text starting at a trigger byte: `at(i)` is 0 past the end, like the text's borders.
struct span {
    const uint8_t* data;
    size_t size;
    uint8_t at(size_t i) const { return i < size ? data[i] : 0; }
    bool starts_with(size_t i, const char* s) const {
        size_t n = std::strlen(s);
        return i + n <= size && std::memcmp(data + i, s, n) == 0;
    }
};

// The 0 that stands for either end of the text counts as a boundary, so a quote can open at the
// first byte and close at the last.
bool word_boundary(uint8_t c) {
    return c == 0 || md_isspace(c) || md_ispunct(c);
}

// Opens or closes a quote of `kind` ('d' or 's') when the neighbour on the relevant side is a
// word boundary; false when it decides nothing.
bool quote(buf* ob, uint8_t previous, uint8_t next, char kind, bool* open) {
    // An open quote looks at the byte after the mark, a closed one at the byte before. With "hi"
    // as the whole text, the first mark has 0 before it and opens; the second has 0 after it and
    // closes. On false neither the output nor the flag has changed, so callers can try something
    // else.
    if (*open ? !word_boundary(next) : !word_boundary(previous)) {
        return false;
    }
    const char entity[] = {'&', *open ? 'r' : 'l', kind, 'q', 'u', 'o', ';', 0};
    if (!bufpiece().text(entity).put(ob)) {
        bufprintf(ob, "&%c%cquo;", *open ? 'r' : 'l', kind);
    }
    *open = !*open;
    return true;
}

// Length of a single quote at `i`: the byte itself or the "&#39;" that text escaping writes.
size_t squote_length(const span& t, size_t i) {
    if (t.at(i) == '\'') {
        return 1;
    }
    return t.starts_with(i, "&#39;") ? 5 : 0;
}

// A single quote of `qlen` bytes at the start of `t`; returns the bytes consumed after the
// first one.
size_t single_quote(buf* ob, state* st, uint8_t previous, const span& t, size_t qlen) {
    size_t after = qlen;
    if (after < t.size) {
        // Two single quotes in a row, in either spelling, count as one double quote. Two escaped
        // ones return 5 + 5 - 1 = 9 bytes after the first.
        if (size_t pair = squote_length(t, after)) {
            if (quote(ob, previous, t.at(after + pair), 'd', &st->in_dquote)) {
                return qlen + pair - 1;
            }
        }
        uint8_t c1 = md_tolower(t.at(after));
        uint8_t c2 = md_tolower(t.at(after + 1));
        // Contractions: it's, don't, I'm, he'd; you're, we'll, I've. Where the text ends one
        // byte after the letters, the rule holds whatever that byte is.
        const size_t left = t.size - after;
        // Tested before the quote toggle and without touching in_squote. In it's, neither the t
        // before the mark nor the s after it is a boundary, so quote() would decide nothing and
        // the apostrophe would stay straight.
        if ((c1 == 's' || c1 == 't' || c1 == 'm' || c1 == 'd') &&
            (word_boundary(c2) || left == 2)) {
            bufputs(ob, "&rsquo;");
            return qlen - 1;
        }
        if (((c1 == 'r' && c2 == 'e') || (c1 == 'l' && c2 == 'l') || (c1 == 'v' && c2 == 'e')) &&
            (word_boundary(t.at(after + 2)) || left == 3)) {
            bufputs(ob, "&rsquo;");
            return qlen - 1;
        }
    }
    if (quote(ob, previous, t.at(after), 's', &st->in_squote)) {
        return qlen - 1;
    }
    // Undecided, so the mark goes out in the spelling it came in.
    bufput(ob, t.data, qlen);
    return qlen - 1;
}

// The triple is tested first because it begins with the pair. Four dashes become an em dash, then
// a plain hyphen on the next pass.
size_t rule_dash(buf* ob, state*, uint8_t, const span& t) {
    if (t.at(1) == '-' && t.at(2) == '-') {
        bufputs(ob, "&mdash;");
        return 2;
    }
    if (t.at(1) == '-') {
        bufputs(ob, "&ndash;");
        return 1;
    }
    bufputc(ob, '-');
    return 0;
}

// Letters match in either case. Without a match just the parenthesis is written, and the letters
// after it are scanned as ordinary text.
size_t rule_parens(buf* ob, state*, uint8_t, const span& t) {
    uint8_t c1 = md_tolower(t.at(1));
    uint8_t c2 = md_tolower(t.at(2));
    if (c1 == 'c' && c2 == ')') {
        bufputs(ob, "&copy;");
        return 2;
    }
    if (c1 == 'r' && c2 == ')') {
        bufputs(ob, "&reg;");
        return 2;
    }
    if (c1 == 't' && c2 == 'm' && t.at(3) == ')') {
        bufputs(ob, "&trade;");
        return 3;
    }
    bufputc(ob, '(');
    return 0;
}

size_t rule_squote(buf* ob, state* st, uint8_t previous, const span& t) {
    return single_quote(ob, st, previous, t, 1);
}

size_t rule_dquote(buf* ob, state* st, uint8_t previous, const span& t) {
    if (!quote(ob, previous, t.at(1), 'd', &st->in_dquote)) {
        bufputs(ob, "&quot;");
    }
    return 0;
}

size_t rule_amp(buf* ob, state* st, uint8_t previous, const span& t) {
    if (t.starts_with(0, "&quot;")) {
        // If quote() decides nothing, control falls through to the end: the ampersand is written
        // alone, and since the rest of the entity holds no trigger byte, it is copied intact.
        if (quote(ob, previous, t.at(6), 'd', &st->in_dquote)) {
            return 5;
        }
    }
    if (t.starts_with(0, "&#39;")) {
        // The escaped apostrophe of rendered text follows the same rules as a literal one.
        return single_quote(ob, st, previous, t, 5);
    }
    // This four-byte reference is dropped: it is consumed and nothing is written.
    if (t.starts_with(0, "&#0;")) {
        return 3;
    }
    bufputc(ob, '&');
    return 0;
}

size_t rule_period(buf* ob, state*, uint8_t, const span& t) {
    if (t.starts_with(0, "...")) {
        bufputs(ob, "&hellip;");
        return 2;
    }
    if (t.starts_with(0, ". . .")) {
        bufputs(ob, "&hellip;");
        return 4;
    }
    bufputc(ob, '.');
    return 0;
}

// The boundary before the digit keeps the tail of 11/2 from becoming a fraction. An ordinal ending
// is accepted but not consumed: 1/4th uses three bytes here, and the main loop copies the th.
size_t rule_number(buf* ob, state*, uint8_t previous, const span& t) {
    if (word_boundary(previous) && t.size >= 3 && t.at(1) == '/') {
        uint8_t a = t.at(0);
        uint8_t b = t.at(2);
        uint8_t after = t.at(3);
        if (a == '1' && b == '2' && word_boundary(after)) {
            bufputs(ob, "&frac12;");
            return 2;
        }
        if (a == '1' && b == '4' &&
            (word_boundary(after) || (md_tolower(after) == 't' && md_tolower(t.at(4)) == 'h'))) {
            bufputs(ob, "&frac14;");
            return 2;
        }
        if (a == '3' && b == '4' &&
            (word_boundary(after) || (md_tolower(after) == 't' && md_tolower(t.at(4)) == 'h' &&
                                      md_tolower(t.at(5)) == 's'))) {
            bufputs(ob, "&frac34;");
            return 2;
        }
    }
    bufputc(ob, t.data[0]);
    return 0;
}

size_t rule_tag(buf* ob, state*, uint8_t, const span& t) {
    static const char* const skip_tags[] = {"pre", "code", "var",    "samp",
                                            "kbd", "math", "script", "style"};
    const void* gt = std::memchr(t.data, '>', t.size);
    size_t i = gt ? static_cast<size_t>(static_cast<const uint8_t*>(gt) - t.data) : t.size;
    const char* skip = nullptr;
    // Only an opening tag is skipped; its name's first letter, lower-cased, picks the
    // candidates worth comparing.
    uint8_t first = t.size > 2 ? t.data[1] | 0x20 : 0;
    if (i < t.size) {
        for (const char* tag : skip_tags) {
            if (static_cast<uint8_t>(tag[0]) == first &&
                html_is_tag(t.data, t.size, tag) == HTML_TAG_OPEN) {
                skip = tag;
                break;
            }
        }
    }
    // From the opening tag's '>' this stops at one '<' after another until one starts the matching
    // closing tag, then runs on to that tag's '>'. A code element around three bytes has its '>'
    // at 5, the closing tag at 9 and the final '>' at 15: 16 bytes are copied and 15 returned.
    if (skip) {
        while (i < t.size) {
            while (i < t.size && t.data[i] != '<') {
                i++;
            }
            if (i >= t.size || html_is_tag(t.data + i, t.size - i, skip) == HTML_TAG_CLOSE) {
                break;
            }
            i++;
        }
        while (i < t.size && t.data[i] != '>') {
            i++;
        }
    }
    if (i >= t.size) {
        // An unclosed tag (or element) runs to the end of the text.
        bufput(ob, t.data, t.size);
        return t.size - 1;
    }
    bufput(ob, t.data, i + 1);
    return i;
}

// If quote() declines, this backtick is written alone and the second one becomes a trigger of its
// own.
size_t rule_backtick(buf* ob, state* st, uint8_t previous, const span& t) {
    if (t.at(1) == '`' && quote(ob, previous, t.at(2), 'd', &st->in_dquote)) {
        return 1;
    }
    bufputc(ob, '`');
    return 0;
}

size_t rule_escape(buf* ob, state*, uint8_t, const span& t) {
    if (t.size < 2) {
        bufputc(ob, '\\');
        return 0;
    }
    // For the listed bytes the backslash is dropped and the byte is written directly, so no rule
    // converts it. Before other bytes the backslash stays and the next byte is scanned as usual.
    switch (t.data[1]) {
        case '\\':
        case '"':
        case '\'':
        case '.':
        case '-':
        case '`':
            bufputc(ob, t.data[1]);
            return 1;
        default:
            bufputc(ob, '\\');
            return 0;
    }
}

using rule = size_t (*)(buf*, state*, uint8_t, const span&);

// Indexed by the numbers in triggers below, so the two tables must change together. Slot 0 means
// an ordinary byte, which the main loop copies without a call.
constexpr rule rules[] = {nullptr,     rule_dash,     rule_parens, rule_squote,
                          rule_dquote, rule_amp,      rule_period, rule_number,
                          rule_tag,    rule_backtick, rule_escape};

constexpr std::array<uint8_t, 256> triggers = [] {
    std::array<uint8_t, 256> table{};
    table['-'] = 1;
    table['('] = 2;
    table['\''] = 3;
    table['"'] = 4;
    table['&'] = 5;
    table['.'] = 6;
    table['1'] = 7;
    table['3'] = 7;
    table['<'] = 8;
    table['`'] = 9;
    table['\\'] = 10;
    return table;
}();

}  // namespace

void smart_punctuation(buf* ob, const uint8_t* text, size_t size) {
    if (!text) {
        return;
    }
    bufgrow(ob, ob->size + size);
    state st;
    size_t i = 0;
    while (i < size) {
        size_t org = i;
        while (i < size && triggers[text[i]] == 0) {
            i++;
        }
        if (i > org) {
            bufput(ob, text + org, i - org);
        }
        if (i >= size) {
            break;
        }
        uint8_t previous = i ? text[i - 1] : 0;
        i += rules[triggers[text[i]]](ob, &st, previous, span{text + i, size - i}) + 1;
    }
}
