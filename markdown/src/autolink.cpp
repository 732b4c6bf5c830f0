#include "markdown/src/autolink.h"

#include <cstring>
#include <string_view>

#include "markdown/src/chars.h"

namespace {

bool has_prefix_nocase(const uint8_t* data, size_t size, std::string_view prefix) {
    size_t n = prefix.size();
    if (size < n) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        if (md_tolower(data[i]) != static_cast<uint8_t>(prefix[i])) {
            return false;
        }
    }
    return true;
}

// A letter or digit, then letters, digits, "-" and "."; the length when it holds a ".".
size_t check_domain(const uint8_t* data, size_t size) {
    if (size == 0 || !md_isalnum(data[0])) {
        return 0;
    }
    size_t dots = 0;
    size_t i = 1;
    for (; i < size; ++i) {
        if (data[i] == '.') {
            dots++;
        } else if (!md_isalnum(data[i]) && data[i] != '-') {
            break;
        }
    }
    return dots ? i : 0;
}

// Where a bare link that starts at `data` ends: at the first white space. Trimming cuts at
// the first "<" anyway, so the scan stops there too and never runs past what can be linked.
size_t link_extent(const uint8_t* data, size_t from, size_t size) {
    size_t end = from;
    while (end < size && !md_isspace(data[end]) && data[end] != '<') {
        end++;
    }
    return end;
}

// Drops trailing punctuation and a trailing entity ("&name;").
size_t trim_punctuation(const uint8_t* data, size_t link_end) {
    while (link_end > 0) {
        uint8_t last = data[link_end - 1];
        if (last == '?' || last == '!' || last == '.' || last == ',') {
            link_end--;
        } else if (last == ';') {
            size_t start = link_end - 1;  // the ';'
            size_t j = start;
            while (j > 0 && md_isalpha(data[j - 1])) {
                j--;
            }
            if (j < start && j > 0 && data[j - 1] == '&') {
                link_end = j - 1;
            } else {
                link_end--;
            }
        } else {
            break;
        }
    }
    return link_end;
}

// Drops a closing quote or bracket at the end when the link does not hold as many openers as
// closers of its kind (a quote counts as an opener).
size_t trim_unbalanced_close(const uint8_t* data, size_t link_end) {
    uint8_t close = data[link_end - 1];
    uint8_t open = 0;
    switch (close) {
        case '"':
        case '\'':
            open = close;
            break;
        case ')':
            open = '(';
            break;
        case ']':
            open = '[';
            break;
        case '}':
            open = '{';
            break;
        default:
            return link_end;
    }
    size_t opening = 0;
    size_t closing = 0;
    for (size_t i = 0; i < link_end; ++i) {
        if (data[i] == open) {
            opening++;
        } else if (data[i] == close) {
            closing++;
        }
    }
    return opening != closing ? link_end - 1 : link_end;
}

// Trims what should not end a bare link: trailing punctuation, a trailing entity, and an
// unbalanced closing quote or bracket.
size_t trim_link(const uint8_t* data, size_t link_end) {
    for (size_t i = 0; i < link_end; ++i) {
        if (data[i] == '<') {
            link_end = i;
            break;
        }
    }
    link_end = trim_punctuation(data, link_end);
    return link_end == 0 ? 0 : trim_unbalanced_close(data, link_end);
}

}  // namespace

bool autolink_is_safe(const uint8_t* link, size_t size) {
    static constexpr std::string_view prefixes[] = {"/", "http://", "https://", "ftp://",
                                                    "mailto:"};
    for (std::string_view prefix : prefixes) {
        size_t n = prefix.size();
        if (size > n && has_prefix_nocase(link, size, prefix) && md_isalnum(link[n])) {
            return true;
        }
    }
    return false;
}

size_t autolink_url(size_t* rewind, buf* link, const uint8_t* data, size_t max_rewind,
                    size_t size) {
    if (size < 4 || data[1] != '/' || data[2] != '/') {
        return 0;
    }
    size_t back = 0;
    while (back < max_rewind && md_isalpha(data[-static_cast<ptrdiff_t>(back) - 1])) {
        back++;
    }
    if (!autolink_is_safe(data - back, size + back)) {
        return 0;
    }
    size_t link_end = 3;  // "://"
    size_t domain = check_domain(data + link_end, size - link_end);
    if (domain == 0) {
        return 0;
    }
    link_end = link_extent(data, link_end + domain, size);
    link_end = trim_link(data, link_end);
    if (link_end == 0) {
        return 0;
    }
    bufput(link, data - back, link_end + back);
    *rewind = back;
    return link_end;
}

size_t autolink_email(size_t* rewind, buf* link, const uint8_t* data, size_t max_rewind,
                      size_t size) {
    size_t back = 0;
    for (; back < max_rewind; ++back) {
        uint8_t c = data[-static_cast<ptrdiff_t>(back) - 1];
        if (!md_isalnum(c) && c != '.' && c != '+' && c != '-' && c != '_') {
            break;
        }
    }
    if (back == 0) {
        return 0;
    }
    size_t at_signs = 0;
    size_t dots = 0;
    size_t link_end = 0;
    for (; link_end < size; ++link_end) {
        uint8_t c = data[link_end];
        if (md_isalnum(c)) {
            continue;
        }
        if (c == '@') {
            if (++at_signs > 1) {
                return 0;  // two at signs can never make an address; stop scanning early
            }
        } else if (c == '.' && link_end < size - 1) {
            dots++;
        } else if (c != '-' && c != '_') {
            break;
        }
    }
    if (link_end < 2 || at_signs != 1 || dots == 0 || !md_isalpha(data[link_end - 1])) {
        return 0;
    }
    link_end = trim_link(data, link_end);
    if (link_end == 0) {
        return 0;
    }
    bufput(link, data - back, link_end + back);
    *rewind = back;
    return link_end;
}

size_t autolink_www(size_t* rewind, buf* link, const uint8_t* data, size_t offset, size_t size) {
    if (offset > 0 && !md_ispunct(data[-1]) && !md_isspace(data[-1])) {
        return 0;
    }
    if (size < 4 || std::memcmp(data, "www.", 4) != 0) {
        return 0;
    }
    size_t link_end = check_domain(data, size);
    if (link_end == 0) {
        return 0;
    }
    link_end = link_extent(data, link_end, size);
    link_end = trim_link(data, link_end);
    if (link_end == 0) {
        return 0;
    }
    bufput(link, data, link_end);
    *rewind = 0;
    return link_end;
}
