/*
 * Appends text to a buffer in escaped form, for HTML content or for link targets. Both functions
 * scan the source once, append each run of harmless bytes in a single call, then write a
 * replacement for the byte that ended the run. The 256-entry tables are built at compile time, so
 * any byte value is a valid index.
 */
#include "markdown/src/escape.h"

#include <array>
#include <string_view>

namespace {

// Index into the replacement list per byte; 0 copies the byte.
constexpr std::array<uint8_t, 256> html_escape_table = [] {
    std::array<uint8_t, 256> table{};
    table['"'] = 1;
    table['&'] = 2;
    table['\''] = 3;
    table['/'] = 4;
    table['<'] = 5;
    table['>'] = 6;
    return table;
}();

// Order must match the indices assigned in html_escape_table.
constexpr std::string_view html_escapes[] = {"",      "&quot;", "&amp;", "&#39;",
                                             "&#47;", "&lt;",   "&gt;"};

// Bytes that pass through a link target unchanged.
constexpr std::array<bool, 256> href_safe_table = [] {
    std::array<bool, 256> table{};
    // '%' passes through, so existing sequences such as %20 are not encoded twice.
    for (const char* c = "!#$%()*+,-./:;=?@_"; *c; ++c) {
        table[static_cast<uint8_t>(*c)] = true;
    }
    for (int c = '0'; c <= '9'; ++c) {
        table[c] = true;
    }
    for (int c = 'A'; c <= 'Z'; ++c) {
        table[c] = true;
        table[c + 'a' - 'A'] = true;
    }
    return table;
}();

}  // namespace

void escape_html(buf* ob, const uint8_t* src, size_t size, bool secure) {
    // Reserves a fifth extra, 120 bytes for 100; the result can be ignored because each append
    // grows the buffer itself.
    bufgrow(ob, ob->size + size * 12 / 10);
    size_t i = 0;
    while (i < size) {
        size_t org = i;
        while (i < size && html_escape_table[src[i]] == 0) {
            i++;
        }
        if (i > org) {
            bufput(ob, src + org, i - org);
        }
        if (i >= size) {
            break;
        }
        uint8_t esc = html_escape_table[src[i]];
        // The slash always ends a run, but becomes an entity only in secure mode.
        if (src[i] == '/' && !secure) {
            bufputc(ob, '/');
        } else {
            bufput(ob, html_escapes[esc].data(), html_escapes[esc].size());
        }
        i++;
    }
}

void escape_href(buf* ob, const uint8_t* src, size_t size) {
    static const char hex[] = "0123456789ABCDEF";
    bufgrow(ob, ob->size + size * 12 / 10);
    size_t i = 0;
    while (i < size) {
        size_t org = i;
        while (i < size && href_safe_table[src[i]]) {
            i++;
        }
        if (i > org) {
            bufput(ob, src + org, i - org);
        }
        if (i >= size) {
            break;
        }
        switch (src[i]) {
            case '&':
                bufputs(ob, "&amp;");
                break;
            case '\'':
                bufputs(ob, "&#x27;");
                break;
            default: {
                // Byte 0xC3 becomes %C3; the array has no terminator, hence the explicit length.
                char hexbuf[3] = {'%', hex[src[i] >> 4], hex[src[i] & 0xF]};
                bufput(ob, hexbuf, 3);
            }
        }
        i++;
    }
}
